// catalogue_tool as a translator uses it: a child process per command on
// tables in a temporary folder, judged by exit code, output and the files
// it writes.
#include "archive/archive_source.h"
#include "async/work_queue.h"
#include "catalogue/message_catalogue.h"
#include "support/temp_folder.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace sk;
using sk::testsupport::binDirectory;
using sk::testsupport::runProgram;
using sk::testsupport::TempFolder;
using sk::testsupport::ToolRun;

// Runs the command-line tool as a child process and judges each command by its exit code, its
// printed text and the files left behind. The fixture writes a small English and a small German
// table into a temporary folder before each test, and the tests add broken or exported files
// beside them. Exit code 0 means success, 1 wrong usage, and 2 a command that ran but found
// problems or could not do its work. The pack and export tests also read the results back through
// the library, so the tool's output is checked against the code that will load it.
std::string narrow(const std::wstring& wide) {
    std::string out;
    // Keeps the low byte of each character, so this works for plain ASCII paths; other characters
    // in the temporary folder's path would give a wrong file name.
    for (wchar_t c : wide)
        out += static_cast<char>(c);
    return out;
}

// Runs catalogue_tool.exe with `arguments`, capturing what it prints.
ToolRun runTool(const std::string& arguments) { return runProgram("catalogue_tool.exe", arguments); }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class CatalogueTool : public ::testing::Test {
protected:
    // The two tables differ on purpose in both directions: "farewell" is only in the English one
    // and "removed" only in the German one, while "greeting" is in both and translated. The
    // missing, lookup and pack tests rely on these differences, so a new entry here also changes
    // the counts they expect.
    void SetUp() override {
        MessageCatalogue english;
        english.addEntry("greeting", "Hello", "", "", "");
        english.addEntry("farewell", "Goodbye", "", "said last", "");
        english.saveCatalogue(path("messages_1033.xml").c_str());
        MessageCatalogue german;
        german.addEntry("greeting", "Hello", "Hallo", "", "");
        german.addEntry("removed", "Old", "Alt", "", "");
        german.saveCatalogue(path("messages_1031.xml").c_str());
    }
    std::string path(const char* name) const { return narrow(folder_ / std::wstring(name, name + std::strlen(name))); }
    void writeFile(const char* name, const std::string& bytes) const {
        HANDLE file = ::CreateFileA(path(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        // ASSERT leaves only this helper, not the test that called it, so after a failure here the
        // test goes on without the file.
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD put = 0;
        ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
        ::CloseHandle(file);
    }
    // Quoted so that a folder path with spaces reaches the tool as one argument.
    std::string q(const char* name) const { return "\"" + path(name) + "\""; }

    TempFolder folder_{L"catalogue-tool"};
};

TEST_F(CatalogueTool, WrongUsageExitsWithOne) {
    // Covers no command, an unknown one, too few arguments, a language that is not a number or is
    // 0, and an unknown option. All must be turned down with the usage text and code 1, which
    // keeps them apart from a failed command's 2.
    const char* cases[] = {"", "frobnicate", "check", "export abc out.xml", "export 0 out.xml", "lookup onlyone",
                           "pack dir", "pack dir out --bogus"};
    for (const char* arguments : cases) {
        const ToolRun run = runTool(arguments);
        EXPECT_EQ(run.exitCode, 1u) << arguments;
        EXPECT_TRUE(contains(run.output, "usage:")) << arguments << "\n" << run.output;
    }
}

TEST_F(CatalogueTool, CheckPassesACleanTableAndNamesEachProblemsRow) {
    ToolRun run = runTool("check " + q("messages_1031.xml"));
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_TRUE(contains(run.output, "2 texts, 0 problems")) << run.output;

    writeFile("bad.xml", std::string("<Workbook><Worksheet><Table>\n") +
                             "<Row><Cell><Data>Text to translate</Data></Cell><Cell><Data>Translation (leave empty "
                             "to use source)</Data></Cell><Cell><Data>Key (read only)</Data></Cell><Cell><Data>"
                             "Metadata</Data></Cell></Row>\n"
                             "<Row><Cell><Data>a</Data></Cell><Cell><Data/></Cell><Cell><Data>k</Data></Cell></Row>\n"
                             "<Row><Cell><Data>only one cell</Data></Cell></Row>\n"
                             "<Row><Cell><Data>b</Data></Cell><Cell><Data/></Cell><Cell><Data>k</Data></Cell></Row>\n"
                             "<Row><Cell><Data>bad \xFF</Data></Cell><Cell><Data/></Cell><Cell><Data>u</Data></Cell></Row>\n"
                             "</Table></Worksheet></Workbook>\n");
    run = runTool("check " + q("bad.xml"));
    EXPECT_EQ(run.exitCode, 2u) << run.output;
    EXPECT_TRUE(contains(run.output, "row 3 (line 4)")) << run.output;
    EXPECT_TRUE(contains(run.output, "row 4 (line 5): the key k appears again (first in row 2)")) << run.output;
    EXPECT_TRUE(contains(run.output, "row 5 (line 6)")) << run.output;
    EXPECT_TRUE(contains(run.output, "3 problems")) << run.output;

    // A file that cannot be opened is a failed check, not wrong usage, so the code is 2.
    run = runTool("check " + q("no-such-file.xml"));
    EXPECT_EQ(run.exitCode, 2u) << run.output;
}

TEST_F(CatalogueTool, MissingNamesUntranslatedAndRemovedKeys) {
    // The base table comes first and the translation second; swapping them would swap the two
    // kinds of report.
    ToolRun run = runTool("missing " + q("messages_1033.xml") + " " + q("messages_1031.xml"));
    EXPECT_EQ(run.exitCode, 2u) << run.output;
    EXPECT_TRUE(contains(run.output, "untranslated: farewell")) << run.output;
    EXPECT_FALSE(contains(run.output, "untranslated: greeting")) << run.output;
    EXPECT_TRUE(contains(run.output, "no longer in the base: removed")) << run.output;
    // Compared with itself the German table has no key missing on either side, and both entries
    // carry a translation, so nothing is left to report.
    run = runTool("missing " + q("messages_1031.xml") + " " + q("messages_1031.xml"));
    EXPECT_EQ(run.exitCode, 0u) << run.output;
}

TEST_F(CatalogueTool, LookupAnswersAsTheFrameworkWithTheEnglishFallback) {
    ToolRun run = runTool("lookup " + q("messages_1031.xml") + " greeting");
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(run.output, "Hallo\r\n");
    // The German table has no such key. The answer comes from the English table in the same
    // folder, which the command does not name, and since that entry has no translation its source
    // text is printed.
    run = runTool("lookup " + q("messages_1031.xml") + " farewell");
    EXPECT_EQ(run.output, "Goodbye\r\n");
    run = runTool("lookup " + q("messages_1031.xml") + " nothing");
    EXPECT_EQ(run.exitCode, 2u) << run.output;
}

TEST_F(CatalogueTool, PackMakesAKeyedArchiveOfTheTablesAndRefusesABadOne) {
    ToolRun run = runTool("pack \"" + narrow(folder_.path()) + "\" " + q("out.bin"));
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_TRUE(contains(run.output, "packed 2 tables")) << run.output;

    // Declared outside the blocks because both archives are given a pointer to it, so it has to
    // outlive them.
    InlineExecutor executor;
    {
        FileArchiveSource archive(&executor, path("out.bin").c_str());
        // The pack command was given no key, so the archive has to open with the default one.
        ASSERT_EQ(archive.open(RefString(kDefaultCatalogueKey)), kStreamOk);
        ArchiveCatalogueSource source(archive);
        MessageCatalogue catalogue;
        // Loading with true brings in the English table as well: "farewell" is found below
        // although the German table lacks it, while "greeting" keeps its German text.
        ASSERT_TRUE(catalogue.loadCatalogue(source, 1031, true));
        EXPECT_EQ(std::string(catalogue.lookup(StringSpan::of("farewell"), "").c_str()), "Goodbye");
        EXPECT_EQ(std::string(catalogue.lookup(StringSpan::of("greeting"), "").c_str()), "Hallo");
    }
    {
        FileArchiveSource archive(&executor, path("out.bin").c_str());
        EXPECT_NE(archive.open(RefString("another key")), kStreamOk) << "the headers are scrambled with the key";
    }

    // Table, Worksheet and Workbook are left open, so the file fails as XML before any row can be
    // judged.
    writeFile("messages_1036.xml", "<Workbook><Worksheet><Table><Row><Cell><Data>wrong</Data></Cell></Row>");
    ::DeleteFileA(path("out2.bin").c_str());
    run = runTool("pack \"" + narrow(folder_.path()) + "\" " + q("out2.bin"));
    EXPECT_EQ(run.exitCode, 2u) << run.output;
    EXPECT_TRUE(contains(run.output, "messages_1036.xml")) << run.output;
    EXPECT_TRUE(contains(run.output, "not well-formed XML")) << run.output;
    EXPECT_FALSE(contains(run.output, "row 0")) << "a problem of the whole table names no row: " << run.output;
    // One bad table stops the whole pack: although the other two are good, no archive may be left
    // behind that could be mistaken for a complete one.
    EXPECT_EQ(::GetFileAttributesA(path("out2.bin").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(CatalogueTool, ExportWritesTheDllsTableOrTheEnglishOneToStartATranslation) {
    ToolRun run = runTool("export 1031 " + q("de.xml"));
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    MessageCatalogue exported;
    // Mapped as a data file, which is enough to read resources and does not run the DLL's start-up
    // code.
    HMODULE dll = ::LoadLibraryExA((binDirectory() + "slotkeep.dll").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(dll, nullptr);
    MessageCatalogue builtIn;
    // Has to come before FreeLibrary, which unmaps the resource. The entries are compared after
    // that call, so they must not point into the module.
    builtIn.loadCatalogueResource(dll, kModuleCatalogueResource, catalogueKey(), 1031, false);
    ::FreeLibrary(dll);
    FolderCatalogueSource folder(narrow(folder_.path()).c_str());
    StatusStream* stream = folder.openTable(StringSpan::of("de.xml"));
    ASSERT_NE(stream, nullptr);
    exported.loadFromStream(*stream, true);
    // The stream from openTable belongs to the caller and is given back here once the table has
    // been read.
    destroyStream(stream);
    // Equal counts together with the search below prove the tables the same: each built-in key is
    // found in the export, and the count leaves no room for extra ones.
    EXPECT_EQ(exported.count(), builtIn.count());
    builtIn.forEach([&](const RefString& key, const CatalogueEntry& e) {
        const CatalogueEntry* got = exported.find(key.span());
        // Leaves only the lambda, so a missing key is reported without reading through null and
        // the loop goes on to the next entry.
        ASSERT_NE(got, nullptr) << key.c_str();
        EXPECT_TRUE(*got == e) << key.c_str();
    });

    run = runTool("export 1036 " + q("fr.xml"));
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    // A language without a table of its own is not an error: the tool says so, exits with 0 and
    // still writes a file. The next command shows that file's entries count as untranslated
    // against the German export.
    EXPECT_TRUE(contains(run.output, "no table for 1036")) << run.output;
    run = runTool("missing " + q("de.xml") + " " + q("fr.xml"));
    EXPECT_EQ(run.exitCode, 2u);
    EXPECT_TRUE(contains(run.output, "untranslated: FileSystem.FileNotFound")) << run.output;
}

}  // namespace
