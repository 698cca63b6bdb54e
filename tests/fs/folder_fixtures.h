// Test fixtures of the file-system tests: a fresh folder for each test (a
// support/temp_folder.h folder, under the program's test root), with small
// helpers that work through Win32 directly (not through the code under
// test), and a tree holding a directory link.
#pragma once

#include "base/exceptions.h"
#include "base/ref_string.h"
#include "fs/path_tree.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <optional>
#include <string>
#include <typeinfo>

namespace sk::fs_test {

// Runs operation and answers the error it threw, failing the test unless it
// threw exactly an Error (not a base or a kind of it).
template <typename Error, typename Operation>
std::optional<Error> thrownBy(Operation&& operation) {
    try {
        operation();
    } catch (const CodedException& e) {
        if (typeid(e) == typeid(Error))
            return static_cast<const Error&>(e);
        ADD_FAILURE() << "expected " << typeid(Error).name() << ", got " << typeid(e).name() << ": " << e.text();
        return std::nullopt;
    }
    ADD_FAILURE() << "expected " << typeid(Error).name() << ", nothing was thrown";
    return std::nullopt;
}

inline bool contains(const char* text, const std::string& part) {
    return std::string(text).find(part) != std::string::npos;
}

// n bytes of a repeating pattern, so that a byte out of place shows.
inline std::string patternText(size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i)
        text += static_cast<char>('a' + i % 26);
    return text;
}

class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_.emplace(L"sk_fs");
        root_ = folder_->narrow();
        ASSERT_NE(::GetFileAttributesA(root_.c_str()), INVALID_FILE_ATTRIBUTES) << root_;
    }
    // Through the code under test, which leaves a link's target alone; the
    // folder's own removal then finds nothing left.
    void TearDown() override { (void)deleteTree(root_.c_str(), /*force=*/true); }

    std::string at(const std::string& relative) const { return root_ + "\\" + relative; }
    // at() as the path type of the code under test.
    RefString path(const std::string& relative) const { return RefString(at(relative).c_str()); }
    void write(const std::string& relative, const std::string& content) const {
        const HANDLE file = ::CreateFileA(at(relative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << relative;
        DWORD written = 0;
        ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
        ::CloseHandle(file);
    }
    std::string read(const std::string& relative) const {
        const HANDLE file = ::CreateFileA(at(relative).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return "<missing>";
        std::string content;
        char buffer[4096];
        DWORD got = 0;
        while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
            content.append(buffer, got);
        ::CloseHandle(file);
        return content;
    }
    void mkdir(const std::string& relative) const {
        ASSERT_TRUE(::CreateDirectoryA(at(relative).c_str(), nullptr)) << relative;
    }
    bool exists(const std::string& relative) const {
        return ::GetFileAttributesA(at(relative).c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    bool isDir(const std::string& relative) const {
        const DWORD a = ::GetFileAttributesA(at(relative).c_str());
        return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }
    void setReadOnly(const std::string& relative) const {
        ASSERT_TRUE(::SetFileAttributesA(at(relative).c_str(), FILE_ATTRIBUTE_READONLY));
    }

    std::optional<testsupport::TempFolder> folder_;
    std::string root_;
};

// A tree with a directory link: outside\keep.txt, tree\file.txt and
// tree\link pointing at outside. The link is a junction where the system
// supports setting reparse points; under Wine, which does not, a Unix
// symbolic link made by Wine's start of /bin/ln, which Wine shows as a
// directory reparse point whose data cannot be read. Skips when neither can
// be made.
class LinkTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        mkdir("outside");
        write("outside\\keep.txt", "precious");
        mkdir("tree");
        write("tree\\file.txt", "mine");
        if (!makeLink("tree\\link", "outside"))
            GTEST_SKIP() << "this system makes neither junctions nor symbolic links";
    }
    void TearDown() override {
        if (unixLink_) {
            // Wine cannot remove the link itself: removing it acts on its target.
            runUnix("/bin/rm", "rm " + unixPath(at("tree\\link")));
            for (int i = 0; i < 500 && exists("tree\\link"); ++i)
                ::Sleep(10);
        }
        TempFolderTest::TearDown();
    }

    bool makeLink(const std::string& link, const std::string& target) {
        if (makeJunction(at(link), at(target)))
            return true;
        const std::string from = unixPath(at(link));
        const std::string to = unixPath(at(target));
        if (from.empty() || to.empty() || !runUnix("/bin/ln", "ln -s " + to + " " + from))
            return false;
        for (int i = 0; i < 500; ++i) {
            const DWORD a = ::GetFileAttributesA(at(link).c_str());
            if (a != INVALID_FILE_ATTRIBUTES) {
                unixLink_ = true;
                return (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            }
            ::Sleep(10);
        }
        return false;
    }

    static bool makeJunction(const std::string& link, const std::string& target) {
        if (!::CreateDirectoryA(link.c_str(), nullptr))
            return false;
        struct {
            DWORD tag;
            WORD dataLength, reserved;
            WORD substituteOffset, substituteLength, printOffset, printLength;
            WCHAR names[600];
        } data{};
        const std::wstring substitute = L"\\??\\" + std::wstring(target.begin(), target.end());
        const std::wstring print(target.begin(), target.end());
        data.tag = IO_REPARSE_TAG_MOUNT_POINT;
        data.substituteLength = static_cast<WORD>(substitute.size() * 2);
        data.printOffset = static_cast<WORD>(data.substituteLength + 2);
        data.printLength = static_cast<WORD>(print.size() * 2);
        std::memcpy(data.names, substitute.c_str(), data.substituteLength + 2);
        std::memcpy(reinterpret_cast<char*>(data.names) + data.printOffset, print.c_str(), data.printLength + 2);
        data.dataLength = static_cast<WORD>(8 + data.printOffset + data.printLength + 2);
        const HANDLE handle = ::CreateFileA(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        DWORD returned = 0;
        const bool ok =
            handle != INVALID_HANDLE_VALUE && ::DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, &data,
                                                                data.dataLength + 8u, nullptr, 0, &returned, nullptr);
        if (handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle);
        if (!ok)
            ::RemoveDirectoryA(link.c_str());
        return ok;
    }

    static std::string unixPath(const std::string& path) {
        using UnixName = char*(__cdecl*)(const wchar_t*);
        const auto name = reinterpret_cast<UnixName>(
            reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
        if (name == nullptr)
            return "";
        const std::wstring wide(path.begin(), path.end());
        char* unix = name(wide.c_str());
        if (unix == nullptr)
            return "";
        std::string out(unix);
        ::HeapFree(::GetProcessHeap(), 0, unix);
        return out;
    }

    static bool runUnix(const char* program, std::string commandLine) {
        char dosProgram[64] = "Z:";
        std::strcat(dosProgram, program);
        for (char* c = dosProgram; *c != '\0'; ++c) {
            if (*c == '/')
                *c = '\\';
        }
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!::CreateProcessA(dosProgram, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &process))
            return false;
        ::WaitForSingleObject(process.hProcess, 5000);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        return true;
    }

    bool unixLink_ = false;  // the link is a Unix symbolic link, removed by TearDown
};

}  // namespace sk::fs_test
