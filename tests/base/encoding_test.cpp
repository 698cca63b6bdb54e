/*
 * Checks single code point encoders and decoders, whole-string UTF-8/UTF-16 conversion and code
 * page conversion, down to the exact bytes, lengths and untouched memory. Fixed tables pin the
 * lenient treatment of malformed input, and seeded random runs compare the converters with small
 * reference codecs written here with plain arithmetic. Input is mostly placed right before an
 * inaccessible page, so a read past its end crashes instead of passing unnoticed. The references
 * feed one another: bytes become code points in a lenient reader, then bytes again in a reference
 * writer, mirroring what a converter must do.
 */
#include "base/encoding.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace sk {
namespace {

using Bytes = std::vector<uint8_t>;

// Goes by length(), not by a terminator, so NUL bytes inside the text take part in the comparison.
// The unsigned view makes 0xE9 compare as 0xE9 even where plain char is signed.
Bytes bytesOf(const RefString& s) {
    return Bytes(reinterpret_cast<const uint8_t*>(s.data()),
                 reinterpret_cast<const uint8_t*>(s.data()) + s.length());
}

// Bytes placed so that they end exactly where an inaccessible page begins:
// any read past them faults and fails the test.
class GuardedBytes {
public:
    // Reserves two adjacent pages and takes all access away from the second. The boundary between
    // them is the fixed end point for whatever place() and room() hand out.
    GuardedBytes() {
        SYSTEM_INFO info;
        ::GetSystemInfo(&info);
        // Protection applies to whole pages, so the split has to use the system's own page size; a
        // smaller guess would put the boundary inside a page.
        page_ = info.dwPageSize;
        base_ = static_cast<uint8_t*>(
            ::VirtualAlloc(nullptr, page_ * 2, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old = 0;
        ::VirtualProtect(base_ + page_, page_, PAGE_NOACCESS, &old);
    }
    // MEM_RELEASE demands a size of 0 and the address VirtualAlloc returned; it frees both pages
    // at once.
    ~GuardedBytes() { ::VirtualFree(base_, 0, MEM_RELEASE); }
    // A copy would hold the same base_ and release the region a second time.
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    // Each call reuses the same page, so a pointer from an earlier call may see its bytes
    // overwritten: finish with one input before placing the next. The input must not be larger
    // than one page.
    const uint8_t* place(const Bytes& bytes) {
        // Counts back from the boundary: with a 4096-byte page, 3 bytes start at offset 4093 and
        // the byte after them is already inaccessible. Empty input yields the boundary itself,
        // where even a one-byte read faults.
        uint8_t* at = base_ + page_ - bytes.size();
        if (!bytes.empty())
            std::memcpy(at, bytes.data(), bytes.size());
        return at;
    }
    // Writable room of n bytes ending at the guard page.
    uint8_t* room(size_t n) { return base_ + page_ - n; }

private:
    uint8_t* base_;
    // Bytes per page, and so also the offset of the guard page from base_.
    size_t page_;
};

// ---- independent reference codecs, written from the rules ----------------------

Bytes referenceUtf8(const std::vector<uint32_t>& codePoints) {
    Bytes out;
    for (uint32_t c : codePoints) {
        if (c < 0x80) {
            out.push_back(static_cast<uint8_t>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<uint8_t>(0xC0 + c / 64));
            out.push_back(static_cast<uint8_t>(0x80 + c % 64));
        } else if (c < 0x10000) {
            // For 0x20AC (8364): 8364 / 4096 = 2 gives 0xE2, 8364 / 64 % 64 = 2 gives 0x82, and
            // 8364 % 64 = 44 gives 0xAC.
            out.push_back(static_cast<uint8_t>(0xE0 + c / 4096));
            out.push_back(static_cast<uint8_t>(0x80 + c / 64 % 64));
            out.push_back(static_cast<uint8_t>(0x80 + c % 64));
        } else if (c < 0x200000) {
            out.push_back(static_cast<uint8_t>(0xF0 + c / 262144));
            out.push_back(static_cast<uint8_t>(0x80 + c / 4096 % 64));
            out.push_back(static_cast<uint8_t>(0x80 + c / 64 % 64));
            out.push_back(static_cast<uint8_t>(0x80 + c % 64));
        }
    }
    return out;
}

Bytes referenceUtf16(const std::vector<uint32_t>& codePoints) {
    Bytes out;
    // Low byte first, whatever the byte order of the machine.
    auto unit = [&](uint32_t u) {
        out.push_back(static_cast<uint8_t>(u % 256));
        out.push_back(static_cast<uint8_t>(u / 256));
    };
    for (uint32_t c : codePoints) {
        if (c < 0x10000) {
            unit(c);
        } else if (c <= 0x10FFFF) {
            // For 0x1F600 the offset is 0xF600 = 62976; divided by 1024 it gives 61, so the high
            // unit is 0xD83D, and the remainder 512 gives the low unit 0xDE00. Values above
            // 0x10FFFF have no pair and write nothing.
            unit(0xD800 + (c - 0x10000) / 1024);
            unit(0xDC00 + (c - 0x10000) % 1024);
        }
    }
    return out;
}

// Lenient UTF-8 reading: forms by lead byte, further bytes unchecked,
// stray bytes skipped, a cut-off form ends the text.
std::vector<uint32_t> referenceLenientUtf8(const Bytes& in) {
    std::vector<uint32_t> out;
    size_t i = 0;
    while (i < in.size()) {
        const uint8_t b = in[i];
        size_t length;
        if (b < 0x80) length = 1;
        else if (b >= 0xC0 && b < 0xE0) length = 2;
        else if (b >= 0xE0 && b < 0xF0) length = 3;
        else if (b >= 0xF0 && b < 0xF8) length = 4;
        else if (b >= 0xF8 && b < 0xFC) length = 5;
        else if (b >= 0xFC && b < 0xFE) length = 6;
        else { ++i; continue; }
        // Everything left is given up, not just the lead byte: in F0 41 the letter is lost too,
        // because it counts as part of the cut-off form.
        if (i + length > in.size())
            break;
        const uint8_t payloadBits[] = {0, 7, 5, 4, 3, 2, 1};
        // The table is indexed by form length, entry 0 being filler. For C3 41 the lead keeps 5
        // bits, value 3, and the follower adds its low 6 bits: 3 * 64 + 1 = 0xC1. A six-byte form
        // carries 1 + 30 bits, so the value cannot overflow 32 bits.
        uint32_t value = b & ((1u << payloadBits[length]) - 1);
        for (size_t k = 1; k < length; ++k)
            value = value * 64 + (in[i + k] & 63u);
        out.push_back(value);
        i += length;
    }
    return out;
}

// Lenient UTF-16 reading: a high surrogate takes the next unit whatever it
// is; one at the very end, or an odd byte, is dropped.
std::vector<uint32_t> referenceLenientUtf16(const Bytes& in) {
    std::vector<uint32_t> out;
    size_t i = 0;
    while (i + 1 < in.size()) {
        const uint32_t u = in[i] + 256u * in[i + 1];
        if (u >= 0xD800 && u < 0xDC00) {
            if (i + 3 >= in.size())
                break;
            const uint32_t next = in[i + 2] + 256u * in[i + 3];
            // The sum is at least 0x10000 before 0xDC00 is taken off, so it never wraps, even when
            // next is no low surrogate: D800 then 0041 gives 0x2441. The largest result, from DBFF
            // and FFFF, is 0x111FFF, which still fits a four-byte UTF-8 form.
            out.push_back(0x10000 + (u - 0xD800) * 1024 + next - 0xDC00);
            i += 4;
        } else {
            out.push_back(u);
            i += 2;
        }
    }
    return out;
}

// ---- code points --------------------------------------------------------------

struct EncodeCase {
    uint32_t codePoint;
    Bytes expected;  // empty: nothing can be written
};

TEST(EncodeUtf8, WritesEachFormAndRefusesLargeValues) {
    const EncodeCase cases[] = {
        {0x00, {0x00}},
        {0x41, {0x41}},
        {0x7F, {0x7F}},
        {0x80, {0xC2, 0x80}},
        {0xE9, {0xC3, 0xA9}},
        {0x7FF, {0xDF, 0xBF}},
        {0x800, {0xE0, 0xA0, 0x80}},
        {0x20AC, {0xE2, 0x82, 0xAC}},
        {0xD800, {0xED, 0xA0, 0x80}},  // surrogate values keep a 3-byte form
        {0xFFFF, {0xEF, 0xBF, 0xBF}},
        {0x1F600, {0xF0, 0x9F, 0x98, 0x80}},
        {0x1FFFFF, {0xF7, 0xBF, 0xBF, 0xBF}},
        {0x200000, {}},
        {0xFFFFFFFF, {}},
    };
    GuardedBytes guard;
    for (const EncodeCase& c : cases) {
        uint8_t out[8];
        // The filler shows which bytes were touched. The longest form has 4 bytes, so the byte
        // after the result always lies inside the 8-byte buffer.
        std::memset(out, 0x5A, sizeof out);
        ASSERT_EQ(encodeUtf8(out, c.codePoint, 8), static_cast<int32_t>(c.expected.size())) << c.codePoint;
        EXPECT_EQ(Bytes(out, out + c.expected.size()), c.expected) << c.codePoint;
        EXPECT_EQ(out[c.expected.size()], 0x5A) << c.codePoint;
        // Exactly the room the form needs, ending at the guard page: fits.
        if (!c.expected.empty()) {
            // A write beyond the stated capacity would hit the guard page here, while the larger
            // local buffer would absorb it.
            EXPECT_EQ(encodeUtf8(guard.room(c.expected.size()), c.codePoint,
                                 static_cast<int32_t>(c.expected.size())),
                      static_cast<int32_t>(c.expected.size()));
        }
        // One byte short: nothing at all is written.
        if (c.expected.size() > 1) {
            std::memset(out, 0x5A, sizeof out);
            EXPECT_EQ(encodeUtf8(out, c.codePoint, static_cast<int32_t>(c.expected.size()) - 1), 0);
            EXPECT_EQ(out[0], 0x5A);
        }
    }
    EXPECT_EQ(encodeUtf8(nullptr, 0x41, 4), 0);
    uint8_t one;
    // One-byte forms are left out of the one-short check in the loop; zero capacity covers that
    // case here.
    EXPECT_EQ(encodeUtf8(&one, 0x41, 0), 0);
}

TEST(EncodeUtf16, WritesUnitsAndPairsLowByteFirst) {
    const EncodeCase cases[] = {
        {0x41, {0x41, 0x00}},
        {0x20AC, {0xAC, 0x20}},
        {0xDC00, {0x00, 0xDC}},
        {0xFFFF, {0xFF, 0xFF}},
        {0x10000, {0x00, 0xD8, 0x00, 0xDC}},
        {0x1F600, {0x3D, 0xD8, 0x00, 0xDE}},
        {0x10FFFF, {0xFF, 0xDB, 0xFF, 0xDF}},
        {0x110000, {}},  // beyond UTF-16: dropped
        {0x7FFFFFFF, {}},
    };
    for (const EncodeCase& c : cases) {
        uint8_t out[8];
        std::memset(out, 0x5A, sizeof out);
        ASSERT_EQ(encodeUtf16(out, c.codePoint, 8), static_cast<int32_t>(c.expected.size())) << c.codePoint;
        EXPECT_EQ(Bytes(out, out + c.expected.size()), c.expected) << c.codePoint;
        if (!c.expected.empty()) {
            std::memset(out, 0x5A, sizeof out);
            // For a pair this offers 3 bytes, enough for the high unit alone. The result must
            // still be 0 with the first byte untouched, so a pair is never half written.
            EXPECT_EQ(encodeUtf16(out, c.codePoint, static_cast<int32_t>(c.expected.size()) - 1), 0);
            EXPECT_EQ(out[0], 0x5A);
        }
    }
}

struct DecodeCase {
    const char* name;
    Bytes input;
    // Bytes the decoder reports as consumed. In the UTF-8 table a cut-off form reports all bytes
    // that were left, while a byte that cannot start a form reports 0, so a caller looping over
    // text has to step past that byte itself.
    int32_t expectedUsed;
    // False means the output code point must keep the value it had before the call.
    bool stores;
    uint32_t expectedCodePoint;
};

TEST(DecodeUtf8, DecodesByTheLeadByteOnly) {
    const DecodeCase cases[] = {
        {"ascii", {0x41, 0x42}, 1, true, 0x41},
        {"two bytes", {0xC3, 0xA9}, 2, true, 0xE9},
        {"three bytes", {0xE2, 0x82, 0xAC}, 3, true, 0x20AC},
        {"four bytes", {0xF0, 0x9F, 0x98, 0x80}, 4, true, 0x1F600},
        {"five bytes", {0xF8, 0x88, 0x80, 0x80, 0x80}, 5, true, 0x200000},
        {"six bytes", {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}, 6, true, 0x7FFFFFFF},
        {"overlong NUL", {0xC0, 0x80}, 2, true, 0x00},
        {"overlong slash", {0xE0, 0x80, 0xAF}, 3, true, 0x2F},
        {"unchecked follower", {0xC3, 0x41}, 2, true, 0xC1},
        {"lone continuation 0x80", {0x80}, 0, false, 0},
        {"continuation 0xBF", {0xBF, 0x41}, 0, false, 0},
        {"byte 0xFE", {0xFE}, 0, false, 0},
        {"byte 0xFF", {0xFF, 0x41}, 0, false, 0},
        {"cut two-byte form", {0xC3}, 1, false, 0},
        {"cut four-byte form", {0xF0, 0x9F, 0x98}, 3, false, 0},
        {"cut six-byte form", {0xFC, 0x80}, 2, false, 0},
        {"nothing available", {}, 0, false, 0},
    };
    GuardedBytes guard;
    for (const DecodeCase& c : cases) {
        // A preset value that no row expects, so a decoder that stores something on failure is
        // noticed.
        uint32_t codePoint = 0x12345678;
        const uint8_t* in = guard.place(c.input);
        EXPECT_EQ(decodeUtf8(codePoint, in, static_cast<int32_t>(c.input.size())), c.expectedUsed) << c.name;
        EXPECT_EQ(codePoint, c.stores ? c.expectedCodePoint : 0x12345678u) << c.name;
    }
}

// Unlike the UTF-8 decoder, a cut-off pair reports 0 and not the bytes left, the same answer as
// for a single byte or no input.
TEST(DecodeUtf16, PassesLoneLowSurrogatesAndCombinesPairs) {
    const DecodeCase cases[] = {
        {"unit", {0x41, 0x00}, 2, true, 0x41},
        {"lone low surrogate", {0x00, 0xDC}, 2, true, 0xDC00},
        {"last low surrogate", {0xFF, 0xDF}, 2, true, 0xDFFF},
        {"pair", {0x3D, 0xD8, 0x00, 0xDE}, 4, true, 0x1F600},
        {"high then letter", {0x00, 0xD8, 0x41, 0x00}, 4, true, 0x2441},
        {"high then high", {0xFF, 0xDB, 0xFF, 0xDB}, 4, true, 0x10FBFF},
        {"high then 0xFFFF", {0xFF, 0xDB, 0xFF, 0xFF}, 4, true, 0x111FFF},
        {"high surrogate at the end", {0x00, 0xD8}, 0, false, 0},
        {"high surrogate and one byte", {0x00, 0xD8, 0x00}, 0, false, 0},
        {"one byte", {0x41}, 0, false, 0},
        {"nothing", {}, 0, false, 0},
    };
    GuardedBytes guard;
    for (const DecodeCase& c : cases) {
        uint32_t codePoint = 0x12345678;
        const uint8_t* in = guard.place(c.input);
        EXPECT_EQ(decodeUtf16(codePoint, in, static_cast<int32_t>(c.input.size())), c.expectedUsed) << c.name;
        EXPECT_EQ(codePoint, c.stores ? c.expectedCodePoint : 0x12345678u) << c.name;
    }
}

TEST(IsAscii, LooksAtEveryByteOfTheSpan) {
    EXPECT_TRUE(isAscii(StringSpan::of("plain text\x7F")));
    EXPECT_TRUE(isAscii(StringSpan()));
    EXPECT_FALSE(isAscii(StringSpan::of("caf\xC3\xA9")));
    // The byte 0x80 sits just behind the two viewed ones, so reading up to the terminator would
    // give false.
    EXPECT_TRUE(isAscii(StringSpan("ab\x80", 2)));  // only the viewed bytes count
}

// ---- whole strings ----------------------------------------------------------------

// A UTF-16 result must end with two NULs inside its block.
void expectTwoNuls(const RefString& s) {
    if (!s.usesEmptyInstance()) {
        ASSERT_LE(s.length() + 1, s.capacity());
    }
    EXPECT_EQ(s.data()[s.length()], '\0');
    EXPECT_EQ(s.data()[s.length() + 1], '\0');
}

TEST(Utf8ToUtf16, ConvertsAndEndsWithTwoNuls) {
    const RefString wide = utf8ToUtf16("\x61\xC3\xA9", 3);
    EXPECT_EQ(bytesOf(wide), (Bytes{0x61, 0x00, 0xE9, 0x00}));
    // Lengths count bytes, not UTF-16 units: two units make 4.
    EXPECT_EQ(wide.length(), 4);
    expectTwoNuls(wide);

    const RefString empty = utf8ToUtf16("", 0);
    EXPECT_EQ(empty.length(), 0);
    expectTwoNuls(empty);
    EXPECT_EQ(utf8ToUtf16(nullptr, 5).length(), 0);
    EXPECT_EQ(utf8ToUtf16("abc", -1).length(), 0);
}

struct MalformedCase {
    const char* name;
    Bytes input;
    Bytes expected;
};

TEST(Utf8ToUtf16, MalformedInputIsSkippedOrEndsTheConversion) {
    const MalformedCase cases[] = {
        {"lone 0x80", {0x80}, {}},
        {"0x80 between letters", {0x61, 0x80, 0x62}, {0x61, 0x00, 0x62, 0x00}},
        {"0xFF and 0xFE", {0xFF, 0x61, 0xFE}, {0x61, 0x00}},
        {"cut two-byte tail", {0x61, 0xC3}, {0x61, 0x00}},
        {"cut three-byte tail", {0x61, 0xE2, 0x82}, {0x61, 0x00}},
        {"cut four-byte tail", {0xF0, 0x9F, 0x98}, {}},
        {"cut six-byte tail", {0x61, 0xFC, 0x80, 0x80}, {0x61, 0x00}},
        {"overlong NUL", {0xC0, 0x80, 0x61}, {0x00, 0x00, 0x61, 0x00}},
        {"overlong four-byte A", {0xF0, 0x80, 0x81, 0x81}, {0x41, 0x00}},
        {"encoded high surrogate", {0xED, 0xA0, 0x80}, {0x00, 0xD8}},
        {"encoded low surrogate", {0xED, 0xB0, 0x80}, {0x00, 0xDC}},
        {"beyond U+10FFFF dropped", {0xF4, 0x90, 0x80, 0x80, 0x61}, {0x61, 0x00}},
        {"five-byte form dropped", {0xF8, 0x88, 0x80, 0x80, 0x80, 0x62}, {0x62, 0x00}},
        {"six-byte form dropped", {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}, {}},
        {"unchecked follower", {0xC3, 0x41}, {0xC1, 0x00}},
    };
    GuardedBytes guard;
    for (const MalformedCase& c : cases) {
        const char* in = reinterpret_cast<const char*>(guard.place(c.input));
        const RefString wide = utf8ToUtf16(in, static_cast<int32_t>(c.input.size()));
        EXPECT_EQ(bytesOf(wide), c.expected) << c.name;
        // Doubling is the upper bound: one ASCII byte becomes 2 bytes, while two-, three- and
        // four-byte forms yield at most 2, 2 and 4.
        EXPECT_LE(wide.length(), 2 * static_cast<int32_t>(c.input.size())) << c.name;
        expectTwoNuls(wide);
    }
}

TEST(Utf16ToUtf8, MalformedInputIsSkippedOrEndsTheConversion) {
    const MalformedCase cases[] = {
        {"plain", {0x61, 0x00, 0xE9, 0x00}, {0x61, 0xC3, 0xA9}},
        {"pair", {0x3D, 0xD8, 0x00, 0xDE}, {0xF0, 0x9F, 0x98, 0x80}},
        {"lone low surrogate", {0x00, 0xDC, 0x61, 0x00}, {0xED, 0xB0, 0x80, 0x61}},
        {"high surrogate at the end", {0x61, 0x00, 0x00, 0xD8}, {0x61}},
        {"high surrogate and an odd byte", {0x00, 0xD8, 0x62}, {}},
        {"odd last byte", {0x61, 0x00, 0x62}, {0x61}},
        {"one byte", {0x61}, {}},
        {"high surrogate swallows a letter", {0x00, 0xD8, 0x41, 0x00}, {0xE2, 0x91, 0x81}},
        {"embedded NUL", {0x61, 0x00, 0x00, 0x00, 0x62, 0x00}, {0x61, 0x00, 0x62}},
    };
    GuardedBytes guard;
    for (const MalformedCase& c : cases) {
        const uint8_t* in = guard.place(c.input);
        const RefString text = utf16ToUtf8(in, static_cast<int32_t>(c.input.size()));
        EXPECT_EQ(bytesOf(text), c.expected) << c.name;
        EXPECT_EQ(text.data()[text.length()], '\0') << c.name;
    }
    EXPECT_TRUE(utf16ToUtf8(nullptr, 4).isEmpty());
    EXPECT_TRUE(utf16ToUtf8(L"ab", 0).isEmpty());
}

TEST(Utf8Utf16, RandomValidTextRoundTripsAndMatchesTheReference) {
    // A fixed seed makes the same sequence on each run, so the round number in a failure message
    // is enough to reproduce it.
    std::mt19937 random(7001);
    GuardedBytes guard;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint32_t> codePoints(random() % 24);
        for (uint32_t& c : codePoints) {
            // Mostly from each range, so every form is exercised.
            switch (random() % 4) {
            case 0: c = random() % 0x80; break;
            case 1: c = 0x80 + random() % (0x800 - 0x80); break;
            case 2: c = 0x800 + random() % (0x10000 - 0x800); break;
            default: c = 0x10000 + random() % (0x110000 - 0x10000); break;
            }
            // Moves 0xD800..0xDFFF down to 0xC800..0xCFFF. Surrogate values would not survive the
            // round trip: a high one would merge with whatever unit follows it.
            if (c >= 0xD800 && c < 0xE000)
                c -= 0x1000;  // scalar values only
        }
        const Bytes utf8 = referenceUtf8(codePoints);
        const Bytes utf16 = referenceUtf16(codePoints);

        const char* in8 = reinterpret_cast<const char*>(guard.place(utf8));
        const RefString wide = utf8ToUtf16(in8, static_cast<int32_t>(utf8.size()));
        ASSERT_EQ(bytesOf(wide), utf16) << "round " << round;
        expectTwoNuls(wide);

        // Reuses the guarded page, which is fine because the UTF-8 input has already been
        // converted.
        const uint8_t* in16 = guard.place(utf16);
        const RefString narrow = utf16ToUtf8(in16, static_cast<int32_t>(utf16.size()));
        ASSERT_EQ(bytesOf(narrow), utf8) << "round " << round;
    }
}

TEST(Utf8Utf16, RandomBytesDecodeLikeTheLenientReference) {
    std::mt19937 random(7002);
    GuardedBytes guard;
    for (int round = 0; round < 5000; ++round) {
        Bytes input(random() % 20);
        for (uint8_t& b : input) {
            // Lead bytes, continuation bytes and the never-valid ones, often.
            const uint8_t interesting[] = {0x80, 0xBF, 0xC0, 0xC3, 0xE2, 0xED, 0xF0, 0xF4, 0xF8, 0xFC, 0xFE, 0xFF};
            // The modulus must match the number of table entries. About a third of the bytes come
            // from the table; the rest are the low 8 bits of a random number.
            b = (random() % 3 == 0) ? interesting[random() % 12] : static_cast<uint8_t>(random());
        }
        const uint8_t* in = guard.place(input);

        const RefString wide = utf8ToUtf16(reinterpret_cast<const char*>(in), static_cast<int32_t>(input.size()));
        ASSERT_EQ(bytesOf(wide), referenceUtf16(referenceLenientUtf8(input))) << "round " << round;
        expectTwoNuls(wide);

        // The same bytes are now read as UTF-16, so odd lengths and stray surrogates turn up
        // without a generator of their own.
        const RefString narrow = utf16ToUtf8(in, static_cast<int32_t>(input.size()));
        ASSERT_EQ(bytesOf(narrow), referenceUtf8(referenceLenientUtf16(input))) << "round " << round;
    }
}

// ---- code page --------------------------------------------------------------------

TEST(AnsiConversion, EmptyTextStaysEmpty) {
    EXPECT_TRUE(ansiToUtf8(RefString()).isEmpty());
    EXPECT_TRUE(utf8ToAnsi(RefString()).isEmpty());
}

TEST(AnsiConversion, AsciiPassesBothWays) {
    const RefString text("plain ASCII 123");
    EXPECT_EQ(utf8ToAnsi(text), text);
    EXPECT_EQ(ansiToUtf8(text), text);
}

TEST(AnsiConversion, WesternCodePageRoundTrip) {
    // The expected bytes 0xE9 and 0x80 belong to Windows-1252; under another active code page
    // these characters may map elsewhere or not at all.
    if (::GetACP() != 1252)
        GTEST_SKIP() << "active code page is " << ::GetACP();
    const RefString utf8("caf\xC3\xA9 \xE2\x82\xAC");  // café €
    const RefString ansi = utf8ToAnsi(utf8);
    EXPECT_EQ(ansi, "caf\xE9 \x80");
    EXPECT_EQ(ansiToUtf8(ansi), utf8);
}

TEST(AnsiConversion, NulInsideTheTextDoesNotCutIt) {
    // The explicit length keeps all 3 bytes; measuring up to the first NUL would give 1. Both
    // directions must therefore work by length.
    const RefString utf8("a\0b", 3);
    const RefString ansi = utf8ToAnsi(utf8);
    EXPECT_EQ(ansi.length(), 3);
    EXPECT_EQ(ansiToUtf8(ansi).length(), 3);
}

}  // namespace
}  // namespace sk
