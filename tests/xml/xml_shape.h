// The tree below an XmlNode as one line of text, so that whole trees
// compare in one check: each node as type:value, an element's attributes
// in order, its children in brackets.
#pragma once

#include "xml/xml_node.h"

#include <string>

namespace sk::xml_test {

inline std::string str(StringSpan span) { return std::string(span.data, static_cast<size_t>(span.length)); }
inline std::string str(const RefString& text) { return std::string(text.data(), static_cast<size_t>(text.length())); }

inline std::string shape(XmlNode node) {
    std::string out;
    for (XmlNode c = node.firstChild(); c; c = c.nextSibling()) {
        out += std::to_string(c.nodeType()) + ":" + str(c.tagName());
        for (int32_t i = 0; i < c.attributeCount(); ++i) {
            RefString name;
            const RefString value = c.attributeAt(i, &name);
            out += " " + str(name) + "=" + str(value);
        }
        out += "(" + shape(c) + ")";
    }
    return out;
}

}  // namespace sk::xml_test
