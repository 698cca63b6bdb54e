// The toolkit's texts in each language of the DLL's catalogue: the DLL's
// tables carry every key the toolkit looks up (English equal to the
// built-in defaults, German translated), and with a table installed the
// progress dialog and the notice show its texts and fit them, measured in
// each control's own font against its client area.
#include "ui/toolkit_texts.h"

#include "base/error_text.h"
#include "catalogue/message_catalogue.h"
#include "ui/dialog_text.h"
#include "ui/gdi_objects.h"
#include "ui_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sk {
namespace {

using namespace sk::testing;

std::string binFolder() {
    char path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string s(path, n);
    return s.substr(0, s.find_last_of("\\/") + 1);
}

// The DLL, mapped for its resources only.
class DllModule {
public:
    DllModule()
        : module_(::LoadLibraryExA((binFolder() + "slotkeep.dll").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {}
    ~DllModule() {
        if (module_ != nullptr)
            ::FreeLibrary(module_);
    }
    DllModule(const DllModule&) = delete;
    DllModule& operator=(const DllModule&) = delete;
    HMODULE get() const { return module_; }

private:
    HMODULE module_;
};

// The DLL's table of one language, read without its fallback.
void readTable(MessageCatalogue& table, HMODULE module, LanguageId language) {
    EXPECT_TRUE(table.loadCatalogueResource(module, kModuleCatalogueResource, catalogueKey(), language, false));
}

std::string textOf(const MessageCatalogue& table, const char* key) {
    const CatalogueEntry* entry = table.find(StringSpan::of(key));
    return entry != nullptr ? std::string(entry->text().c_str()) : std::string();
}

TEST(ToolkitTexts, TheEnglishTableHoldsEachDefaultAndGermanTranslatesEach) {
    DllModule dll;
    ASSERT_NE(dll.get(), nullptr) << ::GetLastError();
    MessageCatalogue english;
    MessageCatalogue german;
    readTable(english, dll.get(), 1033);
    readTable(german, dll.get(), 1031);
    for (const ToolkitText& t : kToolkitTexts) {
        const CatalogueEntry* source = english.find(StringSpan::of(t.key));
        ASSERT_NE(source, nullptr) << t.key;
        EXPECT_EQ(std::string(source->text().c_str()), t.defaultText) << t.key;
        const CatalogueEntry* translated = german.find(StringSpan::of(t.key));
        ASSERT_NE(translated, nullptr) << t.key;
        EXPECT_FALSE(translated->translatedText.isEmpty()) << t.key;
        EXPECT_EQ(translated->sourceText, source->sourceText) << t.key;
    }
    // The words of the progress dialog's button differ between the two.
    for (const char* key : {kProgressCancelKey, kProgressFinishedKey})
        EXPECT_NE(textOf(german, key), textOf(english, key)) << key;
}

// ---- the windows with a table installed ------------------------------------------------------

// The toolkit started, with the DLL's table of the parameter's language
// installed into the error services as the framework installs it.
class InLanguage : public ::testing::TestWithParam<LanguageId> {
protected:
    void SetUp() override {
        ASSERT_EQ(run_.result, 0);
        ASSERT_NE(dll_.get(), nullptr) << ::GetLastError();
        readTable(table_, dll_.get(), GetParam());
        installCatalogueResource(dll_.get(), kModuleCatalogueResource, catalogueKey(), GetParam(), true);
    }
    void TearDown() override {
        closeProgress();
        for (HWND notice : notices_)
            if (::IsWindow(notice))
                ::DestroyWindow(notice);
        uninstallCatalogue();
        pump(10);
    }
    // What the table says for the key.
    std::string expected(const char* key) const { return textOf(table_, key); }

    // The window's text, and that it fits the window's client area in the
    // window's font with the room a push button keeps around its text.
    static void expectShownAndFitting(HWND window, const std::string& text, int marginX, int marginY) {
        EXPECT_EQ(std::string(windowTextUtf8(window).c_str()), text);
        RECT client{};
        ::GetClientRect(window, &client);
        ScopedWindowDc dc(window);
        ScopedSelection font(dc.get(), reinterpret_cast<HGDIOBJ>(::SendMessageA(window, WM_GETFONT, 0, 0)));
        const SIZE extent = textExtentUtf8(dc.get(), text.c_str(), -1, DT_SINGLELINE | DT_NOPREFIX);
        EXPECT_LE(extent.cx + marginX, client.right) << text;
        EXPECT_LE(extent.cy + marginY, client.bottom) << text;
    }

    ToolkitRun run_;
    ParentWindow parent_;
    DllModule dll_;
    MessageCatalogue table_;
    std::vector<HWND> notices_;
};

TEST_P(InLanguage, TheProgressDialogShowsItsButtonTextsAndFitsThem) {
    const std::string cancel = expected(kProgressCancelKey);
    const std::string finished = expected(kProgressFinishedKey);
    ASSERT_FALSE(cancel.empty());
    ASSERT_FALSE(finished.empty());
    for (uint8_t overall : {0, 1}) {
        ASSERT_EQ(openProgress(parent_.get(), "Copying", 1, overall, 0), 1);
        HWND button = ::GetDlgItem(progressWindow(), kProgressCancel);
        ASSERT_NE(button, nullptr);
        expectShownAndFitting(button, cancel, 8, 4);
        // The whole operation done: the button reads the finishing text.
        progressStep(10, 10, 1);
        expectShownAndFitting(button, finished, 8, 4);
        closeProgress();
    }
}

TEST_P(InLanguage, TheNoticesButtonShowsItsTextAndFitsIt) {
    HWND notice = showNotice(parent_.get(), "Saving", "Notice", 1);
    ASSERT_NE(notice, nullptr);
    notices_.push_back(notice);
    HWND button = ::GetDlgItem(notice, kNoticeButton);
    ASSERT_NE(button, nullptr);
    expectShownAndFitting(button, expected(kNoticeOkKey), 8, 4);
}

// A notice or an error box shows the catalogue's own texts: each text of
// the table, shown as a notice, fits its text control line by line.
TEST_P(InLanguage, EveryTextOfTheTableFitsANotice) {
    std::vector<std::string> texts;
    table_.forEach([&](const RefString&, const CatalogueEntry& e) { texts.emplace_back(e.text().c_str()); });
    ASSERT_GT(texts.size(), 40u);
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string& text = texts[i];
        const bool withButton = i % 2 == 0;
        HWND notice = showNotice(parent_.get(), text.c_str(), "Notice", withButton);
        ASSERT_NE(notice, nullptr) << text;
        HWND label = ::GetDlgItem(notice, kNoticeText);
        RECT area{};
        ::GetClientRect(label, &area);
        ScopedWindowDc dc(label);
        ScopedSelection font(dc.get(), reinterpret_cast<HGDIOBJ>(::SendMessageA(label, WM_GETFONT, 0, 0)));
        const SIZE extent = textExtentUtf8(dc.get(), text.c_str(), -1, DT_NOPREFIX);
        EXPECT_LE(extent.cx, area.right) << text;
        EXPECT_LE(extent.cy, area.bottom) << text;
        EXPECT_EQ(std::string(windowTextUtf8(label).c_str()), text);
        ::DestroyWindow(notice);
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, InLanguage, ::testing::Values(LanguageId{1033}, LanguageId{1031}),
                         [](const ::testing::TestParamInfo<LanguageId>& info) {
                             return info.param == 1031 ? std::string("German") : std::string("English");
                         });

}  // namespace
}  // namespace sk
