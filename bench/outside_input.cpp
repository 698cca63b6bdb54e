// Parses, loads and saves of outside input in the shapes that took
// super-linear time: each shape at 1 KB, 32 KB and 1 MB, the best of a few
// runs, and the goal's verdict: no parse, load or save of 1 MB takes more
// than 100 ms, whatever its shape. A shape beyond a parse limit is refused
// (a parse error, a malformed table or a refused save): the time to that
// answer counts like any other. The ratio 1 MB / 32 KB shows the growth
// (32 for linear time).
#include "catalogue/message_catalogue.h"
#include "catalogue/message_catalogue_table.h"
#include "memory/allocator.h"
#include "xml/xml_document.h"

#include "timing.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using sk::RefString;
using sk::XmlDocument;
using sk::XmlNode;

namespace {

constexpr size_t kSizes[] = {1024, 32 * 1024, 1024 * 1024};
constexpr double kGoalSeconds = 0.100;
constexpr int kRuns = 3;

// `unit` repeated between `head` and `tail` until the text reaches `size`.
std::string filled(const std::string& head, const std::string& unit, const std::string& tail, size_t size) {
    std::string text = head;
    while (text.size() + unit.size() + tail.size() <= size)
        text += unit;
    return text + tail;
}

std::string nestedOpen(int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "<a>";
    return text;
}

std::string nestedClose(int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "</a>";
    return text;
}

std::string attributes(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += " a" + std::to_string(i) + "=\"\"";
    return text;
}

// ---- XML shapes ---------------------------------------------------------------------------

// One element with attributes up to the size: past the limit, refused.
std::string xmlAttributesOnOneElement(size_t size) {
    return filled("<e", " a" + std::string(3, 'x') + std::to_string(size % 7) + "=\"\"", "/>", size);
}
// Elements of the most attributes the limit allows, each compared with the
// element's others as it is read.
std::string xmlFullElements(size_t size) {
    return filled("<r>", "<e" + attributes(XmlDocument::kMaxAttributes) + "/>", "</r>", size);
}
// The deepest nesting allowed, then siblings: each element walks to the root.
std::string xmlDeepSiblings(size_t size) {
    return filled(nestedOpen(XmlDocument::kMaxDepth - 1), "<b/>", nestedClose(XmlDocument::kMaxDepth - 1), size);
}
// The same elements at the top: the parser's own cost of an element.
std::string xmlFlatSiblings(size_t size) { return filled("<r>", "<b/>", "</r>", size); }
// Nesting past the limit: overflowed the stack before.
std::string xmlTooDeep(size_t size) { return filled("", "<a>", "", size); }
// References whose ';' never comes: the parser looked for it to the end.
std::string xmlUnendedReferences(size_t size) { return filled("<r>", "&#1", "</r>", size); }
std::string xmlReferences(size_t size) { return filled("<r>", "&#x41;", "</r>", size); }
// Text of escapes, for the writer.
std::string xmlEscapes(size_t size) { return filled("<r>", "&lt;&amp;&gt;x", "</r>", size); }

// ---- catalogue shapes ---------------------------------------------------------------------

const char kHeader[] =
    "<Row><Cell><Data>Text to translate</Data></Cell><Cell><Data>Translation (leave empty to use "
    "source)</Data></Cell><Cell><Data>Key (read only)</Data></Cell><Cell><Data>Metadata</Data></Cell></Row>";

std::string workbook(const std::string& rows) {
    return "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
           "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"><Worksheet><Table>" +
           std::string(kHeader) + rows + "</Table></Worksheet></Workbook>";
}

std::string tableWithCell(const std::string& head, const std::string& unit, size_t size) {
    const std::string shell = workbook("<Row><Cell><Data></Data></Cell><Cell><Data>t</Data></Cell>"
                                       "<Cell><Data>k</Data></Cell></Row>");
    const size_t room = size > shell.size() + head.size() ? size - shell.size() - head.size() : 0;
    return workbook("<Row><Cell><Data>" + filled(head, unit, "", room + head.size()) +
                    "</Data></Cell><Cell><Data>t</Data></Cell><Cell><Data>k</Data></Cell></Row>");
}

// Rows whose cells carry the most attributes, the index last: the reader
// looks each index up among them.
std::string tableManyAttributes(size_t size) {
    const std::string cell =
        "<Cell" + attributes(XmlDocument::kMaxAttributes - 1) + " ss:Index=\"%\"><Data>x</Data></Cell>";
    std::string rows;
    int key = 0;
    const size_t shell = workbook("").size();
    while (shell + rows.size() + 3 * cell.size() + 40 <= size || rows.empty()) {
        std::string row = "<Row>";
        for (int c = 1; c <= 3; ++c) {
            std::string one = cell;
            one.replace(one.find('%'), 1, std::to_string(c));
            if (c == 3)
                one.replace(one.find("<Data>x"), 7, "<Data>k" + std::to_string(key++));
            row += one;
        }
        rows += row + "</Row>";
    }
    return workbook(rows);
}
std::string tableCarriageReturns(size_t size) { return tableWithCell("", "\r", size); }
std::string tableLineBreakEscapes(size_t size) { return tableWithCell("", "[br]", size); }
std::string tableManyRuns(size_t size) { return tableWithCell("", "<B>x</B>", size); }
std::string tableNotUtf8(size_t size) { return tableWithCell("", "\xFF", size); }

// ---- catalogues to save ---------------------------------------------------------------------

void fillWithText(sk::MessageCatalogue& catalogue, const std::string& text) {
    catalogue.addEntry("key", "source", RefString(text.data(), static_cast<int32_t>(text.size())), "", "");
}

// ---- the run -------------------------------------------------------------------------------------

struct Shape {
    const char* operation;
    const char* shape;
    std::function<std::string(size_t)> make;            // the input of a size
    std::function<void(const std::string&)> work;       // what is timed
};

void parse(const std::string& text) {
    XmlDocument document;
    document.parseMemory(text.data(), static_cast<int32_t>(text.size()));
}

void write(const std::string& text) {
    static XmlDocument document;
    static std::string parsed;
    if (parsed != text) {
        document.parseMemory(text.data(), static_cast<int32_t>(text.size()));
        parsed = text;
    }
    try {
        (void)document.toText(true);
    } catch (const sk::XmlError& error) {
        std::printf("write refused: %s\n", error.detail());
    }
}

void load(const std::string& text) {
    sk::MessageCatalogue catalogue;
    try {
        catalogue.loadFromMemory(text.data(), static_cast<int32_t>(text.size()), true);
    } catch (const sk::ModuleError&) {
        // A refused table is an answer too.
    }
}

void check(const std::string& text) { (void)sk::checkCatalogueTable(text.data(), static_cast<int32_t>(text.size())); }

void save(const std::string& text) {
    sk::MessageCatalogue catalogue;
    fillWithText(catalogue, text);
    sk::ByteBuffer out;
    try {
        catalogue.saveCatalogueToMemory(out);
    } catch (const sk::CatalogueError&) {
        // Refused: the message names the text.
    }
}

}  // namespace

int main() {
    sk::initMemory(16, 8, 1);
    const Shape shapes[] = {
        {"xml parse", "attributes on one element", xmlAttributesOnOneElement, parse},
        {"xml parse", "elements of 128 attributes", xmlFullElements, parse},
        {"xml parse", "siblings 64 levels deep", xmlDeepSiblings, parse},
        {"xml parse", "siblings at the top", xmlFlatSiblings, parse},
        {"xml parse", "nesting past the limit", xmlTooDeep, parse},
        {"xml parse", "references without ';'", xmlUnendedReferences, parse},
        {"xml parse", "character references", xmlReferences, parse},
        {"xml save", "siblings 64 levels deep", xmlDeepSiblings, write},
        {"xml save", "elements of 128 attributes", xmlFullElements, write},
        {"xml save", "text of escapes", xmlEscapes, write},
        {"cat load", "cells of 128 attributes", tableManyAttributes, load},
        {"cat load", "a cell of carriage returns", tableCarriageReturns, load},
        {"cat load", "a cell of [br] escapes", tableLineBreakEscapes, load},
        {"cat load", "a cell of many runs", tableManyRuns, load},
        {"cat load", "nesting past the limit", xmlTooDeep, load},
        {"cat check", "a cell that is not UTF-8", tableNotUtf8, check},
        {"cat check", "cells of 128 attributes", tableManyAttributes, check},
        {"cat save", "a text of line breaks", [](size_t n) { return std::string(n, '\n'); }, save},
        {"cat save", "a text of [br] escapes", [](size_t n) { return filled("", "[br]", "", n); }, save},
        {"cat save", "a text that is not UTF-8", [](size_t n) { return std::string(n, '\xFF'); }, save},
        {"cat save", "a text of carriage returns", [](size_t n) { return std::string(n, '\r'); }, save},
    };
    std::printf("outside input: best of %d runs, ms (1 MB / 32 KB ratio; 32 is linear)\n", kRuns);
    std::printf("  %-9s %-28s %9s %9s %9s %7s\n", "", "shape", "1 KB", "32 KB", "1 MB", "ratio");
    double worst = 0;
    const char* worstName = "";
    for (const Shape& s : shapes) {
        double times[3] = {};
        for (int i = 0; i < 3; ++i) {
            const std::string input = s.make(kSizes[i]);
            times[i] = best(kRuns, [&] { s.work(input); });
        }
        std::printf("  %-9s %-28s %9.3f %9.3f %9.2f %7.1f\n", s.operation, s.shape, times[0] * 1e3, times[1] * 1e3,
                    times[2] * 1e3, times[1] > 0 ? times[2] / times[1] : 0.0);
        if (times[2] > worst) {
            worst = times[2];
            worstName = s.shape;
        }
    }
    const bool met = worst <= kGoalSeconds;
    std::printf("  goal: every 1 MB parse, load and save within %.0f ms: %s (slowest %.1f ms, %s)\n",
                kGoalSeconds * 1e3, met ? "met" : "NOT met", worst * 1e3, worstName);
    return met ? 0 : 1;
}
