// The XML writer against the parser library's own printer on one tree of
// about 5 MB, and the parse of a 20,000-row table in the spreadsheet
// format the message catalogue reads. Prints each figure, the ratio
// (printer time / writer time: above 1 means ours is faster) and the
// writer's goal with its verdict.
//
// Both sides print the same tree with the same two-space indent; both
// texts are checked to read back to the same tree, so neither side can win
// by dropping work.
#include "memory/allocator.h"
#include "xml/xml_document.h"

#include "timing.h"

#include <tinyxml.h>

#include <cstdio>
#include <string>

using sk::RefString;
using sk::XmlDocument;
using sk::XmlNode;

namespace {

constexpr double kWriterGoal = 1.5;


volatile size_t g_sink;  // keeps results alive

// A document like the ones the system keeps: records with attributes,
// texts that need escaping now and then, comments, some nesting.
std::string sampleText(size_t targetBytes) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<archive version=\"3\">\n";
    for (int i = 0; text.size() < targetBytes; ++i) {
        const std::string n = std::to_string(i);
        text += "<record id=\"" + n + "\" kind=\"entry\" owner=\"user &amp; group " + n + "\" flags=\"0x" +
                std::to_string(i % 4096) + "\">";
        if (i % 50 == 0)
            text += "<!-- block " + n + " -->";
        text += "<name>Record number " + n + "</name>";
        text += "<description>A text with &lt;markup&gt; and \"quotes\" for record " + n +
                ", long enough to be like a real one.</description>";
        text += "<values><value unit=\"ms\">" + std::to_string(i * 7 % 1000) + "</value><value unit=\"kB\">" +
                std::to_string(i * 13 % 5000) + "</value><empty/></values>";
        text += "</record>\n";
    }
    text += "</archive>\n";
    return text;
}

// A table as the catalogue reads it: styles, one sheet, a header row and
// `rows` rows of five cells.
std::string tableText(int rows) {
    std::string text =
        "<?xml version=\"1.0\"?>\n<?sheet-program kind=\"table\"?>\n"
        "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"\n"
        " xmlns:o=\"urn:schemas-microsoft-com:office:office\"\n"
        " xmlns:x=\"urn:schemas-microsoft-com:office:excel\"\n"
        " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"\n"
        " xmlns:html=\"http://www.w3.org/TR/REC-html40\">\n"
        " <Styles>\n  <Style ss:ID=\"Default\" ss:Name=\"Normal\"><Alignment ss:Vertical=\"Bottom\"/></Style>\n"
        "  <Style ss:ID=\"s21\"><Font ss:Bold=\"1\"/></Style>\n </Styles>\n"
        " <Worksheet ss:Name=\"Texts\">\n  <Table ss:ExpandedColumnCount=\"5\" x:FullColumns=\"1\" x:FullRows=\"1\">\n";
    for (int c = 0; c < 5; ++c)
        text += "   <Column ss:Width=\"350\"/>\n";
    text += "   <Row>";
    for (const char* title : {"Source text", "Translated text", "Key", "Extra", "Note"})
        text += std::string("<Cell ss:StyleID=\"s21\"><Data ss:Type=\"String\">") + title + "</Data></Cell>";
    text += "</Row>\n";
    for (int r = 0; r < rows; ++r) {
        const std::string n = std::to_string(r);
        text += "   <Row>\n    <Cell><Data ss:Type=\"String\">The file &quot;%1&quot; could not be opened (" + n +
                ").</Data></Cell>\n    <Cell><Data ss:Type=\"String\">Die Datei &quot;%1&quot; lie\xC3\x9F sich nicht "
                "\xC3\xB6" "ffnen (" + n + ").</Data></Cell>\n    <Cell><Data ss:Type=\"String\">error.file." + n +
                "</Data></Cell>\n";
        if (r % 3 == 0)
            text += "    <Cell ss:Index=\"5\"><Data ss:Type=\"String\">note " + n + "</Data></Cell>\n";
        text += "   </Row>\n";
    }
    text += "  </Table>\n </Worksheet>\n</Workbook>\n";
    return text;
}

std::string shapeOf(const TiXmlNode* node) {
    std::string out;
    for (const TiXmlNode* c = node->FirstChild(); c != nullptr; c = c->NextSibling()) {
        out += std::to_string(c->Type()) + c->ValueStr();
        if (const TiXmlElement* e = c->ToElement())
            for (const TiXmlAttribute* a = e->FirstAttribute(); a != nullptr; a = a->Next())
                out += " " + a->NameTStr() + "=" + a->ValueStr();
        out += "(" + shapeOf(c) + ")";
    }
    return out;
}

bool readsBackAs(const char* text, const std::string& expected) {
    TiXmlDocument document;
    document.Parse(text);
    return !document.Error() && shapeOf(&document) == expected;
}

}  // namespace

int main() {
    sk::initMemory(16, 8, 1);  // the heaps the framework runs on
    XmlDocument document;  // also turns the parser's white-space condensing off
    const std::string source = sampleText(5u << 20);
    document.parseText(RefString(source.c_str(), static_cast<int32_t>(source.size())));
    if (document.hasParseError()) {
        std::printf("the sample does not parse: %s\n", document.parseError().text.c_str());
        return 1;
    }
    const TiXmlDocument& tree = *document.nativeDocument();
    constexpr int kRuns = 7;

    RefString ours;
    const double writer = best(kRuns, [&] {
        ours = document.toText(false);
        g_sink = static_cast<size_t>(ours.length());
    });
    // The printer's text stays in the printer: no copy is counted against it.
    const double printer = best(kRuns, [&] {
        TiXmlPrinter p;
        p.SetIndent("  ");
        tree.Accept(&p);
        g_sink = p.Size();
    });
    TiXmlPrinter last;
    last.SetIndent("  ");
    tree.Accept(&last);
    const std::string& theirs = last.Str();

    const std::string expected = shapeOf(&tree);
    const bool intact = readsBackAs(ours.c_str(), expected) && readsBackAs(theirs.c_str(), expected);
    const double ratio = printer / writer;
    std::printf("writer vs printer, one tree of %.1f MB source\n", source.size() / 1048576.0);
    std::printf("  writer  (toText)     %8.2f ms  %9d bytes  %7.1f MB/s\n", writer * 1e3, ours.length(),
                ours.length() / 1048576.0 / writer);
    std::printf("  printer (Accept)     %8.2f ms  %9zu bytes  %7.1f MB/s\n", printer * 1e3, theirs.size(),
                theirs.size() / 1048576.0 / printer);
    std::printf("  ratio printer/writer %.2f\n", ratio);
    std::printf("  goal: writer >= %.1fx the printer: %s (%.2fx%s)\n", kWriterGoal,
                intact && ratio >= kWriterGoal ? "met" : "NOT met", ratio,
                intact ? "" : "; a text did not read back to the tree");

    constexpr int kRows = 20000;
    const std::string table = tableText(kRows);
    const RefString tableString(table.c_str(), static_cast<int32_t>(table.size()));
    int rows = 0;
    const double parse = best(kRuns, [&] {
        XmlDocument t;
        t.parseText(tableString);
        rows = 0;
        const XmlNode sheet = t.rootElement().firstChildElement("Worksheet").firstChildElement("Table");
        for (XmlNode r = sheet.nextElement("Row", sheet.firstChild()); r; r = sheet.nextElement("Row", r.nextSibling()))
            ++rows;
    });
    std::printf("parse of a %d-row table (%.1f MB)\n", kRows, table.size() / 1048576.0);
    std::printf("  parse and walk rows  %8.2f ms  %d rows  %.0f rows/ms\n", parse * 1e3, rows, rows / (parse * 1e3));
    return intact && rows == kRows + 1 ? 0 : 1;
}
