// Owning wrappers for Win32 handles: any handle CloseHandle closes (files,
// events, threads, processes), an event with its operations and a directory
// listing.
//
// They sit in the lowest layer so that every layer holds its handles
// through them; ScopedHandle and FindHandle are win/scoped_resource.h's
// owners (FindHandle adds the listing's calls). Both treat null and
// INVALID_HANDLE_VALUE as empty, are movable but not copyable, and close on
// destruction. Closing keeps the
// thread's last error, so a wrapper going out of scope between a failing
// call and the GetLastError that reports it changes nothing. Nothing here
// throws. One thread uses a wrapper at a time.
#pragma once

#include "win/scoped_resource.h"

#include <windows.h>

namespace sk {

// A handle that CloseHandle closes: a file or directory from CreateFileA,
// an event, a thread, a duplicated handle.
using ScopedHandle = ScopedKernelHandle;

// One event: created by `create`, signalled by `set`, waited on by `wait`,
// closed by `close` or on destruction. One 32-bit handle, so it may stand
// in a record of fixed layout where an event handle does. Empty (handle
// null) until created; movable, not copyable.
class EventHandle {
public:
    EventHandle() noexcept = default;
    ~EventHandle() = default;  // closes, keeping the last error
    EventHandle(EventHandle&& other) noexcept = default;
    EventHandle& operator=(EventHandle&& other) noexcept = default;
    EventHandle(const EventHandle&) = delete;
    EventHandle& operator=(const EventHandle&) = delete;

    // CreateEventA(null, manualReset, initiallySignalled, null), closing the
    // event held before. False when the system gives none (GetLastError
    // tells why; the wrapper is then empty).
    bool create(bool manualReset, bool initiallySignalled) noexcept {
        close();
        handle_ = ScopedHandle(::CreateEventA(nullptr, manualReset ? TRUE : FALSE,
                                              initiallySignalled ? TRUE : FALSE, nullptr));
        return handle_.valid();
    }
    // CloseHandle's answer (true when empty); the handle is null afterwards.
    bool close() noexcept {
        const bool closed = handle_.close();
        handle_ = ScopedHandle(nullptr);
        return closed;
    }
    // SetEvent's answer; false when empty.
    bool set() noexcept { return handle_.valid() && ::SetEvent(handle_.get()) != FALSE; }
    // WaitForSingleObject's answer (WAIT_OBJECT_0, WAIT_TIMEOUT or
    // WAIT_FAILED; WAIT_FAILED when empty).
    DWORD wait(DWORD timeoutMs) noexcept {
        if (!handle_.valid()) {
            ::SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        return ::WaitForSingleObject(handle_.get(), timeoutMs);
    }

    bool valid() const noexcept { return handle_.valid(); }
    HANDLE get() const noexcept { return valid() ? handle_.get() : nullptr; }

private:
    ScopedHandle handle_{nullptr};
};
static_assert(sizeof(EventHandle) == sizeof(HANDLE), "an EventHandle is the handle itself");

// A directory listing from FindFirstFileA.
class FindHandle : public ScopedFindHandle {
public:
    FindHandle() noexcept = default;
    // Starts the listing; when it is not valid, GetLastError tells why.
    FindHandle(const char* pattern, WIN32_FIND_DATAA& data) noexcept
        : ScopedFindHandle(::FindFirstFileA(pattern, &data)) {}

    // FindNextFileA; false at the end (ERROR_NO_MORE_FILES) or on failure.
    bool next(WIN32_FIND_DATAA& data) noexcept { return ::FindNextFileA(get(), &data) != FALSE; }
};

}  // namespace sk
