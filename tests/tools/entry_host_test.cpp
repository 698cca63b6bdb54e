// The entry host tool as a person uses it: a child process per command
// against a directory store in a temporary folder, judged by exit code and
// output.
#include "base/char_utils.h"
#include "base/encoding.h"
#include "core/entry_name.h"
#include "core/entry_store.h"
#include "support/raw_item.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using sk::testsupport::binDirectory;
using sk::testsupport::runProgram;
using sk::testsupport::ToolRun;

// The converter's length() counts bytes, so it is halved to get UTF-16 units: the five letters of
// "other" come back as 10 bytes and make a wstring of 5. The size is passed as int32_t, so the
// text must stay under 2 GiB, which the short names and paths here do.
std::wstring widen(const std::string& text) {
    const sk::RefString units = sk::utf8ToUtf16(text.c_str(), static_cast<int32_t>(text.size()));
    return std::wstring(reinterpret_cast<const wchar_t*>(units.data()), static_cast<size_t>(units.length()) / 2);
}

// The name another host gives an item of the extended area that shows in
// (group, slot): kListPrefix, a separator, then an ordinary entry name.
std::wstring extendedName(int32_t group, int32_t slot, const char* text1) {
    // The fields are filled in before writeName, and nameText is read only after it. The prefix
    // and separator then go in front of the finished name, because that prefix marks the item as
    // another host's.
    sk::Entry entry(group, slot);
    entry.info.text1 = text1;
    sk::setTimestampNow(entry);
    sk::writeName(entry);
    std::string name = std::string(sk::kListPrefix) + sk::kFieldSeparator + entry.nameText.c_str();
    return widen(name);
}

// Runs entry_host.exe with `arguments`, capturing what it prints.
ToolRun runTool(const std::string& arguments) { return runProgram("entry_host.exe", arguments); }

// The free slots `list` shows for `group`, from its "free slots:" line.
std::vector<int> freeSlotsListed(const std::string& output, int group) {
    const std::string header = "group " + std::to_string(group) + ":";
    const size_t at = output.find(header);
    const std::string key = "free slots: ";
    // The search starts at the group's own header, because the same key can stand under other
    // groups as well.
    const size_t line = at == std::string::npos ? std::string::npos : output.find(key, at);
    std::vector<int> slots;
    if (line == std::string::npos) {
        ADD_FAILURE() << "no free slots line for group " << group << " in\n" << output;
        return slots;
    }
    // Takes what lies between the key and the end of the line. If no newline follows, the
    // subtraction from npos leaves a huge count, which substr cuts to the end of the text. A '\r'
    // before the newline does no harm, since the stream extraction below treats it as white space.
    std::istringstream runs(output.substr(line + key.size(), output.find('\n', line) - line - key.size()));
    std::string run;
    while (runs >> run) {
        if (run == "none")
            break;
        // A run is either one number or FIRST-LAST with both ends included. For "10-15" the dash
        // is at 2, giving 10 and 15 and so six slots; for "7" there is no dash, substr takes the
        // whole word, and last equals first.
        const size_t dash = run.find('-');
        const int first = std::stoi(run.substr(0, dash));
        const int last = dash == std::string::npos ? first : std::stoi(run.substr(dash + 1));
        for (int s = first; s <= last; ++s)
            slots.push_back(s);
    }
    return slots;
}

// Gives each test an empty folder for its input and output files, with the store in a subfolder of
// its own. No state is kept in this process between commands: whatever one command leaves for the
// next has to be in the store on disk.
class EntryHostTool : public ::testing::Test {
protected:
    // Only the outer folder is created here. The store's path is just named, so the first command
    // that uses it meets a store folder that does not exist yet.
    void SetUp() override {
        char temp[MAX_PATH];
        ::GetTempPathA(MAX_PATH, temp);
        // GetTempPathA returns a path that ends in a backslash, so none is added. The process id
        // keeps test programs running at the same time apart; tests within one process share the
        // name, so TearDown has to empty the folder between them.
        folder_ = std::string(temp) + "entry_host_test_" + std::to_string(::GetCurrentProcessId());
        ::CreateDirectoryA(folder_.c_str(), nullptr);
        store_ = folder_ + "\\store";
    }
    // The whole folder, the store's set-aside files too (a wipe never
    // removes those).
    void TearDown() override { removeTree(folder_); }

    // Works depth first, because RemoveDirectoryA removes only an empty directory. Failures are
    // not reported: a file still held open by someone simply stays, along with the folders above
    // it.
    static void removeTree(const std::string& path) {
        WIN32_FIND_DATAA found;
        HANDLE search = ::FindFirstFileA((path + "\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::string name = found.cFileName;
                // Every directory search returns these two names; following them would recurse
                // without end or climb out of the test's folder.
                if (name == "." || name == "..")
                    continue;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    removeTree(path + "\\" + name);
                else
                    ::DeleteFileA((path + "\\" + name).c_str());
            } while (::FindNextFileA(search, &found));
            ::FindClose(search);
        }
        ::RemoveDirectoryA(path.c_str());
    }

    // Runs a command against the test's own store. Tests that need a different --store call
    // runTool directly.
    ToolRun tool(const std::string& arguments) { return runTool("--store \"" + store_ + "\" " + arguments); }
    // The result carries its own quotes for use on a command line, so that a temporary folder with
    // spaces stays one argument. Win32 calls and file streams need the bare path, built from
    // folder_ instead.
    std::string path(const char* name) const { return "\"" + folder_ + "\\" + name + "\""; }

    // Binary mode keeps '\n' bytes from being expanded, so the file has exactly the given size. An
    // existing file is replaced.
    void writeFile(const char* name, const std::vector<char>& bytes) {
        std::ofstream out(folder_ + "\\" + name, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<char> readFile(const char* name) { return readFileAt(folder_ + "\\" + name); }
    // A file that is missing or cannot be opened gives an empty vector, just as an empty file
    // does. A test that must tell them apart has to check for the file separately.
    static std::vector<char> readFileAt(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    }
    static void writeFileAt(const std::string& file, const std::vector<char>& bytes) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    std::string folder_;
    std::string store_;
};

// Follows one entry through put, list, get and remove, each in its own process, so every step
// depends on what the earlier one left on disk.
TEST_F(EntryHostTool, PutListGetRemoveRoundTrip) {
    // The i / 7 term makes the pattern repeat only every 1792 bytes (7 * 256). No power of two is
    // a multiple of that, so blocks of such a size that were swapped or repeated would not compare
    // equal.
    std::vector<char> bytes(300000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 31 + i / 7);
    writeFile("in.bin", bytes);

    ToolRun put = tool("put 3 4 " + path("in.bin") + " --text1 \"First text\" --text2 two --kind 5 --number -9");
    ASSERT_EQ(put.exitCode, 0u) << put.output;
    // The id follows from group and slot, with 64 ids per group and counting from 1: 3 * 64 + 4 +
    // 1 = 197. The ids and item file names in the later tests come from the same sum.
    EXPECT_NE(put.output.find("as entry 3:4 (id 197, 300000 bytes)"), std::string::npos) << put.output;

    ToolRun list = tool("list");
    ASSERT_EQ(list.exitCode, 0u) << list.output;
    EXPECT_NE(list.output.find("3:4  id 197"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("\"First text\" | \"two\""), std::string::npos) << list.output;
    // The -9 shows that a value starting with a minus sign is taken as the option's value and not
    // as another option.
    EXPECT_NE(list.output.find("kind 5  number -9"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("1 entry stored"), std::string::npos) << list.output;

    ToolRun get = tool("get 3 4 " + path("out.bin"));
    ASSERT_EQ(get.exitCode, 0u) << get.output;
    EXPECT_EQ(readFile("out.bin"), bytes);

    ToolRun remove = tool("remove 3 4");
    ASSERT_EQ(remove.exitCode, 0u) << remove.output;
    // The file out.bin from the first get is still there, so only the exit code and the message
    // can show that the entry is gone.
    ToolRun again = tool("get 3 4 " + path("out.bin"));
    EXPECT_EQ(again.exitCode, 3u) << again.output;
    EXPECT_NE(again.output.find("entry 3:4 holds nothing to read"), std::string::npos) << again.output;
}

TEST_F(EntryHostTool, MistakesGetClearMessagesAndExitCodes) {
    writeFile("in.bin", {'x'});
    // The exit codes expected throughout these tests: 1 for a command line that cannot be
    // understood, 2 for a store or DLL that cannot be used, 3 for an entry or text the request
    // cannot have, 4 for a read or removal that failed, 5 for a local file that cannot be read or
    // written. Slot 64 is therefore a 1, being outside 0 to 63 for any group, while slot 20 of
    // group 0 is a 3. The literal "a\x1f" "b" is split because a hex escape would otherwise
    // swallow the b as a further digit.
    struct Case {
        std::string arguments;
        DWORD exitCode;
        const char* message;
    } cases[] = {
        {"", 1, "usage:"},
        {"fly", 1, "unknown command"},
        {"put 9 0 " + path("in.bin"), 1, "GROUP must be 0 to 7"},
        {"put 0 64 " + path("in.bin"), 1, "SLOT must be 0 to 63"},
        {"put 0 0 " + path("in.bin") + " --kind 12", 1, "bad option or value: --kind"},
        {"put 0 0 " + path("in.bin") + " --number 2147483648", 1, "bad option or value: --number"},
        {"put 0 0 " + path("in.bin") + " --number -99999999999", 1, "bad option or value: --number"},
        {"put 0 20 " + path("in.bin"), 3, "there is no slot 20 in group 0"},
        {"put 0 0 " + path("missing.bin"), 5, "cannot read"},
        {"get 1 1 " + path("out.bin"), 3, "entry 1:1 holds nothing to read"},
        {"remove 1 1", 3, "entry 1:1 holds nothing to remove"},
        {"put 0 0 " + path("in.bin") + " --text2 " + std::string(10001, 'x'), 3,
         "--text2 is 10001 bytes of UTF-8, more than an entry's text may hold (10000)"},
        {"put-extended 0 20 " + path("in.bin") + " --text3 " + std::string(10001, 'x'), 3,
         "--text3 is 10001 bytes of UTF-8"},
        {"put 0 0 " + path("in.bin") + " --text1 a\x1f" "b", 3, "cannot be stored (a control character 0x1F"},
    };
    // The checks are EXPECT and carry the arguments, so one wrong row neither stops nor hides the
    // others. The message needs only to occur somewhere in the output.
    for (const Case& c : cases) {
        ToolRun run = tool(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.arguments << "\n" << run.output;
    }
}

// A plug-in DLL that cannot be loaded is named with the system's reason,
// not a bare number.
TEST_F(EntryHostTool, ADllThatCannotBeLoadedIsNamedWithTheSystemsReason) {
    char reason[512];
    // The expected text is fetched at run time because Windows words its errors in the system's
    // language. ERROR_MOD_NOT_FOUND is the 126 looked for below.
    ASSERT_GT(sk::systemErrorText(ERROR_MOD_NOT_FOUND, reason, static_cast<int32_t>(sizeof reason)), 0);
    const ToolRun run = tool("--dll " + path("no such.dll") + " list");
    EXPECT_EQ(run.exitCode, 2u) << run.output;
    EXPECT_NE(run.output.find("no such.dll: " + std::string(reason) + " (error 126)"), std::string::npos)
        << run.output;
}

TEST_F(EntryHostTool, AGetThatCannotWriteItsFileSaysSoAndLeavesNoFile) {
    const std::vector<char> bytes(70000, 'z');
    writeFile("in.bin", bytes);
    ASSERT_EQ(tool("put 1 2 " + path("in.bin")).exitCode, 0u);
    // The parent folder does not exist, so the output file cannot be created. The path is kept
    // without quotes because GetFileAttributesA needs it bare; the quotes are added only for the
    // command line.
    const std::string into = folder_ + "\\no such folder\\out.bin";
    ToolRun get = tool("get 1 2 \"" + into + "\"");
    EXPECT_EQ(get.exitCode, 5u) << get.output;
    EXPECT_NE(get.output.find("cannot write"), std::string::npos) << get.output;
    // INVALID_FILE_ATTRIBUTES is what the call returns for a path that does not exist, so this
    // confirms that nothing was left behind.
    EXPECT_EQ(::GetFileAttributesA(into.c_str()), INVALID_FILE_ATTRIBUTES);
    // The entry itself is untouched and reads back whole.
    ToolRun again = tool("get 1 2 " + path("out.bin"));
    ASSERT_EQ(again.exitCode, 0u) << again.output;
    EXPECT_EQ(readFile("out.bin"), bytes);
}

TEST_F(EntryHostTool, WipeRemovesEverything) {
    writeFile("in.bin", {'a', 'b'});
    ASSERT_EQ(tool("put 0 1 " + path("in.bin")).exitCode, 0u);
    // The second entry goes into a different group, so a wipe that stopped after one group would
    // report the wrong count.
    ASSERT_EQ(tool("put 6 2 " + path("in.bin")).exitCode, 0u);
    ToolRun wipe = tool("wipe");
    ASSERT_EQ(wipe.exitCode, 0u) << wipe.output;
    EXPECT_NE(wipe.output.find("removed 2 entries"), std::string::npos) << wipe.output;
    ToolRun list = tool("list");
    EXPECT_NE(list.output.find("0 entries stored"), std::string::npos) << list.output;
}

TEST_F(EntryHostTool, FillAGroupWipePutAgainAndEverythingPutAfterTheWipeIsThere) {
    writeFile("in.bin", {'o', 'l', 'd'});
    // Taking slots 3 and 9 of the 16 splits the free ones into 0-2, 4-8 and 10-15. That is 3 + 5 +
    // 6 = 14, the count checked below, and it gives the range parsing several runs to handle.
    for (const char* slot : {"3", "9"})
        ASSERT_EQ(tool(std::string("put 2 ") + slot + " " + path("in.bin")).exitCode, 0u);
    ToolRun before = tool("list");
    const std::vector<int> freeBefore = freeSlotsListed(before.output, 2);
    ASSERT_EQ(freeBefore.size(), 14u) << before.output;
    // Fills exactly the slots the listing called free, so a slot listed wrongly shows up either as
    // a refused put or as a group that is not full afterwards.
    for (int slot : freeBefore)
        ASSERT_EQ(tool("put 2 " + std::to_string(slot) + " " + path("in.bin")).exitCode, 0u) << slot;
    ToolRun full = tool("list");
    EXPECT_NE(full.output.find("group 2: 0 of 16 slots free"), std::string::npos) << full.output;
    EXPECT_TRUE(freeSlotsListed(full.output, 2).empty()) << full.output;

    ToolRun wipe = tool("wipe");
    ASSERT_EQ(wipe.exitCode, 0u) << wipe.output;
    EXPECT_NE(wipe.output.find("removed 16 entries"), std::string::npos) << wipe.output;

    ToolRun emptied = tool("list");
    const std::vector<int> freeAfter = freeSlotsListed(emptied.output, 2);
    ASSERT_EQ(freeAfter.size(), 16u) << emptied.output;
    for (int slot : freeAfter) {
        // Size and letter both depend on the slot, so content that ends up in the wrong slot is
        // noticed: slot 9 gets 109 bytes of 'j', slot 0 gets 100 bytes of 'a'.
        writeFile("in.bin", std::vector<char>(static_cast<size_t>(100 + slot), static_cast<char>('a' + slot)));
        ToolRun put = tool("put 2 " + std::to_string(slot) + " " + path("in.bin") + " --text1 \"after " +
                           std::to_string(slot) + "\"");
        ASSERT_EQ(put.exitCode, 0u) << put.output;
    }

    ToolRun last = tool("list");
    EXPECT_NE(last.output.find("16 entries stored"), std::string::npos) << last.output;
    EXPECT_TRUE(freeSlotsListed(last.output, 2).empty()) << last.output;
    // The closing quote is part of the search, otherwise "after 1" would also be found in "after
    // 12".
    for (int slot : freeAfter)
        EXPECT_NE(last.output.find("\"after " + std::to_string(slot) + "\""), std::string::npos) << slot;
    // Reads back the first slot, the last one, and slot 9, which was also among the two filled at
    // the very start.
    for (int slot : {0, 9, 15}) {
        ToolRun get = tool("get 2 " + std::to_string(slot) + " " + path("out.bin"));
        ASSERT_EQ(get.exitCode, 0u) << get.output;
        EXPECT_EQ(readFile("out.bin"),
                  std::vector<char>(static_cast<size_t>(100 + slot), static_cast<char>('a' + slot)));
    }
}

TEST_F(EntryHostTool, AnEmptyEntryIsGotBackAsAnEmptyFile) {
    // The output file is deleted before the get, so a file found afterwards must have been written
    // by that get.
    writeFile("in.bin", {});
    ASSERT_EQ(tool("put 5 0 " + path("in.bin")).exitCode, 0u);
    ::DeleteFileA((folder_ + "\\out.bin").c_str());

    ToolRun get = tool("get 5 0 " + path("out.bin"));
    EXPECT_EQ(get.exitCode, 0u) << get.output;
    EXPECT_NE(get.output.find("(0 bytes)"), std::string::npos) << get.output;
    const DWORD attributes = ::GetFileAttributesA((folder_ + "\\out.bin").c_str());
    // This check has to come before the comparison, since readFile returns an empty vector for a
    // missing file too and the two would then compare equal.
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << "no file was written";
    EXPECT_EQ(readFile("out.bin"), readFile("in.bin"));
}

// A file large enough that its buffer is mapped by several threads comes
// back byte for byte, the part boundaries and the odd tail included.
TEST_F(EntryHostTool, ALargeFileRoundTripsWhole) {
    // Two stretches of 8 MiB and an odd rest: 16777216 + 12345 = 16789561 bytes.
    std::vector<char> bytes(2 * (8u << 20) + 12345);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 131 + i / 4096);
    writeFile("in.bin", bytes);
    ToolRun put = tool("put 1 0 " + path("in.bin"));
    ASSERT_EQ(put.exitCode, 0u) << put.output;
    ToolRun get = tool("get 1 0 " + path("out.bin"));
    ASSERT_EQ(get.exitCode, 0u) << get.output;
    // Compared inside EXPECT_TRUE so that a mismatch prints the short message and not the contents
    // of two large vectors.
    EXPECT_TRUE(readFile("out.bin") == bytes) << "the content read back differs";
}

// Output that is no console gets no progress bar: neither standard output
// (where it used to go) nor standard error hold a bar's line.
TEST_F(EntryHostTool, TransfersOfSeveralChunksDrawNoBarIntoRedirectedOutput) {
    // Three whole MiB and 17 bytes, 3145745 in all, so that the transfer takes more than one
    // chunk.
    std::vector<char> bytes(3 * (1u << 20) + 17);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    writeFile("in.bin", bytes);
    const ToolRun put = tool("put 2 0 " + path("in.bin"));
    ASSERT_EQ(put.exitCode, 0u) << put.output;
    const ToolRun get = tool("get 2 0 " + path("out.bin"));
    ASSERT_EQ(get.exitCode, 0u) << get.output;
    // A carriage return passes only when a newline follows it directly. One at the very end of the
    // output fails as well, because substr then returns a single character.
    for (const ToolRun* run : {&put, &get}) {
        // A bar redraws its line with a carriage return of its own; line
        // ends are "\r\n".
        for (size_t at = run->output.find('\r'); at != std::string::npos; at = run->output.find('\r', at + 1))
            EXPECT_EQ(run->output.substr(at, 2), "\r\n") << run->output;
        EXPECT_EQ(run->output.find("ing ["), std::string::npos) << run->output;
        EXPECT_EQ(run->output.find("%"), std::string::npos) << run->output;
    }
    // Without this, a run whose output was not captured at all would pass the loop above, which
    // only looks for things that must be absent.
    EXPECT_NE(put.output.find("stored "), std::string::npos) << put.output;
}

// The phases a put and a get print when ENTRY_HOST_PHASES is set, each
// once, in order, with a time; none without it, and none when it is empty.
TEST_F(EntryHostTool, PrintsItsPhasesOnlyWhenAskedThroughTheEnvironment) {
    std::vector<char> bytes(3 * (1u << 20) + 5);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 13 + i / 3);
    writeFile("in.bin", bytes);
    // The phase names in the order printed, from "phase NAME MS" lines.
    const auto phasesIn = [](const std::string& output) {
        std::vector<std::string> names;
        std::istringstream lines(output);
        std::string line;
        while (std::getline(lines, line)) {
            // rfind with position 0 can match only at the start of the line, so this is a prefix
            // test. The 6 used below is the length of "phase ".
            if (line.rfind("phase ", 0) != 0)
                continue;
            std::istringstream fields(line.substr(6));
            std::string name;
            // Starts negative so that a line that ends after its name, leaving nothing to extract,
            // fails the check that the time is at least 0.
            double ms = -1;
            fields >> name >> ms;
            EXPECT_GE(ms, 0.0) << line;
            names.push_back(name);
        }
        return names;
    };
    // A null value removes the variable, while "" leaves it set but empty; the two are separate
    // rows because both must print nothing. The name lists are compared whole, so a phase that is
    // missing, repeated or out of order fails.
    const struct {
        const char* value;  // null: not set
        std::vector<std::string> put, get;
    } cases[] = {
        {"1",
         {"start-up", "listing", "read", "store", "shut-down"},
         {"start-up", "listing", "request", "chunks", "write-out", "shut-down"}},
        {nullptr, {}, {}},
        {"", {}, {}},
    };
    // Each round puts into the same slot 2:1, so from the second round on the put replaces an
    // entry that is already there.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "not set" : c.value);
        ::SetEnvironmentVariableA("ENTRY_HOST_PHASES", c.value);
        const ToolRun put = tool("put 2 1 " + path("in.bin"));
        const ToolRun get = tool("get 2 1 " + path("out.bin"));
        ::SetEnvironmentVariableA("ENTRY_HOST_PHASES", nullptr);
        // The exit codes are asserted only after the variable has been cleared. A failed ASSERT
        // returns from the test at once and would otherwise leave the variable set for the tests
        // that follow.
        ASSERT_EQ(put.exitCode, 0u) << put.output;
        ASSERT_EQ(get.exitCode, 0u) << get.output;
        EXPECT_EQ(phasesIn(put.output), c.put) << put.output;
        EXPECT_EQ(phasesIn(get.output), c.get) << get.output;
        EXPECT_TRUE(readFile("out.bin") == bytes) << "the content read back differs";
    }
}

// A file larger than an entry may hold is refused before anything is read
// or allocated (a sparse file: no disk is spent on it).
TEST_F(EntryHostTool, AFileLargerThanAnEntryMayHoldIsRefused) {
    const std::string name = folder_ + "\\huge.bin";
    // Opened with share mode 0, which keeps every other open out, so the handle has to be closed
    // before the tool is run on the file.
    HANDLE file = ::CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size{};
    // One byte over the limit: 1073741824 + 1 = 1073741825, the size the message must name. Moving
    // the file pointer there and calling SetEndOfFile gives the file that length without writing
    // any content.
    size.QuadPart = static_cast<LONGLONG>(sk::kMaxEntryContent) + 1;
    EXPECT_TRUE(::SetFilePointerEx(file, size, nullptr, FILE_BEGIN));
    EXPECT_TRUE(::SetEndOfFile(file));
    ::CloseHandle(file);
    const ToolRun put = tool("put 1 0 " + path("huge.bin"));
    EXPECT_EQ(put.exitCode, 3u) << put.output;
    EXPECT_NE(put.output.find("1073741825 bytes, more than an entry may hold (1073741824)"), std::string::npos)
        << put.output;
    // The refusal must leave no trace in the store, not even an empty or partial entry.
    const ToolRun list = tool("list");
    EXPECT_NE(list.output.find("0 entries stored"), std::string::npos) << list.output;
    ::DeleteFileA(name.c_str());
}

// A get writes over an existing file in place: whatever it held before,
// longer or shorter, it ends up holding exactly the entry's content.
TEST_F(EntryHostTool, AGetOverAnExistingFileLeavesExactlyTheContent) {
    std::vector<char> content(150000);
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7 + i / 251);
    writeFile("in.bin", content);
    ASSERT_EQ(tool("put 2 1 " + path("in.bin")).exitCode, 0u);
    // The same input file is emptied and stored again, so slot 1 holds 150000 bytes and slot 2
    // holds none.
    writeFile("in.bin", {});
    ASSERT_EQ(tool("put 2 2 " + path("in.bin")).exitCode, 0u);

    // In the first row the old file is 400000 bytes long and the content 150000, so 250000 old
    // bytes have to be cut off. The last row is the extreme case, where nothing at all may remain.
    const struct {
        const char* what;
        size_t oldSize;
        int32_t slot;
        size_t expectedSize;
    } cases[] = {
        {"longer file", 400000, 1, content.size()},
        {"shorter file", 1000, 1, content.size()},
        {"same length", content.size(), 1, content.size()},
        {"empty entry over a file", 5000, 2, 0},
    };
    for (const auto& c : cases) {
        // Rewritten before each get, because the previous round left the entry's content there.
        // The constant filler makes any byte that survives easy to recognize.
        writeFile("out.bin", std::vector<char>(c.oldSize, '\x5A'));
        ToolRun get = tool("get 2 " + std::to_string(c.slot) + " " + path("out.bin"));
        ASSERT_EQ(get.exitCode, 0u) << c.what << ": " << get.output;
        const std::vector<char> expected(content.begin(), content.begin() + static_cast<ptrdiff_t>(c.expectedSize));
        EXPECT_EQ(readFile("out.bin"), expected) << c.what;
    }
}

TEST_F(EntryHostTool, AStoreThatIsNoUsableFolderIsNamedAsTheProblem) {
    writeFile("in.bin", {'x'});
    const std::string file = folder_ + "\\in.bin";
    // Three ways to fail: the store path is itself a file, a file stands where its parent folder
    // should be, and the name contains < and >, which Windows does not allow in file names.
    struct Case {
        std::string store;
        std::string message;
        bool systemText;  // the system's text of the error follows
    } cases[] = {
        {file, "entry_host: --store " + file + " is a file, not a folder", false},
        {file + "\\store",
         "entry_host: cannot create the store folder " + file + "\\store: " + file + " is a file, not a folder", false},
        {folder_ + "\\bad<name>", "entry_host: cannot create the store folder " + folder_ + "\\bad<name>: ", true},
    };
    for (const Case& c : cases) {
        ToolRun run = runTool("--store \"" + c.store + "\" list");
        EXPECT_EQ(run.exitCode, 2u) << c.store << "\n" << run.output;
        const size_t at = run.output.find(c.message);
        ASSERT_NE(at, std::string::npos) << c.store << "\n" << run.output;
        // The system's wording depends on its language, so only the presence of a letter right
        // after the message is checked. The cast to unsigned char matters because isalpha is
        // undefined for negative values other than EOF.
        if (c.systemText) {
            const size_t next = at + c.message.size();
            EXPECT_TRUE(next < run.output.size() && std::isalpha(static_cast<unsigned char>(run.output[next])))
                << run.output;
        }
        EXPECT_EQ(run.output.find("refused"), std::string::npos) << c.store << "\n" << run.output;
    }
}

TEST_F(EntryHostTool, ADamagedItemIsReportedByEveryListingUntilAPersonDealsWithIt) {
    writeFile("in.bin", {'d', 'a', 't', 'a'});
    ASSERT_EQ(tool("put 3 4 " + path("in.bin")).exitCode, 0u);
    const std::string area = store_ + "\\" + std::to_string(sk::kStorageArea);
    // An item is stored as ID.item in a folder named after the storage area, and entry 3:4 has id
    // 197.
    std::vector<char> file = readFileAt(area + "\\197.item");
    ASSERT_FALSE(file.empty());
    file.back() ^= 0x20;  // the footer's magic
    writeFileAt(area + "\\197.item", file);

    // The first listing finds the damage, warns, and moves the file into the damaged folder. Later
    // listings no longer warn, since the item is out of the store's way, but they go on reporting
    // the file for as long as it lies there.
    ToolRun first = tool("list");
    EXPECT_EQ(first.exitCode, 0u) << first.output;
    EXPECT_NE(first.output.find("entry_host: warning: host client: item 197 of storage area"), std::string::npos)
        << first.output;
    EXPECT_NE(first.output.find("0 entries stored"), std::string::npos) << first.output;
    const std::string report = "1 damaged item file set aside in " + area + "\\damaged";
    const std::string line = "  197-1.item  (item 197, entry 3:4)";
    EXPECT_NE(first.output.find(report), std::string::npos) << first.output;
    EXPECT_NE(first.output.find(line), std::string::npos) << first.output;
    // The file is set aside byte for byte, damage included, so a person can still examine it or
    // recover something from it.
    EXPECT_EQ(readFileAt(area + "\\damaged\\197-1.item"), file);

    ToolRun get = tool("get 3 4 " + path("out.bin"));
    // The code is 3 and not 4: by now the slot is simply empty, and the message adds where its
    // item went.
    EXPECT_EQ(get.exitCode, 3u) << get.output;
    EXPECT_NE(get.output.find("set aside as " + area + "\\damaged\\197-1.item"), std::string::npos) << get.output;

    ToolRun again = tool("list");
    EXPECT_EQ(again.output.find("warning"), std::string::npos) << again.output;
    EXPECT_NE(again.output.find(report), std::string::npos) << again.output;

    ASSERT_TRUE(::DeleteFileA((area + "\\damaged\\197-1.item").c_str()));
    ToolRun dealt = tool("list");
    EXPECT_EQ(dealt.output.find("set aside"), std::string::npos) << dealt.output;
}

TEST_F(EntryHostTool, AGetOfDamagedContentFailsWithAWarningAndTheFileIsSetAside) {
    std::vector<char> bytes(300000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 13);
    writeFile("in.bin", bytes);
    ASSERT_EQ(tool("put 2 2 " + path("in.bin")).exitCode, 0u);
    const std::string area = store_ + "\\" + std::to_string(sk::kStorageArea);
    std::vector<char> file = readFileAt(area + "\\131.item");
    // Also keeps the index below in range: the file is longer than 300000 bytes, so offset 123456
    // exists.
    ASSERT_GT(file.size(), bytes.size());
    file[123456] ^= 0x01;
    writeFileAt(area + "\\131.item", file);

    // No listing runs between the damage and this get, so the get itself has to discover it. It
    // exits with 4 because the entry was still there when the read began and failed during it.
    ToolRun get = tool("get 2 2 " + path("out.bin"));
    EXPECT_EQ(get.exitCode, 4u) << get.output;
    EXPECT_NE(get.output.find("entry_host: warning: host client: item 131 of storage area"), std::string::npos)
        << get.output;
    EXPECT_NE(get.output.find("content does not match"), std::string::npos) << get.output;
    EXPECT_NE(get.output.find("reading entry 2:2 failed"), std::string::npos) << get.output;

    ToolRun list = tool("list");
    EXPECT_NE(list.output.find("0 entries stored"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("  131-1.item  (item 131, entry 2:2)"), std::string::npos) << list.output;
    EXPECT_EQ(readFileAt(area + "\\damaged\\131-1.item"), file);
}

TEST_F(EntryHostTool, AWipeWaitsForEveryRemovalAndNamesTheEntriesItCouldNotRemove) {
    writeFile("in.bin", {'a', 'b', 'c'});
    for (const char* where : {"0 1", "6 2", "3 3"})
        ASSERT_EQ(tool(std::string("put ") + where + " " + path("in.bin")).exitCode, 0u) << where;
    // Another program holds item 0:1 open without letting it be deleted.
    const std::string item = store_ + "\\" + std::to_string(sk::kStorageArea) + "\\" +
                             std::to_string(sk::entryId(0, 1)) + ".item";
    // Sharing only for reading leaves out FILE_SHARE_DELETE, so Windows refuses to delete the file
    // while this handle is open. Entry 0:1 has id 0 * 64 + 1 + 1 = 2, hence the file 2.item.
    HANDLE held = ::CreateFileA(item.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << item;

    ToolRun wipe = tool("wipe");
    ::CloseHandle(held);
    // The wipe must carry on past the entry it cannot remove, so two of the three are gone and the
    // exit code still reports the failure. The handle is closed before these checks, so a failed
    // assertion cannot keep TearDown from deleting the file.
    EXPECT_EQ(wipe.exitCode, 4u) << wipe.output;
    EXPECT_NE(wipe.output.find("removed 2 entries"), std::string::npos) << wipe.output;
    EXPECT_NE(wipe.output.find("did not remove 1 entry"), std::string::npos) << wipe.output;
    EXPECT_NE(wipe.output.find("entry 0:1 (id 2, 3 bytes) is still stored"), std::string::npos) << wipe.output;

    ToolRun list = tool("list");
    EXPECT_NE(list.output.find("0:1 "), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("1 entry stored"), std::string::npos) << list.output;
}

TEST_F(EntryHostTool, APutIntoAnExtendedSlotIsRefusedWithTheReasonAndTheForeignItemStays) {
    const std::vector<uint8_t> foreign = {'f', 'o', 'r', 'e', 'i', 'g', 'n'};
    // The item is written straight into the store, because an ordinary put refuses this slot. Its
    // id is 7 * 64 + 24 + 1 = 473.
    ASSERT_EQ(sk::testing::writeRawItem(widen(store_), sk::kStorageArea, sk::entryId(7, 24),
                                        extendedName(7, 24, "other host"), foreign),
              0);
    writeFile("in.bin", {'m', 'i', 'n', 'e'});

    ToolRun put = tool("put 7 24 " + path("in.bin"));
    EXPECT_EQ(put.exitCode, 3u) << put.output;
    EXPECT_NE(put.output.find("slot 24 of group 7 is an extended slot (group 7 has 16 slots): it shows another "
                              "host's item and can be read or removed, not written"),
              std::string::npos)
        << put.output;

    ToolRun list = tool("list");
    EXPECT_NE(list.output.find("7:24"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("other host [ext]"), std::string::npos) << list.output;
    ToolRun get = tool("get 7 24 " + path("out.bin"));
    ASSERT_EQ(get.exitCode, 0u) << get.output;
    const std::vector<char> back = readFile("out.bin");
    // The refused put offered the 4 bytes of "mine", so getting the 7 bytes of "foreign" back
    // shows that nothing was overwritten. The copy into uint8_t only makes the two vector types
    // comparable.
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.end()), foreign);
}

// put-extended plays another host: what it stores shows in the extended
// slot, marked, readable and removable; a slot of the group's own it
// refuses.
TEST_F(EntryHostTool, PutExtendedShowsAnotherHostsItemInAnExtendedSlot) {
    writeFile("in.bin", {'o', 't', 'h', 'e', 'r'});
    // Slot 3 is one of the group's own 16 slots, numbered 0 to 15, so it belongs to the ordinary
    // put.
    const ToolRun own = tool("put-extended 2 3 " + path("in.bin"));
    EXPECT_EQ(own.exitCode, 3u) << own.output;
    EXPECT_NE(own.output.find("an extended slot is 16-63"), std::string::npos) << own.output;

    const ToolRun put = tool("put-extended 2 20 " + path("in.bin") + " --text1 other");
    ASSERT_EQ(put.exitCode, 0u) << put.output;
    // 2 * 64 + 20 + 1 = 149; an extended slot is numbered in the same way as an ordinary one.
    EXPECT_NE(put.output.find("as item 149"), std::string::npos) << put.output;
    const ToolRun list = tool("list");
    EXPECT_NE(list.output.find("2:20 id 149"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("\"other [ext]\""), std::string::npos) << list.output;
    // The item in slot 20 takes none of the group's own slots, so all 16 still count as free.
    EXPECT_NE(list.output.find("group 2: 16 of 16 slots free"), std::string::npos) << list.output;
    const ToolRun get = tool("get 2 20 " + path("out.bin"));
    ASSERT_EQ(get.exitCode, 0u) << get.output;
    EXPECT_EQ(readFile("out.bin"), (std::vector<char>{'o', 't', 'h', 'e', 'r'}));
    // An ordinary put stays refused even though the item there came from this same tool; what
    // counts is the slot, not who wrote it.
    EXPECT_EQ(tool("put 2 20 " + path("in.bin")).exitCode, 3u);
    const ToolRun removed = tool("remove 2 20");
    EXPECT_EQ(removed.exitCode, 0u) << removed.output;
    EXPECT_NE(tool("list").output.find("0 entries stored"), std::string::npos);
}

}  // namespace
