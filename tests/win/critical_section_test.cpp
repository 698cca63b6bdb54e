// Critical sections: live from construction, destroyed early and begun
// again by their owner, deleted once whatever the order of the calls.
#include "win/critical_section.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <new>

namespace sk {
namespace {

struct Contended {
    CriticalSection* section;
    bool entered;
};

DWORD WINAPI tryFromAnotherThread(void* argument) {
    auto* c = static_cast<Contended*>(argument);
    c->entered = c->section->tryEnter();
    if (c->entered)
        c->section->leave();
    return 0;
}

// Whether another thread finds the section free.
bool freeForAnotherThread(CriticalSection& section) {
    Contended c{&section, false};
    const HANDLE thread = ::CreateThread(nullptr, 0, &tryFromAnotherThread, &c, 0, nullptr);
    EXPECT_NE(thread, nullptr);
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
    return c.entered;
}

TEST(CriticalSection, IsLiveFromConstructionAndExcludesOtherThreads) {
    CriticalSection section;
    EXPECT_TRUE(section.live());
    section.enter();
    EXPECT_TRUE(section.tryEnter()) << "the holder enters again";
    section.leave();
    EXPECT_FALSE(freeForAnotherThread(section));
    section.leave();
    EXPECT_TRUE(freeForAnotherThread(section));
}

TEST(CriticalSection, DestroyEndsItAndInitBeginsItAgain) {
    CriticalSection section;
    section.destroy();
    EXPECT_FALSE(section.live());
    section.destroy();  // a second destroy changes nothing
    EXPECT_FALSE(section.live());
    section.init();
    EXPECT_TRUE(section.live());
    section.enter();
    EXPECT_FALSE(freeForAnotherThread(section));
    section.leave();
    EXPECT_TRUE(freeForAnotherThread(section));
}

// The destructor deletes only a live section: one its owner destroyed is
// not deleted a second time. Watched through the record's bytes, since a
// second delete of a deleted section is not reported by the system.
TEST(CriticalSection, TheDestructorLeavesADestroyedSectionAlone) {
    alignas(CriticalSection) unsigned char storage[sizeof(CriticalSection)];
    auto* section = new (storage) CriticalSection();
    section->destroy();
    for (unsigned char byte : storage)
        ASSERT_EQ(byte, 0) << "a destroyed section is all zero";
    section->~CriticalSection();
    for (unsigned char byte : storage)
        ASSERT_EQ(byte, 0) << "a destroyed section is not deleted again";

    section = new (storage) CriticalSection();
    EXPECT_TRUE(section->live());
    section->~CriticalSection();
}

TEST(CriticalSection, InitOnALiveSectionKeepsItAsItIs) {
    CriticalSection section;
    section.enter();
    section.init();  // must not reset a section that is held
    EXPECT_FALSE(freeForAnotherThread(section));
    section.leave();
}

TEST(ScopedLock, HoldsForItsScope) {
    CriticalSection section;
    {
        ScopedLock hold(section);
        EXPECT_FALSE(freeForAnotherThread(section));
        {
            ScopedUnlock open(section);
            EXPECT_TRUE(freeForAnotherThread(section));
        }
        EXPECT_FALSE(freeForAnotherThread(section));
    }
    EXPECT_TRUE(freeForAnotherThread(section));
}

}  // namespace
}  // namespace sk
