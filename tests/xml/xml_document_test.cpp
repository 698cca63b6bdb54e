/*
 * Runs XmlDocument through parsing from text, memory, streams and files, and through saving to
 * memory and files. Failures come back in different ways: malformed input leaves a parse error on
 * the document beside the part of the tree already read, while empty input, a failed stream read
 * and a tree that cannot be written throw XmlError. Loading a missing file throws FileError, and
 * saveToFile answers false with the system's last error when the path cannot be opened. Several
 * tests first parse a good document into the same object, so that they also show what a later call
 * does to the tree held before.
 */
#include "xml/xml_document.h"

#include "archive/memory_block_stream.h"
#include "base/encoding.h"
#include "tests/fs/folder_fixtures.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace sk {
namespace {

// Copies by length, not up to a NUL, so a comparison covers the whole string.
std::string str(const RefString& text) { return std::string(text.data(), static_cast<size_t>(text.length())); }

// Error is named by the caller and Operation is deduced. An exception of another type is not
// caught here and fails the test, so each use checks the type thrown as well as its code.
template <typename Error, typename Operation>
ErrorCode thrownCode(Operation&& operation) {
    try {
        operation();
    } catch (const Error& error) {
        return error.code();
    }
    // Reached when nothing was thrown, so a missing exception shows up as a mismatch with the
    // expected error code.
    return kStreamOk;
}

TEST(XmlDocument, StartsEmptyWithTheOptionBytes) {
    const XmlDocument document(7);
    EXPECT_FALSE(document.hasDocument());
    EXPECT_TRUE(document.rootElement().isNull());
    // The constructor's argument comes back as option byte 2, while bytes 0 and 1 read 0 and 1.
    EXPECT_EQ(document.optionByte(0), 0);
    EXPECT_EQ(document.optionByte(1), 1);
    EXPECT_EQ(document.optionByte(2), 7);
    EXPECT_FALSE(document.writeDefaultDeclaration());
    EXPECT_TRUE(document.finalLineFeed());
    EXPECT_FALSE(XmlDocument::whiteSpaceCondensed());
}

TEST(XmlDocument, KeepsWhiteSpaceOfTextsAsParsed) {
    XmlDocument document;
    document.parseText("<r>\n  <a>  two  spaces\n\tand a tab </a>\n</r>");
    EXPECT_EQ(str(document.rootElement().firstChildElement("a").text()), "  two  spaces\n\tand a tab ");
    EXPECT_EQ(document.rootElement().firstChild().nodeType(), XmlNode::kElement)
        << "blank text between elements is left out";
}

struct EncodingCase {
    const char* input;
    const char* text;  // the root's text as the tree holds it
};

class EncodingDetection : public ::testing::TestWithParam<EncodingCase> {};

// Character references become UTF-8 unless the document declares another
// encoding, whose bytes the tree then holds as they are.
TEST_P(EncodingDetection, FollowsTheDeclaration) {
    XmlDocument document;
    document.parseText(GetParam().input);
    ASSERT_FALSE(document.hasParseError()) << GetParam().input;
    EXPECT_EQ(str(document.rootElement().text()), GetParam().text) << GetParam().input;
}

// Reference 233 is U+00E9, which is C3 A9 in UTF-8 but the single byte E9 in ISO-8859-1, so the
// bytes held tell which encoding was used. Leading white space or a UTF-8 mark leaves the result
// UTF-8. In the last row the declaration follows a comment and does not switch the encoding.
INSTANTIATE_TEST_SUITE_P(
    Xml, EncodingDetection,
    ::testing::Values(EncodingCase{"<e>&#233;&#x20AC;</e>", "\xC3\xA9\xE2\x82\xAC"},
                      EncodingCase{"\n <e>&#233;\xC3\xA9</e>", "\xC3\xA9\xC3\xA9"},
                      EncodingCase{"\xEF\xBB\xBF<e>&#233;</e>", "\xC3\xA9"},
                      EncodingCase{"<?xml version=\"1.0\"?><e>&#233;</e>", "\xC3\xA9"},
                      EncodingCase{"<?xml version=\"1.0\" encoding=\"utf-8\"?><e>&#233;</e>", "\xC3\xA9"},
                      EncodingCase{"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><e>&#233;\xE9</e>", "\xE9\xE9"},
                      EncodingCase{"<!--c--><?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><e>&#233;</e>",
                                   "\xC3\xA9"}));

TEST(XmlDocument, CreateMakesDeclarationAndRoot) {
    XmlDocument document;
    document.parseText("<old/>");
    document.createDocument("Workbook");
    const XmlNode first = document.documentNode().firstChild();
    EXPECT_EQ(first.nodeType(), XmlNode::kDeclaration);
    // The root directly follows the declaration, so nothing of the old tree stands between them.
    EXPECT_EQ(first.nextSibling(), document.rootElement());
    EXPECT_EQ(std::string(document.rootElement().tagName().data), "Workbook");
    EXPECT_TRUE(document.documentNode().firstChildElement("old").isNull());
}

// Empty input throws before anything is made, and the document held before
// is gone.
TEST(XmlDocument, EmptyInputThrowsAndLeavesNoTree) {
    XmlDocument document;
    const char bytes[] = "<e/>";
    // Parses a good document before each operation, so that hasDocument being false proves the old
    // tree was dropped and not merely that none was made. Empty input is reported by the exception
    // alone; no parse error is left on the document.
    const auto emptied = [&](auto&& operation) {
        document.parseText("<held/>");
        EXPECT_EQ(thrownCode<XmlError>(operation), kErrorXmlEmptyInput);
        EXPECT_FALSE(document.hasDocument());
        EXPECT_FALSE(document.hasParseError());
    };
    emptied([&] { document.parseMemory(bytes, 0); });
    // A null pointer counts as empty input even with a positive count, and so does a negative
    // count with a valid pointer.
    emptied([&] { document.parseMemory(nullptr, 4); });
    emptied([&] { document.parseMemory(bytes, -1); });
    emptied([&] { document.parseText(RefString()); });
    emptied([&] {
        MemoryBlockStream stream;
        document.parseStream(stream);
    });
    // Saving still works without a tree: with the final line feed turned off, the output is the
    // three bytes of the UTF-8 mark plus the closing NUL.
    ByteBuffer out;
    document.setFinalLineFeed(false);
    document.saveToMemory(out);
    ASSERT_EQ(out.length, 4) << "the mark and a NUL";
    // The length 4 is passed on both sides because a string built from the pointer alone would
    // stop before the NUL.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data), 4), std::string("\xEF\xBB\xBF\0", 4));
}

struct ParseErrorCase {
    const char* input;
    // Both count from 1.
    int32_t row, column;    // where the parser points: the element, attribute or tag it could not
                            // read, or just past the end of a cut-off input
    const char* keptShape;  // the names of the root's child elements that were kept
};

class ParseErrors : public ::testing::TestWithParam<ParseErrorCase> {};

// A malformed document keeps what was read before the fault and says
// where the fault is.
TEST_P(ParseErrors, AreKeptWithRowAndColumn) {
    const ParseErrorCase& c = GetParam();
    XmlDocument document;
    document.parseText(c.input);
    ASSERT_TRUE(document.hasParseError()) << c.input;
    // The error is read once and checked before the tree; the document keeps both after a failed
    // parse.
    const XmlParseError error = document.parseError();
    EXPECT_NE(error.id, 0);
    EXPECT_FALSE(error.text.isEmpty());
    EXPECT_EQ(error.row, c.row) << c.input << ": " << error.text.c_str();
    EXPECT_EQ(error.column, c.column) << c.input << ": " << error.text.c_str();
    std::string kept;
    // The semicolon after each name keeps names apart and makes their count visible. Input without
    // a root gives a null node, so the loop does not run and the result stays empty.
    for (XmlNode n = document.rootElement().firstChildElement(); n; n = n.nextSiblingElement())
        kept += std::string(n.tagName().data, static_cast<size_t>(n.tagName().length)) + ";";
    EXPECT_EQ(kept, c.keptShape) << c.input;
}

// A tab moves on to the next multiple of four columns and a UTF-8 character counts as one. In the
// sixth row the tab fills columns 1 to 4, the tag takes 5 to 7 and the two accented letters 8 and
// 9, so the end of the input is column 10. CR LF counts as one line break, and the UTF-8 mark
// takes no column. In the second row the error points at the attribute in column 8, and the
// element it belongs to is still kept.
INSTANTIATE_TEST_SUITE_P(
    Xml, ParseErrors,
    ::testing::Values(ParseErrorCase{"<t>\n<Row/>\n<Row/>\n<Row", 4, 2, "Row;Row;Row;"},
                      ParseErrorCase{"<t>\n  <Row/>\n  <Row a=\"1/>\n</t>", 3, 8, "Row;Row;"},
                      ParseErrorCase{"<t><a></b></t>", 1, 7, "a;"},
                      ParseErrorCase{"<t>\n<a>x</a>\n", 3, 1, "a;"},
                      ParseErrorCase{"<r>\n <a/>\n <b>", 3, 5, "a;b;"},
                      ParseErrorCase{"<r>\r\n\t<a>\xC3\xA9\xC3\xA9", 2, 10, "a;"},
                      ParseErrorCase{"<r>\r\n\t<\xC3\xA9 b=\"1/>", 2, 8, "\xC3\xA9;"},
                      ParseErrorCase{"\xEF\xBB\xBF<r>", 1, 4, ""},
                      ParseErrorCase{"   \n  ", 2, 3, ""}));

TEST(XmlDocument, AGoodParseClearsTheLastError) {
    XmlDocument document;
    document.parseText("<a>");
    ASSERT_TRUE(document.hasParseError());
    // The same object is parsed again, since an error left from the first parse would make the
    // good one look failed.
    document.parseText("<a/>");
    EXPECT_FALSE(document.hasParseError());
    EXPECT_EQ(document.parseError().id, 0);
    EXPECT_TRUE(document.parseError().text.isEmpty());
}

TEST(XmlDocument, ParsesAStatusStream) {
    std::string text = "<r><a>1</a></r>";
    MemoryBlockStream stream(text.data(), static_cast<int32_t>(text.size()), false);
    XmlDocument document;
    document.parseStream(stream);
    EXPECT_FALSE(document.hasParseError());
    EXPECT_EQ(str(document.rootElement().firstChildElement("a").text()), "1");
}

// A stream whose read fails: its code comes back as the XmlError's.
class FailingStream final : public StatusStream {
public:
    // A size above zero is needed to get as far as the read; a stream of size 0 would be refused
    // as empty input with another code.
    int32_t size() override { return 10; }
    ErrorCode read(void* buffer, int32_t count, int32_t* moved) override {
        (void)buffer, (void)count;
        if (moved != nullptr)
            *moved = 0;
        return kErrorFileRead;
    }
};

TEST(XmlDocument, AFailedStreamReadThrowsItsCode) {
    FailingStream stream;
    XmlDocument document;
    // Gives the document a tree to lose: a failed read drops the old one just as empty input does.
    document.parseText("<held/>");
    EXPECT_EQ(thrownCode<XmlError>([&] { document.parseStream(stream); }), kErrorFileRead);
    EXPECT_FALSE(document.hasDocument());
}

TEST(XmlDocument, SaveToMemoryHoldsTheTextAndANul) {
    XmlDocument document;
    document.parseText("<r><a/></r>");
    ByteBuffer out;
    document.saveToMemory(out);
    // The argument asks for the final line feed, which saveToMemory takes from the document's own
    // setting, on by default. The two texts match only while these agree.
    const RefString text = document.toText(true);
    ASSERT_EQ(out.length, text.length() + 1);
    // Built up to the first NUL, so a NUL inside the text would cut it short and fail the
    // comparison.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data)), str(text));
    EXPECT_EQ(out.data[out.length - 1], 0);
}

TEST(XmlDocument, RefusedCommentLeavesTheMemoryAsItWas) {
    XmlDocument document;
    // The parser accepts a double hyphen inside a comment, but XML does not allow it, so the fault
    // appears only when the tree is written.
    document.parseText("<r><!--a--b--></r>");
    ByteBuffer out;
    // Gives the buffer known contents, so that the checks after the throw show whether the refused
    // save touched its length or first byte.
    out.grow(3);
    out.length = 3;
    out.data[0] = 'o';
    EXPECT_EQ(thrownCode<XmlError>([&] { document.saveToMemory(out); }), kErrorXmlNotWritable);
    EXPECT_EQ(out.length, 3);
    EXPECT_EQ(out.data[0], 'o');
}

class XmlFileTest : public fs_test::TempFolderTest {};

// Paths in the active code page, as every file operation takes them; the
// names carry characters outside ASCII that the code page has.
TEST_F(XmlFileTest, SavesAndLoadsFilesWithNonAsciiNames) {
    for (const char* utf8Name : {"plain.xml", "\xC3\xA9t\xC3\xA9.xml", "M\xC3\xBCller \xC3\x9F.xml"}) {
        // Names are listed in UTF-8 and converted to the active code page. The round trip on the
        // next line stops the test when a character was lost, since the file checks below would
        // then concern another name.
        const RefString name = utf8ToAnsi(RefString(utf8Name));
        ASSERT_EQ(ansiToUtf8(name), utf8Name) << "the code page lacks a character of the name";
        // The explicit this is needed: the new variable is already in scope in its own initialiser
        // and hides the fixture's path function.
        const RefString path = this->path(str(name));
        XmlDocument document;
        document.createDocument("r");
        // The ampersand has to be escaped on saving and restored on loading, so the text tests
        // both directions along with the accented letters.
        document.rootElement().addElement("t", "\xC3\xA9t\xC3\xA9 & co").setAttribute("n", utf8Name);
        ASSERT_TRUE(document.saveToFile(path)) << ::GetLastError();
        // The file is where the wide name says it is.
        const RefString wide = utf8ToUtf16(RefString(utf8Name));
        // The UTF-16 text comes back in a byte string, so its bytes are viewed as wchar_t and read
        // up to the terminating zero.
        const std::wstring widePath = std::wstring(root_.begin(), root_.end()) + L"\\" +
                                      reinterpret_cast<const wchar_t*>(wide.data());
        EXPECT_NE(::GetFileAttributesW(widePath.c_str()), INVALID_FILE_ATTRIBUTES) << utf8Name;
        EXPECT_EQ(read(str(name)), str(document.toText(true)));

        // A fresh document, so everything checked below comes from the file and not from the tree
        // that was saved.
        XmlDocument loaded;
        loaded.loadFile(path);
        EXPECT_FALSE(loaded.hasParseError());
        EXPECT_EQ(str(loaded.rootElement().firstChildElement("t").text()), "\xC3\xA9t\xC3\xA9 & co");
        EXPECT_EQ(str(loaded.rootElement().firstChildElement("t").attribute("n")), utf8Name);
        EXPECT_EQ(str(loaded.toText(true)), str(document.toText(true)));
    }
}

TEST_F(XmlFileTest, SaveToFileReplacesAndReportsFailure) {
    // The old file is far longer than the new document, so a save that overwrote without
    // truncating would leave a tail of x characters and fail the comparison.
    write("old.xml", std::string(10000, 'x'));
    XmlDocument document;
    document.createDocument("r");
    document.setFinalLineFeed(false);
    ASSERT_TRUE(document.saveToFile(path("old.xml")));
    EXPECT_EQ(read("old.xml"), str(document.toText(false)));
    // A path that cannot be opened is reported by the return value, not by an exception, and the
    // last error must still be the one from the failed open when the caller reads it.
    EXPECT_FALSE(document.saveToFile(path("no such folder\\a.xml")));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(XmlFileTest, RefusedCommentWritesNoFile) {
    XmlDocument document;
    // The comment's text ends in a hyphen, as its last three characters are the closing mark. It
    // parses without error but cannot be written back, because a comment may not end in a hyphen
    // before that mark.
    document.parseText("<r><!--ends with ---></r>");
    ASSERT_FALSE(document.hasParseError());
    EXPECT_EQ(thrownCode<XmlError>([&] { document.saveToFile(path("bad.xml")); }), kErrorXmlNotWritable);
    // The refusal must leave nothing on disk, not even an empty file.
    EXPECT_FALSE(exists("bad.xml"));
}

TEST_F(XmlFileTest, LoadFilePassesFileErrorsAndRefusesEmptyFiles) {
    XmlDocument document;
    // A file that cannot be opened gives a FileError, while one that opens but holds no bytes
    // gives the same XmlError as any other empty input. Callers of loadFile therefore have both
    // types to handle.
    EXPECT_EQ(thrownCode<FileError>([&] { document.loadFile(path("missing.xml")); }), kErrorFileOpenRead);
    EXPECT_FALSE(document.hasDocument());
    write("empty.xml", "");
    EXPECT_EQ(thrownCode<XmlError>([&] { document.loadFile(path("empty.xml")); }), kErrorXmlEmptyInput);
}

}  // namespace
}  // namespace sk
