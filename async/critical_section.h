// Critical sections and the scoped guards that hold and release one.
//
// CriticalSection owns one Win32 critical section for its whole life:
// initialised on construction (optionally with a spin count), deleted on
// destruction. It is neither copyable nor movable, because Windows keeps
// pointers into the object while it is in use. ScopedLock enters on
// construction and leaves on destruction; ScopedUnlock, inside a
// ScopedLock's scope, leaves for a narrower scope and enters again. All are
// safe on any thread; a thread that holds the lock may enter it again
// (Win32 recursion).
#pragma once

#include <windows.h>

namespace sk {

class CriticalSection {
public:
    CriticalSection() noexcept { ::InitializeCriticalSection(&section_); }
    explicit CriticalSection(DWORD spinCount) noexcept {
        ::InitializeCriticalSectionAndSpinCount(&section_, spinCount);
    }
    ~CriticalSection() { ::DeleteCriticalSection(&section_); }

    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void enter() noexcept { ::EnterCriticalSection(&section_); }
    [[nodiscard]] bool tryEnter() noexcept { return ::TryEnterCriticalSection(&section_) != FALSE; }
    void leave() noexcept { ::LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_;
};

class ScopedLock {
public:
    explicit ScopedLock(CriticalSection& section) noexcept : section_(&section) { section_->enter(); }
    ~ScopedLock() { section_->leave(); }

    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    CriticalSection* section_;
};

// Leaves a section the calling thread holds once (through a ScopedLock) for
// a scope and enters it again on destruction: for calling out, a callback
// or a post, with the lock released, while the enclosing guard still owns
// the final leave on every path.
class ScopedUnlock {
public:
    explicit ScopedUnlock(CriticalSection& section) noexcept : section_(&section) { section_->leave(); }
    ~ScopedUnlock() { section_->enter(); }

    ScopedUnlock(const ScopedUnlock&) = delete;
    ScopedUnlock& operator=(const ScopedUnlock&) = delete;

private:
    CriticalSection* section_;
};

}  // namespace sk
