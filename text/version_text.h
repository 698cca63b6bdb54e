// Version numbers and GUIDs as text, and back.
//
// A VersionNumber is major.minor, an optional letter right after the minor
// number, then build and revision, and a build-kind marker: "3.1b.20.7(rd)".
// GUIDs use the published 8-4-4-4-12 hexadecimal form without braces,
// written in upper case and read in either case:
// "6B29FC40-CA47-1067-B31D-00DD010662DA".
//
// Writers stay inside the buffer they are given and always terminate it
// (size >= 1); parsers leave an all-zero value when they fail. Nothing here
// throws (RefString results may end in the allocator's out-of-memory stop)
// and nothing keeps state: any thread.
#pragma once

#include "base/ref_string.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace sk {

// Build-kind markers, as written and read after the last number.
constexpr char kReleaseDebugMarker[] = "(rd)";  // buildKind 1
constexpr char kDebugMarker[] = "(d)";          // buildKind 2

// 8 bytes; read as one little-endian 64-bit value, versions order by major,
// minor, build, revision, letter and kind, in that order.
struct VersionNumber {
    uint8_t buildKind;  // 0 none, 1 "(rd)", 2 "(d)"
    char letter;        // 0 when none
    uint16_t revision;
    uint16_t build;
    uint8_t minor;
    uint8_t major;
};
static_assert(sizeof(VersionNumber) == 8, "VersionNumber is 8 bytes");
static_assert(offsetof(VersionNumber, buildKind) == 0 && offsetof(VersionNumber, letter) == 1 &&
                  offsetof(VersionNumber, revision) == 2 && offsetof(VersionNumber, build) == 4 &&
                  offsetof(VersionNumber, minor) == 6 && offsetof(VersionNumber, major) == 7,
              "VersionNumber fields are in their fixed order");

// Reads "major.minor[letter][.build[.revision]][(d)|(rd)]" into `out`. Each
// number is read like the runtime's integer conversion (leading characters
// below '!' and one sign skipped, "0x" selects hexadecimal) and must fit its
// field; any character other than '.' (and at least 32) right after the
// minor number is the letter. Answers 1 on success; 0, with `out` all zero,
// when a number is missing, malformed or out of range, the '.' after the
// major number is missing, or anything is left over. A null text fails.
uint8_t parseVersion(const char* text, VersionNumber& out) noexcept;

// Writes major.minor, the letter when withLetter is set and there is one,
// then when `full` .build and, unless it is 0, .revision, then the marker
// when withKind is set and the kind is 1 or 2: "3.1b.20.7(rd)". Answers the
// length, or -1 when the text was cut to fit (or the buffer is null or
// size < 1).
int32_t versionText(const VersionNumber& version, char* buffer, int32_t size, bool full,
                    bool withLetter, bool withKind) noexcept;
// The same text as a RefString.
RefString versionText(const VersionNumber& version, bool full, bool withLetter, bool withKind);

// Characters of a GUID's text, terminator excluded.
constexpr int32_t kGuidTextLength = 36;

// Writes the GUID: Data1, Data2 and Data3 as numbers, then the first two
// bytes of Data4 and its remaining six, each group in byte order. Answers
// kGuidTextLength, or -1 when the buffer has fewer than 37 bytes (it then
// holds as much as fits).
int32_t guidText(const GUID& guid, char* buffer, int32_t size) noexcept;
RefString guidToRefString(const GUID& guid);
// Reads exactly the form guidText writes (hexadecimal digits of either
// case, nothing before or after). Answers 1; on any mismatch 0 with `out`
// all zero. A null text fails.
uint8_t parseGuid(const char* text, GUID& out) noexcept;

}  // namespace sk
