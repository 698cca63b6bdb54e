// The scoped-resource owner over every kind it holds: each closes once,
// after a move only the target closes, release hands the handle out
// without closing, reset closes the old one, and closing keeps the last
// error. Each kind is made for real and its close seen through the
// system's own probe of the handle.
#include "win/scoped_resource.h"
#include "win/win32_handles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <utility>

namespace sk {
namespace {

// Each kind: how to make one for real and whether one still exists.
struct KernelKind {
    using Traits = KernelHandleTraits;
    static HANDLE make() { return ::CreateEventA(nullptr, TRUE, FALSE, nullptr); }
    static bool alive(HANDLE h) {
        DWORD flags = 0;
        return ::GetHandleInformation(h, &flags) != FALSE;
    }
    static void destroy(HANDLE h) { ::CloseHandle(h); }
};
struct FindKind {
    using Traits = FindHandleTraits;
    static HANDLE make() {
        char folder[MAX_PATH];
        const DWORD length = ::GetSystemDirectoryA(folder, MAX_PATH);
        if (length == 0 || length + 3 > MAX_PATH)
            return INVALID_HANDLE_VALUE;
        lstrcatA(folder, "\\*");
        WIN32_FIND_DATAA data;
        return ::FindFirstFileA(folder, &data);
    }
    static bool alive(HANDLE h) {
        WIN32_FIND_DATAA data;
        ::SetLastError(ERROR_SUCCESS);
        return ::FindNextFileA(h, &data) != FALSE || ::GetLastError() == ERROR_NO_MORE_FILES;
    }
    static void destroy(HANDLE h) { ::FindClose(h); }
};
struct GdiKind {
    using Traits = GdiObjectTraits;
    static HGDIOBJ make() { return ::CreateSolidBrush(RGB(1, 2, 3)); }
    static bool alive(HGDIOBJ h) { return ::GetObjectType(h) != 0; }
    static void destroy(HGDIOBJ h) { ::DeleteObject(h); }
};
struct DcKind {
    using Traits = MemoryDcTraits;
    static HDC make() { return ::CreateCompatibleDC(nullptr); }
    static bool alive(HDC h) { return ::GetObjectType(h) != 0; }
    static void destroy(HDC h) { ::DeleteDC(h); }
};
struct WindowKind {
    using Traits = WindowTraits;
    static HWND make() {
        return ::CreateWindowExA(0, "STATIC", "owned", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr,
                                 ::GetModuleHandleA(nullptr), nullptr);
    }
    static bool alive(HWND h) { return ::IsWindow(h) != FALSE; }
    static void destroy(HWND h) { ::DestroyWindow(h); }
};
struct MenuKind {
    using Traits = MenuTraits;
    static HMENU make() { return ::CreatePopupMenu(); }
    static bool alive(HMENU h) { return ::IsMenu(h) != FALSE; }
    static void destroy(HMENU h) { ::DestroyMenu(h); }
};
struct GlobalKind {
    using Traits = GlobalMemoryTraits;
    static HGLOBAL make() { return ::GlobalAlloc(GMEM_MOVEABLE, 16); }
    static bool alive(HGLOBAL h) { return ::GlobalFlags(h) != GMEM_INVALID_HANDLE; }
    static void destroy(HGLOBAL h) { ::GlobalFree(h); }
};

// The kind's traits with every close counted, so "once" is seen directly.
int g_closes = 0;
template <class Kind>
struct Counted : Kind::Traits {
    static bool close(typename Kind::Traits::Handle h) noexcept {
        ++g_closes;
        return Kind::Traits::close(h);
    }
};

template <class Kind>
class ScopedResourceKinds : public ::testing::Test {
protected:
    using Owner = ScopedResource<Counted<Kind>>;
    using Handle = typename Kind::Traits::Handle;

    void SetUp() override { g_closes = 0; }
    Handle makeLive() {
        const Handle h = Kind::make();
        EXPECT_TRUE(Kind::Traits::isValid(h)) << "the kind could not be made: " << ::GetLastError();
        EXPECT_TRUE(Kind::alive(h));
        return h;
    }
};
using Kinds = ::testing::Types<KernelKind, FindKind, GdiKind, DcKind, WindowKind, MenuKind, GlobalKind>;
TYPED_TEST_SUITE(ScopedResourceKinds, Kinds);

TYPED_TEST(ScopedResourceKinds, AnEmptyOwnerClosesNothing) {
    {
        typename TestFixture::Owner owner;
        EXPECT_FALSE(owner.valid());
        EXPECT_FALSE(static_cast<bool>(owner));
        EXPECT_EQ(owner.get(), TypeParam::Traits::invalid());
        EXPECT_TRUE(owner.close()) << "closing an empty owner is no failure";
        owner.reset();
    }
    EXPECT_EQ(g_closes, 0);
}

TYPED_TEST(ScopedResourceKinds, ClosesOnceWhenItGoes) {
    const auto h = this->makeLive();
    {
        typename TestFixture::Owner owner(h);
        EXPECT_TRUE(owner.valid());
        EXPECT_TRUE(static_cast<bool>(owner));
        EXPECT_EQ(owner.get(), h);
    }
    EXPECT_EQ(g_closes, 1);
    EXPECT_FALSE(TypeParam::alive(h));
}

TYPED_TEST(ScopedResourceKinds, AfterAMoveOnlyTheTargetCloses) {
    const auto h = this->makeLive();
    typename TestFixture::Owner target;
    {
        typename TestFixture::Owner source(h);
        typename TestFixture::Owner middle(std::move(source));
        EXPECT_FALSE(source.valid());
        EXPECT_EQ(middle.get(), h);
        target = std::move(middle);
        EXPECT_FALSE(middle.valid());
    }
    EXPECT_EQ(g_closes, 0) << "the moved-from owners closed what they no longer hold";
    EXPECT_TRUE(TypeParam::alive(h));
    EXPECT_EQ(target.get(), h);
    target.reset();
    EXPECT_EQ(g_closes, 1);
    EXPECT_FALSE(TypeParam::alive(h));
}

TYPED_TEST(ScopedResourceKinds, MoveAssignmentClosesWhatTheTargetHeld) {
    const auto first = this->makeLive();
    const auto second = this->makeLive();
    {
        typename TestFixture::Owner target(first);
        typename TestFixture::Owner source(second);
        target = std::move(source);
        EXPECT_EQ(g_closes, 1);
        EXPECT_FALSE(TypeParam::alive(first));
        EXPECT_TRUE(TypeParam::alive(second));
        typename TestFixture::Owner& same = target;
        target = std::move(same);
        EXPECT_EQ(target.get(), second) << "assigning an owner to itself keeps its handle";
    }
    EXPECT_EQ(g_closes, 2);
    EXPECT_FALSE(TypeParam::alive(second));
}

TYPED_TEST(ScopedResourceKinds, ReleaseHandsTheHandleOutWithoutClosing) {
    const auto h = this->makeLive();
    {
        typename TestFixture::Owner owner(h);
        EXPECT_EQ(owner.release(), h);
        EXPECT_FALSE(owner.valid());
    }
    EXPECT_EQ(g_closes, 0);
    EXPECT_TRUE(TypeParam::alive(h));
    TypeParam::destroy(h);
}

TYPED_TEST(ScopedResourceKinds, ResetClosesTheOldAndKeepsTheNew) {
    const auto first = this->makeLive();
    const auto second = this->makeLive();
    typename TestFixture::Owner owner(first);
    owner.reset(second);
    EXPECT_EQ(g_closes, 1);
    EXPECT_FALSE(TypeParam::alive(first));
    EXPECT_EQ(owner.get(), second);
    owner.reset(second);
    EXPECT_EQ(g_closes, 1) << "resetting to the handle held closes nothing";
    EXPECT_TRUE(TypeParam::alive(second));
    EXPECT_TRUE(owner.close());
    EXPECT_EQ(g_closes, 2);
    EXPECT_FALSE(owner.valid());
    EXPECT_FALSE(TypeParam::alive(second));
}

TYPED_TEST(ScopedResourceKinds, ClosingKeepsTheLastError) {
    const auto first = this->makeLive();
    const auto second = this->makeLive();
    {
        typename TestFixture::Owner owner(first);
        ::SetLastError(1234);
    }
    EXPECT_EQ(::GetLastError(), 1234u) << "the destructor's close changed the last error";
    typename TestFixture::Owner owner(second);
    ::SetLastError(4321);
    owner.reset();
    EXPECT_EQ(::GetLastError(), 4321u) << "reset's close changed the last error";
    EXPECT_EQ(g_closes, 2);
}

// Kernel handles and listings have two empty values; both close nothing.
TEST(ScopedHandle, NullAndInvalidAreBothEmpty) {
    for (HANDLE empty : {HANDLE{nullptr}, INVALID_HANDLE_VALUE}) {
        ScopedHandle handle(empty);
        EXPECT_FALSE(handle.valid());
        EXPECT_TRUE(handle.close());
        FindHandle find;
        EXPECT_FALSE(find.valid());
        ScopedFindHandle listing(empty);
        EXPECT_FALSE(listing.valid());
    }
}

TEST(ScopedHandle, CloseAnswersTheSystemsFailure) {
    // A handle closed behind the owner's back: CloseHandle then fails, and
    // close says so (the owner is empty afterwards either way).
    const HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    ScopedHandle handle(event);
    ASSERT_TRUE(::CloseHandle(event));
    EXPECT_FALSE(handle.close());
    EXPECT_FALSE(handle.valid());
}

TEST(FindHandle, ListsAFolderAndClosesWithTheOwner) {
    char pattern[MAX_PATH];
    const DWORD length = ::GetSystemDirectoryA(pattern, MAX_PATH);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length + 3, static_cast<DWORD>(MAX_PATH));
    lstrcatA(pattern, "\\*");
    WIN32_FIND_DATAA data;
    FindHandle find(pattern, data);
    ASSERT_TRUE(find.valid()) << ::GetLastError();
    int entries = 1;
    while (find.next(data))
        ++entries;
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_GE(entries, 3) << "the system folder lists ., .. and its files";
    FindHandle moved(std::move(find));
    EXPECT_FALSE(find.valid());
    EXPECT_TRUE(moved.valid());
    EXPECT_TRUE(moved.close());
    EXPECT_FALSE(moved.valid());
}

}  // namespace
}  // namespace sk
