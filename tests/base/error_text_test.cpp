#include "base/error_text.h"

#include "base/char_utils.h"
#include "base/error_codes.h"
#include "support/fake_catalogue.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace sk {
namespace {

// An empty result means the system has no text for the error, and tests assert that before they
// expect a fallback.
std::string systemText(uint32_t error) {
    char buffer[1024];
    systemErrorText(error, buffer, sizeof buffer);
    return buffer;
}

using testing::WithCatalogue;

// ---- codes ---------------------------------------------------------------------------

TEST(CodeFromWin32, CarriesErrorsAsCodesAndKeepsZero) {
    // A small error gets 0x80070000 added, so 5 becomes 0x80070005, while 0 stays 0 because
    // success must not turn into a failure. The last three rows have the top bit set and pass
    // unchanged as codes.
    const struct {
        uint32_t error;
        uint32_t expected;
    } cases[] = {
        {0, 0},
        {5, 0x80070005},
        {0xFFFF, 0x8007FFFF},
        {0x80070005, 0x80070005},
        {0xC0000005, 0xC0000005},
        {0x80048002, 0x80048002},
    };
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<uint32_t>(codeFromWin32(c.error)), c.expected) << std::hex << c.error;
}

// The two rules side by side: they differ on 0 and on structured-exception
// codes only.
TEST(CodeFromWin32, TheToolkitsRuleNeverAnswersZeroAndFoldsExceptionCodes) {
    const struct {
        uint32_t error;
        uint32_t base;
        uint32_t toolkit;
    } cases[] = {
        {0, 0, 0x80048001},
        {5, 0x80070005, 0x80070005},
        {0xFFFF, 0x8007FFFF, 0x8007FFFF},
        {0x80070005, 0x80070005, 0x80070005},
        {0xC0000005, 0xC0000005, 0xC0070005},
        {0x80048002, 0x80048002, 0x80048002},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<uint32_t>(codeFromWin32(c.error)), c.base) << std::hex << c.error;
        EXPECT_EQ(static_cast<uint32_t>(failureCodeFromWin32(c.error)), c.toolkit) << std::hex << c.error;
    }
}

// ---- errorText ------------------------------------------------------------------------

TEST(ErrorText, SystemCodesWithoutCatalogueGetTheDefaultText) {
    EXPECT_STREQ(errorText(0x80048005), "Error 0x80048005");
    EXPECT_STREQ(errorText(0x80048811), "Error 0x80048811");
}

TEST(ErrorText, LastErrorCodeLooksUpTheLastErrorAndKeepsIt) {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    const std::string text = errorText(kErrorLastError);
    // Asked before systemText runs below, since that call goes to the system and may set another
    // last error.
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text, systemText(ERROR_FILE_NOT_FOUND));
}

TEST(ErrorText, NeverChangesTheLastError) {
    // These codes take different routes through the lookup, and a route may call system functions
    // that set the last error, so errorText has to put it back.
    const uint32_t codes[] = {0x80048005, 0x12345678, 0xC0000094, 0x80070005, 2, 0x80048000};
    for (uint32_t code : codes) {
        ::SetLastError(1234);
        errorText(static_cast<ErrorCode>(code));
        EXPECT_EQ(::GetLastError(), 1234u) << std::hex << code;
    }
}

TEST(ErrorText, OtherCodesAskTheSystemThenTheFaultNamesThenTheGenericText) {
    EXPECT_EQ(std::string(errorText(ERROR_ACCESS_DENIED)), systemText(ERROR_ACCESS_DENIED));
    // A Win32 error carried as a code reads as the plain error.
    EXPECT_EQ(std::string(errorText(codeFromWin32(ERROR_ACCESS_DENIED))), systemText(ERROR_ACCESS_DENIED));
    // Guards the premise of the next check: a fault name can show only where the system has no
    // text. ASSERT stops the test if that does not hold.
    ASSERT_TRUE(systemText(0xC0000094).empty()) << "the system names this fault itself";
    EXPECT_STREQ(errorText(static_cast<ErrorCode>(0xC0000094)), "Integer divide by zero");
    ASSERT_TRUE(systemText(0x2345FFFF).empty());
    EXPECT_STREQ(errorText(0x2345FFFF), "Unknown error 0x2345FFFF");
}

TEST(ErrorText, EachThreadHasItsOwnBuffer) {
    const char* mine = errorText(0x80048001);
    const char* theirs = nullptr;
    std::string theirText;
    std::thread other([&] {
        theirs = errorText(0x80048002);
        // Copied while the thread still runs, because its buffer may be gone after the join. Later
        // only the address is compared, not read through.
        theirText = theirs;
    });
    other.join();
    EXPECT_NE(mine, theirs);
    EXPECT_STREQ(mine, "Error 0x80048001");
    EXPECT_EQ(theirText, "Error 0x80048002");
}

TEST(ErrorText, ThreadsNeverSeeEachOthersTexts) {
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &mismatches] {
            // The threads ask for 0x80048001 to 0x80048004, so a text from another thread's buffer
            // differs in its last digit.
            const ErrorCode code = static_cast<ErrorCode>(0x80048001u + static_cast<uint32_t>(t));
            char expected[32];
            formatText(expected, sizeof expected, "Error 0x%08X", static_cast<unsigned>(code));
            for (int i = 0; i < 2000; ++i) {
                if (std::string(errorText(code)) != expected)
                    ++mismatches[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

const char* replacementText(ErrorCode) { return "replacement"; }

TEST(ErrorText, AnotherErrorTextFunctionInTheRecordAnswersInstead) {
    ErrorServices& services = errorServices();
    const ErrorTextFunction previous = services.errorTextFunction;
    // The record's default function is errorText itself, so errorText must tell that value from a
    // foreign one, or it would call itself without end.
    services.errorTextFunction = &replacementText;
    ::SetLastError(77);
    EXPECT_STREQ(errorText(0x80048005), "replacement");
    EXPECT_EQ(::GetLastError(), 77u);
    services.errorTextFunction = previous;
    EXPECT_STREQ(errorText(0x80048005), "Error 0x80048005");
}

TEST(ErrorText, AHandedOverRecordIsTheOneRead) {
    ErrorServices contextRecord;
    contextRecord.errorTextFunction = &replacementText;
    // The record is used by address, not copied, so it must live until the null below takes it out
    // of use.
    useErrorServices(&contextRecord);
    EXPECT_EQ(&errorServices(), &contextRecord);
    EXPECT_STREQ(errorText(0x80048005), "replacement");
    useErrorServices(nullptr);
    EXPECT_NE(&errorServices(), &contextRecord);
    EXPECT_STREQ(errorText(0x80048005), "Error 0x80048005");
}

TEST(ErrorServicesRecord, FreshRecordHasTheDefaults) {
    const ErrorServices record;
    EXPECT_EQ(record.size, 16);
    EXPECT_EQ(record.errorTextFunction, &errorText);
    EXPECT_EQ(record.fatalErrorFunction, nullptr);
    EXPECT_EQ(record.catalogue, nullptr);
}

// ---- catalogue keys and texts -----------------------------------------------------------

TEST(CatalogueKeyForCode, NamesTheCategoryAndNumber) {
    // The offset from 0x80048000 splits into a category of 0x800 numbers each and a number in the
    // low 11 bits. For 0x80048811 the offset 0x811 is 1 * 0x800 + 0x11, which gives the second
    // category, File, and 17.
    const struct {
        uint32_t code;
        const char* key;
    } cases[] = {
        {0x80048005, "Error.General.5.Text"},
        {0x80048811, "Error.File.17.Text"},
        {0x800490FF, "Error.Category3.255.Text"},
        {0x80049FFF, "Error.Category4.2047.Text"},
        {0x8004A00B, "Error.Category5.11.Text"},
        {0x8004A800, "Error.Category6.0.Text"},
        {0x8004B001, "Error.1.Text"},  // no name outside the six categories
        {0x80040007, "Error.7.Text"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(catalogueKeyForCode(static_cast<ErrorCode>(c.code)), c.key) << std::hex << c.code;
}

TEST(ErrorText, CatalogueTextsReplaceTheDefaultWithLineBreaks) {
    // The C++ literal holds a backslash and an n after "end", not a line break; both this pair and
    // [br] turn into one.
    const WithCatalogue catalogue({{"Error.General.5.Text", "Read past[br]the end\\nof the data"}});
    EXPECT_STREQ(errorText(0x80048005), "Read past\nthe end\nof the data");
    EXPECT_STREQ(errorText(0x80048004), "Error 0x80048004");  // key missing
}

TEST(ErrorText, LongCatalogueTextIsCut) {
    const WithCatalogue catalogue({{"Error.File.1.Text", std::string(3000, 'x')}});
    EXPECT_EQ(std::string(errorText(0x80048801)), std::string(1023, 'x'));
}

TEST(ErrorText, CatalogueWithoutAReaderFallsBack) {
    const WithCatalogue catalogue({{"Error.General.5.Text", "from the catalogue"}});
    const CatalogueLookup reader = setCatalogueLookup(nullptr);
    EXPECT_STREQ(errorText(0x80048005), "Error 0x80048005");
    setCatalogueLookup(reader);
    EXPECT_STREQ(errorText(0x80048005), "from the catalogue");
}

TEST(LocalisedText, CatalogueTextOrTheDefault) {
    EXPECT_EQ(localisedText(StringSpan::of("Some.Key"), RefString("default")), "default");
    EXPECT_EQ(localisedText("Some.Key", "plain default"), "plain default");
    EXPECT_TRUE(localisedText("Some.Key", nullptr).isEmpty());
    {
        const WithCatalogue catalogue({{"Some.Key", "translated"}});
        EXPECT_EQ(localisedText(StringSpan::of("Some.Key"), RefString("default")), "translated");
        EXPECT_EQ(localisedText("Other.Key", ""), "");
    }
}

TEST(LocalisedText, AFailingReaderAnswersTheDefault) {
    static_assert(noexcept(localisedText("k", "d")), "localisedText never fails");
    static_assert(noexcept(localisedText(StringSpan::of("k"), RefString())), "localisedText never fails");
    const WithCatalogue catalogue({{"Some.Key", "translated"}});
    const CatalogueLookup reader = setCatalogueLookup(
        [](const MessageCatalogue&, StringSpan, RefString&) -> bool { throw std::runtime_error("reader fails"); });
    EXPECT_EQ(localisedText(StringSpan::of("Some.Key"), RefString("default")), "default");
    EXPECT_EQ(localisedText("Some.Key", "plain default"), "plain default");
    EXPECT_TRUE(localisedText("Some.Key", nullptr).isEmpty());
    setCatalogueLookup(reader);
    EXPECT_EQ(localisedText("Some.Key", "plain default"), "translated");
}

TEST(FormatLocalised, FillsTheCatalogueTemplate) {
    const WithCatalogue catalogue({{"File.Open", "Cannot open {0}: {1}"}, {"One", "[{0}]"}});
    EXPECT_EQ(formatLocalised(StringSpan::of("File.Open"), StringSpan::of("a.txt"), StringSpan::of("denied")),
              "Cannot open a.txt: denied");
    EXPECT_EQ(formatLocalised(StringSpan::of("One"), StringSpan::of("x")), "[x]");
    EXPECT_TRUE(formatLocalised(StringSpan::of("Missing"), StringSpan::of("x")).isEmpty());
}

struct TemplateCase {
    const char* text;
    const char* expected;
};

TEST(MessageTemplate, FillsPlaceholdersByTheRules) {
    // A placeholder is one digit between braces, so {10} stays as it is, and an index without a
    // value, such as {9}, gives nothing. Only a doubled opening brace is an escape: in {{{0}}} the
    // first two give {, then {0} gives A, and the last two stay, which makes {A}}.
    const TemplateCase cases[] = {
        {"{0} and {1}", "A and B"},
        {"{1}{0}{1}", "BAB"},
        {"{0}{0}", "AA"},
        {"no placeholders", "no placeholders"},
        {"", ""},
        {"{2} stays empty", " stays empty"},
        {"{9}", ""},
        {"{{0}", "{0}"},
        {"{{{0}}}", "{A}}"},
        {"{a} { } {", "{a} { } {"},
        {"{10}", "{10}"},
        {"}{", "}{"},
        {"end {0", "end {0"},
    };
    const StringSpan values[] = {StringSpan::of("A"), StringSpan::of("B")};
    for (const TemplateCase& c : cases)
        EXPECT_EQ(MessageTemplate(RefString(c.text)).format(values, 2), c.expected) << c.text;
}

TEST(MessageTemplate, KeepsTheTextAfterSixteenSegmentsLiteral) {
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += "{0}";
    const MessageTemplate t{RefString(text.c_str())};
    EXPECT_EQ(t.segmentCount(), MessageTemplate::kMaxSegments);
    const StringSpan value = StringSpan::of("x");
    // Fifteen placeholders are filled, and the sixteenth segment takes the whole rest as literal
    // text: 20 - 15 leaves five unfilled.
    EXPECT_EQ(t.format(&value, 1), (std::string(15, 'x') + "{0}{0}{0}{0}{0}").c_str());
    EXPECT_EQ(MessageTemplate(RefString("a{0}b{{c")).segmentCount(), 3);
}

}  // namespace
}  // namespace sk
