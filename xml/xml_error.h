// XmlError: the one exception type of the XML layer, and its codes.
//
// Every misuse of an XmlDocument and every document the writer cannot
// express as well-formed XML throws an XmlError; file errors of loading
// pass through as the FileError of the whole-file read. Parse errors are
// not thrown: the document keeps what was built and reports them
// (XmlDocument::parseError).
#pragma once

#include "base/error_codes.h"
#include "base/exceptions.h"

namespace sk {

// A document object could not be created.
constexpr ErrorCode kErrorXmlNoDocument = code(0x80048805);
// The input to parse is null or empty.
constexpr ErrorCode kErrorXmlEmptyInput = kErrorInvalidArgument;
// The tree holds a node that well-formed XML cannot carry (a comment with
// "--" inside it or a "-" at its end), so the writer refuses it.
constexpr ErrorCode kErrorXmlNotWritable = kErrorMalformedData;

class XmlError : public ModuleError {
public:
    explicit XmlError(ErrorCode code) noexcept : ModuleError(code) {}
    // With a detail text naming what was refused (copied, truncated to the
    // exception's buffer).
    XmlError(ErrorCode code, const char* detail) noexcept : ModuleError(code) {
        reset(code, "", detail);
    }
};
static_assert(sizeof(XmlError) == sizeof(ModuleError), "XmlError adds no fields");

}  // namespace sk
