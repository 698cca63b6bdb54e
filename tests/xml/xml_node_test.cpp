/*
 * Checks XmlNode, the handle through which a document's tree is walked and edited. Tests parse a
 * small document, navigate or change it through handles, and mostly compare the result with the
 * compact string that shape makes of a node's children. In that string a type number and colon
 * come before the name or text, attributes follow, and children stand in parentheses; 1 is an
 * element, 2 a comment, 4 a text and 5 a declaration. Null handles are covered first, since the
 * walks rely on them to end.
 */
#include "xml/xml_document.h"
#include "xml/xml_node.h"

#include "tests/xml/xml_shape.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace sk {
namespace {

using xml_test::shape;
using xml_test::str;

class XmlNodeTest : public ::testing::Test {
protected:
    // A failed ASSERT leaves only this helper, not the test that called it, so the test goes on
    // with whatever tree was kept.
    void parse(const char* text) {
        document_.parseText(text);
        ASSERT_FALSE(document_.hasParseError()) << document_.parseError().text.c_str();
    }
    XmlNode root() const { return document_.rootElement(); }
    XmlDocument document_;
};

// Every operation on a null handle answers empty, 0 or null and changes
// nothing, so a walk that runs off the tree cannot fault.
TEST(XmlNullHandle, EveryOperationIsHarmless) {
    XmlDocument other;
    other.createDocument("x");
    const XmlNode real = other.rootElement();
    // Edits run on a fresh null handle each time, and the queries after them show that none made a
    // node or attached the handle to one. The two copy edits pass a real node, so only the target
    // is null.
    const std::function<void(XmlNode&)> edits[] = {
        [](XmlNode& n) { n.setText("t"); },
        [](XmlNode& n) { n.setAttribute("a", "v"); },
        [](XmlNode& n) { n.setUserData(&n); },
        [](XmlNode& n) { EXPECT_TRUE(n.addElement("e").isNull()); },
        [](XmlNode& n) { EXPECT_TRUE(n.addElement("e", "t").isNull()); },
        [&](XmlNode& n) { EXPECT_TRUE(n.appendCopy(real).isNull()); },
        [&](XmlNode& n) { EXPECT_TRUE(n.insertCopyAfter(real).isNull()); },
        [](XmlNode& n) { n.removeFromParent(); },
        [](XmlNode& n) { n.removeAllChildren(); },
    };
    for (const auto& edit : edits) {
        XmlNode none;
        edit(none);
        EXPECT_TRUE(none.isNull());
        EXPECT_EQ(none.nodeType(), -1);
        EXPECT_FALSE(none.isElement());
        EXPECT_TRUE(none.tagName().isEmpty());
        EXPECT_EQ(none.lineNumber(), 0);
        EXPECT_EQ(none.userData(), nullptr);
        EXPECT_TRUE(none.parent().isNull());
        EXPECT_TRUE(none.firstChild().isNull());
        EXPECT_TRUE(none.nextSibling().isNull());
        EXPECT_TRUE(none.firstChildElement().isNull());
        EXPECT_TRUE(none.firstChildElement("x").isNull());
        EXPECT_TRUE(none.nextSiblingElement().isNull());
        EXPECT_TRUE(none.nextElement("x", real).isNull());
        EXPECT_TRUE(none.text().isEmpty());
        EXPECT_TRUE(none.attribute("a").isEmpty());
        EXPECT_EQ(none.attributeCount(), 0);
        // Starts with text in it to show that a miss clears the name and does not leave the
        // caller's old value.
        RefString name("stale");
        EXPECT_TRUE(none.attributeAt(0, &name).isEmpty());
        EXPECT_TRUE(name.isEmpty());
    }
    // The document whose root served as copy source and search start must still hold just its
    // declaration and root.
    EXPECT_EQ(shape(other.documentNode()), "5:()1:x()");
}

TEST_F(XmlNodeTest, NavigatesEveryTypeAndOnlyElements) {
    // The line feeds matter twice: they set the line numbers checked at the end, and the blank one
    // after the root's tag makes no node, so the first child is the a element.
    parse("<?xml version=\"1.0\"?>\n<!--c-->\n<r>\n<a/>text<!--d--><b/>\n<a x=\"1\"/></r>");
    EXPECT_EQ(document_.documentNode().firstChild().nodeType(), XmlNode::kDeclaration);
    EXPECT_EQ(document_.documentNode().firstChild().nextSibling().nodeType(), XmlNode::kComment);
    const XmlNode a = root().firstChild();
    EXPECT_EQ(str(a.tagName()), "a");
    EXPECT_EQ(a.parent(), root());
    EXPECT_EQ(a.nextSibling().nodeType(), XmlNode::kText);
    // For a text node, tagName answers the text itself.
    EXPECT_EQ(str(a.nextSibling().tagName()), "text");
    EXPECT_EQ(str(a.nextSiblingElement().tagName()), "b");
    EXPECT_EQ(root().firstChildElement(), a);
    EXPECT_EQ(str(root().firstChildElement("b").tagName()), "b");
    EXPECT_TRUE(root().firstChildElement("B").isNull()) << "names are case-sensitive";
    // The search runs along the siblings from the given start, passing the text, the comment and b
    // before it reaches the second a.
    const XmlNode secondA = root().nextElement("a", a.nextSibling());
    EXPECT_EQ(secondA.attribute("x"), "1");
    EXPECT_EQ(root().nextElement("a", root().firstChild()), a) << "the start itself counts";
    EXPECT_TRUE(root().nextElement("a", secondA.nextSibling()).isNull()) << "a null start finds nothing";
    EXPECT_TRUE(root().nextElement("b", secondA).isNull());
    int rows = 0;
    // Because the start itself counts, the step must pass the next sibling; passing n would find
    // the same node forever. After the last a the sibling is null, which ends the loop.
    for (XmlNode n = root().nextElement("a", root().firstChild()); n; n = root().nextElement("a", n.nextSibling()))
        ++rows;
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(root().lineNumber(), 3);
    EXPECT_EQ(a.lineNumber(), 4);
    EXPECT_EQ(secondA.lineNumber(), 5);
}

TEST_F(XmlNodeTest, UserDataStaysWithTheNode) {
    parse("<r><a/></r>");
    int word = 0;
    // Set through one handle and read through another, so the pointer must be stored in the node
    // and not in the handle.
    root().firstChild().setUserData(&word);
    EXPECT_EQ(root().firstChildElement("a").userData(), &word);
    EXPECT_EQ(root().userData(), nullptr);
}

struct TextCase {
    const char* input;
    const char* newText;
    const char* textBefore;
    const char* shapeAfter;
};

class SetTextRule : public ::testing::TestWithParam<TextCase> {};

// Only the first child decides: a text there is replaced, an element without children gets a new
// text, and anything else is left alone.
TEST_P(SetTextRule, ChangesOnlyAFirstTextOrAnEmptyElement) {
    const TextCase& c = GetParam();
    XmlDocument document;
    document.parseText(c.input);
    XmlNode e = document.rootElement();
    EXPECT_EQ(str(e.text()), c.textBefore);
    e.setText(c.newText);
    EXPECT_EQ(shape(document.documentNode()), c.shapeAfter) << c.input;
}

// In the third case b comes first, so the text reads as empty and "old" stays. In the last case an
// empty string keeps the text node with nothing in it, giving 4:() and not a bare element.
INSTANTIATE_TEST_SUITE_P(Xml, SetTextRule,
                         ::testing::Values(TextCase{"<e/>", "new", "", "1:e(4:new())"},
                                           TextCase{"<e>old<b/></e>", "new", "old", "1:e(4:new()1:b())"},
                                           TextCase{"<e><b/>old</e>", "new", "", "1:e(1:b()4:old())"},
                                           TextCase{"<e><!--c--></e>", "new", "", "1:e(2:c())"},
                                           TextCase{"<e>old</e>", "", "old", "1:e(4:())"}));

TEST_F(XmlNodeTest, AttributesReplaceInPlaceAndAppendAtTheEnd) {
    parse("<e b=\"1\" a=\"2\"/>");
    XmlNode e = root();
    e.setAttribute("a", "two");
    e.setAttribute("c", RefString("3"));
    EXPECT_EQ(e.attributeCount(), 3);
    struct Expected {
        const char *name, *value;
    };
    int32_t i = 0;
    for (const Expected& x : {Expected{"b", "1"}, Expected{"a", "two"}, Expected{"c", "3"}}) {
        RefString name;
        EXPECT_EQ(str(e.attributeAt(i, &name)), x.value);
        EXPECT_EQ(str(name), x.name);
        // The index advances here, in its last use, so both reads in one pass see the same
        // attribute.
        EXPECT_EQ(str(e.attributeAt(i++)), x.value) << "the name is optional";
    }
    RefString name("stale");
    // Three attributes have the indexes 0 to 2, so 3 is the first one out of range.
    EXPECT_TRUE(e.attributeAt(3, &name).isEmpty());
    EXPECT_TRUE(name.isEmpty());
    EXPECT_TRUE(e.attributeAt(-1).isEmpty());
    EXPECT_TRUE(e.attribute("missing").isEmpty());
    XmlNode text = e.addElement("t", "x").firstChild();
    text.setAttribute("a", "v");
    EXPECT_EQ(text.attributeCount(), 0) << "only elements carry attributes";
}

TEST_F(XmlNodeTest, AddsElementsWithAndWithoutText) {
    parse("<r/>");
    const XmlNode plain = root().addElement("a");
    const XmlNode withText = root().addElement("b", "t");
    // An empty text adds no text node, unlike setText with an empty string on an existing text, so
    // c shows no children below.
    const XmlNode emptyText = root().addElement("c", "");
    EXPECT_EQ(plain.parent(), root());
    EXPECT_EQ(str(withText.text()), "t");
    EXPECT_EQ(shape(root()), "1:a()1:b(4:t())1:c()");
    EXPECT_EQ(emptyText, root().firstChild().nextSibling().nextSibling());
    EXPECT_TRUE(withText.firstChild().addElement("x").isNull()) << "a text node holds no children";
}

TEST_F(XmlNodeTest, CopiesAreDeepAndMayComeFromAnotherDocument) {
    parse("<r><a/><c/></r>");
    XmlDocument other;
    other.parseText("<s k=\"v\"><t>x</t><!--n--></s>");
    const XmlNode appended = root().appendCopy(other.rootElement());
    const XmlNode inserted = root().firstChild().insertCopyAfter(other.rootElement().firstChild());
    // Dropping the source before the comparison proves that the copies own their names, attributes
    // and children.
    other.drop();
    // The first copy goes to the end, after c; the second goes right behind a, which gives the
    // order a, t, c, s.
    EXPECT_EQ(shape(root()), "1:a()1:t(4:x())1:c()1:s k=v(1:t(4:x())2:n())");
    EXPECT_EQ(str(appended.tagName()), "s");
    EXPECT_EQ(str(inserted.text()), "x");
    EXPECT_TRUE(root().appendCopy(document_.documentNode()).isNull()) << "a document goes into no node";
    EXPECT_TRUE(document_.documentNode().insertCopyAfter(root()).isNull()) << "the document has no parent";
    EXPECT_FALSE(document_.hasParseError()) << "refused copies leave no error behind";
    // Taken before the copy, because afterwards the root has one more child. The copy must match
    // this state and not contain itself.
    const std::string before = shape(root());
    EXPECT_EQ(shape(root().appendCopy(root())), before) << "a node copies into itself as it was";
}

TEST_F(XmlNodeTest, RemovesNodesAndChildren) {
    parse("<r><a><x/></a><b/><c/></r>");
    XmlNode b = root().firstChildElement("b");
    b.removeFromParent();
    // A successful removal also nulls the handle it was called on, so a loop that removes nodes
    // must fetch the next sibling first.
    EXPECT_TRUE(b.isNull());
    EXPECT_EQ(shape(root()), "1:a(1:x())1:c()");
    XmlNode document = document_.documentNode();
    document.removeFromParent();
    EXPECT_FALSE(document.isNull()) << "the document node has no parent to leave";
    // Only the children go: a loses x but stays in the root, just as the root stays in the
    // document below.
    root().firstChild().removeAllChildren();
    EXPECT_EQ(shape(root()), "1:a()1:c()");
    root().removeAllChildren();
    EXPECT_EQ(shape(document_.documentNode()), "1:r()");
}

}  // namespace
}  // namespace sk
