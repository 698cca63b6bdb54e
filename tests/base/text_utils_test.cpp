/*
 * Tests free functions for Base64, checksums, wildcards, tokens and number text, along with a wide
 * text of fixed size. Two methods are used: tables of inputs with known results, and seeded random
 * inputs compared with slower reference versions written here in another way, which makes a
 * failure repeatable. Bad input has two outcomes that callers must tell apart: some functions
 * report it with an empty or zero result, while others end the process, which is tested in a child
 * process through its exit code.
 */
#include "base/text_utils.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace sk {
namespace {

// The Windows status for an access violation, used as the exit code of a stopped process. The cast
// is needed because ExitedWithCode takes a signed int.
constexpr int kAccessViolation = static_cast<int>(0xC0000005);

std::string asString(const ByteVector& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// ---- Base64 -----------------------------------------------------------------

// Written bit by bit, unlike the group arithmetic under test.
std::string referenceEncode(const std::string& bytes) {
    // Bits are listed from the highest down, filled with zeros to a multiple of six and read in
    // sixes. For "a", 01100001 becomes 011000 and 010000, so 24 and 16, giving "YQ", which is then
    // padded to "YQ==".
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<int> bits;
    for (unsigned char b : bytes) {
        for (int k = 7; k >= 0; --k)
            bits.push_back((b >> k) & 1);
    }
    while (bits.size() % 6 != 0)
        bits.push_back(0);
    std::string out;
    for (size_t i = 0; i < bits.size(); i += 6) {
        int v = 0;
        for (int k = 0; k < 6; ++k)
            v = v * 2 + bits[i + k];
        out.push_back(alphabet[v]);
    }
    while (out.size() % 4 != 0)
        out.push_back('=');
    return out;
}

std::string encode(const std::string& bytes) {
    std::vector<char> out(bytes.size() * 2 + 8, '#');
    const int32_t n = base64Encode(bytes.data(), static_cast<int32_t>(bytes.size()), out.data(),
                                   static_cast<int32_t>(out.size()));
    return std::string(out.data(), n);
}

// The decoded bytes, or "<refused>".
std::string decode(const std::string& text, int32_t room = 64) {
    // At least one byte is allocated so that data() has storage even for a room of 0. Since the
    // decoder returns 0 for a refusal, a result without bytes is shown as refused too.
    std::vector<char> out(room > 0 ? room : 1, '#');
    const int32_t n = base64Decode(text.data(), static_cast<int32_t>(text.size()), out.data(), room);
    return n == 0 ? std::string("<refused>") : std::string(out.data(), n);
}

TEST(Base64, Rfc4648TestVectors) {
    struct Vector {
        const char* bytes;
        const char* text;
    };
    const Vector vectors[] = {
        {"f", "Zg=="},        {"fo", "Zm8="},         {"foo", "Zm9v"},     {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},     {"a", "YQ=="},
    };
    for (const Vector& v : vectors) {
        EXPECT_EQ(encode(v.bytes), v.text) << v.bytes;
        EXPECT_EQ(decode(v.text), v.bytes) << v.text;
    }
}

TEST(Base64, EncodeMatchesReferenceAndRoundTripsOnRandomBytes) {
    std::mt19937 random(4648);
    for (int i = 0; i < 2000; ++i) {
        std::string bytes(1 + random() % 70, '\0');
        for (char& b : bytes)
            b = static_cast<char>(random());
        const std::string text = encode(bytes);
        ASSERT_EQ(text, referenceEncode(bytes));
        ASSERT_EQ(decode(text, static_cast<int32_t>(bytes.size())), bytes);
        ASSERT_EQ(asString(base64EncodeText(RefString(bytes.data(), static_cast<int32_t>(bytes.size())))),
                  text);
        ASSERT_EQ(asString(base64DecodeText(RefString(text.c_str()))), bytes);
    }
}

// The decoding rules written as a bit accumulator over the text cut at the
// first "=": anything but "=" after it, a character outside the alphabet or
// a single leftover character refuses the text.
std::string referenceDecode(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const size_t pad = text.find('=');
    // Without a "=" pad is npos, and substr then yields the whole text, so unpadded input takes
    // the same path.
    const std::string data = text.substr(0, pad);
    if (pad != std::string::npos && text.find_first_not_of('=', pad) != std::string::npos)
        return "<refused>";
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : data) {
        const size_t v = alphabet.find(c);
        if (v == std::string::npos)
            return "<refused>";
        bits = (bits << 6) | static_cast<uint32_t>(v);
        count += 6;
        // At most 12 bits are pending here, so older ones may fall off the top of the 32-bit value
        // unnoticed. Bits left over at the end are dropped without being checked: "YQ" gives one
        // byte and leaves four bits.
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    if (data.size() % 4 == 1 || out.empty())
        return "<refused>";
    return out;
}

TEST(Base64, DecodeMatchesReferenceOnRandomTexts) {
    std::mt19937 random(2045);
    // Mixes valid characters with "=", "-" and a space so that accepted and refused texts both
    // occur. Twelve characters give at most 9 bytes, so a room of 16 is not the reason for a
    // refusal.
    const char characters[] = "QUJDYWJjMDEyKy8=x-= ";
    for (int i = 0; i < 20000; ++i) {
        std::string text(random() % 13, 'A');
        for (char& c : text)
            c = characters[random() % (sizeof characters - 1)];
        ASSERT_EQ(decode(text, 16), referenceDecode(text)) << text;
    }
}

TEST(Base64, EncodeStaysInsideRoom) {
    char out[12];
    // Exact room: four characters, no terminator, nothing past them.
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(base64Encode("abc", 3, out, 4), 4);
    EXPECT_EQ(std::string(out, 5), "YWJj#");
    // One more byte of room: the terminator follows.
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(base64Encode("abc", 3, out, 5), 4);
    EXPECT_STREQ(out, "YWJj");
    // Too small for the second group: refused, and the group is not started.
    std::memset(out, '#', sizeof out);
    // Four bytes need 8 characters. The first group may already be in the buffer when the call
    // returns 0, so a caller must not read the buffer after a refusal.
    EXPECT_EQ(base64Encode("abcd", 4, out, 7), 0);
    EXPECT_EQ(out[4], '#');
    EXPECT_EQ(out[7], '#');
    EXPECT_EQ(base64Encode("abc", 3, out, 3), 0);
    EXPECT_EQ(base64Encode("abc", 0, out, 12), 0);
    EXPECT_EQ(base64Encode(nullptr, 3, out, 12), 0);
    EXPECT_EQ(base64EncodedLength(1), 4);
    EXPECT_EQ(base64EncodedLength(6), 8);
}

TEST(Base64, DecodeTable) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Padding may be missing, short or too long, but nothing else may follow it, and white space
    // is refused. One leftover character carries 6 bits, too few for a byte, so "Y" fails. "+/+/"
    // is 62, 63, 62, 63, which regroups to FB FF BF.
    const Case cases[] = {
        {"YQ==", "a"},           {"YQ", "a"},          {"YQ=", "a"},           {"YWI=", "ab"},
        {"YWI", "ab"},           {"YWJj", "abc"},      {"YWJj====", "abc"},    {"Y", "<refused>"},
        {"Y===", "<refused>"},   {"YQ=a", "<refused>"}, {"YQ==YQ==", "<refused>"},
        {"YW Jj", "<refused>"},  {"YWJj\n", "<refused>"}, {"Y-Jj", "<refused>"}, {"====", "<refused>"},
        {"+/+/", "\xFB\xFF\xBF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode(c.text), c.expected) << c.text;
}

TEST(Base64, DecodeStaysInsideRoom) {
    char out[8];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(base64Decode("YWJjYQ==", 8, out, 3), 0);  // needs 4
    EXPECT_EQ(out[3], '#');
    std::memset(out, '#', sizeof out);
    // The group yields three bytes and there is room for two. None of them is written, so room is
    // checked before a group is stored.
    EXPECT_EQ(base64Decode("YWJj", 4, out, 2), 0);
    EXPECT_EQ(out[0], '#');
    EXPECT_EQ(base64Decode("YWJjYQ==", 8, out, 4), 4);
    EXPECT_EQ(std::string(out, 4), "abca");
    EXPECT_EQ(out[4], '#');
    EXPECT_EQ(base64Decode(nullptr, 4, out, 8), 0);
}

TEST(Base64, TextFormsHandleEdges) {
    // A one-byte text needs 4 characters: room is sized by the encoded length.
    EXPECT_EQ(asString(base64EncodeText(RefString("a"))), "YQ==");
    EXPECT_TRUE(base64EncodeText(RefString()).empty());
    EXPECT_TRUE(base64DecodeText(RefString()).empty());
    // Malformed input gives no bytes rather than stopping the process.
    EXPECT_TRUE(base64DecodeText(RefString("@@@@")).empty());
    EXPECT_TRUE(base64DecodeText(RefString("YQ=a")).empty());
    // Zero bytes are ordinary data here: the size must come from the decoded count, not from a
    // search for NUL.
    const ByteVector zeros = base64DecodeText(RefString("AAA="));
    EXPECT_EQ(zeros, (ByteVector{0, 0}));
}

// ---- textChecksum -----------------------------------------------------------

// The standard Adler-32, reduced at every step.
uint32_t adler32(const std::string& bytes) {
    uint32_t a = 1, b = 0;
    for (unsigned char c : bytes) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// The stored form: sums kept in 64 bits, wrapped to 32 only at the end of
// each step.
uint32_t wrappedAdler(const std::string& bytes) {
    uint64_t a = 1, b = 0;
    for (unsigned char c : bytes) {
        a = (a + c) & 0xFFFFFFFFu;
        b = (b + a) & 0xFFFFFFFFu;
    }
    return static_cast<uint32_t>((a % 65521) + ((b % 65521) << 16));
}

std::string randomText(std::mt19937& random, size_t length) {
    std::string text(length, 'x');
    // Values run from 1 to 255. A NUL would end the text early for textChecksum, which gets no
    // length, but not for the references.
    for (char& c : text)
        c = static_cast<char>(1 + random() % 255);
    return text;
}

TEST(TextChecksum, KnownValues) {
    // The low sum goes 1, 98, 196, 295, which is 0x127. The high sum adds these up after each
    // step, 98, 294, 589, which is 0x24D.
    EXPECT_EQ(textChecksum("abc"), 0x024D0127u);
    EXPECT_EQ(textChecksum(""), 1u);
    EXPECT_EQ(textChecksum(nullptr), 1u);
    EXPECT_EQ(textChecksum("\xFF"), 0x01000100u);  // bytes are unsigned
    EXPECT_EQ(textChecksum("Wikipedia"), 0x11E60398u);
}

TEST(TextChecksum, EqualsAdler32OnRandomTextsUpTo5000Bytes) {
    std::mt19937 random(32);
    for (int i = 0; i < 400; ++i) {
        // With 5000 bytes of 255 the high sum reaches 3,188,142,500, still below 2^32. No wrap can
        // occur at these lengths, so the result must equal the standard form.
        const std::string text = randomText(random, random() % 5001);
        ASSERT_EQ(textChecksum(text.c_str()), adler32(text)) << text.size();
    }
}

TEST(TextChecksum, LongTextsKeepTheUnreducedSums) {
    std::mt19937 random(33);
    for (int i = 0; i < 20; ++i) {
        const std::string text = randomText(random, 6000 + random() % 60000);
        ASSERT_EQ(textChecksum(text.c_str()), wrappedAdler(text)) << text.size();
    }
    // Where b has wrapped the two forms part, as stored checksums expect.
    const std::string big(20000, '\xFF');
    EXPECT_NE(textChecksum(big.c_str()), adler32(big));
}

// ---- wildcardMatch ----------------------------------------------------------

TEST(WildcardMatch, Table) {
    struct Case {
        const char* text;
        const char* pattern;
        bool expected;
    };
    // The pattern must cover the whole text, and case is ignored. In "abcb" against "*b" the first
    // b is a false start: the star has to take more characters and try again. In "a**?" the
    // question mark still needs a character of its own.
    const Case cases[] = {
        {"Report.TXT", "*.txt", true}, {"abc", "a?c", true},  {"abc", "a*d", false},
        {"", "*", true},               {"", "", true},        {"", "?", false},
        {"abc", "", false},            {"abc", "abc*", true}, {"abc", "*b*", true},
        {"aXbXc", "a*b*c", true},      {"abcb", "*b", true},  {"abc", "*b", false},
        {"mississippi", "m*iss*ppi", true}, {"ab", "a**?", true}, {"a", "a**?", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wildcardMatch(c.text, c.pattern), c.expected) << c.text << " ~ " << c.pattern;
    EXPECT_TRUE(wildcardMatch(nullptr, "*"));
    EXPECT_TRUE(wildcardMatch(nullptr, nullptr));
    EXPECT_FALSE(wildcardMatch("a", nullptr));
}

// ---- small text functions ---------------------------------------------------

TEST(FindText, Table) {
    const char* text = "abcabc";
    EXPECT_EQ(findText(text, "ca"), text + 2);
    EXPECT_EQ(findText(text, "abc"), text);
    EXPECT_EQ(findText(text, "cc"), nullptr);
    EXPECT_EQ(findText(text, ""), text);
    EXPECT_EQ(findText(text, nullptr), text);
    EXPECT_EQ(findText(static_cast<const char*>(nullptr), "a"), nullptr);
    EXPECT_EQ(findText("ab", "abc"), nullptr);
    char writable[] = "xyz";
    EXPECT_EQ(findText(writable, "z"), writable + 2);
}

TEST(ContainsCharC, Table) {
    EXPECT_TRUE(containsCharC(" ,;", ','));
    EXPECT_FALSE(containsCharC(" ,;", 'x'));
    EXPECT_FALSE(containsCharC(" ,;", '\0'));
    EXPECT_FALSE(containsCharC(nullptr, ','));
    EXPECT_FALSE(containsCharC("", ','));
}

TEST(NextTokenC, WalksTokensAndLeavesCursorAfterEach) {
    const char* text = "  alpha, beta,,gamma ";
    const char* cursor = text;
    EXPECT_EQ(nextTokenC(cursor, " ,"), "alpha");
    // Two spaces and five letters: the cursor stops right behind the token, and the next call
    // skips the separators. At the end an empty token comes back and the cursor stays put.
    EXPECT_EQ(cursor, text + 7);
    EXPECT_EQ(nextTokenC(cursor, " ,"), "beta");
    EXPECT_EQ(nextTokenC(cursor, " ,"), "gamma");
    EXPECT_EQ(nextTokenC(cursor, " ,"), "");
    EXPECT_EQ(*cursor, '\0');
    EXPECT_EQ(nextTokenC(cursor, " ,"), "");

    const char* whole = "a b";
    EXPECT_EQ(nextTokenC(whole, nullptr), "a b");
    const char* none = nullptr;
    EXPECT_EQ(nextTokenC(none, " "), "");
    EXPECT_EQ(none, nullptr);
}

std::string groupedReference(int32_t value) {
    std::string text = std::to_string(value);
    const size_t first = text[0] == '-' ? 1 : 0;
    // Commas go in from the right, so the places still to come do not shift. For "-1234", first is
    // 1 and i starts at 5, giving "-1,234"; i is then 2 and the loop ends. "-123" has i = 4, not
    // above 4, and stays whole.
    for (size_t i = text.size(); i > first + 3; i -= 3)
        text.insert(i - 3, ",");
    return text;
}

TEST(GroupThousands, TableAndRandomValues) {
    struct Case {
        int32_t value;
        const char* expected;
    };
    const Case cases[] = {
        {1234567, "1,234,567"}, {-123, "-123"},   {-1234, "-1,234"},   {0, "0"},
        {999, "999"},           {1000, "1,000"}, {-100000, "-100,000"},
        {INT32_MIN, "-2,147,483,648"},           {INT32_MAX, "2,147,483,647"},
    };
    char buffer[kGroupThousandsRoom];
    for (const Case& c : cases) {
        groupThousands(c.value, buffer);
        EXPECT_STREQ(buffer, c.expected);
    }
    std::mt19937 random(1000);
    for (int i = 0; i < 5000; ++i) {
        // The shift by 0 to 31 spreads the values over many sizes, where unshifted ones would
        // nearly all have nine or ten digits.
        const int32_t value = static_cast<int32_t>(random()) >> (random() % 32);
        groupThousands(value, buffer);
        ASSERT_EQ(std::string(buffer), groupedReference(value));
    }
}

TEST(GroupThousands, FitsExactBufferAndStopsWhenTextDoesNotFit) {
    char exact[6];
    groupThousands(1234, exact, 6);
    EXPECT_STREQ(exact, "1,234");
    // "1,234" and its terminator fill the six bytes exactly, while "12,345" needs seven. The
    // function then ends the process instead of cutting the text, so a caller has to supply enough
    // room beforehand.
    EXPECT_EXIT(groupThousands(12345, exact, 6), ::testing::ExitedWithCode(kAccessViolation), "");
}

TEST(FloatText, Table) {
    struct Case {
        double value;
        bool trim;
        const char* expected;
    };
    // Trimming works on text with six decimals and leaves one digit after the point, so 2.0 does
    // not become "2." and the zeros of 100 stay. 1e-9 has already been rounded to zero by then.
    const Case cases[] = {
        {2.0, true, "2.0"},          {1.5, true, "1.5"},      {1.5, false, "1.500000"},
        {100.0, true, "100.0"},      {10.0, true, "10.0"},    {0.0, true, "0.0"},
        {-0.25, true, "-0.25"},      {-3.0, true, "-3.0"},    {123456.7, true, "123456.7"},
        {0.000001, true, "0.000001"}, {1e-9, true, "0.0"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(floatText(c.value, c.trim).c_str(), c.expected) << c.value;
}

TEST(FloatText, HugeValuesUseExponentFormInsteadOfCutDigits) {
    // In fixed form 1e60 would take 61 digits, the point and six decimals, 68 characters in all.
    // Trimming leaves the zeros of the exponent form alone. 1e55 takes 56 + 7 = 63.
    EXPECT_STREQ(floatText(1e60, true).c_str(), "1.000000e+60");
    EXPECT_STREQ(floatText(-2.5e300, false).c_str(), "-2.500000e+300");
    // The largest fixed text that fits is kept as it is.
    EXPECT_EQ(std::strlen(floatText(1e55, false).c_str()), 63u);
}

TEST(FormatSmall, FormatsAndStopsPast62Characters) {
    char buffer[64];
    EXPECT_EQ(formatSmall(buffer, "%s=%d", "x", 42), 4);
    EXPECT_STREQ(buffer, "x=42");
    const std::string longest(62, 'a');
    EXPECT_EQ(formatSmall(buffer, "%s", longest.c_str()), 62);
    EXPECT_EQ(std::string(buffer), longest);
    // 63 characters and a terminator would still fit the 64 bytes, but the limit is 62 and the
    // process stops.
    const std::string tooLong(63, 'a');
    EXPECT_EXIT(formatSmall(buffer, "%s", tooLong.c_str()), ::testing::ExitedWithCode(kAccessViolation),
                "");
}

TEST(TextLength, NarrowAndWide) {
    EXPECT_EQ(textLength("abc"), 3);
    EXPECT_EQ(textLength(""), 0);
    EXPECT_EQ(textLength(nullptr), 0);
    EXPECT_EQ(wideLength(L"abcd"), 4);
    EXPECT_EQ(wideLength(nullptr), 0);
}

TEST(RoundUpPow2, Table) {
    // The second argument is the step: 9 goes up to 16, the next multiple of 8. A step of 0 or 1
    // leaves the value alone.
    EXPECT_EQ(roundUpPow2(0, 8), 0u);
    EXPECT_EQ(roundUpPow2(1, 8), 8u);
    EXPECT_EQ(roundUpPow2(8, 8), 8u);
    EXPECT_EQ(roundUpPow2(9, 8), 16u);
    EXPECT_EQ(roundUpPow2(4095, 4096), 4096u);
    EXPECT_EQ(roundUpPow2(13, 1), 13u);
    EXPECT_EQ(roundUpPow2(13, 0), 13u);
}

// ---- FixedWideText ----------------------------------------------------------

TEST(FixedWideText, ConstructionForms) {
    EXPECT_STREQ(FixedWideText().c_str(), L"");
    EXPECT_STREQ(FixedWideText(L"abc").c_str(), L"abc");
    EXPECT_STREQ(FixedWideText(L'z').c_str(), L"z");
    EXPECT_STREQ(FixedWideText(L"abcdef", 3).c_str(), L"abc");
    EXPECT_STREQ(FixedWideText(L"ab", 30).c_str(), L"ab");
    // The cast picks the wide form. A bare nullptr would fit the narrow pointer constructor just
    // as well and not compile.
    EXPECT_STREQ(FixedWideText(static_cast<const wchar_t*>(nullptr)).c_str(), L"");
    // Bytes above 127 keep their value as the unit.
    EXPECT_STREQ(FixedWideText("caf\xE9 \xFF").c_str(), L"caf\x00E9 \x00FF");
    EXPECT_EQ(FixedWideText::capacity(), 260);
}

TEST(FixedWideText, CopiesStopAt259Units) {
    const std::wstring longWide(400, L'w');
    const std::string longNarrow(400, 'n');
    // Of the 260 units one is kept for the terminator. Longer sources are cut without any sign, so
    // 400 become 259.
    EXPECT_EQ(FixedWideText(longWide.c_str()).length(), 259);
    EXPECT_EQ(FixedWideText(longNarrow.c_str()).length(), 259);
    EXPECT_EQ(FixedWideText(longWide.c_str(), 300).length(), 259);
    FixedWideText text;
    text.assign(longWide.c_str(), 1000);
    EXPECT_EQ(text.length(), 259);
    EXPECT_EQ(text.c_str()[258], L'w');
}

TEST(FixedWideText, RoomBeyond259IsAStop) {
    FixedWideText text(L"x");
    EXPECT_EQ(text.reserve(259), text.data());
    // Asking for too much room ends the process, while copying too much text is just cut. Sizes
    // passed here must be checked first.
    EXPECT_EXIT(text.reserve(260), ::testing::ExitedWithCode(kAccessViolation), "");
}

}  // namespace
}  // namespace sk
