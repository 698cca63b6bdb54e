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
    document_ = new (std::nothrow) TiXmlDocument();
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

void XmlDocument::parseInto(const char* text) { document_->Parse(text, nullptr, TIXML_ENCODING_UNKNOWN); }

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
    // The parser counts from 0 internally and answers -1 + 1 when it could
    // not place the error.
    error.row = document_->ErrorRow() > 0 ? document_->ErrorRow() : 0;
    error.column = document_->ErrorCol() > 0 ? document_->ErrorCol() : 0;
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
