/*
 * Builds spreadsheet XML tables from short cell lists, feeds them to a dictionary of translated
 * messages and compares what comes out. The dictionary maps a key to a source text, a translation,
 * a note and an extra; snapshots are taken as sorted maps so that bucket order does not matter.
 * The tests go from hashing and lookup through reading, checking, validating and saving tables to
 * choosing a language and reading tables from the resources of slotkeep.dll. The installed
 * catalogue, the catalogue language, the archive key and the resource calls are shared by the
 * whole process, so tests that change them must put them back.
 */
#include "catalogue/message_catalogue.h"
#include "catalogue/message_catalogue_table.h"

#include "archive/memory_block_stream.h"
#include "base/error_text.h"
#include "fs/file_errors.h"
#include "support/temp_folder.h"
#include "xml/xml_document.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace sk;
using sk::testsupport::TempFolder;

// ---- tables written by hand ------------------------------------------------------------------

// One cell: its text, and optionally an ss:Index and a nested comment.
struct C {
    // Not explicit, and with defaults, so that a braced row can mix {"text"}, {"text", 3},
    // {"text", 0, "comment"} and {} for an empty cell. An index of 0 and an empty comment mean
    // that rowXml writes neither.
    C(std::string t = {}, int i = 0, std::string c = {}) : text(std::move(t)), index(i), comment(std::move(c)) {}
    std::string text;
    int index;
    std::string comment;
};

// Quotes stay as they are because the result goes into element content, not into attributes. A
// character reference passed through here would lose its meaning, "&#13;" becoming "&amp;#13;", so
// tests that need references or CDATA write their rows by hand.
std::string escapeXml(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

// rowXml({{"a", 3}}, 10) gives a Row with ss:Index 10 that holds one Cell with ss:Index 3. An
// empty text still gets its Cell and Data elements, which the reader treats differently from a
// cell that is not there at all.
std::string rowXml(const std::vector<C>& cells, int rowIndex = 0) {
    std::string row = rowIndex != 0 ? "<Row ss:Index=\"" + std::to_string(rowIndex) + "\">" : "<Row>";
    for (const C& c : cells) {
        row += c.index != 0 ? "<Cell ss:Index=\"" + std::to_string(c.index) + "\">" : "<Cell>";
        row += "<Data ss:Type=\"String\">" + escapeXml(c.text) + "</Data>";
        if (!c.comment.empty())
            row += "<Comment><Data>" + escapeXml(c.comment) + "</Data></Comment>";
        row += "</Cell>";
    }
    return row + "</Row>\n";
}

// The reader compares the first row of a table with these titles. The fifth title decides where
// notes come from: with it they are read from column five, without it from the comment on a row's
// first cell.
const std::vector<C> kHeader4 = {{kTitleSource}, {kTitleTranslation}, {kTitleKey}, {kTitleExtra}};
const std::vector<C> kHeader5 = {{kTitleSource}, {kTitleTranslation}, {kTitleKey}, {kTitleExtra}, {kTitleNote}};

// The spreadsheet namespace is bound twice, as the default for elements and to the prefix ss for
// attributes, because an attribute without a prefix belongs to no namespace. The rows go in
// unescaped, so a test can pass deliberately broken XML.
std::string workbook(const std::string& rows) {
    return "<?xml version=\"1.0\"?>\n<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
           "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n<Worksheet ss:Name=\"T\"><Table>\n" +
           rows + "</Table></Worksheet></Workbook>\n";
}

// Passes the length explicitly, so a table may contain any byte, and clears the dictionary first
// unless told otherwise.
void load(MessageCatalogue& catalogue, const std::string& xml, bool clearFirst = true) {
    catalogue.loadFromMemory(xml.data(), static_cast<int32_t>(xml.size()), clearFirst);
}

// Returns 0 when the load succeeds, so a comparison with an error code also fails if nothing was
// thrown. Rows read before the failure may remain in the catalogue, which some tests look at
// afterwards.
ErrorCode loadFailure(MessageCatalogue& catalogue, const std::string& xml) {
    try {
        load(catalogue, xml);
    } catch (const ModuleError& error) {
        return error.code();
    }
    return 0;
}

// Takes the length from the RefString instead of stopping at a NUL, so a text that was cut or that
// holds a NUL compares as what it really is.
std::string str(const RefString& text) { return std::string(text.data(), static_cast<size_t>(text.length())); }

// The four texts are in the order source, translation, note, extra, so [1] is the translation and
// [2] the note. This is not the column order of a table, where the extra comes in column four and
// the note in column five.
std::map<std::string, std::vector<std::string>> contents(const MessageCatalogue& catalogue) {
    std::map<std::string, std::vector<std::string>> out;
    catalogue.forEach([&](const RefString& key, const CatalogueEntry& e) {
        out[str(key)] = {str(e.sourceText), str(e.translatedText), str(e.note), str(e.extra)};
    });
    return out;
}

// Keeps the low byte of each wchar_t, so the path passed in has to be plain ASCII, the temporary
// folder's part included.
std::string narrow(const std::wstring& wide) {
    std::string out;
    for (wchar_t c : wide)
        out += static_cast<char>(c);
    return out;
}

// CREATE_ALWAYS replaces a file that exists, which lets a test overwrite a table its fixture has
// written. The ASSERT needs a void function and leaves this helper alone: the calling test runs on
// after a failure.
void writeFile(const std::string& path, const std::string& bytes) {
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
    ::CloseHandle(file);
}

// ---- the dictionary --------------------------------------------------------------------------

TEST(MessageCatalogue, BucketsAppearOnTheFirstInsertionAndGrowOnceEntriesOutnumberThem) {
    MessageCatalogue catalogue;
    EXPECT_EQ(catalogue.bucketCount(), 0);
    // There is no bucket to walk yet, and a lookup still has to answer null.
    EXPECT_EQ(catalogue.find(StringSpan::of("a")), nullptr);
    auto add = [&](int i) {
        RefString key("key.");
        key.appendInt(i);
        catalogue.addEntry(key, "text", "", "", "");
    };
    add(0);
    EXPECT_EQ(catalogue.bucketCount(), MessageCatalogue::kFirstBucketCount);
    // Keys 1 to 127 bring the count to 128 without growth. The last of them finds 127 entries in
    // 127 buckets, which is not more entries than buckets, so the limit is not yet passed.
    for (int i = 1; i < 128; ++i)
        add(i);
    // 128 entries in 127 buckets: the next insertion rehashes first.
    EXPECT_EQ(catalogue.count(), 128);
    EXPECT_EQ(catalogue.bucketCount(), 127);
    // By now 128 entries exceed 127 buckets, so this would rehash if the size were tested before
    // the key is looked up.
    add(0);  // an overwrite inserts nothing
    EXPECT_EQ(catalogue.bucketCount(), 127);
    add(128);
    // The step is 127 * 2 + 1 = 255 buckets.
    EXPECT_EQ(catalogue.bucketCount(), 255);
    EXPECT_EQ(catalogue.count(), 129);
    // A rehash moves entries to new buckets, so the old keys are looked up again along with the
    // new one.
    for (int i = 0; i <= 128; ++i) {
        RefString key("key.");
        key.appendInt(i);
        EXPECT_NE(catalogue.find(key.span()), nullptr) << i;
    }
}

TEST(MessageCatalogue, ANewKeyGoesToTheHeadOfItsBucket) {
    // Two keys of one bucket.
    std::vector<std::string> keys;
    // The bucket of "k0" serves as the target; "k0" itself is not inserted. With 127 buckets
    // roughly one candidate in 127 lands there, so two turn up early, and the cap of 100000 ends
    // the search if the hash ever stops spreading. The formula has to match the one the catalogue
    // uses, or the two keys no longer share a bucket.
    const uint32_t bucket = StringSpan::of("k0").hash(true) % MessageCatalogue::kFirstBucketCount;
    for (int i = 1; keys.size() < 2 && i < 100000; ++i) {
        const std::string key = "k" + std::to_string(i);
        if (StringSpan(key.data(), static_cast<int32_t>(key.size())).hash(true) % MessageCatalogue::kFirstBucketCount ==
            bucket)
            keys.push_back(key);
    }
    ASSERT_EQ(keys.size(), 2u);
    MessageCatalogue catalogue;
    for (const std::string& key : keys)
        catalogue.addEntry(RefString(key.c_str()), "text", "", "", "");
    std::vector<std::string> walked;
    catalogue.forEach([&](const RefString& key, const CatalogueEntry&) { walked.push_back(str(key)); });
    // Two entries are far from the growth limit, so no rehash reorders the chain, and the key
    // added last is walked first.
    EXPECT_EQ(walked, (std::vector<std::string>{keys[1], keys[0]}));
}

TEST(MessageCatalogue, AddEntryReplacesAndRefusesAnEmptySourceText) {
    MessageCatalogue catalogue;
    // The arguments are key, source, translation, note, extra. Notes come before extras here, the
    // reverse of the columns in a five-column table.
    EXPECT_TRUE(catalogue.addEntry("k", "one", "eins", "n", "x"));
    EXPECT_TRUE(catalogue.addEntry("k", "two", "", "", ""));
    // The refusal is a return value, not an exception, and leaves nothing behind under the key.
    // Rows of a table are not held to this rule: the key No.Source in the spreadsheet table below
    // loads with an empty source.
    EXPECT_FALSE(catalogue.addEntry("empty", "", "leer", "", ""));
    EXPECT_EQ(catalogue.count(), 1);
    EXPECT_EQ(catalogue.find(StringSpan::of("empty")), nullptr);
    EXPECT_EQ(str(catalogue.find(StringSpan::of("k"))->sourceText), "two");
}

// Lookup tries three texts in turn: the translation if it is not empty, then the source, and the
// caller's default when the key is missing.
TEST(MessageCatalogue, LookupGivesTheTranslationTheSourceOrTheDefault) {
    MessageCatalogue catalogue;
    catalogue.addEntry("translated", "Source", "Quelle", "", "");
    catalogue.addEntry("untranslated", "Only source", "", "", "");
    EXPECT_EQ(str(catalogue.lookup(StringSpan::of("translated"), "d")), "Quelle");
    EXPECT_EQ(str(catalogue.lookup(StringSpan::of("untranslated"), "d")), "Only source");
    EXPECT_EQ(str(catalogue.lookup(StringSpan::of("missing"), "d")), "d");
    // Keys compare exactly.
    EXPECT_EQ(str(catalogue.lookup(StringSpan::of("Translated"), "d")), "d");
}

// ---- reading tables ----------------------------------------------------------------------------

TEST(CatalogueReading, FourTitlesGiveTheFourColumnLayoutWithTheNoteFromTheFirstCellsComment) {
    MessageCatalogue catalogue;
    // The fifth cell is ignored because the header has no fifth title, and the note comes from the
    // comment attached to the first cell.
    load(catalogue, workbook(rowXml(kHeader4) + rowXml({{"Src", 0, "a note"}, {"Tr"}, {"k"}, {"ex"}, {"col5"}})));
    const auto got = contents(catalogue);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got.at("k"), (std::vector<std::string>{"Src", "Tr", "a note", "ex"}));
}

TEST(CatalogueReading, AFifthTitleGivesTheNoteFromTheFifthColumn) {
    MessageCatalogue catalogue;
    // Both places hold a note here; with the fifth title present the column wins over the comment.
    load(catalogue, workbook(rowXml(kHeader5) + rowXml({{"Src", 0, "comment"}, {"Tr"}, {"k"}, {"ex"}, {"note"}})));
    EXPECT_EQ(contents(catalogue).at("k"), (std::vector<std::string>{"Src", "Tr", "note", "ex"}));
}

// An unknown fifth title is not an error. The table is read as a four-column one, so "col5" is
// dropped and the note comes from the comment again.
TEST(CatalogueReading, AFifthCellWithAnotherTitleKeepsFourColumns) {
    MessageCatalogue catalogue;
    std::vector<C> header = kHeader4;
    header.push_back({"Notes"});
    load(catalogue, workbook(rowXml(header) + rowXml({{"Src", 0, "comment"}, {"Tr"}, {"k"}, {}, {"col5"}})));
    EXPECT_EQ(contents(catalogue).at("k")[2], "comment");
}

TEST(CatalogueReading, HeadersThatFailTheCheckAreMalformed) {
    struct Case {
        const char* name;
        std::string rows;
    };
    std::vector<C> wrongTitle = kHeader4;
    wrongTitle[1].text = "Translation";
    std::vector<C> caseDiffers = kHeader4;
    caseDiffers[2].text = "key (read only)";
    const std::vector<C> threeTitles(kHeader4.begin(), kHeader4.begin() + 3);
    // Titles are compared by position and exactly. ss:Index 2 on the row leaves row 1 empty, and
    // ss:Index 2 on the first cell leaves the first title empty, so both fail like a wrong title
    // although the right texts are in the table.
    const Case cases[] = {
        {"a different title", rowXml(wrongTitle)},
        {"a title in other case", rowXml(caseDiffers)},
        {"three titles", rowXml(threeTitles)},
        {"no rows", ""},
        {"the first row skipped by an index", rowXml(kHeader4, 2)},
        {"the titles moved by a cell index", rowXml({{kTitleSource, 2}, {kTitleTranslation}, {kTitleKey}, {kTitleExtra}})},
    };
    for (const Case& c : cases) {
        MessageCatalogue catalogue;
        EXPECT_EQ(loadFailure(catalogue, workbook(c.rows)), kErrorMalformedData) << c.name;
    }
}

TEST(CatalogueReading, IndexAttributesStandForEmptyCellsAndRows) {
    MessageCatalogue catalogue;
    load(catalogue, workbook(rowXml(kHeader5) +
                             // cell 2 skipped: an empty translation
                             rowXml({{"Source a"}, {"a", 3}}) +
                             // cell 5 right after cell 2: cells 3 and 4 empty, so no key
                             rowXml({{"Source b"}, {"Tr b"}, {"note b", 5}}) +
                             // rows 4 to 9 skipped, then a row with a note and no extra
                             rowXml({{"Source c"}, {"Tr c"}, {"c"}, {"note c", 5}}, 10)));
    const auto got = contents(catalogue);
    // Source b is dropped without an error. Its cell 5 makes the skipped cells 3 and 4 count as
    // empty, so it is a row with an empty key; a row that ended after cell 2 would be malformed
    // instead.
    EXPECT_EQ(got.size(), 2u);
    EXPECT_EQ(got.at("a"), (std::vector<std::string>{"Source a", "", "", ""}));
    EXPECT_EQ(got.at("c"), (std::vector<std::string>{"Source c", "Tr c", "note c", ""}));
}

TEST(CatalogueReading, IndexesThatGoBackOrAreNoNumberAreMalformed) {
    // An explicit index has to be greater than the position before it. The first case repeats cell
    // 2, the second returns to cell 1, and the third puts a row on the header's place. The others
    // are not a positive number or do not fit in 32 bits.
    const std::string cases[] = {
        rowXml({{"s"}, {"t"}, {"k", 2}}),
        rowXml({{"s"}, {"t", 1}, {"k"}}),
        rowXml({{"s"}, {"t"}, {"k"}}, 1),
        "<Row><Cell ss:Index=\"x\"><Data>s</Data></Cell></Row>",
        "<Row><Cell ss:Index=\"-3\"><Data>s</Data></Cell></Row>",
        "<Row ss:Index=\"99999999999\"><Cell><Data>s</Data></Cell></Row>",
    };
    for (const std::string& rows : cases) {
        MessageCatalogue catalogue;
        EXPECT_EQ(loadFailure(catalogue, workbook(rowXml(kHeader4) + rows)), kErrorMalformedData) << rows;
    }
}

// The last position a 32-bit index reaches, then one more: the position
// counter wrapped and the reader wrote cells[-1] on its stack. A cell or
// row past the last position is a malformed table, in a load and in a check.
TEST(CatalogueReading, ACellOrRowPastTheLastIndexIsMalformed) {
    // 2147483647 is 2^31 - 1. The element that carries it takes the last position, and the next
    // one, having no index of its own, would need 2147483648.
    const std::string cases[] = {
        rowXml({{"s", 2147483647}, {"t"}}),
        rowXml({{"s"}, {"t", 2147483647}, {"k"}, {"x"}}),
        rowXml({{"s"}, {"t"}, {"k"}}, 2147483647) + rowXml({{"s"}, {"t"}, {"k"}}),
    };
    for (const std::string& rows : cases) {
        const std::string table = workbook(rowXml(kHeader4) + rows);
        MessageCatalogue catalogue;
        EXPECT_EQ(loadFailure(catalogue, table), kErrorMalformedData) << rows;
        // A check reports the failure instead of throwing. The second case has two cells beyond
        // the limit and still yields one problem, so the check ends there.
        const TableProblemList problems = checkCatalogueTable(table.data(), static_cast<int32_t>(table.size()));
        ASSERT_EQ(problems.size(), 1u) << rows;
        EXPECT_NE(str(problems[0].message).find("last position"), std::string::npos) << problems[0].message.c_str();
    }
    // The last position itself is fine: a row there reads.
    MessageCatalogue catalogue;
    load(catalogue, workbook(rowXml(kHeader4) + rowXml({{"s"}, {"t"}, {"k"}}, 2147483647)));
    EXPECT_EQ(catalogue.count(), 1);
}

// 25,000 levels overflowed the parser's stack; the table reader goes
// through the same parser, and its own walk of a cell's runs is bounded.
TEST(CatalogueReading, ATableNestedTooDeeplyIsMalformed) {
    // The elements are left open, so this table would also fail for its missing end tags. Looking
    // for "64 levels" in the message proves that the depth limit stopped the parser first.
    std::string deep;
    for (int i = 0; i < 25000; ++i)
        deep += "<B>";
    const std::string table = workbook(rowXml(kHeader4) + "<Row><Cell><Data>" + deep + "</Data></Cell></Row>");
    MessageCatalogue catalogue;
    EXPECT_EQ(loadFailure(catalogue, table), kErrorMalformedData);
    const TableProblemList problems = checkCatalogueTable(table.data(), static_cast<int32_t>(table.size()));
    ASSERT_FALSE(problems.empty());
    EXPECT_NE(str(problems[0].message).find("64 levels"), std::string::npos) << problems[0].message.c_str();
}

TEST(CatalogueReading, AMissingRequiredCellStopsTheLoadAndKeepsTheRowsBefore) {
    // Neither row reaches the key in column three. Loading is not all or nothing: it stops at the
    // bad row, keeps k1 from before it and does not get to k2.
    const std::vector<C> rows[] = {{{"only source"}}, {{"source"}, {"translation"}}};
    for (const auto& bad : rows) {
        MessageCatalogue catalogue;
        const std::string xml =
            workbook(rowXml(kHeader4) + rowXml({{"s1"}, {"t1"}, {"k1"}}) + rowXml(bad) + rowXml({{"s2"}, {"t2"}, {"k2"}}));
        EXPECT_EQ(loadFailure(catalogue, xml), kErrorMalformedData);
        EXPECT_NE(catalogue.find(StringSpan::of("k1")), nullptr);
        EXPECT_EQ(catalogue.find(StringSpan::of("k2")), nullptr);
    }
}

TEST(CatalogueReading, RowsWithAnEmptyKeyOrNoCellsAreIgnored) {
    MessageCatalogue catalogue;
    // Two kinds of row are skipped quietly: one whose key cell is there but empty, and one with no
    // cells at all. A row with some cells that ends before the key is malformed instead.
    load(catalogue, workbook(rowXml(kHeader4) + rowXml({{"s"}, {"t"}, {""}}) + "<Row/>\n" +
                             rowXml({{"s2"}, {"t2"}, {"k"}})));
    EXPECT_EQ(catalogue.count(), 1);
}

TEST(CatalogueReading, CarriageReturnsGoAndTheEscapeBecomesALineBreakInSourceAndTranslationOnly) {
    // Character references: a raw CR would not survive the parser's line-end handling.
    MessageCatalogue catalogue;
    std::string xml = workbook(rowXml(kHeader5) +
                               "<Row><Cell><Data>one[br]two&#13;&#10;</Data></Cell><Cell><Data>eins&#13;[br]zwei</Data>"
                               "</Cell><Cell><Data>k</Data></Cell><Cell><Data>x[br]y</Data></Cell>"
                               "<Cell><Data>n[br]&#13;</Data></Cell></Row>");
    load(catalogue, xml);
    // The source "one[br]two\r\n" loses its CR and gets a line break for [br], giving
    // "one\ntwo\n". The note and the extra keep both the escape and the CR.
    EXPECT_EQ(contents(catalogue).at("k"), (std::vector<std::string>{"one\ntwo\n", "eins\nzwei", "n[br]\r", "x[br]y"}));
}

TEST(CatalogueReading, LaterRowsReplaceEarlierOnesAndLoadsWithoutClearingAddToTheDictionary) {
    MessageCatalogue catalogue;
    // A repeated key is no error in a load, where the later row wins; checkCatalogueTable is what
    // reports duplicates.
    load(catalogue, workbook(rowXml(kHeader4) + rowXml({{"first"}, {""}, {"k"}}) + rowXml({{"second"}, {""}, {"k"}})));
    EXPECT_EQ(str(catalogue.lookup(StringSpan::of("k"), "")), "second");
    // Without clearing, k stays beside the new j, which makes two entries; the same table loaded
    // with clearing leaves j alone.
    load(catalogue, workbook(rowXml(kHeader4) + rowXml({{"other"}, {""}, {"j"}})), /*clearFirst=*/false);
    EXPECT_EQ(catalogue.count(), 2);
    load(catalogue, workbook(rowXml(kHeader4) + rowXml({{"other"}, {""}, {"j"}})), /*clearFirst=*/true);
    EXPECT_EQ(catalogue.count(), 1);
}

TEST(CatalogueReading, ATableWithAParseErrorIsMalformedEvenWhereItsFirstRowsRead) {
    const std::string whole = workbook(rowXml(kHeader4) + rowXml({{"s1"}, {"t1"}, {"k1"}}) + rowXml({{"s2"}, {"t2"}, {"k2"}}));
    // The cut falls inside the key cell of the last row, so the row for k1 is complete and could
    // be read. The load has to fail all the same.
    const std::string cut = whole.substr(0, whole.find("k2"));
    MessageCatalogue catalogue;
    EXPECT_EQ(loadFailure(catalogue, cut), kErrorMalformedData);
    EXPECT_EQ(loadFailure(catalogue, "<Workbook><Worksheet><Table><Row></Wrong>"), kErrorMalformedData);
    // This is well-formed XML and fails for its root element alone.
    EXPECT_EQ(loadFailure(catalogue, "<NotAWorkbook/>"), kErrorMalformedData);
}

TEST(CatalogueReading, EmptyOrNullMemoryDoesNothing) {
    MessageCatalogue catalogue;
    catalogue.addEntry("k", "s", "", "", "");
    // clearFirst is true in both calls and the entry still survives, so the test for null or empty
    // input comes before the clearing.
    catalogue.loadFromMemory(nullptr, 10, true);
    catalogue.loadFromMemory("x", 0, true);
    EXPECT_EQ(catalogue.count(), 1);
}

// A table as a spreadsheet program writes it, made from the format's
// documentation rather than from our writer: document properties, styles
// with fonts and number formats, a table with expanded counts, column
// widths, row heights, a formatted (rich-text) cell in the HTML namespace,
// a cell comment, a number cell, merged-style attributes, ss:Index gaps of
// rows and cells, prefixed element names, worksheet options and a second
// worksheet.
constexpr char kSpreadsheetTable[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Workbook xmlns="urn:schemas-microsoft-com:office:spreadsheet"
 xmlns:o="urn:schemas-microsoft-com:office:office"
 xmlns:x="urn:schemas-microsoft-com:office:excel"
 xmlns:ss="urn:schemas-microsoft-com:office:spreadsheet"
 xmlns:html="http://www.w3.org/TR/REC-html40">
 <DocumentProperties xmlns="urn:schemas-microsoft-com:office:office">
  <Author>Translator</Author>
  <Created>2026-12-01T10:00:00Z</Created>
  <Version>16.00</Version>
 </DocumentProperties>
 <ExcelWorkbook xmlns="urn:schemas-microsoft-com:office:excel">
  <WindowHeight>12000</WindowHeight>
  <ProtectStructure>False</ProtectStructure>
 </ExcelWorkbook>
 <Styles>
  <Style ss:ID="Default" ss:Name="Normal">
   <Alignment ss:Vertical="Bottom"/>
   <Borders/>
   <Font ss:FontName="Calibri" x:Family="Swiss" ss:Size="11" ss:Color="#000000"/>
   <Interior/>
   <NumberFormat/>
   <Protection/>
  </Style>
  <Style ss:ID="s62">
   <Font ss:FontName="Calibri" x:Family="Swiss" ss:Size="11" ss:Bold="1"/>
  </Style>
  <Style ss:ID="s63">
   <Alignment ss:Vertical="Top" ss:WrapText="1"/>
   <NumberFormat ss:Format="@"/>
  </Style>
 </Styles>
 <Worksheet ss:Name="Messages">
  <Table ss:ExpandedColumnCount="5" ss:ExpandedRowCount="9" x:FullColumns="1"
   x:FullRows="1" ss:DefaultRowHeight="15">
   <Column ss:AutoFitWidth="0" ss:Width="262.5"/>
   <Column ss:AutoFitWidth="0" ss:Width="262.5" ss:Span="1"/>
   <Column ss:Index="4" ss:Width="60"/>
   <Row ss:AutoFitHeight="0" ss:StyleID="s62">
    <Cell><Data ss:Type="String">Text to translate</Data></Cell>
    <Cell><Data ss:Type="String">Translation (leave empty to use source)</Data></Cell>
    <Cell><Data ss:Type="String">Key (read only)</Data></Cell>
    <Cell><Data ss:Type="String">Metadata</Data></Cell>
    <Cell><Data ss:Type="String">Explanation</Data></Cell>
   </Row>
   <Row ss:Height="30">
    <Cell ss:StyleID="s63"><Data ss:Type="String">The file {0} was not found.</Data><Comment
      ss:Author="Translator"><ss:Data xmlns="http://www.w3.org/TR/REC-html40"><B><Font
         html:Face="Tahoma" x:Family="Swiss" html:Size="9" html:Color="#000000">Translator:</Font></B><Font
        html:Face="Tahoma" x:Family="Swiss" html:Size="9" html:Color="#000000">&#10;keep the braces</Font></ss:Data></Comment></Cell>
    <Cell ss:StyleID="s63"><ss:Data ss:Type="String"
      xmlns="http://www.w3.org/TR/REC-html40">Die Datei <B>{0}</B> wurde <Font
       html:Color="#FF0000">nicht</Font> gefunden.</ss:Data></Cell>
    <Cell><Data ss:Type="String">FileSystem.FileNotFound</Data></Cell>
    <Cell ss:Index="5"><Data ss:Type="String">{0}: the path</Data><NamedCell ss:Name="Print_Area"/></Cell>
   </Row>
   <Row ss:Index="5" ss:AutoFitHeight="0">
    <Cell><Data ss:Type="String">Line one[br]line two&#10;</Data></Cell>
    <Cell ss:Index="3" ss:MergeAcross="0"><Data ss:Type="String">Two.Lines</Data></Cell>
    <Cell><Data ss:Type="Number">42</Data></Cell>
   </Row>
   <ss:Row>
    <ss:Cell><ss:Data ss:Type="String">Prefixed</ss:Data></ss:Cell>
    <ss:Cell><ss:Data ss:Type="String">Mit Präfix</ss:Data></ss:Cell>
    <ss:Cell><ss:Data ss:Type="String">Prefixed.Names</ss:Data></ss:Cell>
   </ss:Row>
   <Row>
    <Cell ss:StyleID="s63"/>
    <Cell/>
    <Cell><Data ss:Type="String">No.Source</Data></Cell>
   </Row>
  </Table>
  <WorksheetOptions xmlns="urn:schemas-microsoft-com:office:excel">
   <PageSetup><Header x:Margin="0.3"/></PageSetup>
   <Selected/>
   <FreezePanes/>
   <SplitHorizontal>1</SplitHorizontal>
   <ProtectObjects>False</ProtectObjects>
  </WorksheetOptions>
 </Worksheet>
 <Worksheet ss:Name="Other">
  <Table>
   <Row><Cell><Data ss:Type="String">not read</Data></Cell></Row>
  </Table>
 </Worksheet>
</Workbook>
)";

// The first worksheet has a header and four data rows. The second worksheet has a row that would
// fail as a header, and neither its text nor an error may show up.
TEST(CatalogueReading, ATableAsASpreadsheetProgramWritesItReads) {
    MessageCatalogue catalogue;
    catalogue.loadFromMemory(kSpreadsheetTable, static_cast<int32_t>(std::strlen(kSpreadsheetTable)), true);
    const auto got = contents(catalogue);
    ASSERT_EQ(got.size(), 4u);
    // The formatted translation is put together from its runs: "Die Datei ", "{0}", " wurde ",
    // "nicht", " gefunden.". The note comes from column five although the first cell has a
    // comment, and ss:Index 5 skips column four, so the extra is empty.
    EXPECT_EQ(got.at("FileSystem.FileNotFound"),
              (std::vector<std::string>{"The file {0} was not found.", "Die Datei {0} wurde nicht gefunden.",
                                        "{0}: the path", ""}));
    // ss:Index 3 skips the translation. The cell after it takes position 4, so the number is read
    // as the extra, in its text form.
    EXPECT_EQ(got.at("Two.Lines"), (std::vector<std::string>{"Line one\nline two\n", "", "", "42"}));
    // The literal is split because a hex escape takes as many hex digits as follow, and the f of
    // "fix" would be read as part of \xA4.
    EXPECT_EQ(got.at("Prefixed.Names"), (std::vector<std::string>{"Prefixed", "Mit Pr\xC3\xA4" "fix", "", ""}));
    // Cells without a Data element still count as present but empty, so the key in column three is
    // reached and the row is kept.
    EXPECT_EQ(got.at("No.Source"), (std::vector<std::string>{"", "", "", ""}));
}

// ---- checking a table --------------------------------------------------------------------------

TEST(CatalogueCheck, NamesEveryProblemWithItsRow) {
    // Counting the header as row 1, row 2 is good, row 3 lacks its key, row 4 repeats the key of
    // row 2 and row 5 has a byte that is not UTF-8. A check goes on after a bad row, where a load
    // would stop at row 3.
    const std::string xml = workbook(rowXml(kHeader4) + rowXml({{"s"}, {"t"}, {"dup"}}) + rowXml({{"s"}}) +
                                     rowXml({{"s"}, {"t"}, {"dup"}}) + rowXml({{"bad \xFF"}, {"t"}, {"k"}}));
    MessageCatalogue entries;
    const TableProblemList problems = checkCatalogueTable(xml.data(), static_cast<int32_t>(xml.size()), &entries);
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_EQ(problems[0].row, 3);
    EXPECT_EQ(problems[1].row, 4);
    EXPECT_NE(str(problems[1].message).find("dup"), std::string::npos);
    EXPECT_NE(str(problems[1].message).find("row 2"), std::string::npos);
    EXPECT_EQ(problems[2].row, 5);
    EXPECT_NE(str(problems[2].message).find("\\xFF"), std::string::npos);
    // These are dup and k: a row with a bad byte is reported and still handed out as an entry.
    EXPECT_EQ(entries.count(), 2);
    const std::string clean = workbook(rowXml(kHeader4) + rowXml({{"s"}, {"t"}, {"k"}}));
    EXPECT_TRUE(checkCatalogueTable(clean.data(), static_cast<int32_t>(clean.size())).empty());
}

// A key emptied by mistake: the reader skips the row, and a check names
// it when it holds a translation (a row with a source text alone loses
// nothing and is left alone).
TEST(CatalogueCheck, NamesARowWhoseTranslationHasNoKey) {
    // Row 3 has an empty key cell and row 5 skips its key by an index; both hold a translation
    // that would be lost. Row 4 has neither key nor translation and is not reported.
    const std::string xml = workbook(rowXml(kHeader4) + rowXml({{"s"}, {"t"}, {"k"}}) +
                                     rowXml({{"Source b"}, {"Tr b"}, {""}}) + rowXml({{"Source c"}, {""}, {""}}) +
                                     rowXml({{"Source d"}, {"Tr d"}, {"note d", 5}}));
    MessageCatalogue entries;
    const TableProblemList problems = checkCatalogueTable(xml.data(), static_cast<int32_t>(xml.size()), &entries);
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0].row, 3);
    EXPECT_EQ(problems[1].row, 5);
    for (const TableProblem& problem : problems)
        EXPECT_NE(str(problem.message).find("no key"), std::string::npos) << problem.message.c_str();
    EXPECT_EQ(entries.count(), 1);
    MessageCatalogue loaded;
    load(loaded, xml);
    EXPECT_EQ(loaded.count(), 1) << "loading skips such rows, as before";
}

// ---- UTF-8 validation and saving ------------------------------------------------------------------

TEST(CatalogueValidation, WellFormedUtf8UpToTheEndOrTheFirstNul) {
    struct Case {
        std::string text;
        bool wellFormed;
    };
    // The lead byte sets how many continuation bytes (0x80 to 0xBF) must follow: C3 wants one, E2
    // two, F0 three, F8 four and FC five, while FE and FF lead nothing. The two cases with a NUL
    // pass their length to std::string, because a plain literal would end at the NUL.
    const Case cases[] = {
        {"", true},
        {"plain ASCII", true},
        {"\xC3\xA4", true},                        // 2 bytes
        {"\xE2\x82\xAC", true},                    // 3 bytes
        {"\xF0\x9F\x98\x80", true},                // 4 bytes
        {"\xF8\x88\x80\x80\x80", true},            // 5 bytes: accepted
        {"\xFC\x84\x80\x80\x80\x80", true},        // 6 bytes: accepted
        {"\xC3", false},                           // cut at the end
        {"\xE2\x82", false},
        {"\xF8\x88\x80\x80", false},               // a 5-byte form one short
        {"\xFC\x84\x80\x80\x80", false},           // a 6-byte form one short
        {"\xFC\x84\x80\x80\x80x", false},
        {"\x80", false},                           // a continuation without a lead
        {"a\xBF", false},
        {"\xFE", false},
        {"\xFF", false},
        {"\xC3x", false},
        {std::string("ok\0\xFF", 4), true},        // checked up to the NUL only
        {std::string("\xC3\0\xA4", 3), false},     // a NUL is no continuation
    };
    for (const Case& c : cases)
        EXPECT_EQ(isWellFormedUtf8(StringSpan(c.text.data(), static_cast<int32_t>(c.text.size()))), c.wellFormed)
            << testing::PrintToString(c.text);
}

TEST(CatalogueValidation, EachBadFieldIsNamedAndNothingIsWritten) {
    struct Case {
        const char* field;
        std::string key, source, translation, note, extra;
        const char* messageKey;  // the validation message's catalogue key; null: valid
        int lines;               // how many messages
    };
    // C3 announces a second byte that does not come. Messages show it as the four characters \xC3,
    // which the test searches for.
    const std::string bad = "x\xC3";
    const Case cases[] = {
        {"key", "k" + bad, "s", "t", "", "", "Catalogue.InvalidKey", 1},
        {"source text", "k", bad, "t", "", "", "Catalogue.InvalidSourceText", 1},
        {"translation", "k", "s", bad, "", "", "Catalogue.InvalidTranslatedText", 1},
        {"translation equal to a bad source", "k", bad, bad, "", "", "Catalogue.InvalidTranslatedText", 2},
        {"note", "k", "s", "", bad, "", "Catalogue.InvalidNote", 1},
        {"extra", "k", "s", "", "", bad, "Catalogue.InvalidExtra", 1},
        {"a five-byte form is fine", "k", "\xF8\x88\x80\x80\x80", "\xFC\x84\x80\x80\x80\x80", "", "", nullptr, 0},
    };
    TempFolder folder(L"catalogue");
    for (const Case& c : cases) {
        MessageCatalogue catalogue;
        // setEntry takes the fields as they are, so bad bytes get into the dictionary and are
        // found at validation.
        catalogue.setEntry(RefString(c.key.c_str()), CatalogueEntry{RefString(c.source.c_str()),
                                                                   RefString(c.translation.c_str()),
                                                                   RefString(c.note.c_str()), RefString(c.extra.c_str())});
        const RefString errors = catalogue.validationErrors();
        int lines = 0;
        // A message brings one line break with it, so counting line breaks counts messages. A bad
        // source and an equally bad translation are reported separately and give 2.
        for (int32_t i = 0; i < errors.length(); ++i)
            lines += errors[i] == '\n';
        EXPECT_EQ(lines, c.lines) << c.field << ": " << errors.c_str();
        // The bad text is named with its bad byte shown.
        if (c.messageKey != nullptr) {
            EXPECT_NE(str(errors).find("x\\xC3"), std::string::npos) << errors.c_str();
        }
        // The cases share one path, so a file left from an earlier case has to go before its
        // absence can prove anything.
        const std::string path = narrow(folder / L"out.xml");
        ::DeleteFileA(path.c_str());
        if (c.messageKey == nullptr) {
            EXPECT_NO_THROW(catalogue.saveCatalogue(path.c_str())) << c.field;
            EXPECT_NE(::GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
            continue;
        }
        // Validation comes before the file is created: a refused save leaves no file, not even an
        // empty one.
        EXPECT_THROW(catalogue.saveCatalogue(path.c_str()), CatalogueError) << c.field;
        EXPECT_EQ(::GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES) << c.field << ": a file was written";
        ByteBuffer memory;
        EXPECT_THROW(catalogue.saveCatalogueToMemory(memory), CatalogueError);
        // The same holds for a save to memory, where the buffer stays empty.
        EXPECT_EQ(memory.length, 0);
    }
}

// A stream is read no further than a document may be: an archive entry
// may state (and hold) any size.
TEST(CatalogueReading, AStreamLargerThanADocumentMayBeIsMalformed) {
    // One byte over the limit. Blanks alone would not parse as a document either, so the test also
    // looks for "larger" in the detail to be sure that the size was the reason.
    std::vector<uint8_t> bytes(static_cast<size_t>(XmlDocument::kMaxDocumentBytes) + 1, ' ');
    MemoryBlockStream stream(bytes.data(), static_cast<int32_t>(bytes.size()), false);
    MessageCatalogue catalogue;
    try {
        catalogue.loadFromStream(stream, true);
        ADD_FAILURE() << "loaded";
    } catch (const ModuleError& error) {
        EXPECT_EQ(error.code(), kErrorMalformedData);
        EXPECT_NE(std::string(error.detail()).find("larger"), std::string::npos) << error.detail();
    }
}

// A text with a NUL came back cut at it ("a\0b" as "a"), and an entry
// with an empty key was saved but skipped on reading: both are refused at
// save, the field named.
TEST(CatalogueValidation, NulCharactersAndEmptyKeysAreRefusedWithTheFieldNamed) {
    // The explicit length of 3 keeps the NUL and the b after it.
    const std::string nul("a\0b", 3);
    struct Case {
        const char* field;
        std::string key, source, translation, note, extra;
        const char* message;  // the part of the message naming the field
    };
    // The messages use the wording of the table's columns, so the note appears as the explanation
    // and the extra as the metadata. An entry with an empty key cannot be named by it and is
    // identified by its source text.
    const Case cases[] = {
        {"key", "k" + nul, "s", "", "", "", "The key k"},
        {"source text", "k", nul, "t", "", "", "The source text of k holds a NUL"},
        {"translation", "k", "s", nul, "", "", "The translation of k holds a NUL"},
        {"note", "k", "s", "", nul, "", "The explanation of k holds a NUL"},
        {"extra", "k", "s", "", "", nul, "The metadata of k holds a NUL"},
        {"empty key", "", "s", "", "", "", "An entry has an empty key; its source text is s"},
    };
    // Builds the RefString from pointer and length; going through c_str() would cut the text at
    // the NUL and leave nothing to find.
    const auto text = [](const std::string& s) { return RefString(s.data(), static_cast<int32_t>(s.size())); };
    for (const Case& c : cases) {
        MessageCatalogue catalogue;
        catalogue.setEntry(text(c.key),
                           CatalogueEntry{text(c.source), text(c.translation), text(c.note), text(c.extra)});
        const std::string errors = str(catalogue.validationErrors());
        EXPECT_NE(errors.find(c.message), std::string::npos) << c.field << ": " << errors;
        ByteBuffer memory;
        EXPECT_THROW(catalogue.saveCatalogueToMemory(memory), CatalogueError) << c.field;
        EXPECT_EQ(memory.length, 0) << c.field;
    }
}

TEST(CatalogueValidation, TheSummaryAndTheLinesComeFromTheCatalogueWhenItHasThem) {
    // These two entries stand in for the installed message texts. Their source "x" must not
    // appear, since a translation takes precedence.
    MessageCatalogue texts;
    texts.addEntry("Catalogue.InvalidTexts", "x", "Nicht gespeichert:{0}", "", "");
    texts.addEntry("Catalogue.InvalidNote", "x", "Notiz von {0} kaputt: {1}", "", "");
    // The pointer refers to a local object, so it is put back before the final check and before
    // texts is destroyed. The error text is copied out inside the handler, while the catalogue is
    // still in place.
    MessageCatalogue* previous = errorServices().catalogue;
    errorServices().catalogue = &texts;
    MessageCatalogue catalogue;
    catalogue.addEntry("key", "s", "", "bad\xE2", "");
    std::string text;
    try {
        ByteBuffer memory;
        catalogue.saveCatalogueToMemory(memory);
    } catch (const CatalogueError& error) {
        text = error.text();
    }
    errorServices().catalogue = previous;
    // The summary template has no line break of its own; it arrives with the line that replaces
    // {0}. In that line {0} is the key and {1} the bad text with its last byte spelled out.
    EXPECT_EQ(text, "Nicht gespeichert:\nNotiz von key kaputt: bad\\xE2");
}

TEST(CatalogueSaving, SaveThenLoadGivesTheSameDictionary) {
    // The entries cover what a table could damage: line breaks, markup characters, empty
    // translations, multi-byte UTF-8, braces and blanks at the ends. None contains a CR or [br],
    // since the reader changes those in sources and translations.
    MessageCatalogue original;
    original.addEntry("plain", "Text", "Texte", "", "");
    original.addEntry("lines", "one\ntwo", "eins\nzwei\n", "", "");
    original.addEntry("markup", "a < b & c > \"d\" 'e'", "", "note & <more>", "extra \"x\"");
    original.addEntry("note.only", "Source", "", "only a note", "");
    original.addEntry("extra.only", "Source", "", "", "only an extra");
    original.addEntry("unicode", "K\xC3\xA4se \xE2\x82\xAC", "\xF0\x9F\x98\x80", "", "");
    original.addEntry("braces", "{0} and {{1}", "{1} {0}", "{0}: the path", "");
    original.addEntry("spaces", "  leading and trailing  ", " x ", "", " \t x");
    ByteBuffer memory;
    original.saveCatalogueToMemory(memory);
    ASSERT_GT(memory.length, 0);
    // A zero byte follows the document and is not counted in the length.
    EXPECT_EQ(memory.data[memory.length], 0);
    MessageCatalogue copy;
    copy.loadFromMemory(memory.data, memory.length, true);
    EXPECT_EQ(contents(copy), contents(original));

    // Through a file and a folder source too.
    TempFolder folder(L"catalogue");
    // A folder source finds a table by the name messages_ followed by the language number and
    // .xml.
    original.saveCatalogue(narrow(folder / L"messages_1033.xml").c_str());
    FolderCatalogueSource source(narrow(folder.path()).c_str());
    MessageCatalogue fromFile;
    // 1033 is the fallback language itself. Loading it with the fallback on must not empty its
    // translations, as happens when English only fills in for another language.
    EXPECT_TRUE(fromFile.loadCatalogue(source, 1033, true));
    EXPECT_EQ(contents(fromFile), contents(original));
}

// The parser drops a text of white space alone; the writer keeps it as a
// CDATA section, so such a text survives the table in every column.
TEST(CatalogueSaving, TextsOfWhiteSpaceAloneSurviveSaveThenLoad) {
    MessageCatalogue original;
    // A lost blank would come back as an empty text, which means something else: an empty
    // translation makes a lookup use the source, and an empty source cannot be added with
    // addEntry.
    original.addEntry("space", " ", " ", "", "");
    original.addEntry("translation.blank", "Text", "  ", "", "");
    original.addEntry("tab", "\t", "", "", "");
    original.addEntry("note.blank", "Source", "", "\n", "");
    original.addEntry("extra.blank", "Source", "", "", "\n\t ");
    original.addEntry("both.blank", "Source", "", " ", "\n");
    ByteBuffer memory;
    original.saveCatalogueToMemory(memory);
    MessageCatalogue copy;
    copy.loadFromMemory(memory.data, memory.length, true);
    EXPECT_EQ(contents(copy), contents(original)) << memory.data;

    TempFolder folder(L"catalogue");
    const std::string path = narrow(folder / L"messages_1033.xml");
    original.saveCatalogue(path.c_str());
    FolderCatalogueSource source(narrow(folder.path()).c_str());
    MessageCatalogue fromFile;
    EXPECT_TRUE(fromFile.loadCatalogue(source, 1033, true));
    EXPECT_EQ(contents(fromFile), contents(original));
}

// Spreadsheet programs and editors may write a cell's text as a CDATA
// section, alone, blank or beside other runs of text.
TEST(CatalogueReading, CdataCellsReadAsTheirText) {
    const std::string rows =
        rowXml(kHeader4) +
        "<Row><Cell><Data ss:Type=\"String\"><![CDATA[a < b & c]]></Data></Cell>"
        "<Cell><Data ss:Type=\"String\"><![CDATA[ ]]></Data></Cell>"
        "<Cell><Data ss:Type=\"String\"><![CDATA[Cdata.Key]]></Data></Cell>"
        "<Cell><Data ss:Type=\"String\">x <![CDATA[<y>]]> z</Data></Cell></Row>\n" +
        "<Row><Cell><Data ss:Type=\"String\">Source</Data>"
        "<Comment><Data><![CDATA[\n]]></Data></Comment></Cell>"
        "<Cell><Data ss:Type=\"String\"/></Cell>"
        "<Cell><Data ss:Type=\"String\">Blank.Note</Data></Cell></Row>\n";
    MessageCatalogue catalogue;
    load(catalogue, workbook(rows));
    const auto got = contents(catalogue);
    ASSERT_EQ(got.size(), 2u);
    // The extra is joined from three runs, "x ", "<y>" and " z", with the blanks between them
    // kept. The translation is a single blank and must not turn into an empty text.
    EXPECT_EQ(got.at("Cdata.Key"), (std::vector<std::string>{"a < b & c", " ", "", "x <y> z"}));
    EXPECT_EQ(got.at("Blank.Note"), (std::vector<std::string>{"Source", "", "\n", ""}));
}

TEST(CatalogueSaving, RowsComeInKeyOrderAndAFolderThatCannotHoldTheFileIsAFileError) {
    MessageCatalogue catalogue;
    for (const char* key : {"b", "a", "c", "B"})
        catalogue.addEntry(key, key, "", "", "");
    ByteBuffer memory;
    catalogue.saveCatalogueToMemory(memory);
    const std::string text(reinterpret_cast<const char*>(memory.data), static_cast<size_t>(memory.length));
    // Key and source are the same letter, so either cell will do, and the brackets keep the search
    // from matching letters inside tags. Keys sort by byte value, which puts B (0x42) before a
    // (0x61).
    const size_t upperB = text.find(">B<"), a = text.find(">a<"), b = text.find(">b<"), c = text.find(">c<");
    EXPECT_LT(upperB, a);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_THROW(catalogue.saveCatalogue("Z:\\no\\such\\folder\\out.xml"), FileError);
}

// ---- loading by language ---------------------------------------------------------------------------

class CatalogueLanguages : public testing::Test {
protected:
    void SetUp() override {
        // The two tables differ on purpose: english.only and german.only are each in one language,
        // file is translated in German alone, and same has no translation in either.
        writeFile(narrow(folder_ / L"messages_1033.xml"),
                  workbook(rowXml(kHeader4) + rowXml({{"File missing"}, {""}, {"file"}}) +
                           rowXml({{"Only English"}, {"Ignored English translation"}, {"english.only"}}) +
                           rowXml({{"Same"}, {""}, {"same"}})));
        writeFile(narrow(folder_ / L"messages_1031.xml"),
                  workbook(rowXml(kHeader4) + rowXml({{"File missing"}, {"Datei fehlt"}, {"file"}}) +
                           rowXml({{"Same"}, {""}, {"same"}}) + rowXml({{"German only"}, {"Nur deutsch"}, {"german.only"}})));
    }
    // Members are built in the order they are declared, and source_ needs the path of folder_, so
    // folder_ has to stay first.
    TempFolder folder_{L"catalogue"};
    FolderCatalogueSource source_{narrow(folder_.path()).c_str()};
};

TEST_F(CatalogueLanguages, TheFallbackMergeFillsWhatTheLanguageLacksWithEnglish) {
    MessageCatalogue catalogue;
    // This entry has to disappear, which leaves four: the three German keys and english.only from
    // the fallback.
    catalogue.addEntry("stale", "cleared", "", "", "");
    ASSERT_TRUE(catalogue.loadCatalogue(source_, 1031, /*withFallback=*/true));
    const auto got = contents(catalogue);
    EXPECT_EQ(got.size(), 4u);
    EXPECT_EQ(got.at("file")[1], "Datei fehlt");
    // English translations are emptied, then the source fills the gap.
    EXPECT_EQ(got.at("english.only")[1], "Only English");
    // The German row exists with an empty translation, and the merge fills it from the source
    // text.
    EXPECT_EQ(got.at("same")[1], "Same");
    EXPECT_EQ(got.at("german.only")[1], "Nur deutsch");
}

TEST_F(CatalogueLanguages, WithoutTheFallbackTheLanguageStandsAlone) {
    MessageCatalogue catalogue;
    ASSERT_TRUE(catalogue.loadCatalogue(source_, 1031, /*withFallback=*/false));
    EXPECT_EQ(catalogue.count(), 3);
    EXPECT_EQ(catalogue.find(StringSpan::of("english.only")), nullptr);
    // Without the merge the gap stays empty in the entry itself; a lookup would give the source
    // instead.
    EXPECT_EQ(str(catalogue.find(StringSpan::of("same"))->translatedText), "");
    ASSERT_TRUE(catalogue.loadCatalogue(source_, 1033, /*withFallback=*/true));
    // When English is the language asked for, its own translation is kept, unlike in the merge
    // above, where the same key gave "Only English".
    EXPECT_EQ(str(catalogue.lookup(StringSpan::of("english.only"), "")), "Ignored English translation");
}

TEST_F(CatalogueLanguages, ALanguageWithoutATableLoadsNothingAndClearsNothing) {
    MessageCatalogue catalogue;
    catalogue.addEntry("kept", "k", "", "", "");
    // There is no table for 1036, so the call returns false before it clears anything, and it does
    // not load the English table in its place, even with the fallback on. Picking another language
    // is left to chooseTableLanguage.
    EXPECT_FALSE(catalogue.loadCatalogue(source_, 1036, true));
    EXPECT_EQ(catalogue.count(), 1);
    EXPECT_EQ(chooseTableLanguage(source_, 1036), 1033);
    // 2055 is 0x0807 and 1031 is 0x0407; the low ten bits of a Windows language identifier hold
    // the primary language, which is 7 in both.
    EXPECT_EQ(chooseTableLanguage(source_, 2055), 1031);  // German (Switzerland) takes German
    EXPECT_EQ(chooseTableLanguage(source_, 1031), 1031);
}

TEST_F(CatalogueLanguages, InstallingFeedsTheErrorTextsAndUninstallingBringsBackTheDefaults) {
    const ErrorCode code = kErrorNoSuchEntry;
    // Both defaults are copied before anything is installed, so that they can be compared after
    // the uninstall.
    const std::string englishDefault = errorText(code);
    const std::string accessDefault = str(fileMessage(FileMessage::kAccessDenied, StringSpan::of("a.txt")));
    // Replaces the fixture's German table. The English one stays and has no FileSystem keys, so a
    // file message missing from German can come from nowhere but the built-in defaults.
    writeFile(narrow(folder_ / L"messages_1031.xml"),
              workbook(rowXml(kHeader4) + rowXml({{"No entry"}, {"Kein Eintrag[br]da"}, {str(catalogueKeyForCode(code))}}) +
                       rowXml({{"x"}, {"Datei {0} fehlt"}, {"FileSystem.FileNotFound"}})));
    MessageCatalogue& installed = installCatalogue(source_, 1031, true);
    EXPECT_EQ(installedCatalogue(), &installed);
    // catalogueKeyForCode gave the key of the table row, and the error text is found under the
    // same key. The [br] has become a line break on loading.
    EXPECT_STREQ(errorText(code), "Kein Eintrag\nda");
    EXPECT_EQ(str(fileMessage(FileMessage::kFileNotFound, StringSpan::of("a.txt"))), "Datei a.txt fehlt");
    // Missing from German and from English: the built-in default.
    EXPECT_EQ(str(fileMessage(FileMessage::kAccessDenied, StringSpan::of("a.txt"))), accessDefault);
    uninstallCatalogue();
    EXPECT_EQ(installedCatalogue(), nullptr);
    EXPECT_EQ(errorText(code), englishDefault);
}

TEST_F(CatalogueLanguages, AFailedInstallLeavesNoCatalogueAndTheDefaultsAnswer) {
    // A good catalogue is installed first, so the null pointer at the end shows that a failed
    // install removes the previous catalogue and does not keep it.
    installCatalogue(source_, 1033, false);
    ASSERT_NE(installedCatalogue(), nullptr);
    const std::string whole = workbook(rowXml(kHeader4) + rowXml({{"s"}, {"t"}, {"FileSystem.BlankPath"}}) +
                                       rowXml({{"s"}, {"t"}, {"k"}}));
    // Wherever the cut falls, the end tags after it are gone, so the table is malformed even if
    // the row for FileSystem.BlankPath came through whole. Its "t" must not show up in the message
    // below.
    writeFile(narrow(folder_ / L"messages_1033.xml"), whole.substr(0, whole.size() / 2 + 40));
    try {
        installCatalogue(source_, 1033, false);
        ADD_FAILURE() << "a cut table installed";
    } catch (const ModuleError& error) {
        EXPECT_EQ(error.code(), kErrorMalformedData);
    }
    EXPECT_EQ(installedCatalogue(), nullptr);
    EXPECT_EQ(str(fileMessage(FileMessage::kBlankPath)), fileMessageDefault(FileMessage::kBlankPath));
}

// ---- resources --------------------------------------------------------------------------------

std::string binFolder() {
    char path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string s(path, n);
    // The separator is kept, so a file name can be appended directly. If there were none, npos + 1
    // would wrap to 0 and the result would be empty, leaving a relative name.
    return s.substr(0, s.find_last_of("\\/") + 1);
}

// The DLL, mapped for its resources only.
class ModuleResources : public testing::Test {
protected:
    void SetUp() override {
        // Mapped as a data file the DLL runs no code, and its resources can still be read. It is
        // expected in the same folder as the test program.
        module_ = ::LoadLibraryExA((binFolder() + "slotkeep.dll").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        // A fatal failure here skips the test body but not TearDown, which is why TearDown tests
        // module_ for null.
        ASSERT_NE(module_, nullptr) << ::GetLastError();
    }
    // The installed catalogue, the language and the key outlive the fixture, so they are reset for
    // the tests that follow. An empty key brings the default key back.
    void TearDown() override {
        uninstallCatalogue();
        setCatalogueLanguage(0);
        setCatalogueKey(RefString());
        if (module_ != nullptr)
            ::FreeLibrary(module_);
    }
    HMODULE module_ = nullptr;
};

TEST_F(ModuleResources, AModuleWithoutTheResourceGivesTheWin32ErrorAsAModuleError) {
    MessageCatalogue catalogue;
    ErrorCode code = 0;
    DWORD lastError = 0;
    try {
        // The test program serves as a module that lacks the resource.
        catalogue.loadCatalogueResource(::GetModuleHandleA(nullptr), kModuleCatalogueResource, true);
    } catch (const ModuleError& error) {
        code = error.code();
        // Read before the string work in the next statement, which could change the thread's last
        // error.
        lastError = ::GetLastError();
        EXPECT_NE(std::string(error.detail()).find("FindResourceA"), std::string::npos) << error.detail();
    }
    // Also fails if nothing was thrown, since the value would still be 0.
    ASSERT_NE(lastError, 0u);
    // 0x80070000 is the HRESULT form for Win32 errors, with the error number in the low 16 bits.
    EXPECT_EQ(static_cast<uint32_t>(code), 0x80070000u | lastError);
    EXPECT_TRUE(lastError == ERROR_RESOURCE_DATA_NOT_FOUND || lastError == ERROR_RESOURCE_TYPE_NOT_FOUND ||
                lastError == ERROR_RESOURCE_NAME_NOT_FOUND)
        << lastError;
    // A resource id the DLL does not have.
    EXPECT_THROW(catalogue.loadCatalogueResource(module_, 28999, RefString(kDefaultCatalogueKey), 1033, true),
                 ModuleError);
}

// Each resource call failing in turn, with a plain Win32 error (made a
// code) or a value that already is one (kept).
HRSRC WINAPI failFind(HMODULE, LPCSTR, LPCSTR) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
}
HGLOBAL WINAPI failLoad(HMODULE, HRSRC) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}
// The error set here already has the HRESULT form, so it has to come through as 0x8007000E without
// being converted again.
LPVOID WINAPI failLock(HGLOBAL) {
    ::SetLastError(0x8007000Eu);
    return nullptr;
}
// SizeofResource has no null pointer to return; a size of 0 is its sign of failure.
DWORD WINAPI failSize(HMODULE, HRSRC) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return 0;
}

TEST_F(ModuleResources, EachFailingResourceCallGivesItsWin32ErrorAsTheCode) {
    struct Case {
        ResourceCalls calls;
        const char* step;
        uint32_t code;
    };
    // A null pointer leaves the system's own call in place, so each case gets as far as the step
    // it replaces. ERROR_ACCESS_DENIED is 5 and becomes 0x80070005; in the same way 8 becomes
    // 0x80070008 and 6 becomes 0x80070006.
    const Case cases[] = {
        {{&failFind, nullptr, nullptr, nullptr}, "FindResourceA", 0x80070005u},
        {{nullptr, &failLoad, nullptr, nullptr}, "LoadResource", 0x80070008u},
        {{nullptr, nullptr, &failLock, nullptr}, "LockResource", 0x8007000Eu},
        {{nullptr, nullptr, nullptr, &failSize}, "SizeofResource", 0x80070006u},
    };
    for (const Case& c : cases) {
        const ResourceCalls previous = setResourceCallsForTesting(c.calls);
        ErrorCode code = 0;
        std::string detail;
        try {
            installModuleCatalogue(module_);
        } catch (const ModuleError& error) {
            code = error.code();
            detail = error.detail();
        }
        // Restored before the checks, so the next case and the install after the loop start from
        // the earlier calls.
        setResourceCallsForTesting(previous);
        EXPECT_EQ(static_cast<uint32_t>(code), c.code) << c.step;
        EXPECT_NE(detail.find(c.step), std::string::npos) << detail;
        EXPECT_EQ(installedCatalogue(), nullptr);
    }
    // And with the system's calls back, it reads.
    EXPECT_NO_THROW(installModuleCatalogue(module_));
}

TEST_F(ModuleResources, TheModulesCatalogueAnswersInTheLanguageSet) {
    // The language is set before the install that is to use it, and the change to 1033 below is
    // followed by a new install.
    setCatalogueLanguage(1031);
    installModuleCatalogue(module_);
    const RefString german = fileMessage(FileMessage::kFileNotFound, StringSpan::of("a.txt"));
    EXPECT_EQ(str(german), "Die Datei a.txt wurde nicht gefunden.");
    setCatalogueLanguage(1033);
    installModuleCatalogue(module_);
    EXPECT_EQ(str(fileMessage(FileMessage::kFileNotFound, StringSpan::of("a.txt"))), "The file a.txt was not found.");
}

TEST_F(ModuleResources, AWrongKeyIsAClearModuleErrorAndTheDefaultsStillAnswer) {
    setCatalogueLanguage(1031);
    setCatalogueKey(RefString("not the key"));
    try {
        installModuleCatalogue(module_);
        ADD_FAILURE() << "a wrong key opened the archive";
    } catch (const ModuleError& error) {
        // An HRESULT for a failure has its top bit set, which makes it negative as a signed
        // number.
        EXPECT_LT(error.code(), 0);
        EXPECT_NE(std::string(error.detail()).find("cannot be opened"), std::string::npos) << error.detail();
    }
    EXPECT_EQ(installedCatalogue(), nullptr);
    // The language is still 1031, but with no catalogue installed the built-in English text
    // answers.
    EXPECT_EQ(str(fileMessage(FileMessage::kFileNotFound, StringSpan::of("a"))), "The file a was not found.");
    setCatalogueKey(RefString());
    EXPECT_EQ(str(catalogueKey()), kDefaultCatalogueKey);
}

// The module's tables themselves: English holds every file-system message
// with its built-in text, German translates every English key, and a key
// that German lacks falls back to English.
TEST_F(ModuleResources, TheEnglishTableStartsFromTheBuiltInTextsAndGermanIsComplete) {
    MessageCatalogue english;
    MessageCatalogue german;
    // Loaded without the fallback, so that each table shows its own content. With it, German gaps
    // would be filled from English and the comparison below could not find them.
    ASSERT_TRUE(english.loadCatalogueResource(module_, kModuleCatalogueResource, catalogueKey(), 1033, false));
    ASSERT_TRUE(german.loadCatalogueResource(module_, kModuleCatalogueResource, catalogueKey(), 1031, false));
    // The message values run from 0 to kCount - 1, so a new FileMessage is covered here at once
    // and needs its row in the English table.
    for (int32_t m = 0; m < static_cast<int32_t>(FileMessage::kCount); ++m) {
        const auto message = static_cast<FileMessage>(m);
        const CatalogueEntry* entry = english.find(StringSpan::of(fileMessageKey(message)));
        ASSERT_NE(entry, nullptr) << fileMessageKey(message);
        // The built-in text and the table have to be changed together; a difference in either one
        // fails here.
        EXPECT_EQ(str(entry->text()), fileMessageDefault(message)) << fileMessageKey(message);
    }
    english.forEach([&](const RefString& key, const CatalogueEntry& e) {
        const CatalogueEntry* translated = german.find(key.span());
        // The ASSERT returns from the lambda alone, so the walk goes on and names further missing
        // keys.
        ASSERT_NE(translated, nullptr) << key.c_str();
        EXPECT_FALSE(translated->translatedText.isEmpty()) << key.c_str();
        // German repeats the English source text, so rewording an English message fails here until
        // the German row has the new source too.
        EXPECT_EQ(translated->sourceText, e.sourceText) << key.c_str();
    });
    // Every English key was looked up in German above, so equal counts mean that German has no
    // extra keys either.
    EXPECT_EQ(german.count(), english.count());

    // German without one key, beside the English table.
    MessageCatalogue partial;
    // Copies German without one key, using setEntry so that the entries arrive unchanged.
    german.forEach([&](const RefString& key, const CatalogueEntry& e) {
        if (key != "FileSystem.AccessDenied")
            partial.setEntry(key, e);
    });
    TempFolder folder(L"catalogue");
    partial.saveCatalogue(narrow(folder / L"messages_1031.xml").c_str());
    english.saveCatalogue(narrow(folder / L"messages_1033.xml").c_str());
    FolderCatalogueSource source(narrow(folder.path()).c_str());
    installCatalogue(source, 1031, true);
    // The key dropped from German is answered in English by the merge, while the next one, still
    // present, stays German.
    EXPECT_EQ(str(fileMessage(FileMessage::kAccessDenied, StringSpan::of("x"))), "Access to x was denied.");
    EXPECT_EQ(str(fileMessage(FileMessage::kFileNotFound, StringSpan::of("x"))), "Die Datei x wurde nicht gefunden.");
}

}  // namespace
