#include "xml/xml_writer.h"

#include "memory/allocator.h"
#include "xml/xml_document.h"
#include "xml/xml_error.h"

#include <tinyxml.h>

#include <emmintrin.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace sk {
namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr char kDefaultDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
static_assert(sizeof(kDefaultDeclaration) - 1 == 38, "the default declaration is 38 characters");
constexpr char kDeclarationOpen[] = "<?xml version=\"";
constexpr char kDeclarationMiddle[] = "\" encoding=\"";
constexpr char kDeclarationClose[] = "\"?>\n";
static_assert(sizeof(kDeclarationOpen) - 1 == 15 && sizeof(kDeclarationMiddle) - 1 == 12 &&
                  sizeof(kDeclarationClose) - 1 == 4,
              "a declaration is written from pieces of 15, 12 and 4 characters");
constexpr int32_t kIndentUnit = 2;

// Which bytes escaping replaces: 1 in text and attribute values, 2 only in
// attribute values.
struct EscapeTable {
    uint8_t kind[256] = {};
    constexpr EscapeTable() {
        kind[static_cast<uint8_t>('&')] = 1;
        kind[static_cast<uint8_t>('<')] = 1;
        kind[static_cast<uint8_t>('>')] = 1;
        kind[static_cast<uint8_t>('"')] = 2;
        kind[static_cast<uint8_t>('\'')] = 2;
    }
};
constexpr EscapeTable kEscapes;

const char* entityFor(char c, int32_t& length) noexcept {
    switch (c) {
    case '&': length = 5; return "&amp;";
    case '<': length = 4; return "&lt;";
    case '>': length = 4; return "&gt;";
    case '"': length = 6; return "&quot;";
    default: length = 6; return "&apos;";
    }
}

// Copies n bytes to `to`, which has room for at least 16, without a call
// for the short pieces (names, entities, indents) that make up most of a
// document: a source whose 16 bytes lie in its page is moved as one
// unaligned 16-byte load and store, the bytes past n landing in spare room.
inline void copyShort(char* to, const char* from, int32_t n) noexcept {
    const auto at = reinterpret_cast<uintptr_t>(from);
    if (n <= 16 && (at & 4095) <= 4096 - 16) {
        __m128i bytes;
        // The bytes past n may lie outside the source object: the load is
        // one the compiler does not see as an access of it.
        asm volatile("movdqu (%1), %0" : "=x"(bytes) : "r"(from) : "memory");
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
    } else {
        std::memcpy(to, from, static_cast<size_t>(n));
    }
}

// The output: a buffer from the Allocator whose capacity grows by the
// writer's rule (writerCapacityFor). Each step's new room is a segment of
// its own, so growing never copies what was written and never touches more
// fresh memory than the step; the one copy is into the finished text.
class Output {
public:
    Output() = default;
    ~Output() {
        while (first_ != nullptr) {
            Segment* next = first_->next;
            releaseBlock(first_);
            first_ = next;
        }
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void append(const char* text, int32_t n) {
        if (limit_ - cursor_ >= 16 + n) {
            copyShort(cursor_, text, n);
            cursor_ += n;
            return;
        }
        appendSlow(text, n);
    }
    void append(const std::string& text) { append(text.data(), static_cast<int32_t>(text.size())); }
    template <size_t N>
    void appendLiteral(const char (&text)[N]) {
        append(text, static_cast<int32_t>(N - 1));
    }
    void append(char c) {
        if (cursor_ == limit_)
            startSegment(1);
        *cursor_++ = c;
    }
    void appendSpaces(int32_t n) {
        static constexpr char kSpaces[] = "                                                                ";
        for (; n > 0; n -= 64)
            append(kSpaces, n < 64 ? n : 64);
    }
    // `text` with the escapes of text (level 1) or of attribute values
    // (level 2): runs without a replaced byte are copied whole, found 16
    // bytes at a time.
    void appendEscaped(const std::string& text, uint8_t level) {
        const char* run = text.data();
        const char* const end = run + text.size();
        const char* p = run;
        const __m128i amp = _mm_set1_epi8('&'), lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>');
        const __m128i quot = _mm_set1_epi8('"'), apos = _mm_set1_epi8('\'');
        while (p != end) {
            if (end - p >= 16) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, amp), _mm_cmpeq_epi8(bytes, lt)),
                                            _mm_cmpeq_epi8(bytes, gt));
                if (level > 1)
                    hits = _mm_or_si128(hits, _mm_or_si128(_mm_cmpeq_epi8(bytes, quot), _mm_cmpeq_epi8(bytes, apos)));
                const int mask = _mm_movemask_epi8(hits);
                if (mask == 0) {
                    p += 16;
                    continue;
                }
                p += __builtin_ctz(static_cast<unsigned>(mask));
            } else {
                const uint8_t kind = kEscapes.kind[static_cast<uint8_t>(*p)];
                if (kind == 0 || kind > level) {
                    ++p;
                    continue;
                }
            }
            append(run, static_cast<int32_t>(p - run));
            int32_t n = 0;
            const char* entity = entityFor(*p, n);
            append(entity, n);
            run = ++p;
        }
        append(run, static_cast<int32_t>(end - run));
    }
    // Forgets what was written; the room stays.
    void clear() noexcept {
        for (Segment* s = first_; s != nullptr; s = s->next)
            s->used = 0;
        last_ = first_;
        cursor_ = first_ != nullptr ? first_->bytes : nullptr;
        limit_ = first_ != nullptr ? first_->bytes + first_->size : nullptr;
    }
    // What was written, as one text.
    RefString text() {
        close();
        int32_t length = 0;
        for (const Segment* s = first_; s != nullptr; s = s->next)
            length += s->used;
        if (length == 0)
            return RefString();
        RefString out = RefString::withLength(length);
        char* to = const_cast<char*>(out.data());
        for (const Segment* s = first_; s != nullptr; s = s->next) {
            std::memcpy(to, s->bytes, static_cast<size_t>(s->used));
            to += s->used;
        }
        return out;
    }

private:
    struct Segment {
        Segment* next;
        int32_t size;  // bytes of room after the header
        int32_t used;  // bytes written
        char bytes[1];
    };
    static constexpr int32_t kHeader = static_cast<int32_t>(offsetof(Segment, bytes));

    // Fills the current segment, then carries on in a new one.
    void appendSlow(const char* text, int32_t n) {
        while (n > 0) {
            if (cursor_ == limit_)
                startSegment(n);
            int32_t part = static_cast<int32_t>(limit_ - cursor_);
            if (part > n)
                part = n;
            std::memcpy(cursor_, text, static_cast<size_t>(part));
            cursor_ += part;
            text += part;
            n -= part;
        }
    }
    // Ends the current segment's writing and moves on to the next one,
    // growing the capacity by the rule when there is none: room for at
    // least `needed` more bytes.
    void startSegment(int32_t needed) {
        close();
        if (last_ != nullptr && last_->next != nullptr) {
            last_ = last_->next;
        } else {
            const int32_t step = writerCapacityFor(capacity_, capacity_ + needed) - capacity_;
            auto* fresh = static_cast<Segment*>(
                allocate(static_cast<uint32_t>(kHeader + step), nullptr, nullptr, /*zeroFill=*/false));
            fresh->next = nullptr;
            fresh->size = step;
            fresh->used = 0;
            (last_ != nullptr ? last_->next : first_) = fresh;
            last_ = fresh;
            capacity_ += step;
        }
        cursor_ = last_->bytes;
        limit_ = last_->bytes + last_->size;
    }
    // Records how much of the current segment is in use.
    void close() noexcept {
        if (last_ != nullptr)
            last_->used = static_cast<int32_t>(cursor_ - last_->bytes);
    }

    Segment* first_ = nullptr;  // the segments in order, from the Allocator
    Segment* last_ = nullptr;   // the one being written
    char* cursor_ = nullptr;    // next byte of last_
    char* limit_ = nullptr;     // end of last_'s room
    int32_t capacity_ = 0;      // room of all segments
};

[[noreturn]] void refuse(const char* what, const TiXmlNode* node, const std::string& shown) {
    std::string detail = what;
    if (node != nullptr && node->Row() > 0)
        detail += ", from line " + std::to_string(node->Row());
    if (!shown.empty()) {
        // A NUL would end the detail text early.
        std::string printable = shown.substr(0, 200);
        for (char& c : printable)
            if (c == '\0')
                c = '?';
        detail += ": " + printable;
    }
    throw XmlError(kErrorXmlNotWritable, detail.c_str());
}

// Whether the parser, reading UTF-8, takes `text` byte for byte as it
// stands: it steps over a whole sequence once it has read a lead byte
// (0xC2-0xF4), so a lead byte without its continuation bytes would take
// the markup after it (an escape, a quote, a '<') into the character.
bool readsAsItStands(const std::string& text) noexcept {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        const unsigned char lead = s[i];
        if (lead < 0xC2 || lead > 0xF4)
            continue;
        const size_t following = lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        for (size_t k = 1; k <= following; ++k)
            if (i + k >= n || (s[i + k] & 0xC0) != 0x80)
                return false;
        i += following;
    }
    return true;
}

// A name as the parser reads one: a letter, '_' or a byte above 0x7E,
// then also digits, '-', '.' and ':'.
bool isName(const std::string& name) noexcept {
    if (name.empty())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x7F;
        const bool more = (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
        if (!letter && (i == 0 || !more))
            return false;
    }
    return true;
}

bool holdsNul(const std::string& text) noexcept { return text.find('\0') != std::string::npos; }

// Whether the written text will be read as UTF-8: unless it opens with a
// declaration naming another encoding (as the parser tells them apart).
bool readAsUtf8(const TiXmlDocument* document) noexcept {
    const TiXmlNode* first = document != nullptr ? document->FirstChild() : nullptr;
    if (first == nullptr || first->Type() != TiXmlNode::TINYXML_DECLARATION)
        return true;
    const char* encoding = first->ToDeclaration()->Encoding();
    const auto startsWith = [encoding](const char* prefix) {
        for (size_t i = 0; prefix[i] != '\0'; ++i) {
            char c = encoding[i];
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
            if (c != prefix[i])
                return false;
        }
        return true;
    };
    return *encoding == '\0' || startsWith("UTF-8") || startsWith("UTF8");
}

class Writer {
public:
    Writer(Output& out, bool utf8) : out_(out), utf8_(utf8) {}

    void writeDocument(const TiXmlDocument* document, bool writeDefaultDeclaration) {
        out_.appendLiteral(kByteOrderMark);
        const TiXmlNode* node = document != nullptr ? document->FirstChild() : nullptr;
        if (node != nullptr && node->Type() == TiXmlNode::TINYXML_DECLARATION) {
            // The declaration names the encoding, so the mark goes.
            out_.clear();
            writeDeclaration(*node->ToDeclaration(), /*lineFeed=*/true);
            node = node->NextSibling();
        } else if (writeDefaultDeclaration) {
            out_.appendLiteral(kDefaultDeclaration);
        }
        for (; node != nullptr; node = node->NextSibling())
            writeNode(*node, 0);
    }

private:
    // Indentation stops growing at kMaxIndentLevels: past it the text would
    // grow with the square of the depth.
    void indent(int32_t depth) {
        out_.appendSpaces((depth < XmlDocument::kMaxIndentLevels ? depth : XmlDocument::kMaxIndentLevels) *
                          kIndentUnit);
    }

    // A text or value that goes out escaped: no NUL, and bytes the parser
    // reads as they stand.
    void checkText(const std::string& text, const TiXmlNode& node) const {
        if (holdsNul(text))
            refuse("a text XML cannot hold (a NUL character)", &node, text);
        if (utf8_ && !readsAsItStands(text))
            refuse("a text that is not UTF-8 (a lead byte without its continuation)", &node, text);
    }

    void checkName(const std::string& name, const TiXmlNode& node) const {
        if (!isName(name))
            refuse("a name XML cannot hold", &node, name);
    }

    void writeDeclaration(const TiXmlDeclaration& declaration, bool lineFeed) {
        out_.appendLiteral(kDeclarationOpen);
        // XML requires a version and names no empty encoding: a missing
        // version is the only one there is, and a declaration without an
        // encoding (as spreadsheet programs write it) stays without one.
        const std::string version = *declaration.Version() != '\0' ? declaration.Version() : "1.0";
        const std::string encoding = declaration.Encoding();
        checkText(version, declaration);
        checkText(encoding, declaration);
        out_.appendEscaped(version, 2);
        if (!encoding.empty()) {
            out_.appendLiteral(kDeclarationMiddle);
            out_.appendEscaped(encoding, 2);
        }
        if (lineFeed)
            out_.appendLiteral(kDeclarationClose);
        else
            out_.append("\"?>", 3);
    }

    void writeComment(const TiXmlNode& comment) {
        const std::string& text = comment.ValueStr();
        // XML has no escape inside a comment: "--" would end it early and a
        // final "-" would run into the closing "-->".
        if (text.find("--") != std::string::npos || (!text.empty() && text.back() == '-'))
            refuse("a comment XML cannot hold", &comment, "<!--" + text + "-->");
        if (holdsNul(text))
            refuse("a comment XML cannot hold (a NUL character)", &comment, text);
        out_.appendLiteral("<!--");
        out_.append(text);
        out_.appendLiteral("-->");
    }

    void writeOpening(const TiXmlElement& element, int32_t level) {
        if (level > XmlDocument::kMaxDepth)
            refuse("elements nested deeper than a document may be (64 levels)", &element, element.ValueStr());
        checkName(element.ValueStr(), element);
        out_.append('<');
        out_.append(element.ValueStr());
        int32_t count = 0;
        for (const TiXmlAttribute* a = element.FirstAttribute(); a != nullptr; a = a->Next()) {
            if (++count > XmlDocument::kMaxAttributes)
                refuse("an element with more attributes than a document may give one (128)", &element,
                       element.ValueStr());
            checkName(a->NameTStr(), element);
            checkText(a->ValueStr(), element);
            out_.append(' ');
            out_.append(a->NameTStr());
            out_.appendLiteral("=\"");
            out_.appendEscaped(a->ValueStr(), 2);
            out_.append('"');
        }
    }

    void writeClosing(const TiXmlNode& element) {
        out_.appendLiteral("</");
        out_.append(element.ValueStr());
        out_.append('>');
    }

    static bool holdsText(const TiXmlNode& element) noexcept {
        for (const TiXmlNode* child = element.FirstChild(); child != nullptr; child = child->NextSibling()) {
            if (child->Type() == TiXmlNode::TINYXML_TEXT)
                return true;
        }
        return false;
    }

    // One node on lines of its own at `depth` (0: the top level).
    void writeNode(const TiXmlNode& node, int32_t depth) {
        indent(depth);
        switch (node.Type()) {
        case TiXmlNode::TINYXML_ELEMENT: {
            const TiXmlElement& element = *node.ToElement();
            writeOpening(element, depth + 1);
            if (element.FirstChild() == nullptr) {
                out_.appendLiteral(" />");
            } else if (holdsText(element)) {
                out_.append('>');
                writeChildrenInline(element, depth + 1);
                writeClosing(element);
            } else {
                out_.appendLiteral(">\n");
                for (const TiXmlNode* child = element.FirstChild(); child != nullptr; child = child->NextSibling())
                    writeNode(*child, depth + 1);
                indent(depth);
                writeClosing(element);
            }
            break;
        }
        case TiXmlNode::TINYXML_DECLARATION:
            writeDeclaration(*node.ToDeclaration(), /*lineFeed=*/true);
            return;
        case TiXmlNode::TINYXML_TEXT:
            // Only an element holds text the parser reads as such: at the
            // top level it stops at bare text, but keeps a CDATA section.
            writeSection(node);
            break;
        default:
            writeInline(node, depth);
            break;
        }
        out_.append('\n');
    }

    // One node inside mixed content at nesting `level` (its parent's):
    // exactly its markup, no white space.
    void writeInline(const TiXmlNode& node, int32_t level) {
        switch (node.Type()) {
        case TiXmlNode::TINYXML_ELEMENT: {
            const TiXmlElement& element = *node.ToElement();
            writeOpening(element, level + 1);
            if (element.FirstChild() == nullptr) {
                out_.appendLiteral(" />");
                return;
            }
            out_.append('>');
            writeChildrenInline(element, level + 1);
            writeClosing(element);
            return;
        }
        case TiXmlNode::TINYXML_TEXT:
            writeText(node);
            return;
        case TiXmlNode::TINYXML_COMMENT:
            writeComment(node);
            return;
        case TiXmlNode::TINYXML_DECLARATION:
            writeDeclaration(*node.ToDeclaration(), /*lineFeed=*/false);
            return;
        default:
            // Markup the parser kept as it stood (a document type, a
            // processing instruction): its text between < and >.
            if (holdsNul(node.ValueStr()))
                refuse("markup XML cannot hold (a NUL character)", &node, node.ValueStr());
            out_.append('<');
            out_.append(node.ValueStr());
            out_.append('>');
            return;
        }
    }

    // The parser drops a text made only of white space (even with
    // condensing off) and an empty one, and joins a text to the one before
    // it, but keeps a CDATA section as it stands: such a text goes out as
    // one, every other text escaped.
    void writeText(const TiXmlNode& node) {
        const std::string& text = node.ValueStr();
        const TiXmlNode* before = node.PreviousSibling();
        if (text.empty() || isBlank(text) || (before != nullptr && before->Type() == TiXmlNode::TINYXML_TEXT)) {
            writeSection(node);
            return;
        }
        checkText(text, node);
        out_.appendEscaped(text, 1);
    }

    void writeSection(const TiXmlNode& node) {
        const std::string& text = node.ValueStr();
        if (text.find("]]>") != std::string::npos)
            refuse("a text that must stand as a CDATA section but holds \"]]>\"", &node, text);
        if (holdsNul(text))
            refuse("a text XML cannot hold (a NUL character)", &node, text);
        out_.appendLiteral("<![CDATA[");
        out_.append(text);
        out_.appendLiteral("]]>");
    }

    // Non-empty and white space by the parser's own test (isspace in the
    // "C" locale): exactly the texts it would drop.
    static bool isBlank(const std::string& text) noexcept {
        if (text.empty())
            return false;
        for (const char c : text)
            if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r')
                return false;
        return true;
    }

    void writeChildrenInline(const TiXmlNode& element, int32_t level) {
        for (const TiXmlNode* child = element.FirstChild(); child != nullptr; child = child->NextSibling())
            writeInline(*child, level);
    }

    Output& out_;
    bool utf8_;  // the text will be read as UTF-8
};

}  // namespace

int32_t writerCapacityFor(int32_t capacity, int32_t needed) noexcept {
    if (needed <= capacity)
        return capacity;
    const int32_t tenth = capacity / 10;
    const int32_t step = tenth > kWriterGrowthStep ? tenth : kWriterGrowthStep;
    const int32_t grown = capacity + step;
    return grown > needed ? grown : needed;
}

RefString writeXmlText(const TiXmlDocument* document, bool writeDefaultDeclaration, bool finalLineFeed) {
    Output out;
    Writer(out, readAsUtf8(document)).writeDocument(document, writeDefaultDeclaration);
    if (finalLineFeed)
        out.append('\n');
    RefString text = out.text();
    if (text.length() > XmlDocument::kMaxDocumentBytes)
        refuse("a document larger than a document may be (16 MiB)", nullptr, std::string());
    return text;
}

}  // namespace sk
