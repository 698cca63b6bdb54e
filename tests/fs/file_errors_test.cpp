/*
 * Checks how Win32 error codes become typed exceptions and where their wording comes from.
 * throwWin32Error gets a code and a subject, and what it throws is examined for its type, error
 * code, text and path. The wording comes from fileMessage, which takes the catalogue's template
 * for a key or else a built-in default. A WithCatalogue local supplies templates to the code after
 * it, so checks of default texts stand before it. The last tests build the exception types
 * directly and look at their fields and at what copies share.
 */
#include "fs/file_errors.h"

#include "support/fake_catalogue.h"
#include "tests/fs/folder_fixtures.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>
#include <typeinfo>

namespace sk {
namespace {

using fs_test::contains;
using testing::WithCatalogue;

// ---- the mapping table -------------------------------------------------------------

struct MappingCase {
    int32_t win32Code;
    // A reference is enough here: type_info objects live until the program ends.
    const std::type_info& type;
    // False only for too many open files, whose text must leave the subject out.
    bool showsSubject;
};

// Each code may appear once. The texts are gathered in a set and counted against the rows, so
// repeating a code in an 18th row would give 17 texts and fail.
const MappingCase kMappingCases[] = {
    {ERROR_FILE_NOT_FOUND, typeid(FileNotFoundError), true},
    {ERROR_PATH_NOT_FOUND, typeid(DirectoryNotFoundError), true},
    {ERROR_TOO_MANY_OPEN_FILES, typeid(IoError), false},
    {ERROR_ACCESS_DENIED, typeid(AccessDeniedError), true},
    {ERROR_INVALID_HANDLE, typeid(IoError), true},
    {ERROR_INVALID_DRIVE, typeid(DriveNotFoundError), true},
    {ERROR_WRITE_FAULT, typeid(IoError), true},
    {ERROR_SHARING_VIOLATION, typeid(IoError), true},
    {ERROR_LOCK_VIOLATION, typeid(IoError), true},
    {ERROR_FILE_EXISTS, typeid(IoError), true},
    {ERROR_INVALID_PARAMETER, typeid(IoError), true},
    {ERROR_INVALID_NAME, typeid(IoError), true},
    {ERROR_DIR_NOT_EMPTY, typeid(IoError), true},
    {ERROR_FILENAME_EXCED_RANGE, typeid(PathTooLongError), true},
    {1234, typeid(IoError), true},
    {0, typeid(IoError), true},
    {ERROR_ALREADY_EXISTS, typeid(IoError), true},
};

TEST(ThrowWin32Error, EveryRowThrowsItsTypeWithItsOwnText) {
    const RefString subject("C:\\dir\\a.txt");
    std::set<std::string> texts;
    for (const MappingCase& c : kMappingCases) {
        try {
            throwWin32Error(c.win32Code, subject);
            // Reached only when the call came back without throwing.
            ADD_FAILURE() << "returned for " << c.win32Code;
        } catch (const MessageError& e) {
            // typeid of a reference gives the dynamic type, so a FileNotFoundError does not pass
            // for the IoError it derives from.
            EXPECT_EQ(typeid(e), c.type) << c.win32Code << ": " << typeid(e).name();
            EXPECT_EQ(e.code(), kErrorGeneral) << c.win32Code;
            EXPECT_STREQ(e.message(), "") << c.win32Code;
            EXPECT_STREQ(e.detail(), "") << c.win32Code;
            EXPECT_STREQ(e.text(), e.messageText().c_str()) << c.win32Code;
            EXPECT_FALSE(e.messageText().isEmpty()) << c.win32Code;
            // Compared with the flag instead of simply required, so a subject that appears where
            // it should not fails as well.
            EXPECT_EQ(contains(e.text(), subject.c_str()), c.showsSubject) << c.win32Code << ": " << e.text();
            // The cast gives null for the access denied row, which is no IoError. For the others
            // the subject goes into the wording only and path() stays empty.
            if (const auto* io = dynamic_cast<const IoError*>(&e)) {
                EXPECT_TRUE(io->path().isEmpty()) << c.win32Code;
            }
            texts.insert(e.text());
        }
    }
    // Every row reads differently: the mapped ones by their message, the
    // others by their number.
    EXPECT_EQ(texts.size(), std::size(kMappingCases));
}

TEST(ThrowWin32Error, UnmappedCodesNameTheNumberAndTheSubject) {
    try {
        throwWin32Error(1234, RefString("C:\\a.txt"));
    } catch (const IoError& e) {
        EXPECT_TRUE(contains(e.text(), "1234")) << e.text();
        EXPECT_TRUE(contains(e.text(), "C:\\a.txt")) << e.text();
    }
    // With this template {0} shows the number and {1} the subject, so the exact text can be
    // compared.
    const WithCatalogue catalogue({{"FileSystem.SystemError", "[{0}|{1}]"}});
    try {
        throwWin32Error(0, RefString("C:\\a.txt"));
    } catch (const IoError& e) {
        EXPECT_STREQ(e.text(), "[0|C:\\a.txt]");
    }
    try {
        // As an int32_t this value is negative; printed signed it would read -536870911.
        throwWin32Error(static_cast<int32_t>(0xE0000001u), RefString("x"));
    } catch (const IoError& e) {
        EXPECT_STREQ(e.text(), "[3758096385|x]");  // Win32 errors are unsigned words
    }
}

TEST(ThrowWin32Error, FileNotFoundNamesThePathWithoutACatalogue) {
    try {
        throwWin32Error(ERROR_FILE_NOT_FOUND, RefString("C:\\a.txt"));
        FAIL();
    } catch (const FileNotFoundError& e) {
        // The table test expects kErrorGeneral from the same Win32 code, so this line also ties
        // that constant to its numeric value.
        EXPECT_EQ(e.code(), static_cast<ErrorCode>(0x80048001));
        EXPECT_TRUE(contains(e.text(), "C:\\a.txt")) << e.text();
        EXPECT_TRUE(e.path().isEmpty());
    }
}

TEST(ThrowWin32Error, AccessDeniedIsNotAnIoError) {
    bool caughtAsIo = false;
    bool caughtAsDenied = false;
    try {
        // The inner handler is tried first. If AccessDeniedError derived from IoError it would
        // stop there and the outer handler would never run.
        try {
            throwWin32Error(ERROR_ACCESS_DENIED, RefString("C:\\x"));
        } catch (const IoError&) {
            caughtAsIo = true;
        }
    } catch (const AccessDeniedError& e) {
        caughtAsDenied = true;
        EXPECT_TRUE(contains(e.text(), "C:\\x"));
    }
    EXPECT_FALSE(caughtAsIo);
    EXPECT_TRUE(caughtAsDenied);
}

TEST(ThrowWin32Error, KindsAreCaughtByTheirBases) {
    const int32_t ioKinds[] = {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_INVALID_DRIVE,
                               ERROR_FILENAME_EXCED_RANGE};
    for (const int32_t code : ioKinds) {
        try {
            throwWin32Error(code, RefString("p"));
        } catch (const IoError& e) {
            EXPECT_NE(typeid(e), typeid(IoError)) << code;  // a kind of its own
        }
    }
    try {
        throwWin32Error(ERROR_SHARING_VIOLATION, RefString("p"));
    } catch (const CodedException& e) {
        // Caught through CodedException, the exception still answers for its code. detail() is
        // empty for this Win32 code in the table test, yet detailText() has to show the subject.
        EXPECT_EQ(e.code(), kErrorGeneral);
        EXPECT_TRUE(contains(e.detailText(), "p"));
    }
}

// ---- message texts ---------------------------------------------------------------------

TEST(FileMessages, EveryMessageHasAKeyAndADefault) {
    std::set<std::string> keys;
    std::set<std::string> defaults;
    // Counting from 0 to kCount needs enumerators without gaps. A new message placed before kCount
    // is covered without a change here.
    for (int32_t i = 0; i < static_cast<int32_t>(FileMessage::kCount); ++i) {
        const auto message = static_cast<FileMessage>(i);
        const std::string key = fileMessageKey(message);
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(key.rfind("FileSystem.", 0), 0u) << key;
        EXPECT_FALSE(std::string(fileMessageDefault(message)).empty()) << key;
        keys.insert(key);
        defaults.insert(fileMessageDefault(message));
        // Without a catalogue, the default serves.
        EXPECT_EQ(fileMessage(message, StringSpan::of("A"), StringSpan::of("B")).isEmpty(), false) << key;
    }
    // The sets drop duplicates: two messages sharing a key or a default would leave the size below
    // kCount.
    EXPECT_EQ(keys.size(), static_cast<size_t>(FileMessage::kCount));
    EXPECT_EQ(defaults.size(), static_cast<size_t>(FileMessage::kCount));
}

TEST(FileMessages, CatalogueTextWinsAndMissingKeysFallBack) {
    const WithCatalogue catalogue({{"FileSystem.FileNotFound", "Datei {0} fehlt"}});
    EXPECT_EQ(fileMessage(FileMessage::kFileNotFound, StringSpan::of("C:\\a")), "Datei C:\\a fehlt");
    // The catalogue is loaded but lacks this key: the default still names the path.
    const RefString missing = fileMessage(FileMessage::kDirectoryNotEmpty, StringSpan::of("C:\\d"));
    EXPECT_TRUE(contains(missing.c_str(), "C:\\d")) << missing.c_str();
    try {
        // The same template is used when the message is made by throwWin32Error instead of a
        // direct call.
        throwWin32Error(ERROR_FILE_NOT_FOUND, RefString("C:\\b"));
    } catch (const FileNotFoundError& e) {
        EXPECT_STREQ(e.text(), "Datei C:\\b fehlt");
    }
}

TEST(FileMessages, TemplateBracesFollowTheRules) {
    // "{{" gives one brace, so "{{0}" is the literal "{0}"; a lone brace stays.
    const WithCatalogue catalogue({{"FileSystem.FileNotFound", "{{0} a{b {0} {1}"}});
    // No second argument is given, so {1} becomes nothing and the space before it ends the text.
    EXPECT_EQ(fileMessage(FileMessage::kFileNotFound, StringSpan::of("X")), "{0} a{b X ");
}

TEST(FileMessages, TooManyOpenFilesNeverShowsTheSubject) {
    // The template asks for {0}, yet the brackets must come out empty: the subject is withheld
    // from this message, not merely missing from its default wording.
    const WithCatalogue catalogue({{"FileSystem.TooManyOpenFiles", "limit reached: [{0}]"}});
    try {
        throwWin32Error(ERROR_TOO_MANY_OPEN_FILES, RefString("C:\\secret"));
    } catch (const IoError& e) {
        EXPECT_STREQ(e.text(), "limit reached: []");
    }
}

// ---- the types ---------------------------------------------------------------------------

TEST(FileErrorTypes, ConstructorsSetTheirFields) {
    const RefString message("text");
    const RefString path("C:\\p");
    EXPECT_TRUE(IoError(message).path().isEmpty());
    EXPECT_EQ(IoError(message, path).path(), "C:\\p");
    EXPECT_EQ(DirectoryNotFoundError(message, path).path(), "C:\\p");
    EXPECT_STREQ(PathTooLongError(message).text(), "text");
    EXPECT_TRUE(InvalidArgumentError(message).argumentName().isEmpty());
    // The argument name comes first and the message second, while IoError takes its message first.
    const ArgumentRangeError range(RefString("count"), message);
    EXPECT_EQ(range.argumentName(), "count");
    EXPECT_STREQ(range.text(), "text");
    EXPECT_STREQ(AccessDeniedError(message).text(), "text");
    EXPECT_STREQ(NotSupportedError(message).text(), "text");
    EXPECT_EQ(NotSupportedError(message).code(), kErrorGeneral);
}

TEST(FileErrorTypes, EndOfStreamHasItsOwnMessage) {
    const EndOfStreamError error;
    EXPECT_TRUE(error.path().isEmpty());
    EXPECT_STREQ(error.text(), fileMessageDefault(FileMessage::kEndOfStream));
    const WithCatalogue catalogue({{"FileSystem.EndOfStream", "zu kurz"}});
    // A new object is built under the catalogue because the constructor, which is given no text,
    // looks the wording up itself.
    EXPECT_STREQ(EndOfStreamError().text(), "zu kurz");
}

TEST(FileErrorTypes, CopiesShareTheirTexts) {
    const IoError original(RefString("message text"), RefString("C:\\shared"));
    const IoError copy(original);  // NOLINT: the copy is the point
    // EXPECT_EQ on two const char* compares addresses, so the copy must point to the same
    // characters; equal text in a second buffer would fail.
    EXPECT_EQ(copy.path().c_str(), original.path().c_str());
    EXPECT_EQ(copy.messageText().c_str(), original.messageText().c_str());
    const InvalidArgumentError argument(RefString("name"), RefString("m"));
    const InvalidArgumentError argumentCopy(argument);  // NOLINT
    EXPECT_EQ(argumentCopy.argumentName().c_str(), argument.argumentName().c_str());
}

}  // namespace
}  // namespace sk
