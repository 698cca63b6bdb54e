// Every text the toolkit's own windows show, by catalogue key and built-in
// English default.
//
// The windows look their texts up with localisedText (base/error_text.h),
// so a host's catalogue translates them; the defaults answer when no
// catalogue is installed or it lacks a key. The DLL's own tables
// (dll/catalogue/) carry a row for each entry below: the English table's
// text equals the default and the German table translates it; a test of
// the toolkit compares them. A window that shows a new text names its key
// by a `constexpr const char* k...Key` of its header and adds it here (a
// dialog with many texts keeps a table of them, joined in below);
// scripts/check-ui-texts.sh (run by `make test`) finds a key missing here.
//
// Threads: constants only.
#pragma once

#include "ui/colour_chooser.h"
#include "ui/notice_window.h"
#include "ui/progress_dialog.h"

#include <array>
#include <cstddef>

namespace sk {

struct ToolkitText {
    const char* key;
    const char* defaultText;
};

// The windows' own texts, then the colour chooser's dialog texts.
inline constexpr ToolkitText kWindowTexts[] = {
    {kProgressCancelKey, kProgressCancelDefault},
    {kProgressFinishedKey, kProgressFinishedDefault},
    {kNoticeOkKey, kNoticeOkDefault},
};
inline constexpr auto kToolkitTexts = [] {
    std::array<ToolkitText, std::size(kWindowTexts) + std::size(kChooserTexts)> all{};
    size_t n = 0;
    for (const ToolkitText& t : kWindowTexts)
        all[n++] = t;
    for (const ChooserText& t : kChooserTexts)
        all[n++] = {t.key, t.text};
    return all;
}();

}  // namespace sk
