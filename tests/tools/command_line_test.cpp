// The tools' own command-line splitter against the system's
// (CommandLineToArgvW), and the tools' import tables, which must not bring
// in the system DLLs that tie a process to the desktop.
#include "support/tool_run.h"
#include "tools/command_line.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using sk_tools::splitCommandLine;

std::vector<std::wstring> systemSplit(const std::wstring& line) {
    int count = 0;
    LPWSTR* parts = ::CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::wstring> out;
    for (int k = 0; parts != nullptr && k < count; ++k)
        out.emplace_back(parts[k]);
    ::LocalFree(parts);
    return out;
}

// Printable for a failure message: each argument in brackets.
std::string shown(const std::vector<std::wstring>& parts) {
    std::string text;
    for (const std::wstring& part : parts) {
        text += '[';
        for (const wchar_t c : part)
            text += c < 128 ? static_cast<char>(c) : '?';
        text += ']';
    }
    return text;
}

std::string shown(const std::wstring& line) { return shown(std::vector<std::wstring>{line}); }

struct SplitCase {
    const wchar_t* line;
    std::vector<std::wstring> parts;
};

TEST(ToolCommandLine, SplitsAsTheSystemDoes) {
    const SplitCase cases[] = {
        {L"entry_host.exe", {L"entry_host.exe"}},
        {L"entry_host.exe   ", {L"entry_host.exe"}},
        {L"\"C:\\a dir\\entry_host.exe\" list", {L"C:\\a dir\\entry_host.exe", L"list"}},
        {L"\"prog\"put", {L"prog", L"put"}},             // a quoted program ends at its quote
        {L"C:\\x\\\"y z\" a", {L"C:\\x\\\"y", L"z a"}},  // no escapes in the program
        {L"p put 0 0 \"C:\\my files\\a b.bin\"", {L"p", L"put", L"0", L"0", L"C:\\my files\\a b.bin"}},
        {L"p\t a\t\tb ", {L"p", L"a", L"b"}},
        {L"p \"\"", {L"p", L""}},                        // an empty argument
        {L"p a\\b c\\\\d", {L"p", L"a\\b", L"c\\\\d"}},  // backslashes before no quote stay
        {L"p a\\\"b", {L"p", L"a\"b"}},                  // 1 backslash: a literal quote
        {L"p a\\\\\"b c\"", {L"p", L"a\\b c"}},          // 2: one backslash, the quote opens
        {L"p a\\\\\\\"b", {L"p", L"a\\\"b"}},            // 3: one backslash and a literal quote
        {L"p \"a\\\\\" b", {L"p", L"a\\", L"b"}},        // a path ending in a backslash, quoted
        {L"p \"a\"\"b\"", {L"p", L"a\"b"}},              // consecutive quotes
        {L"p \"\"\"a\"\"\" b", {L"p", L"\"a\"", L"b"}},
        {L"p \"\"\"\" x", {L"p", L"\" x"}},
        {L"p \"a b", {L"p", L"a b"}},                    // an open quote runs to the end
        {L"p --store \"D:\\\u00e9t\u00e9\\store\" get 1 2 \u65e5.bin",
         {L"p", L"--store", L"D:\\\u00e9t\u00e9\\store", L"get", L"1", L"2", L"\u65e5.bin"}},
    };
    for (const SplitCase& c : cases) {
        EXPECT_EQ(splitCommandLine(c.line), c.parts) << shown(c.line) << " gave " << shown(splitCommandLine(c.line));
        EXPECT_EQ(splitCommandLine(c.line), systemSplit(c.line))
            << shown(c.line) << ": the system gives " << shown(systemSplit(c.line));
    }
    EXPECT_TRUE(splitCommandLine(L"").empty());
    EXPECT_TRUE(splitCommandLine(nullptr).empty());
}

// Random lines of the characters the rules treat apart, after a program
// written plainly or quoted.
TEST(ToolCommandLine, SplitsRandomLinesAsTheSystemDoes) {
    const wchar_t alphabet[] = {L'a', L'b', L' ', L'\t', L'\\', L'"', L'\u00e9'};
    std::mt19937 random(27);
    std::uniform_int_distribution<size_t> pick(0, std::size(alphabet) - 1);
    std::uniform_int_distribution<int> length(0, 24);
    int differences = 0;
    for (int n = 0; n < 4000 && differences < 5; ++n) {
        std::wstring line = n % 3 == 0 ? L"\"C:\\a b\\p.exe\"" : n % 3 == 1 ? L"p.exe " : L"";
        for (int k = length(random); k > 0; --k)
            line += alphabet[pick(random)];
        if (line.empty() || line[0] == L' ' || line[0] == L'\t')
            continue;  // the system takes a line's leading space apart differently (an empty program)
        if (splitCommandLine(line.c_str()) != systemSplit(line)) {
            ++differences;
            ADD_FAILURE() << shown(line) << " gave " << shown(splitCommandLine(line.c_str())) << ", the system "
                          << shown(systemSplit(line));
        }
    }
}

// The names of the DLLs a PE file imports, read from the file.
std::vector<std::string> importsOfFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> names;
    if (bytes.size() < sizeof(IMAGE_DOS_HEADER)) {
        ADD_FAILURE() << "cannot read " << path;
        return names;
    }
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, bytes.data(), sizeof dos);
    IMAGE_NT_HEADERS32 nt;
    if (static_cast<size_t>(dos.e_lfanew) + sizeof nt > bytes.size()) {
        ADD_FAILURE() << path << " has no PE headers";
        return names;
    }
    std::memcpy(&nt, bytes.data() + dos.e_lfanew, sizeof nt);
    const size_t sections = static_cast<size_t>(dos.e_lfanew) + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                            nt.FileHeader.SizeOfOptionalHeader;
    // A relative address's place in the file, through the section holding it.
    auto at = [&](uint32_t rva) -> size_t {
        for (uint16_t k = 0; k < nt.FileHeader.NumberOfSections; ++k) {
            IMAGE_SECTION_HEADER s;
            std::memcpy(&s, bytes.data() + sections + k * sizeof s, sizeof s);
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.Misc.VirtualSize)
                return rva - s.VirtualAddress + s.PointerToRawData;
        }
        return bytes.size();
    };
    const IMAGE_DATA_DIRECTORY& dir = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (size_t d = at(dir.VirtualAddress); d + sizeof(IMAGE_IMPORT_DESCRIPTOR) <= bytes.size();
         d += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        IMAGE_IMPORT_DESCRIPTOR descriptor;
        std::memcpy(&descriptor, bytes.data() + d, sizeof descriptor);
        if (descriptor.Name == 0)
            break;
        const size_t name = at(descriptor.Name);
        names.emplace_back(name < bytes.size() ? bytes.c_str() + name : "?");
    }
    return names;
}

// Under Wine USER32 starts the desktop's process for a process that loads
// it when none runs; SHELL32 and GDI32 load USER32. The tools that keep entries and
// archives, and the client library, import none of them (slotkeep.dll binds them
// at the toolkit's first call).
TEST(ToolCommandLine, TheToolsAndTheClientLibraryLeaveTheDesktopsDllsOut) {
    for (const char* module : {"entry_host.exe", "archive_tool.exe", "hostclient.dll"}) {
        const std::vector<std::string> imports = importsOfFile(sk::testsupport::binDirectory() + module);
        EXPECT_FALSE(imports.empty()) << module;
        for (std::string import : imports) {
            for (char& c : import)
                c = static_cast<char>(::tolower(static_cast<unsigned char>(c)));
            for (const char* desktop : {"shell32.dll", "user32.dll", "gdi32.dll"})
                EXPECT_NE(import, desktop) << module << " imports " << import;
        }
    }
}

}  // namespace
