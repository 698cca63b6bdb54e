// A thread for tests: runs a function at once and is waited for with a
// bound, so that a deadlock fails the test instead of hanging the suite.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <utility>

namespace sk::testing {

// Bound for every wait that only guards against a hang.
constexpr DWORD kHangLimitMs = 20000;

class TestThread {
public:
    explicit TestThread(std::function<void()> body) : body_(std::move(body)) {
        handle_ = ::CreateThread(nullptr, 0, &TestThread::entry, this, 0, &id_);
        EXPECT_NE(handle_, nullptr) << "CreateThread failed: " << ::GetLastError();
    }
    ~TestThread() {
        if (handle_ == nullptr)
            return;
        if (!finishedWithin(kHangLimitMs)) {
            ADD_FAILURE() << "test thread " << id_ << " did not finish";
            ::TerminateThread(handle_, 1);
        }
        ::CloseHandle(handle_);
    }
    TestThread(const TestThread&) = delete;
    TestThread& operator=(const TestThread&) = delete;

    // True once the body returned; waits at most `ms`.
    bool finishedWithin(DWORD ms) const {
        return handle_ != nullptr && ::WaitForSingleObject(handle_, ms) == WAIT_OBJECT_0;
    }
    DWORD id() const { return id_; }

private:
    static DWORD WINAPI entry(void* self) {
        static_cast<TestThread*>(self)->body_();
        return 0;
    }

    std::function<void()> body_;
    HANDLE handle_ = nullptr;
    DWORD id_ = 0;
};

// A manual-reset event for handing a step from one test thread to another.
class Signal {
public:
    Signal() : event_(::CreateEventA(nullptr, /*manualReset=*/TRUE, /*initialState=*/FALSE, nullptr)) {}
    ~Signal() { ::CloseHandle(event_); }
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    void raise() { ::SetEvent(event_); }
    // True when raised within the hang limit.
    bool await() const { return ::WaitForSingleObject(event_, kHangLimitMs) == WAIT_OBJECT_0; }

private:
    HANDLE event_;
};

// Repeats `condition` (yielding between tries) until it holds or the hang
// limit passes; for states another thread reaches without telling anyone.
template <typename Condition>
bool eventually(Condition condition) {
    const DWORD start = ::GetTickCount();
    while (!condition()) {
        if (::GetTickCount() - start > kHangLimitMs)
            return false;
        ::SwitchToThread();
    }
    return true;
}

}  // namespace sk::testing
