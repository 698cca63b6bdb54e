#include "xml/xml_parse_arena.h"

#include "memory/virtual_memory.h"
#include "xml/xml_document.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <malloc.h>
#include <windows.h>

#include <string>
#include <vector>

namespace sk {
namespace {

std::string repeated(const std::string& unit, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += unit;
    return text;
}

// Every node under `node` (itself included), in document order.
void collect(const TiXmlNode* node, std::vector<const TiXmlNode*>& out) {
    out.push_back(node);
    for (const TiXmlNode* child = node->FirstChild(); child != nullptr; child = child->NextSibling())
        collect(child, out);
}

// The runtime heap's own check: a block of one heap freed into another, or
// one freed twice, shows here.
void expectHeapIntact() { EXPECT_EQ(_heapchk(), _HEAPOK); }

// A name and texts too long to sit inside a string object: their storage is
// a heap block of its own.
const std::string kLongName = "element_with_a_name_longer_than_any_short_string";
const std::string kLongText = "a text long enough to need storage of its own, outside the node";

std::string document() {
    return "<?xml version=\"1.0\"?><!--c--><r>" +
           repeated("<" + kLongName + " " + kLongName + "=\"" + kLongText + "\">" + kLongText + "<![CDATA[" +
                        kLongText + "]]><?pi x?><b/></" + kLongName + ">",
                    200) +
           "</r>";
}

TEST(XmlParseArena, AParsesNodesComeFromItsArenaAndTheirStringsFromTheHeap) {
    XmlDocument parsed;
    const std::string text = document();
    parsed.parseMemory(text.data(), static_cast<int32_t>(text.size()));
    ASSERT_FALSE(parsed.hasParseError());
    std::vector<const TiXmlNode*> nodes;
    collect(parsed.nativeDocument(), nodes);
    ASSERT_GT(nodes.size(), 1000u);
    EXPECT_FALSE(XmlParseArena::isArenaBlock(nodes[0])) << "the document object is ours";
    int types[6] = {};
    for (size_t i = 1; i < nodes.size(); ++i) {
        EXPECT_TRUE(XmlParseArena::isArenaBlock(nodes[i])) << i;
        ++types[nodes[i]->Type()];
        if (nodes[i]->ValueStr().size() > 15)
            EXPECT_FALSE(XmlParseArena::isArenaBlock(nodes[i]->ValueStr().data())) << i;
        if (const TiXmlElement* element = nodes[i]->ToElement()) {
            for (const TiXmlAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next()) {
                EXPECT_TRUE(XmlParseArena::isArenaBlock(a));
                EXPECT_FALSE(XmlParseArena::isArenaBlock(a->NameTStr().data()));
                EXPECT_FALSE(XmlParseArena::isArenaBlock(a->ValueStr().data()));
            }
        }
    }
    for (int type = TiXmlNode::TINYXML_ELEMENT; type <= TiXmlNode::TINYXML_DECLARATION; ++type)
        EXPECT_GT(types[type], 0) << "every kind of node was made: " << type;
}

}  // namespace
}  // namespace sk
