// The system's XML writer: the fixed, indented layout of XmlDocument's
// toText (xml_document.h describes it), over the parser's tree.
//
// The text is collected in a buffer that grows in steps of at least
// kWriterGrowthStep bytes, or a tenth of its capacity when that is more,
// and handed back as one RefString.
#pragma once

#include "base/ref_string.h"

#include <cstdint>

class TiXmlDocument;

namespace sk {

constexpr int32_t kWriterGrowthStep = 65536;

// The text of `document` (null: no nodes). Throws XmlError
// kErrorXmlNotWritable for what would not read back as the same tree
// (XmlDocument's writer rules in xml_document.h).
RefString writeXmlText(const TiXmlDocument* document, bool writeDefaultDeclaration, bool finalLineFeed);

// The capacity the writer's buffer takes when it holds `capacity` bytes and
// needs room for `needed`: the growth rule above.
int32_t writerCapacityFor(int32_t capacity, int32_t needed) noexcept;

}  // namespace sk
