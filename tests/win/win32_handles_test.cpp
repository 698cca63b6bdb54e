// Handle wrappers: the event's create, set, wait and close, and the last
// error kept when a wrapper closes.
#include "win/win32_handles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <utility>

namespace sk {
namespace {

TEST(EventHandle, IsEmptyUntilCreated) {
    EventHandle event;
    EXPECT_FALSE(event.valid());
    EXPECT_EQ(event.get(), nullptr);
    EXPECT_FALSE(event.set());
    // A timeout of 0 makes the wait a poll, so the tests here read an event's state without ever
    // blocking on it.
    EXPECT_EQ(event.wait(0), WAIT_FAILED);
    EXPECT_TRUE(event.close()) << "closing an empty event is no failure";
}

struct EventCase {
    bool manualReset;
    bool initiallySignalled;
    // The result of a poll made before any set, so it shows the initial state alone.
    DWORD firstWait;   // right after create
    DWORD secondWait;  // after one set and one successful wait
};
class EventKinds : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventKinds, CreateSetAndWaitFollowTheKind) {
    const EventCase& c = GetParam();
    EventHandle event;
    ASSERT_TRUE(event.create(c.manualReset, c.initiallySignalled)) << ::GetLastError();
    EXPECT_TRUE(event.valid());
    EXPECT_EQ(event.wait(0), c.firstWait);
    // Signals do not add up: setting an event that is still signalled succeeds and changes
    // nothing, as in the row that is manual-reset and starts signalled.
    EXPECT_TRUE(event.set());
    EXPECT_EQ(event.wait(0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(event.wait(0), c.secondWait) << "an auto-reset event resets on the wait that saw it";
}

// Take the row false, true: the event starts signalled, the first poll succeeds and resets it, set
// signals it again, the middle poll uses that up and the last one times out. With manualReset true
// no wait resets the event, so the last poll still succeeds.
INSTANTIATE_TEST_SUITE_P(AllFour, EventKinds,
                         ::testing::Values(EventCase{false, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
                                           EventCase{false, true, WAIT_OBJECT_0, WAIT_TIMEOUT},
                                           EventCase{true, false, WAIT_TIMEOUT, WAIT_OBJECT_0},
                                           EventCase{true, true, WAIT_OBJECT_0, WAIT_OBJECT_0}));

TEST(EventHandle, CloseClosesTheSystemHandleOnce) {
    EventHandle event;
    ASSERT_TRUE(event.create(true, false));
    // The raw value is kept aside because close empties the wrapper, and the system must still be
    // asked about that handle afterwards.
    const HANDLE raw = event.get();
    DWORD flags = 0;
    ASSERT_TRUE(::GetHandleInformation(raw, &flags));
    EXPECT_TRUE(event.close());
    EXPECT_EQ(event.get(), nullptr);
    EXPECT_FALSE(::GetHandleInformation(raw, &flags)) << "the handle is closed";
    EXPECT_TRUE(event.close());
}

TEST(EventHandle, CreatingAgainClosesTheEventBefore) {
    EventHandle event;
    ASSERT_TRUE(event.create(true, true));
    const HANDLE first = event.get();
    ASSERT_TRUE(event.create(true, false));
    // The first event was signalled and manual-reset, so a timeout can only come from the second
    // one.
    EXPECT_EQ(event.wait(0), static_cast<DWORD>(WAIT_TIMEOUT)) << "a new, unsignalled event";
    DWORD flags = 0;
    EXPECT_TRUE(first == event.get() || !::GetHandleInformation(first, &flags))
        << "the first handle is closed (or its number given to the new event)";
}

TEST(EventHandle, MovingHandsTheEventOverAndDestructionKeepsTheLastError) {
    EventHandle event;
    ASSERT_TRUE(event.create(true, true));
    const HANDLE raw = event.get();
    EventHandle moved(std::move(event));
    EXPECT_EQ(moved.get(), raw);
    EXPECT_FALSE(event.valid());
    {
        // The wrapper dies at the closing brace, after SetLastError, so the handle is closed
        // between setting the error and reading it.
        EventHandle last(std::move(moved));
        ::SetLastError(ERROR_FILE_NOT_FOUND);
    }
    // This must come before GetHandleInformation, whose expected failure sets a last error of its
    // own.
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    DWORD flags = 0;
    EXPECT_FALSE(::GetHandleInformation(raw, &flags)) << "closed with the last wrapper";
}

}  // namespace
}  // namespace sk
