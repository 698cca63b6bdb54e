/*
 * Checks that what XmlDocument writes parses back to the same tree, and that a tree XML cannot
 * carry ends in an XmlError instead of text. Input goes through parseText or parseMemory, or a
 * tree is built by editing; toText writes it, a second document reads the result, and shape()
 * turns both trees into strings for one comparison. Two table-driven tests cover parsed input and
 * two cover edited trees. The refusal tests look for the exception from toText, so parsing and
 * editing must succeed before it.
 */
#include "xml/xml_document.h"

#include "tests/xml/xml_shape.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>

namespace sk {
namespace {

using xml_test::shape;
using xml_test::str;

// Only input reaches the test body; what labels the row for a reader of the table.
struct RoundTrip {
    const char* what;
    const char* input;
};

class ParseThenWrite : public ::testing::TestWithParam<RoundTrip> {};

// What the writer wrote reads back to the same tree, and writing that tree
// gives the same text again.
TEST_P(ParseThenWrite, ReadsBackToTheSameTree) {
    // Both parses are asserted before their trees are used, because a comparison of trees from a
    // failed parse would prove nothing.
    XmlDocument first;
    first.parseText(GetParam().input);
    ASSERT_FALSE(first.hasParseError()) << first.parseError().text.c_str();
    const RefString text = first.toText(true);
    XmlDocument second;
    second.parseText(text);
    ASSERT_FALSE(second.hasParseError()) << second.parseError().text.c_str() << "\n" << text.c_str();
    // Both checks are needed. A node dropped by the first writing would leave the two texts equal,
    // so the trees are compared; a writer that spells the same tree differently the second time
    // would pass the tree check, so the texts are compared too.
    EXPECT_EQ(shape(second.documentNode()), shape(first.documentNode())) << text.c_str();
    EXPECT_EQ(str(second.toText(true)), str(text));
}

// In a new row, remember that a \x escape swallows every hex digit after it: a byte followed
// directly by a digit or a letter from a to f needs the literal split in two. The UTF-8 row holds
// sequences of two, three and four bytes.
INSTANTIATE_TEST_SUITE_P(
    Xml, ParseThenWrite,
    ::testing::Values(
        RoundTrip{"a table as a spreadsheet program writes it",
                  "<?xml version=\"1.0\"?>\n<?sheet-program kind=\"table\"?>\n"
                  "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
                  "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n"
                  " <Styles><Style ss:ID=\"s1\"><Font ss:Bold=\"1\"/></Style></Styles>\n"
                  " <Worksheet ss:Name=\"Sheet1\"><Table ss:ExpandedColumnCount=\"5\">\n"
                  "  <Column ss:Width=\"350\"/>\n"
                  "  <Row><Cell ss:StyleID=\"s1\"><Data ss:Type=\"String\">key</Data></Cell>"
                  "<Cell ss:Index=\"3\"><Data ss:Type=\"String\">a &amp; b</Data></Cell></Row>\n"
                  "  <Row ss:Index=\"4\"><Cell><ss:Data ss:Type=\"String\" "
                  "xmlns=\"http://www.w3.org/TR/REC-html40\"><B>bold</B> then <Font>plain</Font></ss:Data></Cell></Row>\n"
                  " </Table></Worksheet>\n</Workbook>\n"},
        RoundTrip{"mixed content at several depths", "<p>one <b>two <i>three</i> four</b> five<br/>six</p>"},
        RoundTrip{"text with white space at both ends", "<r><a>  lead and trail  </a><b>\n\tx\n</b></r>"},
        RoundTrip{"escapes, character references and a CDATA section",
                  "<r a=\"&lt;&amp;&gt;&quot;&apos;\" b='say \"hi\"'>&#x41;&#66; &lt;tag&gt; <c><![CDATA[x<y&z]]></c></r>"},
        RoundTrip{"UTF-8 names and texts", "<r \xC3\xA9=\"\xE2\x82\xAC\"><\xC3\xBC>\xF0\x9F\x98\x80 \xC3\x9F</\xC3\xBC></r>"},
        RoundTrip{"comments and a document type", "<!DOCTYPE r>\n<!-- top -->\n<r><!-- in --><a/><!----></r>"},
        RoundTrip{"empty elements and attributes", "<r><a/><b></b><c d=\"\"/></r>"},
        RoundTrip{"a declaration in another encoding",
                  "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"no\"?><r>\xE9t\xE9</r>"},
        RoundTrip{"a byte-order mark and no declaration", "\xEF\xBB\xBF<r><a>1</a></r>"},
        RoundTrip{"deep nesting", "<a><b><c><d><e><f><g><h>deep</h></g></f></e></d></c></b></a>"}));

// A tree built by editing, written and read back.
TEST(XmlRoundTrip, EditedTreeReadsBack) {
    XmlDocument document;
    document.createDocument("Workbook");
    XmlNode table = document.rootElement().addElement("Worksheet").addElement("Table");
    // The indexes run 1, 3, 5 up to 99. Each row's first cell holds a text with all five
    // characters that have predefined XML entities, and its second cell stays empty, so both
    // escaping and childless elements are repeated 50 times.
    for (int i = 0; i < 50; ++i) {
        XmlNode row = table.addElement("Row");
        row.setAttribute("ss:Index", std::to_string(i * 2 + 1).c_str());
        row.addElement("Cell").addElement("Data", ("text " + std::to_string(i) + " <&>\"'").c_str());
        row.addElement("Cell");
    }
    XmlDocument again;
    again.parseText(document.toText(false));
    ASSERT_FALSE(again.hasParseError());
    EXPECT_EQ(shape(again.documentNode()), shape(document.documentNode()));
}

}  // namespace
}  // namespace sk

namespace sk {
namespace {

// The input is a std::string so that its size can be handed to parseMemory. It is built from a
// plain literal, which would end at a raw NUL, so the NUL rows use character references.
struct WriterCase {
    const char* what;
    std::string input;
    bool refused;  // the writer refuses the tree (XML cannot hold it)
};

// The smallest parsed trees whose written text read back as another tree
// (or did not parse at all): the writer either escapes what XML can hold,
// so the text reads back to the same tree, or refuses with
// kErrorXmlNotWritable.
TEST(XmlRoundTrip, TheWriterWritesOnlyWhatReadsBackToTheSameTree) {
    // The same bytes can fall on either side: \xE0 before &amp; is refused in a document without a
    // declaration, but must be written when the declaration names ISO-8859-1, where a single byte
    // above 0x7F is a whole character.
    const WriterCase cases[] = {
        {"a NUL from &#0;", "<a>&#0;</a>", true},
        {"a NUL from &#;", "<a>&#;</a>", true},
        {"a NUL in an attribute", "<a b=\"&#0;\"/>", true},
        {"broken UTF-8 before an escaped character", "<a>\xE0&amp;</a>", true},
        {"broken UTF-8 in an attribute", "<a b=\"\xC3x\"/>", true},
        {"a CDATA section outside the root", "<![CDATA[x]]><a>y</a>", false},
        {"an empty CDATA section", "<a><![CDATA[]]></a>", false},
        {"a CDATA section right after text", "<a>x<![CDATA[y]]></a>", false},
        {"a CDATA section holding markup after text", "<a>x<![CDATA[<b/>]]></a>", false},
        {"a version holding a quote", "<?xml version='1\"0' encoding=\"UTF-8\"?><a/>", false},
        {"an encoding holding markup", "<?xml version=\"1.0\" encoding='UTF-8&lt;?&gt;'?><a/>", false},
        {"broken UTF-8 under a declared single-byte encoding",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE0&amp;</a>", false},
    };
    for (const WriterCase& c : cases) {
        XmlDocument first;
        first.parseMemory(c.input.data(), static_cast<int32_t>(c.input.size()));
        ASSERT_FALSE(first.hasParseError()) << c.what << ": " << first.parseError().text.c_str();
        RefString text;
        // Only toText stands inside the try, so an XmlError from either parse cannot pass for a
        // refusal by the writer. The text is declared outside because the second parse needs it.
        try {
            text = first.toText(true);
        } catch (const XmlError& error) {
            // A refusal is right only for a row marked refused, and there is no text to read back,
            // so the loop moves on to the next row.
            EXPECT_TRUE(c.refused) << c.what << ": refused";
            EXPECT_EQ(error.code(), kErrorXmlNotWritable) << c.what;
            continue;
        }
        // PrintToString escapes unprintable bytes, which keeps the message readable for the rows
        // with broken UTF-8.
        EXPECT_FALSE(c.refused) << c.what << ": written as " << testing::PrintToString(str(text));
        XmlDocument second;
        second.parseText(text);
        EXPECT_FALSE(second.hasParseError()) << c.what << ": " << second.parseError().text.c_str();
        EXPECT_EQ(shape(second.documentNode()), shape(first.documentNode())) << c.what << "\n" << text.c_str();
        // shape() asks for type, tag name, attributes and children, so the version and encoding
        // are compared on the TinyXML nodes themselves. Rows whose first node is not a declaration
        // skip this, as ToDeclaration returns null for them.
        const TiXmlNode* declared = first.nativeDocument()->FirstChild();
        if (declared != nullptr && declared->ToDeclaration() != nullptr) {
            const TiXmlDeclaration* again = second.nativeDocument()->FirstChild()->ToDeclaration();
            // Must be an ASSERT, since the next two lines dereference the pointer.
            ASSERT_NE(again, nullptr) << c.what;
            EXPECT_STREQ(again->Version(), declared->ToDeclaration()->Version()) << c.what;
            EXPECT_STREQ(again->Encoding(), declared->ToDeclaration()->Encoding()) << c.what;
        }
    }
}

// Names and texts set by editing that XML cannot carry are refused too.
TEST(XmlRoundTrip, EditedNamesThatDoNotReadAsNamesAreRefused) {
    // One name for each way to fail: empty, a leading digit, a space, markup, a leading hyphen and
    // an equals sign.
    const char* const names[] = {"", "1a", "a b", "a>", "-a", "a=b"};
    for (const char* name : names) {
        XmlDocument element;
        // Setting the name stands outside the try: the edit has to accept it, and the refusal is
        // expected only on writing.
        element.createDocument(name);
        try {
            (void)element.toText(true);
            // Without this line a name that was written without complaint would let the test pass.
            ADD_FAILURE() << "element " << testing::PrintToString(name) << " written";
        } catch (const XmlError& error) {
            EXPECT_EQ(error.code(), kErrorXmlNotWritable);
        }
        // A second document with the valid root name r leaves the attribute name as the only
        // reason to refuse.
        XmlDocument attribute;
        attribute.createDocument("r");
        attribute.rootElement().setAttribute(name, "v");
        EXPECT_THROW((void)attribute.toText(true), XmlError) << "attribute " << testing::PrintToString(name);
    }
    // The counterpart to the refusals: a digit, hyphen, dot and colon are fine after the first
    // character, and so are non-ASCII letters. A writer that refused everything would fail here.
    XmlDocument fine;
    fine.createDocument("_a-1.b:c");
    fine.rootElement().setAttribute("\xC3\xA9t\xC3\xA9", "v");
    EXPECT_NO_THROW((void)fine.toText(true));
}

}  // namespace
}  // namespace sk
