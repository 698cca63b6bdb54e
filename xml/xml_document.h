// XmlDocument: one XML document, created, loaded or parsed into the
// parser's tree, and written back by the system's own writer.
//
// An XmlDocument holds at most one tree. Every create, load and parse first
// drops the tree held before, so handles (XmlNode) taken from it become
// invalid. Misuse throws XmlError (xml_error.h); loadFile passes on the
// FileError of the whole-file read (fs/stdio_file.h).
//
// Parsing keeps what it built: malformed input is no exception here. The
// parser's complaint (its text, row and column) is kept on the document
// (hasParseError, parseError), so a caller that needs a whole document can
// refuse a partial one.
//
// Limits on input: a document is refused before the parser sees it, with
// a parse error naming the limit and no tree, when it is larger than
// kMaxDocumentBytes, nests elements deeper than kMaxDepth, gives an element
// more than kMaxAttributes attributes, or holds a character reference
// ("&#") without its ';' within kMaxReferenceLength bytes. The parser
// recurses once per level, asks for each element which document it is in
// (answered by the parse: xml/xml_parse_arena.h) and compares each
// attribute with the element's others, and looks for a reference's end
// anywhere ahead: the limits keep its stack bounded and its time linear in
// the input (bench/outside_input.cpp measures the shapes). The
// check counts as the parser reads, or more (a markup it would keep as
// unknown may count as an element): it never lets deeper nesting through.
//
// The writer (toText and the two savers) gives a fixed layout:
//   - a UTF-8 byte-order mark, unless the document starts with its own
//     declaration, which is written from its version and encoding (the
//     standalone text is left out): <?xml version="V" encoding="E"?> and a
//     line feed (without encoding=".." when it names none, and with version
//     1.0 when it names no version); without one, writeDefaultDeclaration puts
//     <?xml version="1.0" encoding="UTF-8"?> (no line feed) in front;
//   - every node on a line of its own, indented by two spaces per level: an
//     element as <name a="v"> with its children on the lines below and
//     </name> at its own indent, or <name a="v" /> without children; a
//     comment as <!--text-->;
//   - an element holding text is written on one line with all its children
//     as they stand (<e>A<b>B</b>C</e>): text in such mixed content is
//     written where it is, with no white space added anywhere inside that
//     element, so it reads back unchanged;
//   - texts escape & < > and attribute values also " and ' (the declaration's
//     version and encoding too); names and comments are written as they
//     are; a text the parser would drop or
//     merge (one made only of white space, an empty one, one right after
//     another text, one at the top level) is written as a CDATA section,
//     <e><![CDATA[ ]]></e>, so it reads back too;
//   - indentation stops growing past kMaxIndentLevels levels, so the text
//     grows linearly with the tree however deep it is (the parser drops
//     that white space, so the tree reads back the same).
// The writer writes only what reads back as the same tree. It throws
// XmlError kErrorXmlNotWritable, and nothing is written, for what XML
// cannot carry: a comment with "--" inside or "-" at its end; a NUL in any
// text, value or name; bytes that are not UTF-8 (when the text will be
// read as UTF-8: unless its declaration names another encoding), since the
// parser would read markup after them as part of the broken character; a
// name that does not read as a name (a letter, '_' or a byte above 0x7F,
// then also digits, '-', '.' and ':'); a text that needs a CDATA section
// (see above) but holds "]]>"; and a tree beyond the parse limits (deeper
// than kMaxDepth, more than kMaxAttributes attributes on an element, a text
// longer than kMaxDocumentBytes), which would not parse back.
//
// Constructing an XmlDocument switches the parser's process-wide
// white-space condensing off, so texts stay exactly as parsed (blank texts
// between elements are still left out of the tree).
//
// Threads: one thread at a time per document; the white-space switch is
// process-wide.
#pragma once

#include "base/byte_buffer.h"
#include "base/ref_string.h"
#include "xml/xml_error.h"
#include "xml/xml_node.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class TiXmlDocument;

namespace sk {

class StatusStream;

// The parser's complaint about the last parse: its message, and the 1-based
// row and column it points at (a character counts one column, a tab moves
// to the next multiple of four); an error the parser met at the end of its
// input (a cut-off document) points just past the input's end.
struct XmlParseError {
    int32_t id = 0;  // the parser's error number; 0: none
    RefString text;
    int32_t row = 0;
    int32_t column = 0;
};

class XmlDocument {
public:
    // The limits on input (see above), and the parse error ids (beyond the
    // parser's own) that name them.
    static constexpr int32_t kMaxDocumentBytes = 16 * 1024 * 1024;
    static constexpr int32_t kMaxDepth = 64;
    static constexpr int32_t kMaxAttributes = 128;
    static constexpr int32_t kMaxReferenceLength = 32;
    static constexpr int32_t kParseErrorTooLarge = 0x100;
    static constexpr int32_t kParseErrorTooDeep = 0x101;
    static constexpr int32_t kParseErrorTooManyAttributes = 0x102;
    static constexpr int32_t kParseErrorUnendedReference = 0x103;
    // The parser may read up to this many bytes past the last character it
    // was given (it steps over a whole UTF-8 sequence once it has read the
    // lead byte): the copy it parses ends in that many NULs.
    static constexpr int32_t kParsePadding = 8;
    // Indentation levels the writer writes at most.
    static constexpr int32_t kMaxIndentLevels = 16;

    // The version and encoding texts of createDocument's declaration.
    static constexpr const char* kVersion = "1.0";
    static constexpr const char* kEncoding = "UTF-8";

    // `option` is kept as the third option byte. No tree yet.
    explicit XmlDocument(uint8_t option = 0);
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // ---- creating, loading, parsing --------------------------------------------
    // A new tree: a declaration (kVersion, kEncoding, empty standalone) and
    // an element named rootName. kErrorXmlNoDocument when no tree can be
    // made.
    void createDocument(const char* rootName);
    // Parses the bytes of the file at path (a path in the active code page,
    // as every file operation of the system takes it). The FileError of the
    // read; an empty file is kErrorXmlEmptyInput.
    void loadFile(const RefString& path);
    // Parses count bytes; their encoding is detected as XML reads it: a
    // declared encoding other than UTF-8 keeps the bytes as they are (and
    // makes character references single bytes), anything else is UTF-8.
    // Null bytes or count < 1: kErrorXmlEmptyInput, with the document left
    // empty. Input beyond the limits above: a parse error and no tree. A
    // tree memory cannot hold: XmlError kErrorOutOfMemory, the document
    // left empty (the parser's nodes, from the parse's arena, take up to
    // about 40 times the bytes of a document of tiny elements; their texts
    // come from the runtime's heap).
    void parseMemory(const void* bytes, int32_t count);
    void parseText(const RefString& text) { parseMemory(text.data(), text.length()); }
    // Parses the stream's size() bytes, read from its position.
    // kErrorXmlEmptyInput for a size of 0; a failed or short read throws an
    // XmlError with the read's code and leaves the document empty; a size
    // above kMaxDocumentBytes is refused as parseMemory refuses it, unread.
    void parseStream(StatusStream& stream);
    // Destroys the tree; no tree afterwards.
    void drop() noexcept;
    // Parses `text` where it lies: text must end in kParsePadding NULs,
    // which parseMemory's copy carries (a test places such a text at the
    // end of a readable page).
    void parsePaddedForTesting(const char* text);

    // ---- queries -----------------------------------------------------------------
    bool hasDocument() const noexcept { return document_ != nullptr; }
    // The document node (the parent of the top-level nodes); null without
    // a tree.
    XmlNode documentNode() const noexcept;
    // The first top-level element; null without one.
    XmlNode rootElement() const noexcept;
    // Whether the last parse stopped at malformed input; the tree then
    // holds what was read before it.
    bool hasParseError() const noexcept;
    // The last parse's complaint (id 0 and empty when it had none).
    XmlParseError parseError() const;

    // ---- options -------------------------------------------------------------------
    bool writeDefaultDeclaration() const noexcept { return writeDefaultDeclaration_ != 0; }
    void setWriteDefaultDeclaration(bool on) noexcept { writeDefaultDeclaration_ = on ? 1 : 0; }
    // Whether the savers end the text with one more line feed (on at first).
    bool finalLineFeed() const noexcept { return finalLineFeed_ != 0; }
    void setFinalLineFeed(bool on) noexcept { finalLineFeed_ = on ? 1 : 0; }
    // The three option bytes (0, 1 and the constructor's argument at
    // first), kept for callers; nothing here reads them.
    uint8_t optionByte(int32_t index) const noexcept { return index >= 0 && index < 3 ? options_[index] : 0; }
    void setOptionByte(int32_t index, uint8_t value) noexcept {
        if (index >= 0 && index < 3)
            options_[index] = value;
    }

    // ---- writing -------------------------------------------------------------------
    // The writer's text (see above), with one more line feed at its end when
    // finalLineFeed is asked for. Without a tree: the byte-order mark alone
    // (then the default declaration when that is on). kErrorXmlNotWritable for a comment
    // XML cannot carry.
    RefString toText(bool finalLineFeed) const;
    // toText(finalLineFeed()); a non-empty text replaces the buffer's
    // contents with the text and a NUL (length = characters + 1). The
    // writer's XmlError leaves the buffer as it was.
    void saveToMemory(ByteBuffer& out) const;
    // toText(finalLineFeed()) into the file at path (a path in the active
    // code page), created or emptied. Answers false when the file could not
    // be created or not wholly written (the last error then says why); the
    // writer's XmlError is thrown before the file is touched.
    bool saveToFile(const RefString& path) const;

    // The parser's tree, for code that works on it directly; null without
    // one.
    TiXmlDocument* nativeDocument() const noexcept { return document_.get(); }

    // Whether the parser condenses white space (the process-wide switch).
    static bool whiteSpaceCondensed() noexcept;

private:
    // Drops the tree, then makes an empty one (kErrorXmlNoDocument).
    void replaceWithEmpty();
    // Checks the text of count bytes (ending in kParsePadding NULs) against
    // the limits, then parses it into the fresh empty tree.
    void parseInto(const char* text, int32_t count);
    // Keeps a refusal by the limits as the parse error.
    void refuse(int32_t id, const char* text, const char* at, const char* start);

    // One pointer (the deleter is empty), destroyed in the .cpp where the
    // tree's type is complete.
    std::unique_ptr<TiXmlDocument> document_;  // null: no tree
    uint8_t options_[3];                       // not read here
    uint8_t writeDefaultDeclaration_ = 0;
    uint8_t finalLineFeed_ = 1;

    friend struct XmlDocumentLayout;
};

struct XmlDocumentLayout {
    static_assert(offsetof(XmlDocument, document_) == 0 && offsetof(XmlDocument, options_) == 4 &&
                      offsetof(XmlDocument, writeDefaultDeclaration_) == 7 &&
                      offsetof(XmlDocument, finalLineFeed_) == 8 && sizeof(XmlDocument) == 12,
                  "XmlDocument: tree, three option bytes, default declaration, final line feed");
};

}  // namespace sk
