// The limits on parsed input (size, depth, attributes, unended character
// references), the parser's padded copy read at the end of a readable page,
// and the writer's refusals of trees that would not read back.
#include "xml/xml_document.h"

#include "archive/memory_block_stream.h"

#include "tests/xml/xml_shape.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace sk {
namespace {

using xml_test::shape;
using xml_test::str;

std::string nested(int levels, const std::string& inner = "") {
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "<a>";
    text += inner;
    for (int i = 0; i < levels; ++i)
        text += "</a>";
    return text;
}

std::string withAttributes(int count) {
    std::string text = "<e";
    for (int i = 0; i < count; ++i)
        text += " a" + std::to_string(i) + "=\"\"";
    return text + "/>";
}

struct LimitCase {
    const char* what;
    std::string input;
    int32_t id;  // the parse error's id; 0: parses without error
};

// Each limit: the largest input within it parses, the smallest beyond it
// is refused with its own error and no tree, and the shapes that stopped or
// stalled the parser before (25,000 levels overflowed its stack) are
// refused before it starts.
TEST(XmlLimits, InputBeyondALimitIsRefusedWithAParseErrorNamingIt) {
    const LimitCase cases[] = {
        {"64 levels", nested(XmlDocument::kMaxDepth, "x"), 0},
        {"65 levels", nested(XmlDocument::kMaxDepth + 1), XmlDocument::kParseErrorTooDeep},
        {"25,000 levels (75 KB)", nested(25000), XmlDocument::kParseErrorTooDeep},
        {"an empty element inside 64 levels is the 65th", nested(XmlDocument::kMaxDepth, "<b/>"),
         XmlDocument::kParseErrorTooDeep},
        {"levels in a comment do not count", nested(2, "<!--" + nested(300) + "-->"), 0},
        {"levels in a CDATA section do not count", nested(2, "<![CDATA[" + std::string(300, '<') + "b>]]>"), 0},
        {"levels in attribute values do not count", "<r v=\"" + nested(300) + "\"/>", 0},
        {"128 attributes", withAttributes(XmlDocument::kMaxAttributes), 0},
        {"129 attributes", withAttributes(XmlDocument::kMaxAttributes + 1), XmlDocument::kParseErrorTooManyAttributes},
        {"a reference ended within 32 bytes", "<r>&#x41;&#" + std::string(27, '0') + "66;</r>", 0},
        {"a reference without its ';'", "<r>&#65 and on</r>", XmlDocument::kParseErrorUnendedReference},
        {"a reference with its ';' 40 bytes on", "<r>&#" + std::string(40, '1') + ";</r>",
         XmlDocument::kParseErrorUnendedReference},
        {"an unended reference in an attribute", "<r a=\"&#x\"/>", XmlDocument::kParseErrorUnendedReference},
        {"an unended reference in a CDATA section is text", "<r><![CDATA[&#1]]></r>", 0},
    };
    for (const LimitCase& c : cases) {
        XmlDocument document;
        document.parseMemory(c.input.data(), static_cast<int32_t>(c.input.size()));
        const XmlParseError error = document.parseError();
        EXPECT_EQ(error.id, c.id) << c.what << ": " << error.text.c_str();
        if (c.id == 0)
            continue;
        EXPECT_TRUE(document.hasParseError()) << c.what;
        EXPECT_FALSE(document.rootElement()) << c.what << ": a refused document has no tree";
        EXPECT_GE(error.row, 1) << c.what;
        EXPECT_FALSE(error.text.isEmpty()) << c.what;
    }
}

TEST(XmlLimits, TheRefusalNamesTheLimitAndWhereItWasPassed) {
    const std::string input = "<r>\n" + nested(XmlDocument::kMaxDepth);
    XmlDocument document;
    document.parseText(RefString(input.c_str()));
    const XmlParseError error = document.parseError();
    EXPECT_EQ(error.id, XmlDocument::kParseErrorTooDeep);
    EXPECT_NE(str(error.text).find("64 levels"), std::string::npos) << error.text.c_str();
    // The 65th element opens on line 2, after 63 of its parents.
    EXPECT_EQ(error.row, 2);
    EXPECT_EQ(error.column, (XmlDocument::kMaxDepth - 1) * 3 + 1);
}

TEST(XmlLimits, ADocumentLargerThanTheLimitIsNotParsed) {
    std::string input = "<r>" + std::string(XmlDocument::kMaxDocumentBytes - 7, 'x') + "</r>";
    XmlDocument within;
    within.parseMemory(input.data(), static_cast<int32_t>(input.size()));
    EXPECT_FALSE(within.hasParseError()) << within.parseError().text.c_str();
    input.insert(3, "y");
    XmlDocument beyond;
    beyond.parseMemory(input.data(), static_cast<int32_t>(input.size()));
    EXPECT_EQ(beyond.parseError().id, XmlDocument::kParseErrorTooLarge);
    EXPECT_FALSE(beyond.rootElement());
}

// A stream's size is known before it is read: one beyond the limit is
// refused unread.
TEST(XmlLimits, AStreamLargerThanTheLimitIsRefusedUnread) {
    std::vector<uint8_t> bytes(static_cast<size_t>(XmlDocument::kMaxDocumentBytes) + 1, ' ');
    MemoryBlockStream stream(bytes.data(), static_cast<int32_t>(bytes.size()), false);
    XmlDocument document;
    document.parseStream(stream);
    EXPECT_EQ(document.parseError().id, XmlDocument::kParseErrorTooLarge);
    EXPECT_EQ(stream.position(), 0);
}

// A readable page followed by one that cannot be touched: text placed at
// the end of the first faults on any read past its end.
class GuardedPage {
public:
    GuardedPage() {
        base_ = static_cast<char*>(::VirtualAlloc(nullptr, 2 * kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old = 0;
        if (base_ != nullptr)
            ::VirtualProtect(base_ + kPage, kPage, PAGE_NOACCESS, &old);
    }
    ~GuardedPage() { ::VirtualFree(base_, 0, MEM_RELEASE); }
    GuardedPage(const GuardedPage&) = delete;
    GuardedPage& operator=(const GuardedPage&) = delete;

    // `bytes` copied so that they end where the readable page ends.
    const char* place(const std::string& bytes) {
        char* at = base_ + kPage - bytes.size();
        std::memcpy(at, bytes.data(), bytes.size());
        return at;
    }
    bool valid() const { return base_ != nullptr; }

private:
    static constexpr size_t kPage = 4096;
    char* base_;
};

// The smallest inputs whose last byte is a UTF-8 lead byte: the parser
// steps over the whole sequence it announces, past the input's end. The
// copy it parses carries kParsePadding NULs, so the step lands in them.
TEST(XmlParseCopy, ALeadByteAtTheEndIsNotReadPast) {
    const char* const inputs[] = {"<a>\xC2", "<a>\xE0", "<a>\xF0", "<a>x\xF4", "<a b='\xF0", "<a b=\"\xE1"};
    GuardedPage page;
    ASSERT_TRUE(page.valid());
    for (const char* input : inputs) {
        // The input itself at the end of the page: parseMemory reads only
        // its count of bytes.
        XmlDocument document;
        const char* placed = page.place(input);
        document.parseMemory(placed, static_cast<int32_t>(std::strlen(input)));
        EXPECT_TRUE(document.hasParseError()) << testing::PrintToString(input);
        // The padded text the parser reads, at the end of the page.
        const std::string padded = std::string(input) + std::string(XmlDocument::kParsePadding, '\0');
        XmlDocument inPlace;
        inPlace.parsePaddedForTesting(page.place(padded));
        EXPECT_TRUE(inPlace.hasParseError()) << testing::PrintToString(input);
    }
}

// ---- the writer ------------------------------------------------------------------------------

void expectNotWritable(const XmlDocument& document, const char* what) {
    try {
        (void)document.toText(true);
        ADD_FAILURE() << what << ": written";
    } catch (const XmlError& error) {
        EXPECT_EQ(error.code(), kErrorXmlNotWritable) << what;
    }
}

TEST(XmlWriterLimits, ATreeBeyondTheParseLimitsIsNotWritten) {
    XmlDocument deep;
    deep.createDocument("r");
    XmlNode at = deep.rootElement();
    for (int i = 1; i < XmlDocument::kMaxDepth; ++i)
        at = at.addElement("a");
    EXPECT_NO_THROW((void)deep.toText(true)) << "64 levels";
    at.addElement("a");
    expectNotWritable(deep, "65 levels");

    XmlDocument wide;
    wide.createDocument("r");
    XmlNode root = wide.rootElement();
    for (int i = 0; i < XmlDocument::kMaxAttributes; ++i)
        root.setAttribute(("a" + std::to_string(i)).c_str(), "v");
    EXPECT_NO_THROW((void)wide.toText(true)) << "128 attributes";
    root.setAttribute("one-more", "v");
    expectNotWritable(wide, "129 attributes");
}

// A text that must stand as a CDATA section (it follows another text) but
// holds "]]>", and a text longer than a document may be.
TEST(XmlWriterLimits, TextsThatCannotStandAreNotWritten) {
    XmlDocument source;
    source.parseText(RefString("<r>a]]&gt;b</r>"));
    ASSERT_FALSE(source.hasParseError());
    XmlDocument joined;
    joined.createDocument("r");
    XmlNode root = joined.rootElement();
    root.setText("x");
    root.appendCopy(source.rootElement().firstChild());
    expectNotWritable(joined, "a second text holding ]]>");

    XmlDocument large;
    large.createDocument("r");
    std::string text(XmlDocument::kMaxDocumentBytes - 100, 'x');
    large.rootElement().setText(text.c_str());
    EXPECT_NO_THROW((void)large.toText(false)) << "a text within the limit";
    text.append(100, 'x');
    large.rootElement().setText(text.c_str());
    expectNotWritable(large, "a text longer than a document may be");
}

// The indent stops growing at kMaxIndentLevels, so the text grows with
// the tree, not with the square of its depth: 64 levels written once gave
// 2 x 2 x (0 + 1 + ... + 63) bytes of indent alone.
TEST(XmlWriterLimits, IndentationStopsGrowingAtItsLevelCap) {
    XmlDocument document;
    document.parseText(RefString(nested(XmlDocument::kMaxDepth, "x").c_str()));
    ASSERT_FALSE(document.hasParseError());
    const std::string text = str(document.toText(true));
    const std::string deepest(XmlDocument::kMaxIndentLevels * 2, ' ');
    EXPECT_NE(text.find("\n" + deepest + "<a>x</a>\n"), std::string::npos);
    EXPECT_EQ(text.find(deepest + " "), std::string::npos) << "an indent beyond the cap";
    XmlDocument back;
    back.parseText(RefString(text.c_str()));
    EXPECT_EQ(shape(back.documentNode()), shape(document.documentNode()));
}

}  // namespace
}  // namespace sk
