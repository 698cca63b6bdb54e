#include "diagnostics/crash_handler.h"

#include "diagnostics/diagnostic_log.h"
#include "win/win32_handles.h"

#include <cstdio>
#include <cstring>

namespace sk {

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
    char path[1400];
    std::snprintf(path, sizeof path, "%s\\%s", folder_, slash != nullptr ? slash + 1 : name);
    ScopedHandle file(
        ::CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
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
