/*
 * Pins the text that XmlDocument::toText produces, byte for byte: mark, declaration, indentation,
 * escapes, CDATA sections and line feeds. The layout table parses a short input and compares the
 * output with a literal, and a second table lists comments that must be refused. Other tests build
 * trees by editing, for content that plain parsed text would not give or that would be too long to
 * spell out. The last ones drive the output through many growth steps, after the step formula has
 * been checked by itself.
 */
#include "xml/xml_document.h"
#include "xml/xml_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace sk {
namespace {

// The UTF-8 byte-order mark. Output starts with it when the tree has no declaration of its own,
// even if the default one is written; a tree with its own declaration starts at <?xml instead.
const std::string kMark = "\xEF\xBB\xBF";

std::string written(const XmlDocument& document, bool finalLineFeed = false) {
    const RefString text = document.toText(finalLineFeed);
    return std::string(text.data(), static_cast<size_t>(text.length()));
}

// The expected text is a std::string, not a pointer, because most rows join kMark and a literal at
// run time.
struct WriterCase {
    const char* rule;
    const char* input;         // parsed, then written
    bool defaultDeclaration;   // writeDefaultDeclaration
    bool finalLineFeed;        // toText's argument
    std::string expected;
};

class WriterRules : public ::testing::TestWithParam<WriterCase> {};

TEST_P(WriterRules, WritesTheLayout) {
    const WriterCase& c = GetParam();
    XmlDocument document;
    // Set before parsing, so the rows that expect a default declaration also require that parsing
    // keeps the setting.
    document.setWriteDefaultDeclaration(c.defaultDeclaration);
    document.parseText(c.input);
    ASSERT_FALSE(document.hasParseError()) << document.parseError().text.c_str();
    EXPECT_EQ(written(document, c.finalLineFeed), c.expected) << c.rule;
}

// Mixed content gets no white space at any depth, because an added line break would become part of
// its text: in <r><e><b>x</b> tail </e></r> the e is indented under r, but nothing inside e is. A
// blank text goes out as a CDATA section, since the parser drops plain white space between tags.
// The default declaration is followed directly by the root, while one from the tree ends its line.
// The final line feed comes on top of the one after the root, hence two in that row.
INSTANTIATE_TEST_SUITE_P(
    Xml, WriterRules,
    ::testing::Values(
        WriterCase{"empty element", "<e/>", false, false, kMark + "<e />\n"},
        WriterCase{"attribute escaped", "<e a=\"x&lt;y\"/>", false, false, kMark + "<e a=\"x&lt;y\" />\n"},
        WriterCase{"every attribute escape, ampersand first", "<e a=\"&amp;lt;&amp;&lt;&gt;&quot;&apos;\"/>",
                   false, false, kMark + "<e a=\"&amp;lt;&amp;&lt;&gt;&quot;&apos;\" />\n"},
        WriterCase{"attributes in document order", "<e z=\"1\" a=\"2\" m=\"\"/>", false, false,
                   kMark + "<e z=\"1\" a=\"2\" m=\"\" />\n"},
        WriterCase{"text escaped, quotes kept", "<e>A&amp;B &lt;&gt; \"q\" 'a'</e>", false, false,
                   kMark + "<e>A&amp;B &lt;&gt; \"q\" 'a'</e>\n"},
        WriterCase{"two children indented one unit", "<e><a/><b/></e>", false, false,
                   kMark + "<e>\n  <a />\n  <b />\n</e>\n"},
        WriterCase{"indent grows per level", "<e><a><b><c>t</c></b></a></e>", false, false,
                   kMark + "<e>\n  <a>\n    <b>\n      <c>t</c>\n    </b>\n  </a>\n</e>\n"},
        WriterCase{"comment", "<e><!-- note --></e>", false, false, kMark + "<e>\n  <!-- note -->\n</e>\n"},
        WriterCase{"top-level comment", "<!--c--><e/>", false, false, kMark + "<!--c-->\n<e />\n"},
        WriterCase{"declaration from parts, standalone dropped, no mark",
                   "<?xml version=\"1.1\" encoding=\"ISO-8859-1\" standalone=\"yes\"?><e/>", false, false,
                   "<?xml version=\"1.1\" encoding=\"ISO-8859-1\"?>\n<e />\n"},
        WriterCase{"declaration without encoding stays without", "<?xml version=\"1.0\"?><e/>", true, false,
                   "<?xml version=\"1.0\"?>\n<e />\n"},
        WriterCase{"declaration without version gets the one there is", "<?xml encoding=\"UTF-8\"?><e/>", false,
                   false, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<e />\n"},
        WriterCase{"own declaration wins over the default", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><e/>", true,
                   false, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<e />\n"},
        WriterCase{"default declaration after the mark", "<e/>", true, false,
                   kMark + "<?xml version=\"1.0\" encoding=\"UTF-8\"?><e />\n"},
        WriterCase{"final line feed", "<e/>", false, true, kMark + "<e />\n\n"},
        WriterCase{"mark kept with a byte-order mark in the input", "\xEF\xBB\xBF<e/>", false, false,
                   kMark + "<e />\n"},
        WriterCase{"every child of mixed content, text first", "<e>A&amp;B<f/>C</e>", false, false,
                   kMark + "<e>A&amp;B<f />C</e>\n"},
        WriterCase{"mixed content, element first", "<r><e><b>x</b> tail </e></r>", false, false,
                   kMark + "<r>\n  <e><b>x</b> tail </e>\n</r>\n"},
        WriterCase{"no white space anywhere inside mixed content",
                   "<r><p>a <i>b<u><v/></u></i><!--c--> d</p></r>", false, false,
                   kMark + "<r>\n  <p>a <i>b<u><v /></u></i><!--c--> d</p>\n</r>\n"},
        WriterCase{"unrecognised markup as it stood", "<!DOCTYPE e><e/>", false, false,
                   kMark + "<!DOCTYPE e>\n<e />\n"},
        WriterCase{"names and comments unescaped", "<a:e x:y=\"1\"><!--a<b&c--></a:e>", false, false,
                   kMark + "<a:e x:y=\"1\">\n  <!--a<b&c-->\n</a:e>\n"},
        WriterCase{"UTF-8 text as it stands", "<e>\xC3\xA9t\xC3\xA9 \xE2\x82\xAC</e>", false, false,
                   kMark + "<e>\xC3\xA9t\xC3\xA9 \xE2\x82\xAC</e>\n"},
        WriterCase{"a text of one space as a CDATA section", "<e><![CDATA[ ]]></e>", false, false,
                   kMark + "<e><![CDATA[ ]]></e>\n"},
        WriterCase{"a text of line feeds and tabs as a CDATA section", "<e><![CDATA[\n\t\n]]></e>", false, false,
                   kMark + "<e><![CDATA[\n\t\n]]></e>\n"},
        WriterCase{"a blank text between elements of mixed content", "<p><b>x</b><![CDATA[ ]]><i>y</i></p>", false,
                   false, kMark + "<p><b>x</b><![CDATA[ ]]><i>y</i></p>\n"},
        WriterCase{"white space around other text stays plain text", "<e>  a\n</e>", false, false,
                   kMark + "<e>  a\n</e>\n"},
        WriterCase{"a CDATA section with other text is escaped text", "<e><![CDATA[x<y&z]]></e>", false, false,
                   kMark + "<e>x&lt;y&amp;z</e>\n"}));

// A text made only of white space, set through the tree (the parser never
// builds one from plain text), survives writing and reading back.
TEST(XmlWriter, ABlankTextReadsBackAsItWas) {
    // The pair \r\n is listed because a parser that folds line ends would return a single line
    // feed; here both characters have to come back.
    for (const char* blank : {" ", "\n", "\t", "  \n\t ", "\r\n"}) {
        XmlDocument document;
        document.createDocument("r");
        document.rootElement().addElement("e", blank);
        XmlDocument again;
        again.parseText(document.toText(true));
        ASSERT_FALSE(again.hasParseError()) << again.parseError().text.c_str();
        const RefString text = again.rootElement().firstChildElement().text();
        EXPECT_EQ(std::string(text.data(), static_cast<size_t>(text.length())), blank) << written(document);
    }
}

TEST(XmlWriter, DocumentWithoutNodesIsTheMarkAlone) {
    XmlDocument document;
    EXPECT_EQ(written(document), kMark);
    document.setWriteDefaultDeclaration(true);
    // The one line feed here is the final one that was asked for, as the default declaration
    // brings none itself.
    EXPECT_EQ(written(document, true), kMark + "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
}

// The default declaration is never switched on here, so the one expected comes from
// createDocument, and as part of the tree it also keeps the mark away.
TEST(XmlWriter, CreatedDocumentStartsWithItsDeclaration) {
    XmlDocument document;
    document.createDocument("Workbook");
    EXPECT_EQ(written(document), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Workbook />\n");
}

// A comment holding "--" or ending in "-" is no XML; the writer refuses it
// rather than produce a text nobody reads back.
struct CommentCase {
    const char* input;
    bool writable;
};

class CommentRule : public ::testing::TestWithParam<CommentCase> {};

// The parser accepts each of these inputs, so the refusal has to come from toText and not from a
// parse error.
TEST_P(CommentRule, RefusesWhatXmlCannotHold) {
    XmlDocument document;
    document.parseText(GetParam().input);
    ASSERT_FALSE(document.hasParseError()) << GetParam().input;
    if (GetParam().writable) {
        EXPECT_NO_THROW(document.toText(false)) << GetParam().input;
        return;
    }
    try {
        document.toText(false);
        // Reached only when toText returned normally, which for these rows is the failure.
        ADD_FAILURE() << "written: " << GetParam().input;
    } catch (const XmlError& error) {
        EXPECT_EQ(error.code(), kErrorXmlNotWritable);
        // The refused inputs are one line long, and the detail text has to name that line so that
        // a user can find the comment.
        EXPECT_NE(std::string(error.detailText()).find("line 1"), std::string::npos) << error.detailText();
    }
}

// What counts is the text between the comment marks: <!--a---> holds "a-" and is refused for its
// last character, while <!--- a - b --> starts with a hyphen and has single ones inside, which is
// allowed. The rows with a t put the comment into mixed content, so the rule is also checked where
// no indentation is written.
INSTANTIATE_TEST_SUITE_P(Xml, CommentRule,
                         ::testing::Values(CommentCase{"<e><!--a--b--></e>", false},
                                           CommentCase{"<e><!--a---></e>", false},
                                           CommentCase{"<!----><e/>", true},
                                           CommentCase{"<e>t<!--x---></e>", false},
                                           CommentCase{"<e><!--- a - b --></e>", true},
                                           CommentCase{"<e>t<!-- a -y--></e>", true}));

TEST(XmlWriter, GrowthStepIsAtLeast64KiBOrATenth) {
    struct Step {
        int32_t capacity, needed, expected;
    };
    // A request that fits leaves the capacity alone, as with 100 and 50. Otherwise the result is
    // the capacity plus the larger of 65536 and a tenth, or the needed size if that is larger
    // still. At 655360 both steps are equal; at 700000 the tenth, 70000, wins and gives 770000; a
    // need of 3000000 goes past either step and is taken as it is.
    for (const Step& s : {Step{0, 1, 65536}, Step{65536, 65537, 131072}, Step{0, 200000, 200000},
                          Step{1000000, 1000001, 1100000}, Step{655360, 655361, 720896},
                          Step{700000, 700001, 770000}, Step{100, 50, 100}, Step{1000000, 3000000, 3000000}})
        EXPECT_EQ(writerCapacityFor(s.capacity, s.needed), s.expected) << s.capacity << " " << s.needed;
}

// Many small pieces across many growth steps: every byte lands in order,
// whichever piece meets the end of the room.
TEST(XmlWriter, SmallPiecesJoinAcrossGrowthSteps) {
    XmlDocument document;
    document.createDocument("r");
    std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\n";
    // The run of x cycles through 0 to 22 characters, which shifts where names, escapes and texts
    // fall against the end of the room. For i = 2 the line is <e i="2&quot;">xx&amp;2</e>,
    // indented by two spaces.
    for (int i = 0; i < 30000; ++i) {
        const std::string n = std::to_string(i);
        const std::string text = std::string(static_cast<size_t>(i % 23), 'x') + "&" + n;
        document.rootElement().addElement("e", text.c_str()).setAttribute("i", (n + "\"").c_str());
        expected += "  <e i=\"" + n + "&quot;\">" + std::string(static_cast<size_t>(i % 23), 'x') + "&amp;" + n +
                    "</e>\n";
    }
    expected += "</r>\n\n";
    // Guards the test itself: with a larger growth step the text might no longer cross enough
    // boundaries to prove anything.
    ASSERT_GT(expected.size(), 10u * kWriterGrowthStep);
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both very long strings on a
    // mismatch.
    EXPECT_TRUE(written(document, true) == expected);
}

TEST(XmlWriter, LongTextsSurviveGrowth) {
    // Texts past several growth steps, with escapes on both sides of each
    // step's boundary.
    std::string text;
    // Makes 449,999 characters, which become 521,429 once each "&<>" of 3 has turned into 13
    // escaped ones.
    for (int i = 0; i < 50000; ++i)
        text += (i % 7 == 0) ? "&<>" : "abcdefghij";
    XmlDocument document;
    document.createDocument("r");
    for (int i = 0; i < 4; ++i)
        document.rootElement().addElement("t", text.c_str()).setAttribute("a", text.c_str());
    XmlDocument again;
    again.parseText(document.toText(false));
    ASSERT_FALSE(again.hasParseError());
    int n = 0;
    for (XmlNode t = again.rootElement().firstChildElement(); t; t = t.nextSiblingElement(), ++n) {
        EXPECT_EQ(t.text(), text.c_str());
        EXPECT_EQ(t.attribute("a"), text.c_str());
    }
    // Without this count the loop would also pass if elements were missing, or if there were none.
    EXPECT_EQ(n, 4);
}

}  // namespace
}  // namespace sk
