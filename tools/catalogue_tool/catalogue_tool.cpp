// catalogue_tool: the translators' tool for the message catalogue's tables.
//
//   catalogue_tool export LANG OUT.xml [--module DLL]
//       the DLL's own table of language LANG (a Windows language number),
//       ready for a spreadsheet program; for a language the DLL has no
//       table of, the English table with empty translations, to start one.
//       DLL defaults to slotkeep.dll beside the tool.
//   catalogue_tool check FILE.xml
//       every problem of the table, with its row: the XML, the header, the
//       index attributes, missing cells, duplicate keys and every text the
//       catalogue's saver would refuse.
//   catalogue_tool missing BASE.xml LANG.xml
//       the keys of BASE that LANG leaves untranslated, and the keys of LANG
//       that are no longer in BASE.
//   catalogue_tool lookup FILE.xml KEY
//       the text KEY gives, as the framework answers it (a table named
//       messages_N.xml with messages_1033.xml beside it is read with the
//       English fallback, as the framework reads it).
//   catalogue_tool pack DIR OUT [--key TEXT] [--store]
//       the tables DIR/messages_*.xml, each checked first, into a keyed
//       archive (the key of the framework's default unless given; an empty
//       key gives a plain archive): the step the build runs.
//
// Exit status: 0 clean, 2 a table has problems (or cannot be read, or a
// key is missing), 1 wrong usage or a file that cannot be written.
#include "archive/archive_file_stream.h"
#include "archive/memory_block_stream.h"
#include "archive/zip_writer.h"
#include "catalogue/message_catalogue.h"
#include "catalogue/message_catalogue_table.h"
#include "fs/stdio_file.h"
#include "win/win32_handles.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace sk;

constexpr int kExitClean = 0;
constexpr int kExitUsage = 1;
constexpr int kExitProblems = 2;

int usage() {
    std::fputs("usage: catalogue_tool export LANG OUT.xml [--module DLL]\n"
               "       catalogue_tool check FILE.xml\n"
               "       catalogue_tool missing BASE.xml LANG.xml\n"
               "       catalogue_tool lookup FILE.xml KEY\n"
               "       catalogue_tool pack DIR OUT [--key TEXT] [--store]\n",
               stderr);
    return kExitUsage;
}

// A file's bytes; false (with a message) when it cannot be read.
bool readFile(const char* path, ByteBuffer& bytes) {
    try {
        readWholeFile(RefString(path), bytes);
        return true;
    } catch (const CodedException& error) {
        std::fprintf(stderr, "catalogue_tool: cannot read %s: %s\n", path, error.detailText());
        return false;
    }
}

bool parseLanguage(const char* text, LanguageId& language) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || value == 0 || value > 0xFFFF)
        return false;
    language = static_cast<LanguageId>(value);
    return true;
}

// The table's entries, or false with its problems printed.
bool loadTable(const char* path, MessageCatalogue& catalogue) {
    ByteBuffer bytes;
    if (!readFile(path, bytes))
        return false;
    try {
        catalogue.loadFromMemory(bytes.data, bytes.length, /*clearFirst=*/true);
        return true;
    } catch (const CodedException& error) {
        std::fprintf(stderr, "catalogue_tool: %s: %s\n", path, error.detailText());
        return false;
    }
}

std::vector<std::string> sortedKeys(const MessageCatalogue& catalogue) {
    std::vector<std::string> keys;
    catalogue.forEach([&](const RefString& key, const CatalogueEntry&) { keys.emplace_back(key.data(), key.length()); });
    std::sort(keys.begin(), keys.end());
    return keys;
}

// The folder of this program, with a trailing backslash.
std::string programFolder() {
    char path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, n);
    const size_t slash = folder.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

int exportTable(LanguageId language, const char* out, const char* modulePath) {
    const std::string path = modulePath != nullptr ? modulePath : programFolder() + "slotkeep.dll";
    HMODULE module = ::LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) {
        std::fprintf(stderr, "catalogue_tool: cannot load %s (error %lu)\n", path.c_str(), ::GetLastError());
        return kExitUsage;
    }
    int status = kExitClean;
    try {
        MessageCatalogue catalogue;
        if (!catalogue.loadCatalogueResource(module, kModuleCatalogueResource, catalogueKey(), language,
                                             /*withFallback=*/false)) {
            std::fprintf(stderr, "catalogue_tool: %s has no table for %u; the English table is exported to start one\n",
                         path.c_str(), static_cast<unsigned>(language));
            catalogue.loadCatalogueResource(module, kModuleCatalogueResource, catalogueKey(), kFallbackLanguage,
                                            /*withFallback=*/false);
            std::vector<std::pair<RefString, CatalogueEntry>> entries;
            catalogue.forEach([&](const RefString& key, const CatalogueEntry& e) { entries.emplace_back(key, e); });
            for (auto& [key, entry] : entries) {
                entry.translatedText = RefString();
                catalogue.setEntry(key, entry);
            }
        }
        catalogue.saveCatalogue(out);
        std::printf("exported %d texts to %s\n", catalogue.count(), out);
    } catch (const FileError& error) {
        std::fprintf(stderr, "catalogue_tool: cannot write %s: %s\n", out, error.detailText());
        status = kExitUsage;
    } catch (const CodedException& error) {
        std::fprintf(stderr, "catalogue_tool: %s: %s\n", path.c_str(), error.detailText());
        status = kExitProblems;
    }
    ::FreeLibrary(module);
    return status;
}

// One problem of `file`'s table, with its row and line when it has a row
// (a problem of the whole table, such as XML that does not parse, has none).
void printProblem(std::FILE* out, const char* file, const TableProblem& p) {
    if (p.row > 0)
        std::fprintf(out, "%s: row %d (line %d): %s\n", file, static_cast<int>(p.row), static_cast<int>(p.line),
                     p.message.c_str());
    else
        std::fprintf(out, "%s: %s\n", file, p.message.c_str());
}

int check(const char* file) {
    ByteBuffer bytes;
    if (!readFile(file, bytes))
        return kExitProblems;
    MessageCatalogue entries;
    const TableProblemList problems = checkCatalogueTable(bytes.data, bytes.length, &entries);
    for (const TableProblem& p : problems)
        printProblem(stdout, file, p);
    std::printf("%s: %d texts, %d problems\n", file, entries.count(), static_cast<int>(problems.size()));
    return problems.empty() ? kExitClean : kExitProblems;
}

int missing(const char* basePath, const char* languagePath) {
    MessageCatalogue base;
    MessageCatalogue language;
    if (!loadTable(basePath, base) || !loadTable(languagePath, language))
        return kExitProblems;
    int count = 0;
    for (const std::string& key : sortedKeys(base)) {
        const CatalogueEntry* entry = language.find(StringSpan(key.data(), static_cast<int32_t>(key.size())));
        if (entry == nullptr || entry->translatedText.isEmpty()) {
            std::printf("untranslated: %s\n", key.c_str());
            ++count;
        }
    }
    for (const std::string& key : sortedKeys(language))
        if (base.find(StringSpan(key.data(), static_cast<int32_t>(key.size()))) == nullptr) {
            std::printf("no longer in the base: %s\n", key.c_str());
            ++count;
        }
    return count == 0 ? kExitClean : kExitProblems;
}

// The language number of a file named messages_N.xml, else 0.
LanguageId languageOfName(const std::string& name) {
    const std::string prefix = "messages_";
    const std::string suffix = ".xml";
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return 0;
    LanguageId language = 0;
    const std::string number = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    return parseLanguage(number.c_str(), language) ? language : 0;
}

int lookup(const char* file, const char* key) {
    const std::string path = file;
    const size_t slash = path.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    const LanguageId language = languageOfName(slash == std::string::npos ? path : path.substr(slash + 1));
    MessageCatalogue catalogue;
    try {
        if (language != 0) {
            FolderCatalogueSource source(folder.c_str());
            catalogue.loadCatalogue(source, language, /*withFallback=*/true);
        } else if (!loadTable(file, catalogue)) {
            return kExitProblems;
        }
    } catch (const CodedException& error) {
        std::fprintf(stderr, "catalogue_tool: %s: %s\n", file, error.detailText());
        return kExitProblems;
    }
    const CatalogueEntry* entry = catalogue.find(StringSpan::of(key));
    if (entry == nullptr) {
        std::fprintf(stderr, "catalogue_tool: %s has no text for %s\n", file, key);
        return kExitProblems;
    }
    std::printf("%s\n", entry->text().c_str());
    return kExitClean;
}

int pack(const char* folder, const char* out, const RefString& key, bool store) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    const std::string pattern = std::string(folder) + "\\messages_*.xml";
    FindHandle search(pattern.c_str(), found);
    if (search.valid()) {
        do {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && languageOfName(found.cFileName) != 0)
                names.emplace_back(found.cFileName);
        } while (search.next(found));
    }
    std::sort(names.begin(), names.end());
    if (names.empty()) {
        std::fprintf(stderr, "catalogue_tool: %s holds no messages_N.xml tables\n", folder);
        return kExitProblems;
    }
    std::vector<ByteBuffer> tables(names.size());
    int problems = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string path = std::string(folder) + "\\" + names[i];
        if (!readFile(path.c_str(), tables[i])) {
            ++problems;
            continue;
        }
        for (const TableProblem& p : checkCatalogueTable(tables[i].data, tables[i].length)) {
            printProblem(stderr, path.c_str(), p);
            ++problems;
        }
    }
    if (problems != 0)
        return kExitProblems;

    ArchiveFileStream file;
    if (file.create(out) != kStreamOk) {
        std::fprintf(stderr, "catalogue_tool: cannot create %s\n", out);
        return kExitUsage;
    }
    ZipWriter writer(file);
    // A fixed time: the same tables give the same archive.
    const uint32_t dosTime = ((46u << 9) | (1u << 5) | 1u) << 16;
    for (size_t i = 0; i < names.size(); ++i) {
        const ErrorCode status = writer.addEntry(RefString(names[i].c_str()), tables[i].data, tables[i].length,
                                                 /*deflate=*/!store, dosTime);
        if (status != kStreamOk) {
            std::fprintf(stderr, "catalogue_tool: cannot add %s: 0x%08X\n", names[i].c_str(),
                         static_cast<unsigned>(status));
            return kExitUsage;
        }
    }
    if (writer.finish() != kStreamOk || file.close() != kStreamOk) {
        std::fprintf(stderr, "catalogue_tool: cannot write %s\n", out);
        return kExitUsage;
    }
    if (!key.isEmpty()) {
        EncipheringFileStream scrambler;
        if (scrambler.openForEnciphering(out, key) != kStreamOk || scrambler.encipher() != kStreamOk) {
            std::fprintf(stderr, "catalogue_tool: cannot scramble %s\n", out);
            return kExitUsage;
        }
    }
    std::printf("packed %d tables into %s\n", static_cast<int>(names.size()), out);
    return kExitClean;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    if (command == "export" && (argc == 4 || (argc == 6 && std::strcmp(argv[4], "--module") == 0))) {
        LanguageId language = 0;
        if (!parseLanguage(argv[2], language))
            return usage();
        return exportTable(language, argv[3], argc == 6 ? argv[5] : nullptr);
    }
    if (command == "check" && argc == 3)
        return check(argv[2]);
    if (command == "missing" && argc == 4)
        return missing(argv[2], argv[3]);
    if (command == "lookup" && argc == 4)
        return lookup(argv[2], argv[3]);
    if (command == "pack" && argc >= 4) {
        RefString key(kDefaultCatalogueKey);
        bool store = false;
        for (int i = 4; i < argc; ++i) {
            if (std::strcmp(argv[i], "--key") == 0 && i + 1 < argc)
                key = argv[++i];
            else if (std::strcmp(argv[i], "--store") == 0)
                store = true;
            else
                return usage();
        }
        return pack(argv[2], argv[3], key, store);
    }
    return usage();
}
