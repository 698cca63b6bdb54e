#include "base/exceptions.h"

#include "base/error_text.h"

#include "support/vtable_slot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace sk {
namespace {

using testsupport::slotOf;

TEST(CodedException, VirtualOperationsAreInTheSharedOrder) {
    // No slot precedes code, so these numbers hold only while no virtual function or destructor is
    // declared before or between the five.
    EXPECT_EQ(slotOf(&CodedException::code), 0);
    EXPECT_EQ(slotOf(&CodedException::text), 1);
    EXPECT_EQ(slotOf(&CodedException::detailText), 2);
    EXPECT_EQ(slotOf(&CodedException::isReportable), 3);
    EXPECT_EQ(slotOf(&CodedException::isFatal), 4);
    // Overrides keep the base's slots.
    EXPECT_EQ(slotOf(&MessageError::text), 1);
    EXPECT_EQ(slotOf(&SystemFault::isFatal), 4);
}

TEST(CodedException, TextsAreCutAt1023Characters) {
    for (size_t length : {size_t{0}, size_t{1}, size_t{1022}, size_t{1023}, size_t{1024}, size_t{2000}}) {
        const std::string message(length, 'm');
        const std::string detail(length, 'd');
        const CodedException e(kErrorGeneral, message.c_str(), detail.c_str());
        const size_t kept = length < 1023 ? length : 1023;
        EXPECT_EQ(std::string(e.message()), message.substr(0, kept)) << length;
        EXPECT_EQ(std::string(e.detail()), detail.substr(0, kept)) << length;
    }
}

TEST(CodedException, NullTextsCountAsEmpty) {
    const CodedException e(0x80048005, nullptr, nullptr);
    EXPECT_STREQ(e.message(), "");
    EXPECT_STREQ(e.detail(), "");
}

TEST(CodedException, CopyTakesTheCodeAndBothBuffersWhole) {
    CodedException original(0x80048811, "message", "detail");
    const CodedException copy(original);
    EXPECT_EQ(copy.code(), 0x80048811);
    // The comparison covers the bytes behind the NUL too, so the copy has to match there as well.
    EXPECT_EQ(std::memcmp(copy.message(), original.message(), CodedException::kTextSize), 0);
    EXPECT_EQ(std::memcmp(copy.detail(), original.detail(), CodedException::kTextSize), 0);
    original.reset(kErrorGeneral, "other", "");
    EXPECT_STREQ(copy.message(), "message");  // the copy has buffers of its own
    EXPECT_STREQ(original.message(), "other");
    EXPECT_STREQ(original.detail(), "");
}

TEST(CodedException, ResetWithItsOwnTextsKeepsThem) {
    // Changing only the code of a caught exception passes its own buffers back in.
    CodedException e(0x80048811, "message", "detail");
    // Source and target are the same memory here, so reset must not empty a buffer before it has
    // read it.
    e.reset(kErrorGeneral, e.message(), e.detail());
    EXPECT_EQ(e.code(), kErrorGeneral);
    EXPECT_STREQ(e.message(), "message");
    EXPECT_STREQ(e.detail(), "detail");
    // A tail of its own text.
    e.reset(kErrorGeneral, e.message() + 3, e.detail() + 2);
    // Source and target overlapped at different offsets: message + 3 starts at "sage", so the copy
    // must handle ranges that overlap.
    EXPECT_STREQ(e.message(), "sage");
    EXPECT_STREQ(e.detail(), "tail");
}

TEST(CodedException, TextPrefersMessageThenFaultNameThenCodeText) {
    EXPECT_STREQ(CodedException(0xC0000005, "own words", "").text(), "own words");
    EXPECT_STREQ(CodedException(0xC0000005, "", "").text(), "Access violation");
    // Kept as a string, because text() below may fill the same thread's buffer again.
    const std::string expected = errorText(0x80048005);
    EXPECT_EQ(std::string(CodedException(0x80048005, "", "").text()), expected);
}

TEST(CodedException, DetailTextFallsBackThroughTheVirtualText) {
    EXPECT_STREQ(CodedException(1, "m", "d").detailText(), "d");
    EXPECT_STREQ(CodedException(1, "m", "").detailText(), "m");
    EXPECT_STREQ(CodedException(0xC0000094, "", "").detailText(), "Integer divide by zero");
    // A derived type's text serves as the detail.
    const MessageError e(RefString("from the catalogue"));
    EXPECT_STREQ(e.detailText(), "from the catalogue");
}

TEST(StructuredExceptionName, NamesEveryKnownCodeAndNoOther) {
    const uint32_t known[] = {0x80000001, 0x80000002, 0x80000003, 0x80000004, 0xC0000005, 0xC0000006,
                              0xC0000008, 0xC000001D, 0xC0000025, 0xC0000026, 0xC000008C, 0xC000008D,
                              0xC000008E, 0xC000008F, 0xC0000090, 0xC0000091, 0xC0000092, 0xC0000093,
                              0xC0000094, 0xC0000095, 0xC0000096, 0xC00000FD};
    std::string previous;
    for (uint32_t code : known) {
        const char* name = structuredExceptionName(code);
        ASSERT_NE(name, nullptr) << std::hex << code;
        EXPECT_NE(previous, name) << std::hex << code;
        previous = name;
    }
    // Lies in the gap between the known 0xC0000006 and 0xC0000008, so the lookup cannot go by
    // range.
    EXPECT_EQ(structuredExceptionName(0xC0000007), nullptr);
    EXPECT_EQ(structuredExceptionName(0x80048001), nullptr);
    EXPECT_EQ(structuredExceptionName(0), nullptr);
}

TEST(IsReportable, QuietCodesAreLeftOut) {
    // The quiet codes are no single range: 0x80048007 is quiet, 0x80048008 is reported and
    // 0x8004800F is quiet again.
    const struct {
        uint32_t code;
        bool reportable;
    } cases[] = {
        {0x80048000, false}, {0x80048003, false}, {0x80048005, false}, {0x80048007, false},
        {0x80048008, true},  {0x8004800F, false}, {0x80048010, true},  {0x80048811, true},
        {0x8004A005, false}, {0x8004A00A, false}, {0x8004A00B, false}, {0x8004A00C, true},
        {0xC0000005, true},  {0x80070005, true},  {0x7FFFFFFF, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isReportable(static_cast<ErrorCode>(c.code)), c.reportable) << std::hex << c.code;
        EXPECT_EQ(CodedException(static_cast<ErrorCode>(c.code)).isReportable(), c.reportable);
    }
}

TEST(SystemFault, TakesTheRecordsCode) {
    EXCEPTION_RECORD record{};
    record.ExceptionCode = 0xC0000005;
    // The fault keeps this address, not a copy, so both structures must outlive the use of
    // pointers().
    EXCEPTION_POINTERS pointers{&record, nullptr};
    const SystemFault fault(&pointers);
    EXPECT_EQ(static_cast<uint32_t>(fault.code()), 0xC0000005u);
    EXPECT_EQ(fault.pointers(), &pointers);
    EXPECT_STREQ(fault.text(), "Access violation");
    EXPECT_TRUE(fault.isFatal());

    // A null pointer here, or a null record inside the structure below, gives code 0 and is not
    // followed.
    EXPECT_EQ(SystemFault(nullptr).code(), 0);
    EXCEPTION_POINTERS empty{nullptr, nullptr};
    EXPECT_EQ(SystemFault(&empty).code(), 0);
}

TEST(DerivedErrors, CarryTheirCodesAndFields) {
    EXPECT_EQ(ModuleError().code(), kErrorGeneral);
    EXPECT_EQ(ModuleError(0x80048802).code(), 0x80048802);
    EXPECT_FALSE(ModuleError().isFatal());
    EXPECT_FALSE(ProgramError(kErrorOutOfMemory).isFatal());

    const RefString path("C:\\data\\entry.bin");
    const FileError file(0x80048801, path);
    EXPECT_EQ(file.code(), 0x80048801);
    EXPECT_EQ(file.fileCode(), 0x80048801);
    EXPECT_EQ(file.path(), path);
    EXPECT_EQ(path.useCount(), 2);  // shared, not copied
    const FileError copy(file);
    // Copying the exception adds a reference to the path rather than a new string.
    EXPECT_EQ(path.useCount(), 3);
    EXPECT_EQ(copy.path(), path);

    const MessageError message(RefString("cannot open x"));
    EXPECT_EQ(message.code(), kErrorGeneral);
    EXPECT_STREQ(message.text(), "cannot open x");
    // Both sides are copied into strings, since each may come from the same buffer, and comparing
    // that with itself would prove nothing.
    EXPECT_EQ(std::string(MessageError(RefString()).text()), std::string(errorText(kErrorGeneral)));
}

[[noreturn]] void throwFileError() { throw FileError(0x80048801, RefString("a.txt")); }

TEST(DerivedErrors, AreCaughtThroughTheirBases) {
    try {
        throwFileError();
    } catch (const ProgramError& e) {
        EXPECT_EQ(e.code(), 0x80048801);
        // Finds the full type only because the catch is by reference; by value the path would be
        // sliced off.
        const auto* file = dynamic_cast<const FileError*>(&e);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->path(), "a.txt");
    }
    try {
        throw SystemFault(nullptr);
    } catch (const CodedException& e) {
        EXPECT_TRUE(e.isFatal());
    }
}

}  // namespace
}  // namespace sk
