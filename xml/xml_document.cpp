#include "xml/xml_document.h"

#include "archive/status_stream.h"
#include "async/win32_handles.h"
#include "fs/stdio_file.h"
#include "memory/allocator.h"
#include "xml/xml_writer.h"

#include <tinyxml.h>

#include <windows.h>

#include <cstring>
#include <new>

namespace sk {
namespace {

// A NUL-terminated copy of input for the parser, which reads up to a NUL.
class ParseBuffer {
public:
    explicit ParseBuffer(int32_t count)
        : data_(static_cast<char*>(allocate(static_cast<uint32_t>(count) + 1, nullptr, nullptr, false))) {
        data_[count] = '\0';
    }
    ~ParseBuffer() { releaseBlock(data_); }
    ParseBuffer(const ParseBuffer&) = delete;
    ParseBuffer& operator=(const ParseBuffer&) = delete;

    char* data() const noexcept { return data_; }

private:
    char* data_;  // count + 1 bytes from the Allocator
};

// The parser's tree, with where its input ended: the parser cannot place
// an error it meets at the end of its input (a cut-off document), and the
// end is where that error is.
class ParsedTree final : public TiXmlDocument {
public:
    int32_t endRow = 0;     // 1-based
    int32_t endColumn = 0;  // 1-based
};

// The 1-based row and column just past the end of text, counted as the
// parser counts them: a line break is LF, CR or CR LF, a tab moves to the
// next multiple of four columns, a UTF-8 sequence is one column and a
// leading byte-order mark none.
void measureEnd(const char* text, int32_t& row, int32_t& column) noexcept {
    constexpr int32_t kTabSize = 4;
    int32_t r = 0, c = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    if (p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        p += 3;
    for (; *p != 0; ++p) {
        if (*p == '\n' || *p == '\r') {
            if (*p == '\r' && p[1] == '\n')
                ++p;
            ++r;
            c = 0;
        } else if (*p == '\t') {
            c = (c / kTabSize + 1) * kTabSize;
        } else if ((*p & 0xC0) != 0x80) {
            ++c;
        }
    }
    row = r + 1;
    column = c + 1;
}

// How the parser is to read text. XML reads a document without a
// byte-order mark and without a declaration as UTF-8; left to itself, the
// parser would read it byte by byte instead and turn character references
// such as &#233; into single bytes that are no UTF-8. A document that opens
// with a declaration is left to the parser, which takes the declared
// encoding (UTF-8 when it names none).
TiXmlEncoding encodingFor(const char* text) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    if (p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        return TIXML_ENCODING_UTF8;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        ++p;
    if (std::strncmp(reinterpret_cast<const char*>(p), "<?xml", 5) == 0 &&
        (p[5] == ' ' || p[5] == '\t' || p[5] == '\r' || p[5] == '\n'))
        return TIXML_ENCODING_UNKNOWN;
    return TIXML_ENCODING_UTF8;
}

}  // namespace

XmlDocument::XmlDocument(uint8_t option) : options_{0, 1, option} {
    // Texts must read back exactly as they were written.
    TiXmlBase::SetCondenseWhiteSpace(false);
}

XmlDocument::~XmlDocument() { drop(); }

bool XmlDocument::whiteSpaceCondensed() noexcept { return TiXmlBase::IsWhiteSpaceCondensed(); }

void XmlDocument::drop() noexcept {
    delete document_;
    document_ = nullptr;
}

void XmlDocument::replaceWithEmpty() {
    drop();
    document_ = new (std::nothrow) ParsedTree();
    if (document_ == nullptr)
        throw XmlError(kErrorXmlNoDocument);
}

void XmlDocument::createDocument(const char* rootName) {
    replaceWithEmpty();
    document_->InsertEndChild(TiXmlDeclaration(kVersion, kEncoding, ""));
    document_->InsertEndChild(TiXmlElement(rootName != nullptr ? rootName : ""));
}

void XmlDocument::loadFile(const RefString& path) {
    drop();
    ByteBuffer bytes;
    readWholeFile(path, bytes);
    parseMemory(bytes.data, bytes.length);
}

void XmlDocument::parseInto(const char* text) {
    document_->Parse(text, nullptr, encodingFor(text));
    if (document_->Error() && document_->ErrorRow() <= 0) {
        auto* tree = static_cast<ParsedTree*>(document_);
        measureEnd(text, tree->endRow, tree->endColumn);
    }
}

void XmlDocument::parseMemory(const void* bytes, int32_t count) {
    drop();
    if (bytes == nullptr || count < 1)
        throw XmlError(kErrorXmlEmptyInput);
    replaceWithEmpty();
    ParseBuffer text(count);
    std::memcpy(text.data(), bytes, static_cast<size_t>(count));
    parseInto(text.data());
}

void XmlDocument::parseStream(StatusStream& stream) {
    drop();
    const int32_t n = stream.size();
    if (n < 1)
        throw XmlError(kErrorXmlEmptyInput);
    replaceWithEmpty();
    ParseBuffer text(n);
    if (const ErrorCode status = stream.read(text.data(), n, nullptr); status != kStreamOk) {
        drop();
        throw XmlError(status);
    }
    parseInto(text.data());
}

XmlNode XmlDocument::documentNode() const noexcept { return XmlNode(document_); }

XmlNode XmlDocument::rootElement() const noexcept {
    return XmlNode(document_ != nullptr ? document_->FirstChildElement() : nullptr);
}

bool XmlDocument::hasParseError() const noexcept { return document_ != nullptr && document_->Error(); }

XmlParseError XmlDocument::parseError() const {
    XmlParseError error;
    if (!hasParseError())
        return error;
    error.id = document_->ErrorId();
    error.text = document_->ErrorDesc();
    // The parser answers row 0 (its -1 + 1) when it could not place the
    // error: it met the end of its input.
    if (document_->ErrorRow() > 0) {
        error.row = document_->ErrorRow();
        error.column = document_->ErrorCol();
    } else {
        const auto* tree = static_cast<const ParsedTree*>(document_);
        error.row = tree->endRow;
        error.column = tree->endColumn;
    }
    return error;
}

RefString XmlDocument::toText(bool finalLineFeed) const {
    return writeXmlText(document_, writeDefaultDeclaration_ != 0, finalLineFeed);
}

void XmlDocument::saveToMemory(ByteBuffer& out) const {
    const RefString text = toText(finalLineFeed_ != 0);
    if (text.isEmpty())
        return;
    ByteBuffer fresh(text.length() + 1);
    std::memcpy(fresh.data, text.data(), static_cast<size_t>(text.length()) + 1);
    fresh.length = text.length() + 1;
    out = std::move(fresh);
}

bool XmlDocument::saveToFile(const RefString& path) const {
    const RefString text = toText(finalLineFeed_ != 0);
    ScopedHandle file(::CreateFileA(path.c_str(), GENERIC_WRITE, /*share=*/0, /*security=*/nullptr, CREATE_ALWAYS,
                                    /*attributes=*/0, /*template=*/nullptr));
    if (!file.valid())
        return false;
    DWORD written = 0;
    if (!::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.length()), &written, nullptr))
        return false;
    return file.close() && written == static_cast<DWORD>(text.length());
}

}  // namespace sk
