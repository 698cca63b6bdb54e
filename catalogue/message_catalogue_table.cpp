// The message catalogue's table documents: reading a table into the
// dictionary (and checking one), validating and writing one. The table
// is the XML Spreadsheet 2003 format (see message_catalogue.h).
#include "catalogue/message_catalogue_table.h"
#include "catalogue/message_catalogue.h"

#include "archive/archive_file_stream.h"
#include "base/error_text.h"
#include "memory/container_allocator.h"
#include "xml/xml_document.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace sk {

namespace {

constexpr int32_t kColumns = 5;

// The names of the XML Spreadsheet 2003 format. Readers compare local
// names (the part after any prefix), since spreadsheet programs write the
// same elements with and without the "ss:" prefix.
constexpr char kNamespaceSpreadsheet[] = "urn:schemas-microsoft-com:office:spreadsheet";
constexpr char kNamespaceOffice[] = "urn:schemas-microsoft-com:office:office";
constexpr char kNamespaceExcel[] = "urn:schemas-microsoft-com:office:excel";
constexpr char kNamespaceHtml[] = "http://www.w3.org/TR/REC-html40";

const char* const kTitles[kColumns] = {kTitleSource, kTitleTranslation, kTitleKey, kTitleExtra, kTitleNote};

[[noreturn]] void throwMalformed(const char* detail) {
    ModuleError error(kErrorMalformedData);
    error.reset(kErrorMalformedData, "", detail);
    throw error;
}

// ---- validation and writing -------------------------------------------------------------

// The text with every byte outside printable ASCII shown as \xNN, so a
// message can name a text that is not UTF-8. Sized first: the text may be
// a whole table's cell.
RefString printable(const RefString& text) {
    const auto shown = [](uint8_t byte) { return byte >= 0x20 && byte < 0x7F && byte != '\\'; };
    int32_t length = 0;
    for (int32_t i = 0; i < text.length(); ++i)
        length += shown(static_cast<uint8_t>(text[i])) ? 1 : 4;
    RefString out = RefString::withLength(length);
    char* to = const_cast<char*>(out.data());
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (int32_t i = 0; i < text.length(); ++i) {
        const auto byte = static_cast<uint8_t>(text[i]);
        if (shown(byte)) {
            *to++ = static_cast<char>(byte);
            continue;
        }
        *to++ = '\\';
        *to++ = 'x';
        *to++ = kHex[byte >> 4];
        *to++ = kHex[byte & 0xF];
    }
    return out;
}

// Appends to a text that grows by many pieces (a message list, a cell's
// runs), doubling its room so the whole costs linear time.
void appendGrowing(RefString& out, StringSpan piece) {
    const int64_t needed = static_cast<int64_t>(out.length()) + piece.length;
    if (needed > out.capacity())
        out.reserve(static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(needed, 2 * int64_t{out.capacity()}),
                                                           0x7FFFFFF0)));
    out.append(piece);
}

struct FieldCheck {
    const char* key;
    const char* defaultText;
};
// Validation messages: {0} the entry's key, {1} the text. A text is refused
// when it is not UTF-8 or holds a NUL: the table's writer ends a text at
// its first NUL, so the rest would be lost.
struct FieldChecks {
    FieldCheck notUtf8;
    FieldCheck holdsNul;
};
constexpr FieldChecks kKeyCheck = {{"Catalogue.InvalidKey", "The key {0} is not well-formed UTF-8."},
                                   {"Catalogue.KeyWithNul", "The key {0} holds a NUL character."}};
constexpr FieldChecks kSourceCheck = {
    {"Catalogue.InvalidSourceText", "The source text of {0} is not well-formed UTF-8: {1}"},
    {"Catalogue.SourceTextWithNul", "The source text of {0} holds a NUL character: {1}"}};
constexpr FieldChecks kTranslationCheck = {
    {"Catalogue.InvalidTranslatedText", "The translation of {0} is not well-formed UTF-8: {1}"},
    {"Catalogue.TranslatedTextWithNul", "The translation of {0} holds a NUL character: {1}"}};
constexpr FieldChecks kNoteCheck = {{"Catalogue.InvalidNote", "The explanation of {0} is not well-formed UTF-8: {1}"},
                                    {"Catalogue.NoteWithNul", "The explanation of {0} holds a NUL character: {1}"}};
constexpr FieldChecks kExtraCheck = {{"Catalogue.InvalidExtra", "The metadata of {0} is not well-formed UTF-8: {1}"},
                                     {"Catalogue.ExtraWithNul", "The metadata of {0} holds a NUL character: {1}"}};
// A row with an empty key is skipped on reading, so such an entry would
// not come back.
constexpr FieldCheck kEmptyKeyCheck = {"Catalogue.EmptyKey",
                                       "An entry has an empty key; its source text is {1}"};
constexpr FieldCheck kSummary = {"Catalogue.InvalidTexts",
                                 "The catalogue cannot be saved: some texts are not well-formed UTF-8.{0}"};

RefString formatMessage(const FieldCheck& message, StringSpan value1, StringSpan value2) {
    const StringSpan values[] = {value1, value2};
    return MessageTemplate(localisedText(StringSpan::of(message.key), RefString(message.defaultText)))
        .format(values, 2);
}

void addError(const RefString& key, const RefString& text, const FieldCheck& check, RefString& errors) {
    appendGrowing(errors, StringSpan(kCatalogueLineBreak, 1));
    appendGrowing(errors, formatMessage(check, printable(key).span(), printable(text).span()).span());
}

bool holdsNul(const RefString& text) noexcept {
    return std::memchr(text.data(), 0, static_cast<size_t>(text.length())) != nullptr;
}

void checkField(const RefString& key, const RefString& text, const FieldChecks& check, RefString& errors) {
    if (!isWellFormedUtf8(text.span()))
        addError(key, text, check.notUtf8, errors);
    else if (holdsNul(text))
        addError(key, text, check.holdsNul, errors);
}

// The saver's checks of one entry: the key, the source text, the
// translation when the source is bad or the translation differs, the note,
// the extra.
void checkEntry(const RefString& key, const CatalogueEntry& e, RefString& errors) {
    if (key.isEmpty())
        addError(key, e.sourceText, kEmptyKeyCheck, errors);
    checkField(key, key, kKeyCheck, errors);
    checkField(key, e.sourceText, kSourceCheck, errors);
    if (!isWellFormedUtf8(e.sourceText.span()) || holdsNul(e.sourceText) || e.translatedText != e.sourceText)
        checkField(key, e.translatedText, kTranslationCheck, errors);
    checkField(key, e.note, kNoteCheck, errors);
    checkField(key, e.extra, kExtraCheck, errors);
}

bool keyBefore(const RefString& a, const RefString& b) noexcept {
    const int32_t n = std::min(a.length(), b.length());
    const int order = std::memcmp(a.data(), b.data(), static_cast<size_t>(n));
    return order != 0 ? order < 0 : a.length() < b.length();
}

// In a table the line breaks of source and translated texts stand as the
// escape.
RefString escapedForTable(const RefString& text) {
    RefString out = text;
    out.replaceAll(kCatalogueLineBreak, static_cast<int32_t>(sizeof kCatalogueLineBreak - 1),
                   kCatalogueLineBreakEscape, static_cast<int32_t>(sizeof kCatalogueLineBreakEscape - 1));
    return out;
}

void addCell(XmlNode& row, const RefString& text, int32_t index, const char* style) {
    XmlNode cell = row.addElement("Cell");
    if (index != 0) {
        RefString number;
        number.appendInt(index);
        cell.setAttribute("ss:Index", number);
    }
    if (style != nullptr)
        cell.setAttribute("ss:StyleID", style);
    XmlNode data = cell.addElement("Data", text);
    // Set after the text: the writer puts attributes in the order they came.
    data.setAttribute("ss:Type", "String");
}

// ---- reading ------------------------------------------------------------------------

// The name after any namespace prefix.
StringSpan localName(StringSpan name) noexcept {
    for (int32_t i = name.length - 1; i >= 0; --i)
        if (name.data[i] == ':')
            return StringSpan(name.data + i + 1, name.length - i - 1);
    return name;
}

bool isElementNamed(const XmlNode& node, const char* name) noexcept {
    return node.isElement() && localName(node.tagName()).equals(StringSpan::of(name));
}

XmlNode firstChildNamed(const XmlNode& parent, const char* name) noexcept {
    for (XmlNode child = parent.firstChildElement(); child; child = child.nextSiblingElement())
        if (isElementNamed(child, name))
            return child;
    return XmlNode();
}

// The value of the attribute whose local name is `name`, whatever its
// prefix (ss:Index, Index); empty when there is none.
RefString attributeLocal(const XmlNode& element, const char* name) {
    for (XmlAttributeCursor a(element); a.valid(); a.next())
        if (localName(a.name()).equals(StringSpan::of(name)))
            return RefString(a.value());
    return RefString();
}

// The helpers below answer what is wrong with the table (a fixed text) or
// null: a malformed row is an answer of the row reader, not an exception.

// The 1-based index attribute of a row or cell into `out`: 0 when it has
// none. An index that is not a positive number is a malformed table.
const char* readIndex(const XmlNode& element, int32_t& out) {
    out = 0;
    const RefString text = attributeLocal(element, "Index");
    if (text.isEmpty())
        return nullptr;
    int64_t value = 0;
    for (int32_t i = 0; i < text.length(); ++i) {
        if (text[i] < '0' || text[i] > '9' || value > 0x7FFFFFFF)
            return "an index attribute is not a number";
        value = value * 10 + (text[i] - '0');
    }
    if (value < 1 || value > 0x7FFFFFFF)
        return "an index attribute is out of range";
    out = static_cast<int32_t>(value);
    return nullptr;
}

// Every text inside `node`, in document order: a formatted cell holds its
// text in several runs (bold, a font) rather than one text node. The parser
// refuses documents nested deeper than XmlDocument::kMaxDepth, so the
// recursion stays within that.
const char* appendTexts(const XmlNode& node, RefString& out, int32_t depth = 0) {
    if (depth >= XmlDocument::kMaxDepth)
        return "a cell is nested deeper than a document may be";
    for (XmlNode child = node.firstChild(); child; child = child.nextSibling()) {
        if (child.nodeType() == XmlNode::kText) {
            appendGrowing(out, child.tagName());
        } else if (child.isElement()) {
            if (const char* problem = appendTexts(child, out, depth + 1))
                return problem;
        }
    }
    return nullptr;
}

struct Cell {
    RefString value;   // the data element's text
    RefString nested;  // the text of the cell's nested element (a cell comment)
};

// The cells of a row at positions 1..kColumns; `reach` gets how many
// positions the row's cells reach (0 for a row without cells).
const char* readCells(const XmlNode& row, Cell (&cells)[kColumns], int32_t& reach) {
    int32_t position = 0;
    for (XmlNode cell = row.firstChildElement(); cell; cell = cell.nextSiblingElement()) {
        if (!isElementNamed(cell, "Cell"))
            continue;
        int32_t index = 0;
        if (const char* problem = readIndex(cell, index))
            return problem;
        if (index != 0 && index <= position)
            return "a cell index does not move forwards";
        if (index == 0 && position == 0x7FFFFFFF)
            return "a cell follows the last position a row has";
        position = index != 0 ? index : position + 1;
        if (position > kColumns)
            continue;
        Cell& target = cells[position - 1];
        for (XmlNode child = cell.firstChildElement(); child; child = child.nextSiblingElement()) {
            const char* problem = appendTexts(child, isElementNamed(child, "Data") ? target.value : target.nested);
            if (problem != nullptr)
                return problem;
        }
    }
    reach = position;
    return nullptr;
}

// Source and translated texts: drop the carriage returns, turn the escape
// into line breaks.
void normaliseText(RefString& text) {
    if (text.isEmpty())
        return;
    const char removed[] = {kCatalogueRemovedChar};
    text.replaceAll(removed, 1, "", 0);
    text.replaceAll(kCatalogueLineBreakEscape, static_cast<int32_t>(sizeof kCatalogueLineBreakEscape - 1),
                    kCatalogueLineBreak, static_cast<int32_t>(sizeof kCatalogueLineBreak - 1));
}

// Checks the header row; `fiveColumns` gets whether it has the fifth title.
const char* checkHeader(const Cell (&cells)[kColumns], int32_t reach, bool& fiveColumns) {
    for (int32_t c = 0; c < 4; ++c)
        if (c >= reach || cells[c].value != kTitles[c])
            return "the header row lacks the catalogue's column titles";
    fiveColumns = reach >= 5 && cells[4].value == kTitleNote;
    return nullptr;
}

// A check's note on a row the reader skips although it holds a translation.
constexpr char kTranslationWithoutKey[] = "the row has a translation but no key: it is skipped";

// What one Row element comes to.
struct RowReading {
    enum class Kind {
        kNothing,    // the header row, an empty row or one without a key
        kEntry,      // `key` and `entry`
        kProblem,    // the table is malformed here: `problem`
        kCheckNote,  // read as nothing, but a check names `problem`
    };
    Kind kind = Kind::kNothing;
    const char* problem = nullptr;
    RefString key;
    CatalogueEntry entry;

    static RowReading of(Kind kind, const char* problem) {
        RowReading reading;
        reading.kind = problem != nullptr ? kind : Kind::kNothing;
        reading.problem = problem;
        return reading;
    }
};

// Reads a table's rows in order: their positions (an index may skip some)
// and what the header row said about the columns.
class RowReader {
public:
    RowReading read(const XmlNode& row);

    // The position of the row read last (0 before the first).
    int32_t rowNumber() const noexcept { return rowNumber_; }
    bool headerSeen() const noexcept { return headerSeen_; }

private:
    int32_t rowNumber_ = 0;
    bool headerSeen_ = false;
    bool fiveColumns_ = false;
};

RowReading RowReader::read(const XmlNode& row) {
    using Kind = RowReading::Kind;
    int32_t index = 0;
    const char* problem = readIndex(row, index);
    if (problem == nullptr && index != 0 && index <= rowNumber_)
        problem = "a row index does not move forwards";
    if (problem == nullptr && index == 0 && rowNumber_ == 0x7FFFFFFF)
        problem = "a row follows the last position a table has";
    if (problem != nullptr) {
        // The row takes the next position, unless there is none.
        if (rowNumber_ < 0x7FFFFFFF)
            ++rowNumber_;
        return RowReading::of(Kind::kProblem, problem);
    }
    // Rows skipped by an index are empty; only the header must not be.
    rowNumber_ = index != 0 ? index : rowNumber_ + 1;
    if (rowNumber_ != 1 && !headerSeen_) {
        headerSeen_ = true;  // a check names this once
        return RowReading::of(Kind::kProblem, "the table's first row is not its header row");
    }
    Cell cells[kColumns];
    int32_t reach = 0;
    if (const char* cellProblem = readCells(row, cells, reach))
        return RowReading::of(Kind::kProblem, cellProblem);
    if (rowNumber_ == 1) {
        headerSeen_ = true;
        return RowReading::of(Kind::kProblem, checkHeader(cells, reach, fiveColumns_));
    }
    if (reach == 0)
        return RowReading();  // an empty row
    if (reach < 3)
        return RowReading::of(Kind::kProblem, "the row lacks its translation or key cell");
    if (cells[2].value.isEmpty()) {
        // The reader skips a row without a key; a check names one holding
        // a translation, which would be lost unseen.
        return RowReading::of(Kind::kCheckNote, !cells[1].value.isEmpty() ? kTranslationWithoutKey : nullptr);
    }
    RowReading reading;
    reading.kind = Kind::kEntry;
    reading.key = cells[2].value;
    reading.entry.sourceText = cells[0].value;
    reading.entry.translatedText = cells[1].value;
    reading.entry.extra = cells[3].value;
    reading.entry.note = fiveColumns_ ? cells[4].value : cells[0].nested;
    normaliseText(reading.entry.sourceText);
    normaliseText(reading.entry.translatedText);
    return reading;
}

// A check's notes on an entry read from row `row`: a key used before, and
// texts the saver would refuse.
void noteEntryProblems(const RowReading& reading, int32_t row, int32_t line,
                       std::unordered_map<std::string, int32_t>& firstRows, TableProblemList& problems) {
    const RefString& key = reading.key;
    const auto [first, isNew] =
        firstRows.emplace(std::string(key.data(), static_cast<size_t>(key.length())), row);
    if (!isNew) {
        RefString text;
        text.format("the key %s appears again (first in row %d)", key.c_str(), static_cast<int>(first->second));
        problems.push_back(TableProblem{row, line, text});
    }
    RefString errors;
    checkEntry(key, reading.entry, errors);
    int32_t at = 0;
    RefString message;
    while (errors.nextToken(StringSpan(kCatalogueLineBreak, 1), message, at))
        problems.push_back(TableProblem{row, line, message});
}

// Reads the rows of a parsed table into the catalogue. Without `problems`
// the first problem throws (kErrorMalformedData); with it every problem
// is noted with its row and line and reading goes on, and duplicate keys
// and texts the saver would refuse are noted too.
void readTable(MessageCatalogue& catalogue, const XmlDocument& document, TableProblemList* problems) {
    auto note = [&](int32_t row, int32_t line, const char* text) {
        if (problems == nullptr)
            throwMalformed(text);
        problems->push_back(TableProblem{row, line, RefString(text)});
    };
    if (document.hasParseError()) {
        const XmlParseError error = document.parseError();
        RefString detail;
        detail.format("the table is not well-formed XML (line %d, column %d): %s", static_cast<int>(error.row),
                      static_cast<int>(error.column), error.text.c_str());
        note(0, error.row, detail.c_str());
    }
    const XmlNode workbook = document.rootElement();
    if (!isElementNamed(workbook, "Workbook"))
        return note(0, workbook.lineNumber(), "the document is no workbook");
    const XmlNode table = firstChildNamed(firstChildNamed(workbook, "Worksheet"), "Table");
    if (!table)
        return note(0, workbook.lineNumber(), "the workbook has no worksheet with a table");

    RowReader reader;
    std::unordered_map<std::string, int32_t> firstRows;  // check only: the row of each key's first use
    for (XmlNode row = table.firstChildElement(); row; row = row.nextSiblingElement()) {
        if (!isElementNamed(row, "Row"))
            continue;
        const int32_t line = row.lineNumber();
        const RowReading reading = reader.read(row);
        switch (reading.kind) {
        case RowReading::Kind::kNothing:
            break;
        case RowReading::Kind::kProblem:
            note(reader.rowNumber(), line, reading.problem);
            break;
        case RowReading::Kind::kCheckNote:
            if (problems != nullptr)
                problems->push_back(TableProblem{reader.rowNumber(), line, RefString(reading.problem)});
            break;
        case RowReading::Kind::kEntry:
            if (problems != nullptr)
                noteEntryProblems(reading, reader.rowNumber(), line, firstRows, *problems);
            catalogue.setEntry(reading.key, reading.entry);
            break;
        }
    }
    if (!reader.headerSeen() && reader.rowNumber() == 0)
        note(0, table.lineNumber(), "the table has no header row");
}

void readTableBytes(MessageCatalogue& catalogue, const void* bytes, int32_t length) {
    XmlDocument document;
    document.parseMemory(bytes, length);
    readTable(catalogue, document, nullptr);
}

}  // namespace

// ---- UTF-8 ----------------------------------------------------------------------------------

bool isWellFormedUtf8(StringSpan text) noexcept {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data);
    int32_t i = 0;
    while (i < text.length && s[i] != 0) {
        const uint8_t lead = s[i];
        int32_t following;
        if (lead < 0x80)
            following = 0;
        else if (lead < 0xC0)
            return false;  // a continuation byte with no lead
        else if (lead < 0xE0)
            following = 1;
        else if (lead < 0xF0)
            following = 2;
        else if (lead < 0xF8)
            following = 3;
        else if (lead < 0xFC)
            following = 4;
        else if (lead < 0xFE)
            following = 5;
        else
            return false;
        for (int32_t k = 1; k <= following; ++k)
            if (i + k >= text.length || (s[i + k] & 0xC0) != 0x80)
                return false;
        i += 1 + following;
    }
    return true;
}

// ---- loading --------------------------------------------------------------------------------

void MessageCatalogue::loadFromMemory(const void* bytes, int32_t length, bool clearFirst) {
    if (bytes == nullptr || length <= 0)
        return;
    if (clearFirst)
        clear();
    readTableBytes(*this, bytes, length);
}

void MessageCatalogue::loadFromStream(StatusStream& stream, bool clearFirst) {
    if (clearFirst)
        clear();
    // Read to the end rather than trust size(): an unpacking stream knows
    // its size only from the archive's claim.
    std::vector<uint8_t, ContainerAllocator<uint8_t>> bytes;
    uint8_t chunk[16384];
    for (;;) {
        int32_t moved = 0;
        const ErrorCode status = stream.read(chunk, static_cast<int32_t>(sizeof chunk), &moved);
        if (status != kStreamOk)
            throw ModuleError(status);
        if (moved <= 0)
            break;
        // An archive entry may state any size: past what a document may be
        // nothing more is read.
        if (bytes.size() + static_cast<size_t>(moved) > static_cast<size_t>(XmlDocument::kMaxDocumentBytes))
            throwMalformed("the table is larger than a document may be (16 MiB)");
        bytes.insert(bytes.end(), chunk, chunk + moved);
    }
    if (bytes.empty())
        throwMalformed("the table is empty");
    readTableBytes(*this, bytes.data(), static_cast<int32_t>(bytes.size()));
}

// ---- saving ----------------------------------------------------------------------------------

RefString MessageCatalogue::validationErrors() const {
    std::vector<const Node*, ContainerAllocator<const Node*>> nodes;
    forEachConstNode([&](const Node& node) { nodes.push_back(&node); });
    std::sort(nodes.begin(), nodes.end(), [](const Node* a, const Node* b) { return keyBefore(a->key, b->key); });
    RefString errors;
    for (const Node* node : nodes)
        checkEntry(node->key, node->entry, errors);
    return errors;
}

RefString MessageCatalogue::documentText() const {
    const RefString errors = validationErrors();
    if (!errors.isEmpty())
        throw CatalogueError(formatMessage(kSummary, errors.span(), StringSpan()));

    XmlDocument document;
    document.createDocument("Workbook");
    XmlNode workbook = document.rootElement();
    workbook.setAttribute("xmlns", kNamespaceSpreadsheet);
    workbook.setAttribute("xmlns:o", kNamespaceOffice);
    workbook.setAttribute("xmlns:x", kNamespaceExcel);
    workbook.setAttribute("xmlns:ss", kNamespaceSpreadsheet);
    workbook.setAttribute("xmlns:html", kNamespaceHtml);

    XmlNode styles = workbook.addElement("Styles");
    XmlNode normal = styles.addElement("Style");
    normal.setAttribute("ss:ID", "Default");
    normal.setAttribute("ss:Name", "Normal");
    XmlNode alignment = normal.addElement("Alignment");
    alignment.setAttribute("ss:Vertical", "Top");
    alignment.setAttribute("ss:WrapText", "1");
    XmlNode header = styles.addElement("Style");
    header.setAttribute("ss:ID", "Header");
    header.addElement("Font").setAttribute("ss:Bold", "1");

    XmlNode sheet = workbook.addElement("Worksheet");
    sheet.setAttribute("ss:Name", "Messages");
    XmlNode table = sheet.addElement("Table");
    for (int32_t c = 0; c < kColumns; ++c)
        table.addElement("Column").setAttribute("ss:Width", "350");
    XmlNode titles = table.addElement("Row");
    for (const char* title : kTitles)
        addCell(titles, RefString(title), 0, "Header");

    std::vector<const Node*, ContainerAllocator<const Node*>> nodes;
    forEachConstNode([&](const Node& node) { nodes.push_back(&node); });
    std::sort(nodes.begin(), nodes.end(), [](const Node* a, const Node* b) { return keyBefore(a->key, b->key); });
    for (const Node* node : nodes) {
        const CatalogueEntry& e = node->entry;
        XmlNode row = table.addElement("Row");
        addCell(row, escapedForTable(e.sourceText), 0, nullptr);
        addCell(row, escapedForTable(e.translatedText), 0, nullptr);
        addCell(row, node->key, 0, nullptr);
        if (!e.extra.isEmpty())
            addCell(row, e.extra, 0, nullptr);
        // Without an extra the note still belongs in the fifth column.
        if (!e.note.isEmpty())
            addCell(row, e.note, e.extra.isEmpty() ? 5 : 0, nullptr);
    }
    return document.toText(/*finalLineFeed=*/true);
}

void MessageCatalogue::saveCatalogueToMemory(ByteBuffer& out) const {
    const RefString text = documentText();
    out.length = 0;
    out.grow(text.length() + 1);
    std::memcpy(out.data, text.data(), static_cast<size_t>(text.length()));
    out.data[text.length()] = 0;
    out.length = text.length();
}

void MessageCatalogue::saveCatalogue(const char* path) const {
    const RefString text = documentText();
    ArchiveFileStream file;
    ErrorCode status = file.create(path);
    if (status != kStreamOk)
        throw FileError(status, RefString(path));
    status = file.write(text.data(), text.length(), nullptr);
    const ErrorCode closed = file.close();
    if (status == kStreamOk)
        status = closed;
    if (status != kStreamOk) {
        // A cut table would read as a malformed one: leave none.
        ::DeleteFileA(path);
        throw FileError(status, RefString(path));
    }
}

// ---- checking a table ----------------------------------------------------------------------

TableProblemList checkCatalogueTable(const void* bytes, int32_t length, MessageCatalogue* entries) {
    TableProblemList problems;
    MessageCatalogue own;
    MessageCatalogue& catalogue = entries != nullptr ? *entries : own;
    try {
        XmlDocument document;
        document.parseMemory(bytes, length);
        readTable(catalogue, document, &problems);
    } catch (const CodedException& error) {
        problems.push_back(TableProblem{0, 0, RefString(error.detailText())});
    }
    return problems;
}

}  // namespace sk
