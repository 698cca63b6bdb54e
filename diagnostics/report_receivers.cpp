#include "diagnostics/crash_handler.h"

#include "diagnostics/diagnostic_log.h"
#include "win/win32_handles.h"

#include <cstdio>
#include <cstring>

namespace sk {

namespace {
// Copies of one attachment name tried before the attachment is given up.
constexpr int kMaxReportCopies = 100;
}  // namespace

FolderReportReceiver::FolderReportReceiver(const char* folder) noexcept {
    std::snprintf(folder_, sizeof folder_, "%s", folder != nullptr ? folder : "");
}

void FolderReportReceiver::receive(const char* name, const uint8_t* bytes, int32_t size, bool) {
    if (folder_[0] == '\0') {
        const char* logPath = diagnosticLog().logPath;
        const size_t length = std::strlen(logPath);
        const size_t extension = std::strlen(kLogExtension);
        const int kept = static_cast<int>(length >= extension ? length - extension : length);
        std::snprintf(folder_, sizeof folder_, "%.*s-report", kept, logPath);
    }
    ::CreateDirectoryA(folder_, nullptr);
    const char* slash = std::strrchr(name, '\\');
    const char* base = slash != nullptr ? slash + 1 : name;
    // Never over an existing file: the folder may be the log's own, and the
    // log's attachment bears the log's name (or a report of an earlier run
    // lies there). The copy gets "-2", "-3"... before its extension.
    const char* dot = std::strrchr(base, '.');
    const int stem = static_cast<int>(dot != nullptr ? dot - base : std::strlen(base));
    char path[1400];
    ScopedHandle file;
    for (int copy = 1; copy <= kMaxReportCopies && !file.valid(); ++copy) {
        if (copy == 1)
            std::snprintf(path, sizeof path, "%s\\%s", folder_, base);
        else
            std::snprintf(path, sizeof path, "%s\\%.*s-%d%s", folder_, stem, base, copy, base + stem);
        file.reset(::CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                 nullptr));
        if (!file.valid() && ::GetLastError() != ERROR_FILE_EXISTS)
            return;
    }
    if (!file.valid())
        return;
    DWORD written = 0;
    const bool whole = ::WriteFile(file.get(), bytes, static_cast<DWORD>(size), &written, nullptr) != FALSE &&
                       written == static_cast<DWORD>(size);
    file.reset();
    // A short attachment would pass for the whole one: none is left instead.
    if (!whole)
        ::DeleteFileA(path);
}

}  // namespace sk
