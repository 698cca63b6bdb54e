// The message catalogue's load of a large table: a 20,000-row table as the
// catalogue's saver writes it, parsed alone, then parsed and read into the
// dictionary, then every key looked up. The goal: reading the rows costs
// no more than the parse itself (load at most 2x the parse alone).
#include "catalogue/message_catalogue.h"
#include "memory/allocator.h"
#include "xml/xml_document.h"

#include "timing.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRows = 20000;
constexpr int kRounds = 5;

// The median of kRounds runs of `work`, in seconds.
template <typename Work>
double median(Work work) {
    std::vector<double> times;
    for (int r = 0; r < kRounds; ++r) {
        const double start = seconds();
        work();
        times.push_back(seconds() - start);
    }
    std::sort(times.begin(), times.end());
    return times[kRounds / 2];
}

}  // namespace

int main() {
    sk::initMemory(16, 8, 1);
    sk::MessageCatalogue source;
    for (int i = 0; i < kRows; ++i) {
        sk::RefString key("Bench.Message.");
        key.appendInt(i);
        sk::RefString text;
        text.format("Message number %d names {0} and keeps going for a while, as real texts do.", i);
        sk::RefString translated;
        translated.format("Meldung Nummer %d nennt {0}[br]und geht eine Weile weiter, wie echte Texte.", i);
        source.addEntry(key, text, translated, i % 3 == 0 ? sk::RefString("{0}: a path") : sk::RefString(),
                        i % 7 == 0 ? sk::RefString("metadata") : sk::RefString());
    }
    sk::ByteBuffer table;
    source.saveCatalogueToMemory(table);

    const double parse = median([&] {
        sk::XmlDocument document;
        document.parseMemory(table.data, table.length);
    });
    int32_t loaded = 0;
    const double load = median([&] {
        sk::MessageCatalogue catalogue;
        catalogue.loadFromMemory(table.data, table.length, true);
        loaded = catalogue.count();
    });
    sk::MessageCatalogue catalogue;
    catalogue.loadFromMemory(table.data, table.length, true);
    std::vector<sk::RefString> keys;
    source.forEach([&](const sk::RefString& key, const sk::CatalogueEntry&) { keys.push_back(key); });
    int32_t found = 0;
    const double lookups = median([&] {
        found = 0;
        for (const sk::RefString& key : keys)
            found += catalogue.find(key.span()) != nullptr;
    });

    const double megabytes = table.length / (1024.0 * 1024.0);
    std::printf("catalogue load: %d rows, %.2f MB table, median of %d rounds\n", kRows, megabytes, kRounds);
    std::printf("  parse alone           %8.1f ms  (%.1f MB/s)\n", parse * 1e3, megabytes / parse);
    std::printf("  parse + catalogue load %7.1f ms  (%.0f rows/s, %d entries)\n", load * 1e3, kRows / load,
                static_cast<int>(loaded));
    std::printf("  %d lookups           %8.2f ms  (%.0f ns each, %d found)\n", kRows, lookups * 1e3,
                lookups * 1e9 / kRows, static_cast<int>(found));
    const double ratio = load / parse;
    std::printf("  load / parse ratio     %7.2f  (goal: at most 2.00)\n", ratio);
    const bool ok = loaded == kRows && found == kRows && ratio <= 2.0;
    std::printf("goal %s\n", ok ? "met" : "NOT met");
    return 0;
}
