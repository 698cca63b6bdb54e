// Texts for error codes and catalogue texts, and the process's error
// services record.
//
// errorText turns any code into a text: the system's own codes (facility
// 4) through the message catalogue with a default text, every other code
// through the system's message table and the structured-exception names.
// localisedText and formatLocalised give other catalogue texts, with
// MessageTemplate placeholders. The catalogue itself is loaded elsewhere:
// it is reached only through the catalogue pointer of ErrorServices and
// the reader installed with setCatalogueLookup, and until both exist every
// lookup answers its default text.
//
// Threads: errorText keeps one result buffer per thread; the other
// functions return values. The ErrorServices record is set up at start-up,
// before other framework threads exist, and only read afterwards.
#pragma once

#include "base/error_codes.h"
#include "base/ref_string.h"
#include "base/string_span.h"

#include <cstddef>
#include <cstdint>

namespace sk {

class MessageCatalogue;

// ---- error texts ------------------------------------------------------------------

// Size of errorText's per-thread buffer, terminator included.
constexpr int32_t kErrorTextSize = 1024;

// The text for a code, in a buffer of the calling thread valid until that
// thread's next errorText call (copy it before). Never fails and never
// changes the thread's last error.
// - When the ErrorServices record holds a different error-text function,
//   that function answers instead.
// - kErrorLastError (0x80048000) stands for the thread's last error.
// - Facility 4: the catalogue text of catalogueKeyForCode(code), with both
//   line-break escapes turned into line breaks; else the code's number
//   alone, kNumberOnlyErrorText ("Error 0x8004XXXX").
// - Any other code: the system's message table (for a Win32 error carried
//   as 0x8007xxxx, also the text of the plain error), then the
//   structured-exception name, then "Unknown error 0xXXXXXXXX".
const char* errorText(ErrorCode code);

// What errorText answers for a facility-4 code no installed catalogue holds:
// a printf pattern of the code as one unsigned. A caller that already shows
// the code can leave such a text out.
constexpr char kNumberOnlyErrorText[] = "Error 0x%08X";

// The catalogue key of a facility-4 code: "Error." + the category's name
// and "." (nothing for a category outside the six) + the decimal number
// (code & 0x7FF) + ".Text"; 0x80048005 gives "Error.General.5.Text".
RefString catalogueKeyForCode(ErrorCode code);

// The category names in catalogue keys, for the categories 0x8000, 0x8800,
// 0x9000, 0x9800, 0xA000 and 0xA800. Catalogues are keyed by them: never
// rename one.
extern const char* const kErrorCategoryNames[6];

// Line breaks in catalogue texts: loading the catalogue turns the
// four-character escape into a line break; errorText turns both escapes
// into one, so texts added without the loader read the same.
constexpr char kCatalogueLineBreakEscape[] = "[br]";
constexpr char kCatalogueLineBreakShortEscape[] = "\\n";
constexpr char kCatalogueLineBreak[] = "\n";

// ---- catalogue texts --------------------------------------------------------------

// The catalogue text for key, or `defaultText` when no catalogue is loaded,
// the key is missing or the catalogue's lookup fails. Never fails, like
// errorText: callers need no guard.
RefString localisedText(StringSpan key, const RefString& defaultText) noexcept;
// The same with plain texts; a null or empty default is the empty string.
RefString localisedText(const char* key, const char* defaultText) noexcept;
// The catalogue text for key (empty when missing) with its placeholders
// filled by the values in order (MessageTemplate).
RefString formatLocalised(StringSpan key, StringSpan value);
RefString formatLocalised(StringSpan key, StringSpan value1, StringSpan value2);

// A catalogue text cut into segments for filling. "{0}" to "{9}" are
// placeholders: the n-th value supplied replaces every "{n}", a placeholder
// without a value becomes empty. "{{" stands for one literal "{"; any other
// brace stays as it is. At most kMaxSegments segments: the text before the
// first placeholder, and one for each placeholder or "{{" with the text
// after it; after the 15th, the rest of the text stays literal.
class MessageTemplate {
public:
    static constexpr int32_t kMaxSegments = 16;

    explicit MessageTemplate(const RefString& text);

    int32_t segmentCount() const noexcept { return count_; }
    // The text with values[0 .. valueCount-1] filled in.
    RefString format(const StringSpan* values, int32_t valueCount) const;

private:
    // What opens a segment: the start of the text, a placeholder or "{{".
    static constexpr int8_t kLeadingText = -1;
    static constexpr int8_t kLiteralBrace = -2;
    struct Segment {
        int8_t opener;     // kLeadingText, kLiteralBrace or the placeholder digit
        int32_t textFrom;  // the literal text after the opener: [textFrom, textTo)
        int32_t textTo;
    };

    RefString text_;  // the template, shared
    Segment segments_[kMaxSegments];
    int32_t count_;
};

// ---- the error services record ------------------------------------------------------

using ErrorTextFunction = const char* (*)(ErrorCode code);
// Must not return.
using FatalErrorFunction = void (*)(ErrorCode code);

// One per process, inside the framework context that modules share; its
// layout is shared with them.
struct ErrorServices {
    int32_t size = 16;
    ErrorTextFunction errorTextFunction = &errorText;
    // Null until diagnostics installs its default (defaultFatalError in
    // diagnostics/fatal_stop.h), which it does when its loggers are first
    // used: the function shows a message box and needs the log.
    FatalErrorFunction fatalErrorFunction = nullptr;
    MessageCatalogue* catalogue = nullptr;  // null until a catalogue is loaded
};
static_assert(sizeof(ErrorServices) == 16, "ErrorServices layout is shared between modules");
static_assert(offsetof(ErrorServices, size) == 0 && offsetof(ErrorServices, errorTextFunction) == 4 &&
                  offsetof(ErrorServices, fatalErrorFunction) == 8 &&
                  offsetof(ErrorServices, catalogue) == 12,
              "ErrorServices fields are in the shared order");

// The record the error services read: the one given to useErrorServices,
// else this module's own (built with the defaults above).
ErrorServices& errorServices() noexcept;
// The framework context hands its record over at start-up; null goes back
// to this module's own record.
void useErrorServices(ErrorServices* services) noexcept;

// ---- the catalogue hook ------------------------------------------------------------

// Reads one key from a loaded catalogue: true with the key's text, false
// when the key is missing.
using CatalogueLookup = bool (*)(const MessageCatalogue& catalogue, StringSpan key, RefString& text);
// Installs the catalogue reader (the catalogue module does this once);
// answers the previous one. Null removes it.
CatalogueLookup setCatalogueLookup(CatalogueLookup lookup) noexcept;
// The one place error texts ask the catalogue: false when no catalogue is
// loaded, no reader is installed or the key is missing.
bool lookupCatalogueText(StringSpan key, RefString& text);

// Destroys a catalogue made by the catalogue module, which installs this
// alongside its reader; the framework's end uses it for the catalogues it
// holds without knowing their type. Answers the previous one.
using CatalogueRelease = void (*)(MessageCatalogue* catalogue);
CatalogueRelease setCatalogueRelease(CatalogueRelease release) noexcept;
// Destroys `catalogue` through the installed release; nothing for null or
// when none is installed (then no catalogue of that module exists).
void releaseCatalogue(MessageCatalogue* catalogue) noexcept;

}  // namespace sk
