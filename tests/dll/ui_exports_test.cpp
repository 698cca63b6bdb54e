// The toolkit as a host reaches it: slotkeep.dll loaded by path carries the
// glyph strip, and its exports start the toolkit on the DLL's own module
// (classes registered with the DLL's instance) and shut it down again.
#include "slotkeep.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

// The DLL is named by its full path next to the test executable, so the loader does not search
// other folders for it. The cut falls just after the last separator of either kind.
std::string besideTheTests(const char* name) {
    char path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path, n);
    return s.substr(0, s.find_last_of("\\/") + 1) + name;
}

// F comes from decltype on the header's declaration, so a signature changed there changes the call
// here too. A missing export is reported by name and comes back as null; callers check their
// pointers together before the first call.
template <typename F>
F bind(HMODULE module, const char* name) {
    auto f = reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
    EXPECT_NE(f, nullptr) << name;
    return f;
}

TEST(UiExports, TheDllCarriesTheGlyphStripAndStartsAndStopsTheToolkit) {
    HMODULE dll = ::LoadLibraryA(besideTheTests("slotkeep.dll").c_str());
    ASSERT_NE(dll, nullptr) << ::GetLastError();
    // The type is spelled as a number through the narrow macro because RT_BITMAP follows the
    // UNICODE setting and could be a wide pointer, which FindResourceA does not take.
    HRSRC strip = ::FindResourceA(dll, MAKEINTRESOURCEA(28001), MAKEINTRESOURCEA(2) /* RT_BITMAP */);
    ASSERT_NE(strip, nullptr);
    EXPECT_GT(::SizeofResource(dll, strip), 40u);
    for (int cursor = 28002; cursor <= 28004; ++cursor)
        EXPECT_NE(::FindResourceA(dll, MAKEINTRESOURCEA(cursor), MAKEINTRESOURCEA(12) /* RT_GROUP_CURSOR */),
                  nullptr)
            << cursor;

    auto init = bind<decltype(&initUi)>(dll, "initUi");
    auto shutdown = bind<decltype(&shutdownUi)>(dll, "shutdownUi");
    auto pack = bind<decltype(&packColour)>(dll, "packColour");
    auto choose = bind<decltype(&chooseButtonColour)>(dll, "chooseButtonColour");
    // Stops the test before any call through a null pointer.
    ASSERT_TRUE(init && shutdown && pack && choose);

    ASSERT_EQ(init(28001, 14, 16, 16, 28001, 14, 16, 16, nullptr), 0);
    WNDCLASSEXA c{};
    c.cbSize = sizeof c;
    // The lookup is by the DLL's module handle, so it shows that the classes were registered under
    // that instance and not under the executable's.
    EXPECT_TRUE(::GetClassInfoExA(dll, SK_IMAGE_BUTTON_CLASS, &c));
    EXPECT_TRUE(::GetClassInfoExA(dll, SK_ROLLOUT_CLASS, &c));
    // The second lookup has overwritten c, so this tests the rollout class. Windows sends
    // double-click messages only to classes with CS_DBLCLKS.
    EXPECT_EQ(c.style & CS_DBLCLKS, static_cast<UINT>(CS_DBLCLKS));
    // Channels are clamped to 0..1 and scaled to a byte: 1.5 becomes 0xFF, 0.5 becomes 127.5 and
    // rounds up to 0x80, -1.0 becomes 0x00 and 1.0 becomes 0xFF.
    EXPECT_EQ(pack(1.5f, 0.5f, -1.0f, 1.0f), 0xFF8000FFu);
    EXPECT_EQ(choose(nullptr, nullptr), 0xFFFFFFFFu);
    shutdown();
    // Asked while the DLL is still loaded: Windows does not unregister a DLL's classes when it is
    // unloaded, so shutdown has to do it.
    EXPECT_FALSE(::GetClassInfoExA(dll, SK_IMAGE_BUTTON_CLASS, &c));
    ::FreeLibrary(dll);
}

}  // namespace

namespace {

TEST(UiExports, TheChooserOpensFromTheDllsOwnTemplate) {
    HMODULE dll = ::LoadLibraryA(besideTheTests("slotkeep.dll").c_str());
    ASSERT_NE(dll, nullptr) << ::GetLastError();
    EXPECT_NE(::FindResourceA(dll, MAKEINTRESOURCEA(28005), MAKEINTRESOURCEA(5) /* RT_DIALOG */), nullptr);
    auto init = bind<decltype(&initUi)>(dll, "initUi");
    auto shutdown = bind<decltype(&shutdownUi)>(dll, "shutdownUi");
    auto open = bind<decltype(&openColourChooser)>(dll, "openColourChooser");
    auto choose = bind<decltype(&chooseColour)>(dll, "chooseColour");
    auto result = bind<decltype(&chooserColour)>(dll, "chooserColour");
    auto setResult = bind<decltype(&setChooserColour)>(dll, "setChooserColour");
    auto current = bind<decltype(&chooserPackedColour)>(dll, "chooserPackedColour");
    auto setChannels = bind<decltype(&setChooserChannels)>(dll, "setChooserChannels");
    ASSERT_TRUE(init && shutdown && open && choose && result && setResult && current && setChannels);

    // Called before init on purpose: the initial colour is handed straight back and no dialog
    // waits for input.
    EXPECT_EQ(choose(nullptr, 0x00445566, nullptr, nullptr, 0, 0, 0, nullptr, 0), 0x00445566u)
        << "without the toolkit the colour comes back";
    ASSERT_EQ(init(28001, 14, 16, 16, 28001, 14, 16, 16, nullptr), 0);
    // Opening returns the window without waiting for the user, so the test can drive the chooser
    // through the other exports.
    SkWindow chooser = open(nullptr, 0x00112233, nullptr, nullptr, 0, 0, 0, "Colour", 0);
    ASSERT_NE(chooser, nullptr) << ::GetLastError();
    EXPECT_EQ(current(chooser), 0x00112233u);
    setChannels(chooser, 1, 2, 3);
    // The first channel lands in the lowest byte, as in a COLORREF: 1, 2, 3 pack to 0x00030201.
    EXPECT_EQ(current(chooser), 0x00030201u);
    // The colour being edited and the result are held apart: changing the channels leaves the
    // result at the opening colour until it is set.
    EXPECT_EQ(result(chooser), 0x00112233u);
    setResult(chooser, 0x00778899);
    EXPECT_EQ(result(chooser), 0x00778899u);
    ::DestroyWindow(chooser);
    // The chooser is destroyed first, so no window is left that depends on the toolkit or on the
    // DLL's code.
    shutdown();
    ::FreeLibrary(dll);
}

}  // namespace
