#include "xml/xml_writer.h"

#include "memory/allocator.h"
#include "xml/xml_error.h"

#include <tinyxml.h>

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

// The output: an Allocator block that grows by the writer's rule.
class Output {
public:
    Output() = default;
    ~Output() { releaseBlock(data_); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void append(const char* text, int32_t n) {
        if (n > capacity_ - length_)
            grow(length_ + n);
        std::memcpy(data_ + length_, text, static_cast<size_t>(n));
        length_ += n;
    }
    void append(const std::string& text) { append(text.data(), static_cast<int32_t>(text.size())); }
    template <size_t N>
    void appendLiteral(const char (&text)[N]) {
        append(text, static_cast<int32_t>(N - 1));
    }
    void append(char c) {
        if (length_ == capacity_)
            grow(length_ + 1);
        data_[length_++] = c;
    }
    void appendSpaces(int32_t n) {
        if (n <= 0)
            return;
        if (n > capacity_ - length_)
            grow(length_ + n);
        std::memset(data_ + length_, ' ', static_cast<size_t>(n));
        length_ += n;
    }
    // `text` with the escapes of text (level 1) or of attribute values
    // (level 2): runs without a replaced byte are copied whole.
    void appendEscaped(const std::string& text, uint8_t level) {
        const char* run = text.data();
        const char* const end = run + text.size();
        for (const char* p = run; p != end; ++p) {
            const uint8_t kind = kEscapes.kind[static_cast<uint8_t>(*p)];
            if (kind == 0 || kind > level)
                continue;
            append(run, static_cast<int32_t>(p - run));
            int32_t n = 0;
            const char* entity = entityFor(*p, n);
            append(entity, n);
            run = p + 1;
        }
        append(run, static_cast<int32_t>(end - run));
    }
    void clear() noexcept { length_ = 0; }
    RefString text() const { return RefString(data_, length_); }

private:
    void grow(int32_t needed) {
        const int32_t capacity = writerCapacityFor(capacity_, needed);
        char* fresh = static_cast<char*>(allocate(static_cast<uint32_t>(capacity), nullptr, nullptr, false));
        if (length_ > 0)
            std::memcpy(fresh, data_, static_cast<size_t>(length_));
        releaseBlock(data_);
        data_ = fresh;
        capacity_ = capacity;
    }

    char* data_ = nullptr;  // from the Allocator; null until the first byte
    int32_t length_ = 0;
    int32_t capacity_ = 0;
};

class Writer {
public:
    explicit Writer(Output& out) : out_(out) {}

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
    void indent(int32_t depth) { out_.appendSpaces(depth * kIndentUnit); }

    void writeDeclaration(const TiXmlDeclaration& declaration, bool lineFeed) {
        out_.appendLiteral(kDeclarationOpen);
        out_.append(declaration.Version());
        out_.appendLiteral(kDeclarationMiddle);
        out_.append(declaration.Encoding());
        if (lineFeed)
            out_.appendLiteral(kDeclarationClose);
        else
            out_.append("\"?>", 3);
    }

    void append(const char* text) { out_.append(text, static_cast<int32_t>(std::strlen(text))); }

    void writeComment(const TiXmlNode& comment) {
        const std::string& text = comment.ValueStr();
        // XML has no escape inside a comment: "--" would end it early and a
        // final "-" would run into the closing "-->".
        if (text.find("--") != std::string::npos || (!text.empty() && text.back() == '-')) {
            std::string detail = "a comment XML cannot hold";
            if (comment.Row() > 0)
                detail += ", from line " + std::to_string(comment.Row());
            detail += ": <!--" + text.substr(0, 200) + "-->";
            throw XmlError(kErrorXmlNotWritable, detail.c_str());
        }
        out_.appendLiteral("<!--");
        out_.append(text);
        out_.appendLiteral("-->");
    }

    void writeOpening(const TiXmlElement& element) {
        out_.append('<');
        out_.append(element.ValueStr());
        for (const TiXmlAttribute* a = element.FirstAttribute(); a != nullptr; a = a->Next()) {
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

    // One node on lines of its own at `depth`.
    void writeNode(const TiXmlNode& node, int32_t depth) {
        indent(depth);
        switch (node.Type()) {
        case TiXmlNode::TINYXML_ELEMENT: {
            const TiXmlElement& element = *node.ToElement();
            writeOpening(element);
            if (element.FirstChild() == nullptr) {
                out_.appendLiteral(" />");
            } else if (holdsText(element)) {
                out_.append('>');
                writeChildrenInline(element);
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
        default:
            writeInline(node);
            break;
        }
        out_.append('\n');
    }

    // One node inside mixed content: exactly its markup, no white space.
    void writeInline(const TiXmlNode& node) {
        switch (node.Type()) {
        case TiXmlNode::TINYXML_ELEMENT: {
            const TiXmlElement& element = *node.ToElement();
            writeOpening(element);
            if (element.FirstChild() == nullptr) {
                out_.appendLiteral(" />");
                return;
            }
            out_.append('>');
            writeChildrenInline(element);
            writeClosing(element);
            return;
        }
        case TiXmlNode::TINYXML_TEXT:
            out_.appendEscaped(node.ValueStr(), 1);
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
            out_.append('<');
            out_.append(node.ValueStr());
            out_.append('>');
            return;
        }
    }

    void writeChildrenInline(const TiXmlNode& element) {
        for (const TiXmlNode* child = element.FirstChild(); child != nullptr; child = child->NextSibling())
            writeInline(*child);
    }

    Output& out_;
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
    Writer(out).writeDocument(document, writeDefaultDeclaration);
    if (finalLineFeed)
        out.append('\n');
    return out.text();
}

}  // namespace sk
