// The message catalogue's table documents: the fixed texts a table carries,
// the check of every text a save writes, and the check of a whole table
// that catalogue_tool runs. The reader and the savers themselves are the
// MessageCatalogue members loadFromStream, loadFromMemory, saveCatalogue
// and saveCatalogueToMemory (message_catalogue.h); all of it is defined in
// message_catalogue_table.cpp, the one part of the catalogue that reads XML.
#pragma once

#include "base/ref_string.h"
#include "base/string_span.h"
#include "memory/container_allocator.h"

#include <cstdint>
#include <vector>

namespace sk {

class MessageCatalogue;

// The table document's fixed texts. Translators see the titles; readers
// compare them exactly.
constexpr char kTitleSource[] = "Text to translate";                              // 17
constexpr char kTitleTranslation[] = "Translation (leave empty to use source)";   // 39
constexpr char kTitleKey[] = "Key (read only)";                                  // 15
constexpr char kTitleExtra[] = "Metadata";                                       // 8
constexpr char kTitleNote[] = "Explanation";                                     // 11
static_assert(sizeof kTitleSource - 1 == 17 && sizeof kTitleTranslation - 1 == 39 && sizeof kTitleKey - 1 == 15 &&
                  sizeof kTitleExtra - 1 == 8 && sizeof kTitleNote - 1 == 11,
              "the header titles keep their lengths: tables in the field are checked against them");

// Removed from source and translated texts on reading: spreadsheet
// programs write a cell's line breaks as CR LF.
constexpr char kCatalogueRemovedChar = '\r';
// "[br]" (kCatalogueLineBreakEscape of error_text.h) stands for a line
// break in a table; reading turns it into one, saving back.

// True when `text` is well-formed UTF-8 up to its end or its first NUL:
// every lead byte followed by as many bytes in 0x80-0xBF as it announces,
// forms of up to six bytes accepted (0xF8-0xFB five, 0xFC-0xFD six).
bool isWellFormedUtf8(StringSpan text) noexcept;

// One problem checkCatalogueTable found: the table's row (1-based, as a
// spreadsheet program numbers it; 0 for the document as a whole), the
// document's line (0 when unknown) and what is wrong.
struct TableProblem {
    int32_t row;
    int32_t line;
    RefString message;
};
using TableProblemList = std::vector<TableProblem, ContainerAllocator<TableProblem>>;
// Checks a table as the reader and the saver do, without stopping at the
// first problem: the XML, the header, index attributes, missing cells,
// duplicate keys (the later row wins, as in reading) and every text the
// saver would refuse. The rows that read go into `entries` when given.
// Empty when the table is clean.
TableProblemList checkCatalogueTable(const void* bytes, int32_t length, MessageCatalogue* entries = nullptr);

}  // namespace sk
