// Critical sections and the scoped guards that hold and release one.
//
// CriticalSection owns one Win32 critical section: initialised on
// construction (optionally with a spin count), deleted on destruction.
// `destroy` deletes it earlier, for an owner that ends the lock before the
// object goes (a record whose memory is released by another module's
// code), and `init` makes a destroyed one live again; the destructor then
// deletes only a live one, so every order of the calls deletes the section
// once. A destroyed section is all zero bytes: a live one never is (its
// lock count is -1 while nobody holds it, and a held section must not be
// destroyed). The object is the CRITICAL_SECTION itself, so it may stand
// in a record of fixed layout; it is neither copyable nor movable, because
// Windows keeps pointers into it while it is in use. ScopedLock enters on
// construction and leaves on destruction; ScopedUnlock, inside a
// ScopedLock's scope, leaves for a narrower scope and enters again. All are
// safe on any thread; a thread that holds the lock may enter it again
// (Win32 recursion). init and destroy are not: the owner calls them while
// no other thread uses the section. ScopedOptionalLock does what ScopedLock
// does for a raw section that may not exist yet (given null, nothing).
#pragma once

#include <windows.h>

#include <cstring>

namespace sk {

class CriticalSection {
public:
    CriticalSection() noexcept { ::InitializeCriticalSection(&section_); }
    explicit CriticalSection(DWORD spinCount) noexcept {
        ::InitializeCriticalSectionAndSpinCount(&section_, spinCount);
    }
    ~CriticalSection() { destroy(); }

    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    // InitializeCriticalSection, for a destroyed section; a live one is
    // left as it is.
    void init() noexcept {
        if (!live())
            ::InitializeCriticalSection(&section_);
    }
    // DeleteCriticalSection, for a live section nobody holds; the section
    // is then all zero. A destroyed one is left as it is.
    void destroy() noexcept {
        if (!live())
            return;
        ::DeleteCriticalSection(&section_);
        std::memset(&section_, 0, sizeof section_);
    }
    // Initialised and not destroyed since.
    bool live() const noexcept {
        static constexpr CRITICAL_SECTION kDestroyed = {};
        return std::memcmp(&section_, &kDestroyed, sizeof section_) != 0;
    }

    void enter() noexcept { ::EnterCriticalSection(&section_); }
    [[nodiscard]] bool tryEnter() noexcept { return ::TryEnterCriticalSection(&section_) != FALSE; }
    void leave() noexcept { ::LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_;
};
static_assert(sizeof(CriticalSection) == sizeof(CRITICAL_SECTION), "a CriticalSection is the section itself");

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

// Enters a raw section when given one and leaves it on destruction; given
// null it does nothing. For records whose lock exists only once they are
// set up (before that the process is single-threaded): the caller passes
// the section when it is ready, null before.
class ScopedOptionalLock {
public:
    explicit ScopedOptionalLock(CRITICAL_SECTION* section) noexcept : section_(section) {
        if (section_ != nullptr)
            ::EnterCriticalSection(section_);
    }
    ~ScopedOptionalLock() {
        if (section_ != nullptr)
            ::LeaveCriticalSection(section_);
    }

    ScopedOptionalLock(const ScopedOptionalLock&) = delete;
    ScopedOptionalLock& operator=(const ScopedOptionalLock&) = delete;

    // Whether the section was entered.
    bool locked() const noexcept { return section_ != nullptr; }

private:
    CRITICAL_SECTION* section_;
};

}  // namespace sk
