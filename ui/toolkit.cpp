#include "ui/toolkit.h"

#include "base/error_codes.h"
#include "memory/container_allocator.h"
#include "threading/timers.h"
#include "ui/chooser_surface.h"
#include "ui/drag_field.h"
#include "ui/image_button.h"
#include "ui/message_boxes.h"
#include "ui/notice_window.h"
#include "ui/pointer_cover.h"
#include "ui/panel.h"
#include "ui/rollout.h"
#include "ui/ui_hooks.h"
#include "ui/window_calls.h"

#include <cmath>
#include <vector>

namespace sk {
namespace {

constexpr const char* kFontFace = "Tahoma";

// Process-wide; changed only by initUi, shutdownUi and rebuildUiImages on
// the host's user-interface thread.
struct Toolkit {
    StripParams menu{};
    MenuStrips menuStrips;
    StripParams button{};
    const uint32_t* colourTable = nullptr;
    ButtonStrips buttonStrips;
    ScopedFont font;
    // TLS_OUT_OF_INDEXES marks "no slot", since 0 is a valid index.
    DWORD progressSlot = TLS_OUT_OF_INDEXES;
    // Keeps a repeated initUi from starting the service twice, and shutdownUi from stopping one
    // that was not started here.
    bool timersStarted = false;
};
Toolkit g_toolkit;

// The classes initUi registers, in its order.
struct ClassEntry {
    const char* name;
    WNDPROC procedure;
    UINT style;
    // False registers the class with a null cursor.
    bool arrow;
};

const ClassEntry kImageButtonEntry{kImageButtonClass, &imageButtonProc, 0, true};
const ClassEntry kDragFieldEntry{kDragFieldClass, &dragFieldProc, 0, true};
const ClassEntry kPanelEntry{kPanelClass, &panelProc, 0, true};
const ClassEntry kRolloutEntry{kRolloutClass, &rolloutProc, CS_DBLCLKS, false};
// shutdownUi walks this list to unregister, so a class that initUi registers through registerClass
// belongs here too.
const ClassEntry* const kClasses[] = {&kImageButtonEntry, &kDragFieldEntry, &kPanelEntry, &kRolloutEntry};

// The calling thread's last error as a code; never 0.
int32_t lastErrorCode() noexcept {
    return failureCodeFromWin32(::GetLastError());
}

int32_t registerClass(const ClassEntry& entry) noexcept {
    // An existing registration counts as success, so initUi can run again without a shutdown
    // between.
    if (isToolkitClassRegistered(toolkitModule(), entry.name))
        return 0;
    HCURSOR cursor = entry.arrow ? ::LoadCursorA(nullptr, IDC_ARROW) : nullptr;
    if (registerToolkitClass(toolkitModule(), entry.name, entry.procedure, entry.style, cursor) == 0)
        return lastErrorCode();
    return 0;
}

int32_t buildMenuImages() noexcept {
    // No images asked for is a success, not an error.
    if (g_toolkit.menu.imageCount <= 0)
        return 0;
    // Built into a local object and moved over only when complete, so a failed rebuild leaves the
    // strips in use as they were.
    MenuStrips made;
    if (!buildMenuStrips(toolkitModule(), g_toolkit.menu, made))
        return lastErrorCode();
    g_toolkit.menuStrips = std::move(made);
    return 0;
}

int32_t buildButtonImages() noexcept {
    if (g_toolkit.button.imageCount <= 0)
        return 0;
    ButtonStrips made;
    if (!buildButtonStrips(toolkitModule(), g_toolkit.button, g_toolkit.colourTable, made))
        return lastErrorCode();
    g_toolkit.buttonStrips = std::move(made);
    return 0;
}

// The start-up steps after the timer service, each answering 0 or a code.
int32_t startMenuImages(int32_t id, int32_t count, int32_t cellWidth, int32_t height) noexcept {
    g_toolkit.menu = {id, count, cellWidth, height};
    return buildMenuImages();
}

int32_t startImageButtons(int32_t id, int32_t count, int32_t cellWidth, int32_t height,
                          const uint32_t* table) noexcept {
    g_toolkit.button = {id, count, cellWidth, height};
    g_toolkit.colourTable = table;
    if (count <= 0)
        return 0;
    if (const int32_t failed = registerClass(kImageButtonEntry))
        return failed;
    int pointHeight = 0;
    {
        ScopedWindowDc screen(nullptr);
        pointHeight = -::MulDiv(8, ::GetDeviceCaps(screen.get(), LOGPIXELSY), 72);
    }
    g_toolkit.font.reset(::CreateFontA(pointHeight, 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                       DEFAULT_PITCH | FF_DONTCARE, kFontFace));
    if (!g_toolkit.font)
        return lastErrorCode();
    return buildButtonImages();
}

// The hooks go in last, once the class and the slots exist; shutdownUi removes them before it
// frees the slots.
int32_t startDragFields() noexcept {
    if (const int32_t failed = registerClass(kDragFieldEntry))
        return failed;
    if (!allocateDragFieldSlots())
        return lastErrorCode();
    return installDragFieldHooks();
}

int32_t startPanels() noexcept {
    if (const int32_t failed = registerClass(kPanelEntry))
        return failed;
    if (!allocatePanelSlot())
        return lastErrorCode();
    return installPanelHook();
}

int32_t startColourField() noexcept { return createColourField() ? 0 : lastErrorCode(); }

int32_t startProgressSlot() noexcept {
    // A slot from an earlier initUi is kept, so the values threads have stored in it stay
    // reachable.
    if (g_toolkit.progressSlot == TLS_OUT_OF_INDEXES)
        g_toolkit.progressSlot = ::TlsAlloc();
    return g_toolkit.progressSlot != TLS_OUT_OF_INDEXES ? 0 : lastErrorCode();
}

}  // namespace

HINSTANCE toolkitModule() noexcept {
    static const HINSTANCE module = [] {
        // Looks the module up by the address of a function inside it, which gives the right handle
        // whether this code sits in a program or a library. The reference count is left alone, so
        // holding the handle does not keep the module loaded.
        HMODULE own = nullptr;
        ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                             reinterpret_cast<LPCSTR>(&initUi), &own);
        return own;
    }();
    return module;
}

int32_t initUi(int32_t menuBitmapId, int32_t menuImageCount, int32_t menuCellWidth, int32_t menuImageHeight,
               int32_t buttonBitmapId, int32_t buttonImageCount, int32_t buttonCellWidth,
               int32_t buttonImageHeight, const uint32_t* colourTable) noexcept {
    int32_t result = 0;
    if (!g_toolkit.timersStarted) {
        const ErrorCode started = startTimers();
        if (isFailure(started))
            result = started;
        else
            g_toolkit.timersStarted = true;
    }
    // From here each step runs only while result is 0, so the code returned is that of the first
    // failure.
    if (result == 0)
        result = startMenuImages(menuBitmapId, menuImageCount, menuCellWidth, menuImageHeight);
    if (result == 0)
        result = startImageButtons(buttonBitmapId, buttonImageCount, buttonCellWidth, buttonImageHeight,
                                   colourTable);
    if (result == 0)
        result = startDragFields();
    if (result == 0)
        result = startPanels();
    if (result == 0)
        result = registerClass(kRolloutEntry);
    if (result == 0)
        result = startColourField();
    if (result == 0)
        result = startProgressSlot();
    if (result == 0)
        installReportBoxPreparation();
    if (result != 0) {
        // This releases everything, including what an earlier successful initUi had set up. The
        // last error is set afterwards because the clean-up calls may overwrite it.
        shutdownUi();
        ::SetLastError(static_cast<DWORD>(result));
    }
    return result;
}

void shutdownUi() noexcept {
    g_toolkit.menuStrips = MenuStrips();
    g_toolkit.menu = {};
    g_toolkit.font.reset();
    g_toolkit.buttonStrips = ButtonStrips();
    g_toolkit.button = {};
    g_toolkit.colourTable = nullptr;
    removeDragFieldHooks();
    freeDragFieldSlots();
    removePanelHook();
    freePanelSlot();
    releaseColourField();
    if (g_toolkit.progressSlot != TLS_OUT_OF_INDEXES)
        ::TlsFree(g_toolkit.progressSlot);
    g_toolkit.progressSlot = TLS_OUT_OF_INDEXES;
    resetImageButtonPointerState();
    removeReportBoxPreparation();
    releaseNoticeClass();
    releasePointerCoverClass();
    releasePanelMarkClass();
    resetDragFieldState();
    resetPanState();
    // A class left registered would keep a window procedure of a module
    // that may be unloaded next.
    for (const ClassEntry* entry : kClasses)
        unregisterToolkitClass(toolkitModule(), entry->name);
    if (g_toolkit.timersStarted)
        stopTimers(0);
    g_toolkit.timersStarted = false;
}

int32_t installUiHooks() noexcept { return installThreadHooks(); }
void removeUiHooks() noexcept { removeThreadHooks(); }

int32_t rebuildUiImages() noexcept {
    // A failure with the menu images leaves the button images untouched.
    if (const int32_t failed = buildMenuImages())
        return failed;
    return buildButtonImages();
}

void centreWindow(HWND window, HWND reference) noexcept {
    if (window == nullptr)
        return;
    // Without a reference the owner is used, and without an owner the screen rectangle set below.
    if (reference == nullptr)
        reference = ::GetWindow(window, GW_OWNER);
    RECT own{};
    ::GetWindowRect(window, &own);
    const LONG screenWidth = ::GetSystemMetrics(SM_CXSCREEN), screenHeight = ::GetSystemMetrics(SM_CYSCREEN);
    RECT area{0, 0, screenWidth, screenHeight};
    if (reference != nullptr)
        ::GetWindowRect(reference, &area);
    const LONG width = own.right - own.left, height = own.bottom - own.top;
    // A window 200 wide over a reference from 100 to 500 lands at 100 + (400 - 200) / 2 = 200.
    LONG x = area.left + (area.right - area.left - width) / 2;
    LONG y = area.top + (area.bottom - area.top - height) / 2;
    if (x > screenWidth - width)
        x = screenWidth - width;
    if (y > screenHeight - height)
        y = screenHeight - height;
    // The zero limit comes after the right and bottom limits so that it wins: a window 2000 wide
    // on a 1920 screen gets -80 from the earlier limit and then 0, keeping its top left corner in
    // view.
    if (x < 0)
        x = 0;
    if (y < 0)
        y = 0;
    ::SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND topLevelOf(HWND window) noexcept {
    // The style is tested because GetParent answers the owner for a popup window; without the test
    // the climb would run past a dialog to its owner.
    while (window != nullptr && (::GetWindowLongA(window, GWL_STYLE) & WS_CHILD) != 0) {
        HWND parent = ::GetParent(window);
        if (parent == nullptr)
            break;
        window = parent;
    }
    return window;
}

namespace {
void closeDescendants(HWND window) noexcept {
    // Closing may destroy windows: take all the children first, then close.
    std::vector<HWND, ContainerAllocator<HWND>> children;
    for (HWND child = ::GetWindow(window, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    for (HWND child : children) {
        if (!::IsWindow(child))
            continue;
        closeDescendants(child);
        if (::IsWindow(child) && (::GetWindowLongA(child, GWL_STYLE) & WS_CHILD) == 0)
            ::SendMessageA(child, WM_CLOSE, 0, 0);
    }
}
}  // namespace

void closeWindowTree(HWND window) noexcept {
    if (window == nullptr || !::IsWindow(window))
        return;
    closeDescendants(window);
    // Closing the descendants may already have taken this window with it.
    if (::IsWindow(window))
        ::SendMessageA(window, WM_CLOSE, 0, 0);
}

uint8_t cursorInWindow(HWND window) noexcept {
    POINT cursor{};
    RECT area{};
    // Answers 0 when either call fails, for instance for a null window. Only the rectangle is
    // compared, so a spot covered by another window still counts.
    if (!::GetCursorPos(&cursor) || !::GetWindowRect(window, &area))
        return 0;
    return cursor.x >= area.left && cursor.x <= area.right && cursor.y >= area.top && cursor.y <= area.bottom;
}

uint32_t packColour(float w, float x, float y, float z) noexcept {
    auto byte = [](float value) -> uint32_t {
        const float scaled = value * kColourScale + kColourBias;
        if (!(scaled > 0.0f))
            return 0;  // negative or NaN
        // Limiting before the conversion keeps each channel within 8 bits, so none spills into its
        // neighbour.
        if (scaled >= 255.0f)
            return 255;
        return static_cast<uint32_t>(std::lround(scaled));
    };
    // The first argument ends up in the top byte: channels 1, 2, 3 and 4 pack to 0x01020304.
    return byte(w) << 24 | byte(x) << 16 | byte(y) << 8 | byte(z);
}

ButtonImages buttonImages() noexcept {
    const ButtonStrips& s = g_toolkit.buttonStrips;
    return {drawnStrip(g_toolkit.button), g_toolkit.colourTable, s.glyphs.get(), s.normal.get(),
            s.mask.get(),     s.etched.get(),        s.background.get()};
}
HFONT toolkitFont() noexcept { return g_toolkit.font.get(); }
StripParams menuImageParams() noexcept { return drawnStrip(g_toolkit.menu); }
HBITMAP menuStrip() noexcept { return g_toolkit.menuStrips.normal.get(); }
HBITMAP menuEtchedStrip() noexcept { return g_toolkit.menuStrips.etched.get(); }
DWORD progressSlot() noexcept { return g_toolkit.progressSlot; }

ToolkitObjectsForTesting toolkitObjectsForTesting() noexcept {
    const ButtonStrips& s = g_toolkit.buttonStrips;
    return {{g_toolkit.menuStrips.normal.get(), g_toolkit.menuStrips.etched.get(), s.glyphs.get(), s.normal.get(),
             s.mask.get(), s.etched.get(), s.background.get(), g_toolkit.font.get(), colourFieldBitmap()}};
}

}  // namespace sk
