#include "xml/xml_document.h"

#include "archive/status_stream.h"
#include "fs/stdio_file.h"
#include "memory/allocator.h"
#include "win/win32_handles.h"
#include "xml/xml_parse_arena.h"
#include "xml/xml_writer.h"

#include <tinyxml.h>

#include <windows.h>

#include <cstring>
#include <new>

namespace sk {
namespace {

// A copy of input for the parser, which reads up to a NUL and may step a
// few bytes past one (a UTF-8 lead byte at the very end): it ends in
// kParsePadding NULs.
class ParseBuffer {
public:
    explicit ParseBuffer(int32_t count)
        : data_(static_cast<char*>(
              allocate(static_cast<uint32_t>(count) + XmlDocument::kParsePadding, nullptr, nullptr, false))) {
        std::memset(data_ + count, 0, XmlDocument::kParsePadding);
    }
    ~ParseBuffer() { releaseBlock(data_); }
    ParseBuffer(const ParseBuffer&) = delete;
    ParseBuffer& operator=(const ParseBuffer&) = delete;

    char* data() const noexcept { return data_; }

private:
    char* data_;  // count + kParsePadding bytes from the Allocator
};

// The parser's tree, with where its input ended: the parser cannot place
// an error it meets at the end of its input (a cut-off document), and the
// end is where that error is. A document refused by the limits keeps its
// refusal here instead.
// The nodes a parse makes come from the tree's arena, which outlives them.
class ParsedTree final : public TiXmlDocument {
public:
    ParsedTree() = default;
    ParsedTree(const ParsedTree&) = delete;
    ParsedTree& operator=(const ParsedTree&) = delete;
    // The nodes go before the arena their memory is in.
    ~ParsedTree() override { Clear(); }

    XmlParseArena arena;
    int32_t endRow = 0;     // 1-based
    int32_t endColumn = 0;  // 1-based
    int32_t limitId = 0;    // 0: not refused
    const char* limitText = "";  // a literal
    int32_t limitRow = 0;
    int32_t limitColumn = 0;
};

// The 1-based row and column of `end` in text, counted as the parser
// counts them: a line break is LF, CR or CR LF, a tab moves to the next
// multiple of four columns, a UTF-8 sequence is one column and a leading
// byte-order mark none. Stops early at a NUL.
void measureTo(const char* text, const char* end, int32_t& row, int32_t& column) noexcept {
    constexpr int32_t kTabSize = 4;
    int32_t r = 0, c = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const auto* stop = reinterpret_cast<const unsigned char*>(end);
    if (p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        p += 3;
    for (; p < stop && *p != 0; ++p) {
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

void measureEnd(const char* text, int32_t& row, int32_t& column) noexcept {
    measureTo(text, text + std::strlen(text), row, column);
}

// What the limit check found: id 0 when the text is within the limits.
struct Breach {
    int32_t id = 0;
    const char* text = "";
    const char* at = nullptr;
};

const char* findAfter(const char* p, const char* end, const char* marker, size_t length) noexcept {
    for (; p + length <= end; ++p)
        if (*p == marker[0] && std::memcmp(p, marker, length) == 0)
            return p + length;
    return end;
}

bool startsWith(const char* p, const char* end, const char* marker, size_t length) noexcept {
    return static_cast<size_t>(end - p) >= length && std::memcmp(p, marker, length) == 0;
}

// The parser takes '<' and a letter, '_' or a byte above 0x7E as an
// element; any other '<' but those of comments, CDATA and end tags starts
// markup it keeps as it stands up to the next '>'.
bool startsElement(unsigned char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x7F;
}

constexpr char kTooLargeText[] = "the document is larger than 16 MiB (16777216 bytes)";
constexpr char kTooDeepText[] = "the document nests elements deeper than 64 levels";
constexpr char kTooManyAttributesText[] = "an element has more than 128 attributes";
constexpr char kUnendedText[] = "a character reference (&#) has no ';' within 32 bytes";
static_assert(XmlDocument::kMaxDocumentBytes == 16777216 && XmlDocument::kMaxDepth == 64 &&
                  XmlDocument::kMaxAttributes == 128 && XmlDocument::kMaxReferenceLength == 32,
              "the refusals name the limits");

// The parser looks for a reference's ';' anywhere ahead.
bool referenceEnded(const char* p, const char* end) noexcept {
    const char* limit = end - p > XmlDocument::kMaxReferenceLength ? p + XmlDocument::kMaxReferenceLength : end;
    return std::memchr(p, ';', static_cast<size_t>(limit - p)) != nullptr;
}

// The first "&#" in [from, to) without its ';'; null when there is none.
const char* unendedReference(const char* from, const char* to, const char* end) noexcept {
    for (const char* r = from; r < to; ++r) {
        r = static_cast<const char*>(std::memchr(r, '&', static_cast<size_t>(to - r)));
        if (r == nullptr)
            return nullptr;
        if (r + 1 < end && r[1] == '#' && !referenceEnded(r, end))
            return r;
    }
    return nullptr;
}

// One pass over the text against the limits. Everything the parser reads
// as nesting is counted here, and possibly more: comments, CDATA sections
// and the other markup end at their first end marker, where the parser's
// reading never ends sooner; quoted attribute values end at their first
// quote, likewise.
Breach checkLimits(const char* text, const char* end) noexcept {
    Breach breach;
    const auto refused = [&](int32_t id, const char* what, const char* at) {
        breach.id = id;
        breach.text = what;
        breach.at = at;
        return breach;
    };
    int32_t depth = 0;
    const char* p = text;
    while (p < end) {
        const char c = *p;
        if (c == '&') {
            if (p + 1 < end && p[1] == '#' && !referenceEnded(p, end))
                return refused(XmlDocument::kParseErrorUnendedReference, kUnendedText, p);
            ++p;
            continue;
        }
        if (c != '<') {
            ++p;
            continue;
        }
        if (startsWith(p, end, "<!--", 4)) {
            p = findAfter(p + 4, end, "-->", 3);
            continue;
        }
        if (startsWith(p, end, "<![CDATA[", 9)) {
            p = findAfter(p + 9, end, "]]>", 3);
            continue;
        }
        const auto next = p + 1 < end ? static_cast<unsigned char>(p[1]) : 0;
        if (next == '/' && depth > 0)
            --depth;
        if (!startsElement(next)) {
            // An end tag, a declaration, a processing instruction, a
            // document type: up to the next '>'.
            const char* close = static_cast<const char*>(std::memchr(p + 1, '>', static_cast<size_t>(end - p - 1)));
            const char* markupEnd = close != nullptr ? close : end;
            if (const char* r = unendedReference(p + 1, markupEnd, end))
                return refused(XmlDocument::kParseErrorUnendedReference, kUnendedText, r);
            p = close != nullptr ? close + 1 : end;
            continue;
        }
        if (++depth > XmlDocument::kMaxDepth)
            return refused(XmlDocument::kParseErrorTooDeep, kTooDeepText, p);
        int32_t attributes = 0;
        const char* q = p + 1;
        for (; q < end; ++q) {
            const char k = *q;
            if (k == '"' || k == '\'') {
                const auto* quote = static_cast<const char*>(std::memchr(q + 1, k, static_cast<size_t>(end - q - 1)));
                const char* valueEnd = quote != nullptr ? quote : end;
                if (const char* r = unendedReference(q + 1, valueEnd, end))
                    return refused(XmlDocument::kParseErrorUnendedReference, kUnendedText, r);
                q = valueEnd;
                if (q == end)
                    break;
            } else if (k == '=') {
                if (++attributes > XmlDocument::kMaxAttributes)
                    return refused(XmlDocument::kParseErrorTooManyAttributes, kTooManyAttributesText, p);
            } else if (k == '>') {
                if (q[-1] == '/')
                    --depth;  // an empty element
                ++q;
                break;
            } else if (k == '&' && q + 1 < end && q[1] == '#' && !referenceEnded(q, end)) {
                return refused(XmlDocument::kParseErrorUnendedReference, kUnendedText, q);
            }
        }
        p = q;
    }
    return breach;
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
    document_.reset();
}

void XmlDocument::replaceWithEmpty() {
    drop();
    document_.reset(new (std::nothrow) ParsedTree());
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

void XmlDocument::refuse(int32_t id, const char* text, const char* at, const char* start) {
    auto* tree = static_cast<ParsedTree*>(document_.get());
    tree->limitId = id;
    tree->limitText = text;
    if (at != nullptr) {
        measureTo(start, at, tree->limitRow, tree->limitColumn);
    } else {
        tree->limitRow = 1;
        tree->limitColumn = 1;
    }
}

void XmlDocument::parseInto(const char* text, int32_t count) {
    // The parser stops at a NUL: what follows one is never read.
    const auto* nul = static_cast<const char*>(std::memchr(text, 0, static_cast<size_t>(count)));
    const Breach breach = checkLimits(text, nul != nullptr ? nul : text + count);
    if (breach.id != 0)
        return refuse(breach.id, breach.text, breach.at, text);
    try {
        const ScopedParseArena scope(static_cast<ParsedTree*>(document_.get())->arena, *document_);
        document_->Parse(text, nullptr, encodingFor(text));
    } catch (const std::bad_alloc&) {
        // The parser's nodes come from the runtime's heap, which throws when
        // it has no room: the document is refused, not the process ended.
        drop();
        throw XmlError(kErrorOutOfMemory, "the document's tree does not fit in memory");
    }
    if (document_->Error() && document_->ErrorRow() <= 0) {
        auto* tree = static_cast<ParsedTree*>(document_.get());
        measureEnd(text, tree->endRow, tree->endColumn);
    }
}

void XmlDocument::parsePaddedForTesting(const char* text) {
    replaceWithEmpty();
    parseInto(text, static_cast<int32_t>(std::strlen(text)));
}

void XmlDocument::parseMemory(const void* bytes, int32_t count) {
    drop();
    if (bytes == nullptr || count < 1)
        throw XmlError(kErrorXmlEmptyInput);
    replaceWithEmpty();
    if (count > kMaxDocumentBytes)
        return refuse(kParseErrorTooLarge, kTooLargeText, nullptr, nullptr);
    ParseBuffer text(count);
    std::memcpy(text.data(), bytes, static_cast<size_t>(count));
    parseInto(text.data(), count);
}

void XmlDocument::parseStream(StatusStream& stream) {
    drop();
    const int32_t n = stream.size();
    if (n < 1)
        throw XmlError(kErrorXmlEmptyInput);
    replaceWithEmpty();
    if (n > kMaxDocumentBytes)
        return refuse(kParseErrorTooLarge, kTooLargeText, nullptr, nullptr);
    ParseBuffer text(n);
    if (const ErrorCode status = stream.read(text.data(), n, nullptr); status != kStreamOk) {
        drop();
        throw XmlError(status);
    }
    parseInto(text.data(), n);
}

XmlNode XmlDocument::documentNode() const noexcept { return XmlNode(document_.get()); }

XmlNode XmlDocument::rootElement() const noexcept {
    return XmlNode(document_ != nullptr ? document_->FirstChildElement() : nullptr);
}

bool XmlDocument::hasParseError() const noexcept {
    return document_ != nullptr && (document_->Error() || static_cast<const ParsedTree*>(document_.get())->limitId != 0);
}

XmlParseError XmlDocument::parseError() const {
    XmlParseError error;
    if (!hasParseError())
        return error;
    const auto* tree = static_cast<const ParsedTree*>(document_.get());
    if (tree->limitId != 0) {
        error.id = tree->limitId;
        error.text = tree->limitText;
        error.row = tree->limitRow;
        error.column = tree->limitColumn;
        return error;
    }
    error.id = document_->ErrorId();
    error.text = document_->ErrorDesc();
    // The parser answers row 0 (its -1 + 1) when it could not place the
    // error: it met the end of its input.
    if (document_->ErrorRow() > 0) {
        error.row = document_->ErrorRow();
        error.column = document_->ErrorCol();
    } else {
        error.row = tree->endRow;
        error.column = tree->endColumn;
    }
    return error;
}

RefString XmlDocument::toText(bool finalLineFeed) const {
    return writeXmlText(document_.get(), writeDefaultDeclaration_ != 0, finalLineFeed);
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
