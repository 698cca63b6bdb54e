#include "tests/xml/xml_parse_arena_copies.h"

#include <tinyxml.h>

namespace sk {

void deleteNodesOfEveryKindHere() {
    // The type of each is known here, so each delete calls that type's
    // deleting destructor directly: this file's copy.
    TiXmlText* text = new TiXmlText("text");
    delete text;
    TiXmlComment* comment = new TiXmlComment("comment");
    delete comment;
    TiXmlUnknown* unknown = new TiXmlUnknown();
    delete unknown;
    TiXmlDeclaration* declaration = new TiXmlDeclaration("1.0", "UTF-8", "");
    delete declaration;
    TiXmlAttribute* attribute = new TiXmlAttribute("name", "value");
    delete attribute;
    TiXmlDocument* document = new TiXmlDocument();
    delete document;
}

}  // namespace sk
