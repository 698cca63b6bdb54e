// The GDI owners: each moves (the source owns nothing afterwards, the
// target gives the object back exactly once) and giving back keeps the
// caller's last error.
#include "ui/gdi_objects.h"

#include <gtest/gtest.h>

#include <utility>

namespace sk {
namespace {

// The bitmap is made against the screen's DC, which is given back on return. The caller owns the
// result and has to delete it or hand it to an owner.
HBITMAP smallBitmap() {
    ScopedWindowDc screen(nullptr);
    return ::CreateCompatibleBitmap(screen.get(), 4, 4);
}

// Asks the system about the raw handle, not the wrapper, so it still answers after every owner has
// let go. GetObjectType returns 0 for a handle that no longer names an object.
bool isGdiObject(HGDIOBJ object) { return ::GetObjectType(object) != 0; }

TEST(GdiOwners, AnObjectMovesAndIsDeletedOnceByItsLastOwner) {
    // The raw handles are kept beside the owners, so the test can still ask about them once the
    // owners are empty or gone.
    const HBITMAP first = smallBitmap();
    const HBITMAP second = smallBitmap();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    {
        ScopedBitmap a(first);
        ScopedBitmap b(std::move(a));
        // Reading the source after the move is intended: being empty is part of the owners'
        // contract, and it is what stops a second delete when the scope ends.
        EXPECT_FALSE(a);
        EXPECT_EQ(b.get(), first);
        ScopedBitmap c(second);
        c = std::move(b);  // gives `second` back, takes `first`
        EXPECT_FALSE(b);
        EXPECT_EQ(c.get(), first);
        EXPECT_FALSE(isGdiObject(second)) << "the overwritten object is deleted";
        EXPECT_TRUE(isGdiObject(first)) << "the moved object lives on";
    }
    // Of the three owners only `c` still held something when the block closed, so this delete is
    // its work.
    EXPECT_FALSE(isGdiObject(first));
}

TEST(GdiOwners, ReleaseHandsTheObjectOutWithoutDeletingIt) {
    ScopedBitmap owner(smallBitmap());
    // From here the test owns the bitmap and must delete it itself.
    const HBITMAP out = owner.release();
    EXPECT_FALSE(owner);
    EXPECT_TRUE(isGdiObject(out));
    ::DeleteObject(out);
}

TEST(GdiOwners, AMemoryDcMovesAndIsDeletedOnce) {
    HDC dc = nullptr;
    {
        ScopedMemoryDc a;
        ASSERT_TRUE(a);
        dc = a.get();
        ScopedMemoryDc b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_EQ(b.get(), dc);
        ScopedMemoryDc c;
        // Noted before the assignment, because afterwards `c.get()` names the DC that was moved
        // in.
        const HDC replaced = c.get();
        c = std::move(b);
        EXPECT_FALSE(b);
        EXPECT_EQ(c.get(), dc);
        EXPECT_FALSE(isGdiObject(replaced));
        EXPECT_TRUE(isGdiObject(dc));
    }
    EXPECT_FALSE(isGdiObject(dc));
}

TEST(GdiOwners, ASelectionMovesAndIsUndoneOnceByItsLastOwner) {
    ScopedMemoryDc dc;
    ScopedBitmap bitmap(smallBitmap());
    // A new memory DC already has a bitmap selected. Undoing a selection means that this one is
    // current again.
    const HGDIOBJ before = ::GetCurrentObject(dc.get(), OBJ_BITMAP);
    {
        ScopedSelection a(dc.get(), bitmap.get());
        EXPECT_TRUE(a);
        ScopedSelection b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_TRUE(b);
        { ScopedSelection c(std::move(b)); }
        // `c` ended on the line above while `a` and `b` are still in scope, so the old bitmap came
        // back through the last owner alone.
        EXPECT_EQ(::GetCurrentObject(dc.get(), OBJ_BITMAP), before) << "undone when the last owner ends";
        EXPECT_FALSE(b);
    }
    EXPECT_EQ(::GetCurrentObject(dc.get(), OBJ_BITMAP), before);
    ScopedSelection failed(dc.get(), nullptr);
    EXPECT_FALSE(failed) << "selecting nothing is no selection";
}

TEST(GdiOwners, AWindowDcAndAPaintMove) {
    HWND window = ::CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 40, 40, nullptr, nullptr,
                                    ::GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    {
        ScopedWindowDc a(window);
        ASSERT_TRUE(a);
        const HDC dc = a.get();
        ScopedWindowDc b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_EQ(b.get(), dc);
        // Starts with a DC of its own, so the move assignment has one to give back before it takes
        // the window's.
        ScopedWindowDc c(nullptr);
        c = std::move(b);
        EXPECT_FALSE(b);
        EXPECT_EQ(c.get(), dc);
    }
    ::InvalidateRect(window, nullptr, FALSE);
    {
        ScopedPaint a(window);
        ASSERT_NE(a.get(), nullptr);
        // A copy taken before the move, to show below that the paint rectangle travels with the
        // DC.
        const RECT area = a.area();
        ScopedPaint b(std::move(a));
        EXPECT_EQ(a.get(), nullptr);
        EXPECT_NE(b.get(), nullptr);
        EXPECT_TRUE(::EqualRect(&b.area(), &area));
    }
    // Without an update region GetUpdateRect returns FALSE. The paint has ended by now, so the
    // area invalidated before it must be gone.
    RECT left{};
    EXPECT_FALSE(::GetUpdateRect(window, &left, FALSE)) << "the paint validated the window";
    ::DestroyWindow(window);
}

TEST(GdiOwners, GivingBackKeepsTheLastError) {
    {
        // The error is set after construction, so the destructor is what runs between setting and
        // reading it.
        ScopedBitmap bitmap(smallBitmap());
        ::SetLastError(1234);
    }
    EXPECT_EQ(::GetLastError(), 1234u);
    {
        ScopedMemoryDc dc;
        ::SetLastError(4321);
    }
    EXPECT_EQ(::GetLastError(), 4321u);
}

}  // namespace
}  // namespace sk
