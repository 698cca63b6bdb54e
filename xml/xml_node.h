// XmlNode: a handle to one node of an XmlDocument's tree, with the
// navigation and editing operations callers use.
//
// A handle is one pointer to a node of the parser's tree, or null when it
// stands for no node. Copying a handle copies the pointer; handles never
// own nodes, and every handle taken from a document is invalid once the
// document is dropped (XmlDocument::drop, or any create, load or parse).
//
// Every operation is safe on a null handle: queries answer empty text, 0
// or a null handle, and edits change nothing. Texts handed in are
// NUL-terminated UTF-8; a null text counts as empty. Names are compared
// case-sensitively.
//
// Node types are numbered as the parser numbers them: kDocument 0,
// kElement 1, kComment 2, kUnknown 3 (markup the parser keeps as it
// stands, such as a document type), kText 4, kDeclaration 5.
//
// Threads: a document and its handles are used by one thread at a time.
#pragma once

#include "base/ref_string.h"
#include "base/string_span.h"

#include <cstdint>

class TiXmlAttribute;
class TiXmlNode;

namespace sk {

class XmlNode {
public:
    static constexpr int32_t kDocument = 0;
    static constexpr int32_t kElement = 1;
    static constexpr int32_t kComment = 2;
    static constexpr int32_t kUnknown = 3;
    static constexpr int32_t kText = 4;
    static constexpr int32_t kDeclaration = 5;

    XmlNode() noexcept = default;
    explicit XmlNode(TiXmlNode* node) noexcept : node_(node) {}

    // ---- queries ---------------------------------------------------------------
    bool isNull() const noexcept { return node_ == nullptr; }
    explicit operator bool() const noexcept { return node_ != nullptr; }
    bool operator==(const XmlNode& other) const noexcept { return node_ == other.node_; }
    bool operator!=(const XmlNode& other) const noexcept { return node_ != other.node_; }
    // The node's value: an element's tag name, a comment's or a text
    // node's text. The view lives as long as the node is unchanged.
    StringSpan tagName() const noexcept;
    // One of the type numbers above; -1 for a null handle.
    int32_t nodeType() const noexcept;
    bool isElement() const noexcept { return nodeType() == kElement; }
    // The 1-based line the node started on when it was parsed; 0 for nodes
    // made by editing and for a null handle.
    int32_t lineNumber() const noexcept;
    // A word the caller keeps on the node (null until set).
    void* userData() const noexcept;
    void setUserData(void* data) noexcept;

    // ---- navigation ------------------------------------------------------------
    XmlNode parent() const noexcept;
    // The first child and the next sibling of any type.
    XmlNode firstChild() const noexcept;
    XmlNode nextSibling() const noexcept;
    // The first child element, and the first one named `name`.
    XmlNode firstChildElement() const noexcept;
    XmlNode firstChildElement(const char* name) const noexcept;
    XmlNode nextSiblingElement() const noexcept;
    // Starting at `from` itself and going along its siblings, the first
    // element named `name` (null for a null `from`). Walking all the rows
    // of a table:
    //     for (XmlNode r = table.nextElement("Row", table.firstChild()); r;
    //          r = table.nextElement("Row", r.nextSibling()))
    XmlNode nextElement(const char* name, XmlNode from) const noexcept;

    // ---- text and attributes ---------------------------------------------------
    // The text of the first child when that is a text node; else empty.
    RefString text() const;
    // No children: appends a text node holding `text`. First child a text
    // node: replaces its text. Otherwise nothing changes.
    void setText(const char* text);
    void setText(const RefString& text) { setText(text.c_str()); }
    // The value of attribute `name`, empty when the element has none (or
    // the node is no element).
    RefString attribute(const char* name) const;
    // Replaces the value of attribute `name`, or appends the attribute after
    // the others. Nothing on a node that is no element.
    void setAttribute(const char* name, const char* value);
    void setAttribute(const char* name, const RefString& value) { setAttribute(name, value.c_str()); }
    int32_t attributeCount() const noexcept;
    // The value of the index-th attribute in document order (empty when
    // index is out of range) and, when `name` is given, its name (emptied
    // when out of range).
    RefString attributeAt(int32_t index, RefString* name = nullptr) const;

    // ---- editing ---------------------------------------------------------------
    // Appends a new element named `name` as the last child; answers it
    // (null when this handle is null or the node cannot hold children).
    XmlNode addElement(const char* name);
    // The same, then a text node holding `text` inside the new element when
    // `text` is not empty.
    XmlNode addElement(const char* name, const char* text);
    XmlNode addElement(const char* name, const RefString& text) { return addElement(name, text.c_str()); }
    // Appends a deep copy of `node` (which may belong to another document)
    // as the last child; answers the copy, or null when either handle is
    // null or the copy cannot go here (a document copies into nothing).
    XmlNode appendCopy(XmlNode node);
    // Inserts a deep copy of `node` right after this node in its parent;
    // answers the copy, or null when either handle is null, this node has
    // no parent or the copy cannot go there.
    XmlNode insertCopyAfter(XmlNode node);
    // Unlinks this node from its parent and destroys it, with its subtree;
    // the handle becomes null. A node without a parent (the document node)
    // stays. Other handles to the subtree become invalid.
    void removeFromParent();
    // Destroys every child of this node.
    void removeAllChildren();

    // The parser's node, for code that works on the tree itself.
    TiXmlNode* native() const noexcept { return node_; }

private:
    TiXmlNode* node_ = nullptr;  // not owned; null: no node
};
static_assert(sizeof(XmlNode) == sizeof(void*), "an XmlNode is one pointer");

// Walks an element's attributes in document order, each step constant
// time (attributeAt starts again from the first attribute on every call).
// Nothing to walk on a null handle or a node that is no element. The views
// live as long as the attribute is unchanged.
//     for (XmlAttributeCursor a(element); a.valid(); a.next()) ...
class XmlAttributeCursor {
public:
    explicit XmlAttributeCursor(const XmlNode& element) noexcept;
    bool valid() const noexcept { return attribute_ != nullptr; }
    StringSpan name() const noexcept;
    StringSpan value() const noexcept;
    void next() noexcept;

private:
    const TiXmlAttribute* attribute_;  // null: past the last
};

}  // namespace sk
