#include "xml/xml_parse_arena.h"

#include "memory/virtual_memory.h"
#include "tests/xml/xml_parse_arena_copies.h"
#include "xml/xml_document.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <malloc.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

// Every block the standard operator delete of this program is handed is
// looked at: one cut from a parse's arena would be a block of the arena
// freed into the runtime's heap, the fault the arena's scheme must never
// allow (whichever code frees it: the parser, the standard library, ours).
namespace {
std::atomic<int> g_arenaBlocksFreedByTheHeap{0};
void noteStandardDelete(void* block) noexcept {
    if (block != nullptr && sk::XmlParseArena::isArenaBlock(block))
        g_arenaBlocksFreedByTheHeap.fetch_add(1);
}
}  // namespace

void operator delete(void* block) noexcept {
    noteStandardDelete(block);
    std::free(block);
}
void operator delete(void* block, size_t) noexcept {
    noteStandardDelete(block);
    std::free(block);
}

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
    const int before = g_arenaBlocksFreedByTheHeap.load();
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
    parsed.drop();
    EXPECT_EQ(g_arenaBlocksFreedByTheHeap.load(), before);
    expectHeapIntact();
}

// Edits of a parsed tree free parsed nodes and strings and add nodes and
// strings of the heap; copies of parsed nodes outlive the tree they came
// from. Nothing of an arena reaches the heap, and the heap stays whole.
TEST(XmlParseArena, EditsCopiesAndDropsFreeEachBlockWhereItCameFrom) {
    const int before = g_arenaBlocksFreedByTheHeap.load();
    XmlDocument copies;
    copies.createDocument("copies");
    {
        XmlDocument parsed;
        const std::string text = document();
        parsed.parseMemory(text.data(), static_cast<int32_t>(text.size()));
        ASSERT_FALSE(parsed.hasParseError());
        XmlNode root = parsed.rootElement();
        XmlNode first = root.firstChildElement();
        ASSERT_FALSE(first.isNull());
        const RefString longer((kLongText + kLongText).c_str());
        first.setAttribute(kLongName.c_str(), longer);  // a parsed value replaced
        first.setAttribute("added", longer);           // an attribute of the heap
        first.setText(longer);                         // a parsed text replaced
        first.addElement("new", longer);
        copies.rootElement().appendCopy(first);
        copies.rootElement().appendCopy(root.firstChildElement().nextSiblingElement());
        XmlNode second = first.nextSiblingElement();
        second.removeFromParent();  // a parsed subtree freed
        first.removeAllChildren();  // parsed and added children freed
        EXPECT_TRUE(first.firstChild().isNull());
    }  // the parsed tree and its arena go
    expectHeapIntact();
    XmlNode copy = copies.rootElement().firstChildElement();
    ASSERT_FALSE(copy.isNull());
    EXPECT_FALSE(XmlParseArena::isArenaBlock(copy.native())) << "a copy is made outside any parse";
    EXPECT_EQ(std::string(copy.attribute(kLongName.c_str()).c_str()), kLongText + kLongText);
    EXPECT_EQ(std::string(copy.text().c_str()), kLongText + kLongText);
    EXPECT_EQ(std::string(copy.firstChildElement("new").text().c_str()), kLongText + kLongText);
    EXPECT_EQ(std::string(copy.nextSiblingElement().attribute(kLongName.c_str()).c_str()), kLongText);
    EXPECT_FALSE(copies.toText(true).isEmpty());
    copies.drop();
    expectHeapIntact();
    EXPECT_EQ(g_arenaBlocksFreedByTheHeap.load(), before);
}

// The program holds copies of the parser classes' deleting destructors
// of its own (xml_parse_arena_copies.cpp), which free with the standard
// delete. The parser's virtual tables must still hold the parser's copies:
// parsed nodes of every kind, removed one by one by the parser, never reach
// the standard delete.
TEST(XmlParseArena, ParsedNodesAreFreedByTheParsersOwnDestructorsWhateverElseTheProgramHolds) {
    const int before = g_arenaBlocksFreedByTheHeap.load();
    deleteNodesOfEveryKindHere();
    {
        XmlDocument parsed;
        const std::string text = document();
        parsed.parseMemory(text.data(), static_cast<int32_t>(text.size()));
        ASSERT_FALSE(parsed.hasParseError());
        // The inner nodes first, then the top-level ones (the root last).
        std::vector<TiXmlNode*> kinds;
        for (TiXmlNode* n = parsed.rootElement().firstChildElement().native()->FirstChild(); n != nullptr;
             n = n->NextSibling())
            kinds.push_back(n);
        for (TiXmlNode* n = parsed.nativeDocument()->FirstChild(); n != nullptr; n = n->NextSibling())
            kinds.push_back(n);
        ASSERT_GE(kinds.size(), 6u);
        for (TiXmlNode* n : kinds) {
            ASSERT_TRUE(XmlParseArena::isArenaBlock(n));
            n->Parent()->RemoveChild(n);  // the parser's delete of a parsed node
        }
    }
    EXPECT_EQ(g_arenaBlocksFreedByTheHeap.load(), before);
    expectHeapIntact();
}

// The walk from a node to its document, answered by the parse while it
// runs: the parser sets its errors on the document it reaches, so errors
// deep inside, and in texts it reads before linking them, must land as
// they land when the parser walks (a bare parse, outside any scope).
TEST(XmlParseArena, ErrorsFoundInsideAParseLandOnTheDocumentAsTheWalkWouldPlaceThem) {
    const std::string deep = repeated("<a>", XmlDocument::kMaxDepth - 1);
    const std::string inputs[] = {
        deep + "<b x=\"1/>",     deep + "\n<b></c>",     deep + "<b><![CDATA[x", deep + "x<b",
        "<r>\n<!-- x",           deep + "<b x='1' x='2'/>", deep + "t&#x;<b/>",  deep + "<b/ >",
        deep + "<?xml x",         deep + "<!DOCTYPE",      "<r>" + deep,     deep + "</a></a>",
    };
    for (const std::string& input : inputs) {
        XmlDocument parsed;
        parsed.parseText(input.c_str());
        TiXmlDocument bare;
        bare.Parse(input.c_str(), nullptr, TIXML_ENCODING_UTF8);
        ASSERT_TRUE(bare.Error()) << input;
        ASSERT_TRUE(parsed.hasParseError()) << input;
        EXPECT_EQ(parsed.nativeDocument()->ErrorId(), bare.ErrorId()) << input;
        EXPECT_EQ(parsed.nativeDocument()->ErrorRow(), bare.ErrorRow()) << input;
        EXPECT_EQ(parsed.nativeDocument()->ErrorCol(), bare.ErrorCol()) << input;
    }
}

// Chunks refused by the system: the first one asked of it, and one in the
// middle of the parse. The parse answers out of memory with no tree, frees what it
// had built, and the next parse works.
LPVOID WINAPI refuseChunks(LPVOID address, SIZE_T bytes, DWORD type, DWORD protect);
int g_chunksLeft = 0;
LPVOID WINAPI refuseChunks(LPVOID address, SIZE_T bytes, DWORD type, DWORD protect) {
    // Only fresh regions reserved and committed at once: the arena's
    // chunks (the framework's heaps commit inside their reservation).
    if (address == nullptr && type == (MEM_RESERVE | MEM_COMMIT) && g_chunksLeft-- <= 0)
        return nullptr;
    return ::VirtualAlloc(address, bytes, type, protect);
}

TEST(XmlParseArena, AChunkThatCannotBeHadIsAnOutOfMemoryAnswer) {
    const std::string text = "<r>" + repeated("<b/>", 64 * 1024) + "</r>";  // about 10 MB of nodes
    for (int chunks : {0, 4}) {
        const int before = g_arenaBlocksFreedByTheHeap.load();
        XmlDocument parsed;
        g_chunksLeft = chunks;
        const VirtualAllocFunction previous = setVirtualAllocForTesting(&refuseChunks);
        ErrorCode code = 0;
        try {
            parsed.parseMemory(text.data(), static_cast<int32_t>(text.size()));
        } catch (const XmlError& error) {
            code = error.code();
        }
        setVirtualAllocForTesting(previous);
        EXPECT_EQ(code, kErrorOutOfMemory) << chunks;
        EXPECT_FALSE(parsed.hasDocument()) << chunks;
        EXPECT_EQ(g_arenaBlocksFreedByTheHeap.load(), before);
        expectHeapIntact();
        parsed.parseMemory(text.data(), static_cast<int32_t>(text.size()));
        EXPECT_FALSE(parsed.hasParseError());
        EXPECT_FALSE(parsed.rootElement().firstChildElement().isNull());
    }
}

}  // namespace
}  // namespace sk
