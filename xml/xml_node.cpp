/*
 * Each operation on a node handle tests its pointer, then makes a few calls into the TinyXML tree
 * it points at. Navigation wraps the pointer the tree answers, null included, in a new handle, so
 * a chain of calls that runs off the tree ends in a null handle. Edits change the tree in place:
 * new nodes are linked under a parent, which then owns them, and copies are clones that leave
 * their source alone. The attribute cursor keeps a pointer to one attribute instead of a node.
 */
#include "xml/xml_node.h"

#include <tinyxml.h>

#include <cstring>

namespace sk {
namespace {

const char* orEmpty(const char* text) noexcept { return text != nullptr ? text : ""; }

// Only documents and elements hold children: a child under a comment or a
// text node would have no place in the written text.
bool holdsChildren(const TiXmlNode* node) noexcept {
    // The null test lets insertCopyAfter pass a Parent() result straight in.
    return node != nullptr &&
           (node->Type() == TiXmlNode::TINYXML_ELEMENT || node->Type() == TiXmlNode::TINYXML_DOCUMENT);
}

// A document goes into no other node. The parser would refuse it too, but
// by setting an error on the receiving document, which would then read as
// a parse error.
bool copyable(const TiXmlNode* node) noexcept {
    return node != nullptr && node->Type() != TiXmlNode::TINYXML_DOCUMENT;
}

// The length goes along, so a NUL inside the text does not cut it short.
RefString textOf(const std::string& text) { return RefString(text.data(), static_cast<int32_t>(text.size())); }

}  // namespace

StringSpan XmlNode::tagName() const noexcept {
    if (node_ == nullptr)
        return StringSpan();
    const std::string& value = node_->ValueStr();
    return StringSpan(value.c_str(), static_cast<int32_t>(value.size()));
}

int32_t XmlNode::nodeType() const noexcept { return node_ != nullptr ? node_->Type() : -1; }

// The parser counts rows from 0 and keeps -1 for none; Row() adds 1, giving 1 for the first line
// and 0 for no position.
int32_t XmlNode::lineNumber() const noexcept { return node_ != nullptr ? node_->Row() : 0; }

void* XmlNode::userData() const noexcept { return node_ != nullptr ? node_->GetUserData() : nullptr; }

// Cloning a node copies this pointer as well, so after appendCopy both nodes refer to the same
// data.
void XmlNode::setUserData(void* data) noexcept {
    if (node_ != nullptr)
        node_->SetUserData(data);
}

XmlNode XmlNode::parent() const noexcept { return XmlNode(node_ != nullptr ? node_->Parent() : nullptr); }

XmlNode XmlNode::firstChild() const noexcept { return XmlNode(node_ != nullptr ? node_->FirstChild() : nullptr); }

XmlNode XmlNode::nextSibling() const noexcept {
    return XmlNode(node_ != nullptr ? node_->NextSibling() : nullptr);
}

XmlNode XmlNode::firstChildElement() const noexcept {
    return XmlNode(node_ != nullptr ? node_->FirstChildElement() : nullptr);
}

XmlNode XmlNode::firstChildElement(const char* name) const noexcept {
    return XmlNode(node_ != nullptr ? node_->FirstChildElement(orEmpty(name)) : nullptr);
}

XmlNode XmlNode::nextSiblingElement() const noexcept {
    return XmlNode(node_ != nullptr ? node_->NextSiblingElement() : nullptr);
}

XmlNode XmlNode::nextElement(const char* name, XmlNode from) const noexcept {
    if (node_ == nullptr)
        return XmlNode();
    const char* wanted = orEmpty(name);
    // The walk follows the siblings of `from`, whoever their parent is; this node only has to be
    // non-null.
    for (TiXmlNode* at = from.node_; at != nullptr; at = at->NextSibling()) {
        // The type test matters because a comment or text reading "Row" has that same value.
        if (at->Type() == TiXmlNode::TINYXML_ELEMENT && at->ValueStr() == wanted)
            return XmlNode(at);
    }
    return XmlNode();
}

RefString XmlNode::text() const {
    if (node_ == nullptr)
        return RefString();
    // Only the first child counts: <a>x<b/>y</a> gives "x", while <a><b/>y</a> gives empty text.
    const TiXmlNode* first = node_->FirstChild();
    if (first == nullptr || first->Type() != TiXmlNode::TINYXML_TEXT)
        return RefString();
    return textOf(first->ValueStr());
}

void XmlNode::setText(const char* text) {
    if (node_ == nullptr || node_->Type() != TiXmlNode::TINYXML_ELEMENT)
        return;
    TiXmlNode* first = node_->FirstChild();
    // An empty text still makes a text node here, which the writer puts out as an empty CDATA
    // section.
    if (first == nullptr)
        node_->LinkEndChild(new TiXmlText(orEmpty(text)));
    else if (first->Type() == TiXmlNode::TINYXML_TEXT)
        first->SetValue(orEmpty(text));
}

RefString XmlNode::attribute(const char* name) const {
    const TiXmlElement* element = node_ != nullptr ? node_->ToElement() : nullptr;
    if (element == nullptr)
        return RefString();
    // Attribute() answers null for a missing name, so a missing attribute and an empty one look
    // alike to the caller.
    return RefString(element->Attribute(orEmpty(name)));
}

void XmlNode::setAttribute(const char* name, const char* value) {
    if (TiXmlElement* element = node_ != nullptr ? node_->ToElement() : nullptr)
        element->SetAttribute(orEmpty(name), orEmpty(value));
}

int32_t XmlNode::attributeCount() const noexcept {
    const TiXmlElement* element = node_ != nullptr ? node_->ToElement() : nullptr;
    if (element == nullptr)
        return 0;
    int32_t n = 0;
    for (const TiXmlAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next())
        ++n;
    return n;
}

RefString XmlNode::attributeAt(int32_t index, RefString* name) const {
    const TiXmlElement* element = node_ != nullptr ? node_->ToElement() : nullptr;
    const TiXmlAttribute* a = element != nullptr && index >= 0 ? element->FirstAttribute() : nullptr;
    // With two attributes, index 2 steps twice and ends at null, the same out-of-range result as a
    // negative index, which starts at null.
    for (int32_t i = 0; a != nullptr && i < index; ++i)
        a = a->Next();
    if (a == nullptr) {
        if (name != nullptr)
            name->clear();
        return RefString();
    }
    if (name != nullptr)
        *name = textOf(a->NameTStr());
    return textOf(a->ValueStr());
}

XmlAttributeCursor::XmlAttributeCursor(const XmlNode& element) noexcept : attribute_(nullptr) {
    const TiXmlElement* e = element.native() != nullptr ? element.native()->ToElement() : nullptr;
    if (e != nullptr)
        attribute_ = e->FirstAttribute();
}

StringSpan XmlAttributeCursor::name() const noexcept {
    if (attribute_ == nullptr)
        return StringSpan();
    const std::string& text = attribute_->NameTStr();
    return StringSpan(text.c_str(), static_cast<int32_t>(text.size()));
}

StringSpan XmlAttributeCursor::value() const noexcept {
    if (attribute_ == nullptr)
        return StringSpan();
    const std::string& text = attribute_->ValueStr();
    return StringSpan(text.c_str(), static_cast<int32_t>(text.size()));
}

// Stepping at the end stays at the end.
void XmlAttributeCursor::next() noexcept {
    if (attribute_ != nullptr)
        attribute_ = attribute_->Next();
}

XmlNode XmlNode::addElement(const char* name) {
    if (!holdsChildren(node_))
        return XmlNode();
    // The parent is checked before the element is allocated, and linking hands over its ownership.
    return XmlNode(node_->LinkEndChild(new TiXmlElement(orEmpty(name))));
}

XmlNode XmlNode::addElement(const char* name, const char* text) {
    XmlNode added = addElement(name);
    // Without text the element stays childless and is written as <name />, unlike after setText
    // with an empty text.
    if (added && text != nullptr && *text != '\0')
        added.node_->LinkEndChild(new TiXmlText(text));
    return added;
}

XmlNode XmlNode::appendCopy(XmlNode node) {
    if (!holdsChildren(node_) || !copyable(node.node_))
        return XmlNode();
    // The clone is complete before it is linked, so a node can be copied into itself.
    return XmlNode(node_->InsertEndChild(*node.node_));
}

XmlNode XmlNode::insertCopyAfter(XmlNode node) {
    if (node_ == nullptr || !holdsChildren(node_->Parent()) || !copyable(node.node_))
        return XmlNode();
    return XmlNode(node_->Parent()->InsertAfterChild(node_, *node.node_));
}

void XmlNode::removeFromParent() {
    if (node_ == nullptr || node_->Parent() == nullptr)
        return;
    // RemoveChild deletes the node, so the handle must be cleared afterwards.
    node_->Parent()->RemoveChild(node_);
    node_ = nullptr;
}

void XmlNode::removeAllChildren() {
    // Clear() deletes the children only; an element keeps its name and attributes.
    if (node_ != nullptr)
        node_->Clear();
}

}  // namespace sk
