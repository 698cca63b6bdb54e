// Version numbers and GUIDs: texts that parse and texts that do not, every
// part of the written form, and round trips.
#include "text/version_text.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

namespace sk {
namespace {

// Checks the version and GUID text functions from both sides: texts go through the parsers into
// structs, and structs go through the writers into texts. The expected structs come from the
// builder here; versions are compared byte for byte and GUIDs with IsEqualGUID. Parsers answer 1
// or 0 and have to overwrite the output in both cases, so their tests hand in a struct already
// filled with other values. Writers answer the text's length, or -1 when the buffer cannot take
// it. The round-trip tests join the two directions, so a change to the written form has to be made
// in parser and writer together.
VersionNumber version(uint8_t major, uint8_t minor, char letter, uint16_t build, uint16_t revision,
                      uint8_t kind) {
    // Zeroed before the fields are set, so a byte that no field covers would still match in
    // sameVersion, which compares raw memory.
    VersionNumber v{};
    v.major = major;
    v.minor = minor;
    v.letter = letter;
    v.build = build;
    v.revision = revision;
    v.buildKind = kind;
    return v;
}

bool sameVersion(const VersionNumber& a, const VersionNumber& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::string describe(const VersionNumber& v) {
    // The letter is printed as a number because it may be 0 for none, or a control character such
    // as 0x7F, and neither would show in a failure message.
    return std::to_string(v.major) + "." + std::to_string(v.minor) + " letter " +
           std::to_string(static_cast<int>(v.letter)) + " build " + std::to_string(v.build) + " revision " +
           std::to_string(v.revision) + " kind " + std::to_string(v.buildKind);
}

// ---- parsing ------------------------------------------------------------------------------

TEST(ParseVersion, TextsThatParse) {
    struct Case {
        const char* text;
        VersionNumber expected;
    };
    // After the minor number, a character other than '.' is taken as the letter, even a space:
    // "3.1 " gives ' ' while " 3. 1" gives no letter, since skipping happens before a number and
    // not after it. Some literals are split in two because a hex escape takes all the hex digits
    // that follow: "\x01" "1" is two characters, but "\x011" would be a single escape.
    const Case cases[] = {
        {"3.1", version(3, 1, 0, 0, 0, 0)},
        {"3.1b.20.7(rd)", version(3, 1, 'b', 20, 7, 1)},
        {"3.1.20", version(3, 1, 0, 20, 0, 0)},
        {"3.1.20.7", version(3, 1, 0, 20, 7, 0)},
        {"3.1.20(d)", version(3, 1, 0, 20, 0, 2)},
        {"3.1b", version(3, 1, 'b', 0, 0, 0)},
        {"10.0.0.0", version(10, 0, 0, 0, 0, 0)},
        {"255.255z.65535.65535(d)", version(255, 255, 'z', 65535, 65535, 2)},
        {"0x1F.0x2.0x10", version(31, 2, 0, 16, 0, 0)},
        {" 3. 1", version(3, 1, 0, 0, 0, 0)},
        {"+3.+1", version(3, 1, 0, 0, 0, 0)},
        {"3.1 ", version(3, 1, ' ', 0, 0, 0)},
        // Every character below '!' before a number is skipped, control
        // characters as well as white space.
        {"3.\x01" "1", version(3, 1, 0, 0, 0, 0)},
        {"\x1F" "3.\x02\t+1\x7F", version(3, 1, 0x7F, 0, 0, 0)},
        {"3.1.\x10" "20.\x01\x01" "7", version(3, 1, 0, 20, 7, 0)},
        {"\x01" "0x1F.\x01" "0x2", version(31, 2, 0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Filled with values that match no expected result, so a field the parser forgets to
        // write, such as a missing build that must become 0, shows up as 9 or 'q'.
        VersionNumber parsed = version(9, 9, 'q', 9, 9, 9);
        EXPECT_EQ(parseVersion(c.text, parsed), 1);
        EXPECT_TRUE(sameVersion(parsed, c.expected)) << describe(parsed);
    }
}

TEST(ParseVersion, TextsThatDoNotParseLeaveAllZero) {
    // A marker needs a build in front of it: "3.1.20(d)" parses, but in "3.1(d)" the letter's
    // place swallows the '('. The range cases sit just past what the field holds: 256 for a
    // uint8_t, 65536 for a uint16_t. 99999999999 does not even fit 32 bits, so a parser that let
    // it wrap could take it for a small number.
    const char* const cases[] = {
        "3",            // no '.'
        "3.1(d)",       // '(' is taken as the letter, "d)" is left over
        "",             // nothing
        "3.",           // no minor number
        ".1",           // no major number
        "3.x",          // not a number
        "3.1.",         // '.' without a build
        "3.1.2.",       // '.' without a revision
        "3.1.2.3.4",    // a fifth number
        "3.1bc",        // two letters
        "3.1(rd)x",     // something after the marker
        "3.1.2(q)",     // an unknown marker
        "256.1",        // major too large
        "3.300",        // minor too large
        "3.1.65536",    // build too large
        "3.1.2.70000",  // revision too large
        "-1.2",         // negative
        "99999999999.1",
        "3.\x01",       // only a character below '!' where the minor number goes
        "3.\x01x",      // skipped, then no number
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        VersionNumber parsed = version(9, 9, 'q', 9, 9, 9);
        EXPECT_EQ(parseVersion(text, parsed), 0);
        // A failure found late still has to clear what was already read: "3.1.2.70000" has three
        // good numbers before the bad one, and none of them may remain.
        EXPECT_TRUE(sameVersion(parsed, VersionNumber{})) << describe(parsed);
    }
    // A null text counts as a failed parse and clears the output too, rather than leaving the 1.2
    // that was there.
    VersionNumber parsed = version(1, 2, 0, 0, 0, 0);
    EXPECT_EQ(parseVersion(nullptr, parsed), 0);
    EXPECT_TRUE(sameVersion(parsed, VersionNumber{}));
}

// The order rests on the field layout. Windows is little-endian, so the major number must lie in
// the highest byte of the eight, with minor, build and revision below it in that order. Revision 1
// with build 0 must read lower than build 1 with revision 0. Letter and kind are 0 in all these
// values, so their places are not tested here.
TEST(VersionNumberLayout, ReadAsOneNumberVersionsOrderByTheirParts) {
    const VersionNumber ordered[] = {
        version(1, 0, 0, 0, 0, 0), version(1, 0, 0, 0, 1, 0), version(1, 0, 0, 1, 0, 0),
        version(1, 1, 0, 0, 0, 0), version(2, 0, 0, 0, 0, 0),
    };
    for (size_t i = 1; i < std::size(ordered); ++i) {
        uint64_t lower = 0;
        uint64_t higher = 0;
        // Copied rather than read through a cast pointer, which would break the aliasing rules and
        // might be misaligned.
        std::memcpy(&lower, &ordered[i - 1], 8);
        std::memcpy(&higher, &ordered[i], 8);
        EXPECT_LT(lower, higher) << i;
    }
}

// ---- writing ------------------------------------------------------------------------------

TEST(VersionText, EachFlagAddsItsPart) {
    struct Case {
        VersionNumber v;
        bool full, withLetter, withKind;
        const char* text;
    };
    const VersionNumber full = version(3, 1, 'b', 20, 7, 1);
    const Case cases[] = {
        {full, false, false, false, "3.1"},
        {full, false, true, false, "3.1b"},
        {full, true, false, false, "3.1.20.7"},
        {full, true, true, true, "3.1b.20.7(rd)"},
        {full, false, false, true, "3.1(rd)"},
        {version(3, 1, 0, 20, 0, 2), true, true, true, "3.1.20(d)"},
        {version(3, 1, 'b', 20, 0, 0), true, true, true, "3.1b.20"},
        {version(0, 0, 0, 0, 0, 0), true, true, true, "0.0.0"},
        {version(3, 1, 0, 20, 7, 3), true, true, true, "3.1.20.7"},
        {version(255, 255, 'z', 65535, 65535, 2), true, true, true, "255.255z.65535.65535(d)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char buffer[64];
        // The length answered leaves out the terminator, so "3.1b" gives 4 and needs five bytes.
        EXPECT_EQ(versionText(c.v, buffer, sizeof buffer, c.full, c.withLetter, c.withKind),
                  static_cast<int32_t>(std::strlen(c.text)));
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(versionText(c.v, c.full, c.withLetter, c.withKind), c.text);
    }
}

TEST(VersionText, ASmallBufferIsCutAndTerminated) {
    const VersionNumber v = version(3, 1, 'b', 20, 7, 1);
    // One byte larger than the size passed on. The whole text takes 13 characters; with a size of
    // 5, four characters and the terminator fit, and the sixth byte must keep its 'x'.
    char buffer[6];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(versionText(v, buffer, 5, true, true, true), -1);
    EXPECT_STREQ(buffer, "3.1b");
    EXPECT_EQ(buffer[5], 'x') << "nothing written past the size given";
    EXPECT_EQ(versionText(v, nullptr, 10, true, true, true), -1);
    // With a size of 0 there is no room even for a terminator, so the answer is -1, as for a null
    // buffer.
    EXPECT_EQ(versionText(v, buffer, 0, true, true, true), -1);
}

TEST(VersionText, FullTextsParseBackToTheSameVersion) {
    // Only the full form is sure to parse back. The short form with a kind, "3.1(rd)", puts the
    // '(' where a letter is read. The third value is written "0.9a.1" without a revision, and the
    // parser has to supply the 0 again.
    const VersionNumber cases[] = {
        version(3, 1, 'b', 20, 7, 1),
        version(3, 1, 0, 20, 7, 2),
        version(0, 9, 'a', 1, 0, 0),
        version(255, 0, 0, 65535, 1, 0),
    };
    for (const VersionNumber& v : cases) {
        const RefString text = versionText(v, true, true, true);
        SCOPED_TRACE(text.c_str());
        VersionNumber parsed{};
        ASSERT_EQ(parseVersion(text.c_str(), parsed), 1);
        EXPECT_TRUE(sameVersion(parsed, v)) << describe(parsed);
    }
}

// ---- GUIDs --------------------------------------------------------------------------------

const GUID kSample = {0x6B29FC40, 0xCA47, 0x1067, {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}};

TEST(GuidText, IsThe8_4_4_4_12FormInUpperCase) {
    char buffer[64];
    EXPECT_EQ(guidText(kSample, buffer, sizeof buffer), kGuidTextLength);
    // The first three fields are written as numbers, the eight trailing bytes in memory order: two
    // of them, B3 1D, make the fourth group and the other six make the last.
    EXPECT_STREQ(buffer, "6B29FC40-CA47-1067-B31D-00DD010662DA");
    EXPECT_EQ(guidToRefString(kSample), "6B29FC40-CA47-1067-B31D-00DD010662DA");
    const GUID zero{};
    EXPECT_EQ(guidToRefString(zero), "00000000-0000-0000-0000-000000000000");
}

TEST(GuidText, ABufferTooSmallIsCutAndTerminated) {
    // Room for the characters but not for the terminator, the smallest shortfall there is: the
    // last digit has to give way to the terminator.
    char buffer[kGuidTextLength];
    EXPECT_EQ(guidText(kSample, buffer, sizeof buffer), -1);
    EXPECT_EQ(std::strlen(buffer), sizeof buffer - 1);
}

TEST(ParseGuid, RoundTripsAndAcceptsEitherCase) {
    // The extremes show missing padding and sign mistakes. In the last value each trailing byte is
    // below 16, so it must be written with a leading zero, "0102-030405060708", or the groups come
    // out too short.
    const GUID cases[] = {kSample, GUID{},
                          GUID{0xFFFFFFFF, 0xFFFF, 0xFFFF, {255, 255, 255, 255, 255, 255, 255, 255}},
                          GUID{0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}}};
    for (const GUID& g : cases) {
        const RefString text = guidToRefString(g);
        SCOPED_TRACE(text.c_str());
        GUID parsed{};
        ASSERT_EQ(parseGuid(text.c_str(), parsed), 1);
        EXPECT_TRUE(IsEqualGUID(parsed, g));
    }
    GUID parsed{};
    ASSERT_EQ(parseGuid("6b29fc40-ca47-1067-b31d-00dd010662da", parsed), 1);
    EXPECT_TRUE(IsEqualGUID(parsed, kSample));
}

TEST(ParseGuid, AnyMismatchLeavesAllZero) {
    const char* const cases[] = {
        "",
        "6B29FC40-CA47-1067-B31D-00DD010662D",     // one digit short
        "6B29FC40-CA47-1067-B31D-00DD010662DA0",   // one digit over
        "{6B29FC40-CA47-1067-B31D-00DD010662DA}",  // braces
        "6B29FC40CA47-1067-B31D-00DD010662DA",     // a missing dash
        "6B29FC40-CA47-1067-B31D00DD010662DA",     // the last dash missing
        "6B29FC40-CA47-1067-B31D-00DD01066ZDA",    // not hexadecimal
        "6B29FC4-0CA47-1067-B31D-00DD010662DA",    // groups of the wrong size
        " 6B29FC40-CA47-1067-B31D-00DD010662DA",   // leading space
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        // Starts as a valid GUID, so the zero check fails if the parser returns early without
        // clearing it, or leaves the groups it had read before the mismatch.
        GUID parsed = kSample;
        EXPECT_EQ(parseGuid(text, parsed), 0);
        EXPECT_TRUE(IsEqualGUID(parsed, GUID{}));
    }
    GUID parsed = kSample;
    EXPECT_EQ(parseGuid(nullptr, parsed), 0);
    EXPECT_TRUE(IsEqualGUID(parsed, GUID{}));
}

}  // namespace
}  // namespace sk
