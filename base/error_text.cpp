#include "base/error_text.h"

#include "base/char_utils.h"
#include "base/exceptions.h"

#include <windows.h>

#include <atomic>
#include <cstring>

namespace sk {

const char* const kErrorCategoryNames[6] = {"General",   "File",      "Category3",
                                            "Category4", "Category5", "Category6"};

namespace {

// This module's own record; the framework context may hand over its own.
constinit ErrorServices g_ownServices;
constinit std::atomic<ErrorServices*> g_services{&g_ownServices};
constinit std::atomic<CatalogueLookup> g_catalogueLookup{nullptr};
constinit std::atomic<CatalogueRelease> g_catalogueRelease{nullptr};

// errorText's result buffer. thread_local (rather than a TLS slot with a
// block from the Allocator) because the runtime frees it when the thread
// ends; the module gets no thread-detach notifications to do that itself.
thread_local char t_errorText[kErrorTextSize];

void copyCut(char* buffer, const RefString& text) {
    const int32_t n = text.length() < kErrorTextSize - 1 ? text.length() : kErrorTextSize - 1;
    std::memcpy(buffer, text.data(), static_cast<size_t>(n));
    buffer[n] = '\0';
}

void copyCut(char* buffer, const char* text) {
    const size_t n = ::strnlen(text, kErrorTextSize - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
}

// Facility 4: the catalogue's text, else the default pattern.
void systemCodeText(ErrorCode code, char* buffer) {
    RefString text;
    bool found = false;
    try {
        found = lookupCatalogueText(catalogueKeyForCode(code).span(), text);
    } catch (...) {
        // A failing catalogue reader must not make errorText fail.
        found = false;
    }
    if (!found) {
        formatText(buffer, kErrorTextSize, kNumberOnlyErrorText, static_cast<unsigned>(code));
        return;
    }
    const int32_t longEscape = static_cast<int32_t>(sizeof kCatalogueLineBreakEscape - 1);
    const int32_t shortEscape = static_cast<int32_t>(sizeof kCatalogueLineBreakShortEscape - 1);
    const int32_t lineBreak = static_cast<int32_t>(sizeof kCatalogueLineBreak - 1);
    text.replaceAll(kCatalogueLineBreakEscape, longEscape, kCatalogueLineBreak, lineBreak);
    text.replaceAll(kCatalogueLineBreakShortEscape, shortEscape, kCatalogueLineBreak, lineBreak);
    copyCut(buffer, text);
}

// Any other code: the system's message table, the structured-exception
// names, then the generic text.
void otherCodeText(ErrorCode code, char* buffer) {
    const auto value = static_cast<uint32_t>(code);
    if (systemErrorText(value, buffer, kErrorTextSize) > 0)
        return;
    // A Win32 error carried as a code: the message table may know only the
    // plain error number.
    if ((value & 0xFFFF0000u) == 0x80070000u && systemErrorText(value & 0xFFFFu, buffer, kErrorTextSize) > 0)
        return;
    if (const char* name = structuredExceptionName(value)) {
        copyCut(buffer, name);
        return;
    }
    formatText(buffer, kErrorTextSize, "Unknown error 0x%08X", value);
}

}  // namespace

// ---- error texts ------------------------------------------------------------------

const char* errorText(ErrorCode code) {
    const DWORD saved = ::GetLastError();
    const ErrorTextFunction other = errorServices().errorTextFunction;
    if (other != nullptr && other != &errorText) {
        const char* text = other(code);
        ::SetLastError(saved);
        return text != nullptr ? text : "";
    }
    // Reaching the thread's buffer may itself change the last error, so it
    // was saved first.
    char* buffer = t_errorText;
    if (code == kErrorLastError)
        code = static_cast<ErrorCode>(saved);
    if (facilityOf(code) == kFacilitySystem)
        systemCodeText(code, buffer);
    else
        otherCodeText(code, buffer);
    ::SetLastError(saved);
    return buffer;
}

RefString catalogueKeyForCode(ErrorCode code) {
    RefString key("Error.");
    const uint32_t category = categoryOf(code);
    if (category >= 0x8000u && category <= 0xA800u) {
        key.append(StringSpan::of(kErrorCategoryNames[(category - 0x8000u) / 0x800u]));
        key.append(StringSpan(".", 1));
    }
    key.appendInt(static_cast<int32_t>(numberOf(code)));
    key.append(StringSpan::of(".Text"));
    return key;
}

// ---- catalogue texts --------------------------------------------------------------

RefString localisedText(StringSpan key, const RefString& defaultText) noexcept {
    RefString text;
    try {
        if (lookupCatalogueText(key, text))
            return text;
    } catch (...) {
        // A failing catalogue reader answers the default, as errorText does.
    }
    return defaultText;
}

RefString localisedText(const char* key, const char* defaultText) noexcept {
    return localisedText(StringSpan::of(key), RefString(defaultText));
}

RefString formatLocalised(StringSpan key, StringSpan value) {
    return MessageTemplate(localisedText(key, RefString())).format(&value, 1);
}

RefString formatLocalised(StringSpan key, StringSpan value1, StringSpan value2) {
    const StringSpan values[] = {value1, value2};
    return MessageTemplate(localisedText(key, RefString())).format(values, 2);
}

MessageTemplate::MessageTemplate(const RefString& text) : text_(text), count_(1) {
    const char* s = text_.data();
    const int32_t n = text_.length();
    segments_[0] = {kLeadingText, 0, n};
    // Closes the current segment's literal text at `at` and opens the next.
    auto open = [&](int8_t opener, int32_t at, int32_t tokenLength) {
        segments_[count_ - 1].textTo = at;
        segments_[count_] = {opener, at + tokenLength, n};
        ++count_;
    };
    int32_t i = 0;
    while (i < n && count_ < kMaxSegments) {
        if (s[i] == '{' && i + 1 < n && s[i + 1] == '{') {
            open(kLiteralBrace, i, 2);
            i += 2;
        } else if (s[i] == '{' && i + 2 < n && s[i + 1] >= '0' && s[i + 1] <= '9' && s[i + 2] == '}') {
            open(static_cast<int8_t>(s[i + 1] - '0'), i, 3);
            i += 3;
        } else {
            ++i;
        }
    }
}

RefString MessageTemplate::format(const StringSpan* values, int32_t valueCount) const {
    RefString out;
    const char* s = text_.data();
    for (int32_t k = 0; k < count_; ++k) {
        const Segment& segment = segments_[k];
        if (segment.opener == kLiteralBrace)
            out.append(StringSpan("{", 1));
        else if (segment.opener >= 0 && segment.opener < valueCount && values != nullptr)
            out.append(values[segment.opener]);
        out.append(s + segment.textFrom, segment.textTo - segment.textFrom);
    }
    return out;
}

// ---- the error services record ------------------------------------------------------

ErrorServices& errorServices() noexcept { return *g_services.load(std::memory_order_acquire); }

void useErrorServices(ErrorServices* services) noexcept {
    g_services.store(services != nullptr ? services : &g_ownServices, std::memory_order_release);
}

// ---- the catalogue hook ------------------------------------------------------------

CatalogueLookup setCatalogueLookup(CatalogueLookup lookup) noexcept {
    return g_catalogueLookup.exchange(lookup);
}

bool lookupCatalogueText(StringSpan key, RefString& text) {
    const MessageCatalogue* catalogue = errorServices().catalogue;
    const CatalogueLookup lookup = g_catalogueLookup.load();
    if (catalogue == nullptr || lookup == nullptr)
        return false;
    return lookup(*catalogue, key, text);
}

CatalogueRelease setCatalogueRelease(CatalogueRelease release) noexcept {
    return g_catalogueRelease.exchange(release);
}

void releaseCatalogue(MessageCatalogue* catalogue) noexcept {
    const CatalogueRelease release = g_catalogueRelease.load();
    if (catalogue != nullptr && release != nullptr)
        release(catalogue);
}

}  // namespace sk
