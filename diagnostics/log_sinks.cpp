/*
 * Turns one log message into an entry line and delivers it to the console, a debugger or a file.
 * The path is the same for each sink kind here: write prepares the time and location texts, sizes
 * a buffer from the lengths of all parts, lets the virtual format fill it, shortens the result
 * with cutEntry and passes it to the virtual output. Level names are either pointers into one
 * shared default table or copies the sink owns, and isDefaultName tells which before a name is
 * released. Nothing here takes a lock, so callers must serialize use of a sink.
 */
#include "diagnostics/log_sinks.h"

#include "diagnostics/fatal_stop.h"
#include "memory/allocator.h"
#include "memory/owned.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace sk {
namespace {

constinit SiteTag g_sinkTag("LogSink");

constexpr const char* kDefaultLevelNames[kLevelCount] = {
    "Fatal", "Error", "Warning", "Notice", "Info", "Detail", "Debug", "Trace", "Verbose",
};

// Compares addresses, not text: a copy reading "Info" set through setLevelName is still an owned
// block and must be released, while the table's own strings must never be.
bool isDefaultName(const char* name) {
    for (const char* builtin : kDefaultLevelNames)
        if (name == builtin)
            return true;
    return false;
}

// Bytes of a UTF-8 continuation: a cut must not land on one.
bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// A block for an entry too large for the stack, released on leaving scope.
class EntryBuffer {
public:
    // A null `stack` means the entry was too large for the caller's frame, so a block is taken
    // here and `owned_` makes the destructor release it.
    EntryBuffer(char* stack, size_t size)
        : data_(stack != nullptr ? stack
                                 : static_cast<char*>(allocate(static_cast<uint32_t>(size), nullptr,
                                                               g_sinkTag.get(), false))),
          owned_(stack == nullptr) {}
    ~EntryBuffer() {
        if (owned_)
            releaseBlock(data_);
    }
    // A copy would release the same block twice.
    EntryBuffer(const EntryBuffer&) = delete;
    EntryBuffer& operator=(const EntryBuffer&) = delete;

    char* data() const { return data_; }

private:
    char* data_;
    bool owned_;  // data_ is an Allocator block
};

}  // namespace

const char* defaultLevelName(int32_t level) noexcept { return kDefaultLevelNames[clampLevel(level)]; }

// ---- LogSink -------------------------------------------------------------------------

LogSink::LogSink(bool withTime, bool withLocation, int32_t maxLength) noexcept
    : withTime_(withTime), withLocation_(withLocation), maxLength_(maxLength) {
    for (int32_t i = 0; i < kLevelCount; ++i)
        levelNames_[i] = kDefaultLevelNames[i];
}

// Does not take the sink out of its Logger's list: a held sink must leave through removeSink
// first, or be deleted by deleteSinks, which empties the list beforehand.
LogSink::~LogSink() {
    for (const char* name : levelNames_)
        if (!isDefaultName(name))
            releaseBlock(const_cast<char*>(name));
}

void* LogSink::operator new(size_t size) {
    return allocate(static_cast<uint32_t>(size), nullptr, g_sinkTag.get(), false);
}

void LogSink::operator delete(void* block) noexcept { releaseBlock(block); }

void LogSink::write(int32_t level, const char* file, int32_t line, const char* message) {
    if (message == nullptr)
        message = "";
    char timeText[kTimeTextSize] = "";
    char location[kLocationTextSize] = "";
    if (withTime_)
        formatLocalTime(timeText, sizeof timeText);
    if (withLocation_)
        formatLocation(location, sizeof location, file, line);
    const char* name = levelName(level);

    // Room for every part, so that a long location or level name never
    // pushes the end of the message out of the entry.
    const size_t size = std::strlen(message) + std::strlen(timeText) + std::strlen(location) +
                        std::strlen(name) + kEntryOverhead;
    // The alloca has to stand in this function: its memory lasts until write returns, and would be
    // gone already if EntryBuffer's constructor made it. With "hello", a 20-byte time,
    // "plugin.cpp(86): " and "Info", size is 5 + 20 + 16 + 4 + 150 = 195, well within the stack
    // limit.
    char* onStack = size <= kLargestStackEntry ? static_cast<char*>(__builtin_alloca(size)) : nullptr;
    EntryBuffer buffer(onStack, size);
    char* entry = buffer.data();
    // Keeps the entry a valid empty string if a replaced format writes nothing.
    entry[0] = '\0';
    format(entry, size, timeText, ::GetCurrentThreadId(), name, location, message);
    // A replaced format may fail to terminate; the entry ends inside the buffer.
    entry[size - 1] = '\0';
    // The length is measured again because format answers the length before truncation, which may
    // exceed what the buffer holds.
    cutEntry(entry, std::strlen(entry), maxLength_);
    output(entry);
}

// Empty rather than pure, so a kind that holds nothing back need not supply one; flushEach in the
// logger calls it on each sink.
void LogSink::flush() {}

int32_t LogSink::format(char* buffer, size_t size, const char* timeText, uint32_t threadId,
                        const char* levelName, const char* location, const char* message) {
    return std::snprintf(buffer, size, "%s[%lu] %s: %s%s\n", timeText,
                         static_cast<unsigned long>(threadId), levelName, location, message);
}

void setLevelName(LogSink& sink, int32_t level, const char* text) {
    if (level < 0 || level >= kLevelCount)
        return;
    // The old name is released only after the new one is copied, so `text` may be the very name
    // this sink holds now.
    const char* previous = sink.levelNames_[level];
    sink.levelNames_[level] = text != nullptr ? allocateTextCopy(text, g_sinkTag.get()) : kDefaultLevelNames[level];
    if (!isDefaultName(previous))
        releaseBlock(const_cast<char*>(previous));
}

// ---- ConsoleSink and DebuggerSink -----------------------------------------------------

void ConsoleSink::output(const char* entry) {
    if (entry == nullptr)
        fatalStop();
    // The handle is read each time: the process may redirect it while running.
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE)
        return;
    size_t left = std::strlen(entry);
    // WriteFile may take only part of the entry, so the rest is offered again. Success with 0
    // bytes written also ends the loop, which would otherwise never finish.
    while (left > 0) {
        DWORD written = 0;
        if (!::WriteFile(out, entry, static_cast<DWORD>(left), &written, nullptr) || written == 0)
            return;
        entry += written;
        left -= written;
    }
}

namespace {
// Writes all `size` bytes of `data` to `file`; false when a write fails.
bool writeAll(HANDLE file, const char* data, size_t size) noexcept {
    while (size > 0) {
        DWORD written = 0;
        if (!::WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) || written == 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}
}  // namespace

FileSink::FileSink(const char* path, bool withTime, bool withLocation, int32_t maxLength) noexcept
    : LogSink(withTime, withLocation, maxLength), file_(INVALID_HANDLE_VALUE), openError_(0) {
    // With length -1 the count includes the terminator, so "a.log" gives 6 and the second call
    // ends `wide` with a null. Text that is not valid UTF-8 gives 0.
    const int units = path != nullptr ? ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0)
                                      : 0;
    if (units <= 0) {
        openError_ = ERROR_INVALID_PARAMETER;
        return;
    }
    auto* wide = static_cast<wchar_t*>(allocateZeroed(static_cast<uint32_t>(units) * sizeof(wchar_t)));
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, units);
    // FILE_APPEND_DATA alone: every write lands at the end, even with
    // another writer appending to the same file.
    file_ = ::CreateFileW(wide, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    // The handle decides, not GetLastError, which OPEN_ALWAYS sets to ERROR_ALREADY_EXISTS even
    // when opening an existing file succeeds. The code is read before releaseBlock, which might
    // change it.
    openError_ = file_ == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
    releaseBlock(wide);
}

FileSink::~FileSink() {
    if (file_ != INVALID_HANDLE_VALUE)
        ::CloseHandle(file_);
}

void FileSink::output(const char* entry) {
    if (entry == nullptr)
        fatalStop();
    if (file_ != INVALID_HANDLE_VALUE)
        writeAll(file_, entry, std::strlen(entry));
}

void FileSink::flush() {
    if (file_ != INVALID_HANDLE_VALUE)
        ::FlushFileBuffers(file_);
}

void DebuggerSink::output(const char* entry) {
    if (entry == nullptr)
        fatalStop();
    ::OutputDebugStringA(entry);
}

// Leaves the time, thread id and level name unused, although write still passes them.
int32_t DebuggerSink::format(char* buffer, size_t size, const char*, uint32_t, const char*,
                             const char* location, const char* message) {
    return std::snprintf(buffer, size, "%s%s\n", location, message);
}

// ---- decoration texts -------------------------------------------------------------------

const char* sourceBaseName(const char* file) noexcept {
    if (file == nullptr)
        return "";
    const char* base = file;
    for (const char* p = file; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/')
            base = p + 1;
    return base;
}

void formatLocation(char* text, size_t size, const char* file, int32_t line) noexcept {
    // A base name that fills the buffer pushes the line number out of the text.
    std::snprintf(text, size, "%s(%ld): ", sourceBaseName(file), static_cast<long>(line));
}

void formatLocalTime(char* text, size_t size) noexcept {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    std::snprintf(text, size, "%04u-%02u-%02u %02u:%02u:%02u ", now.wYear, now.wMonth, now.wDay,
                  now.wHour, now.wMinute, now.wSecond);
}

// Works in place and never needs more room, since it only shortens. With maxLength 10, the 15-byte
// "abcdefghijklmn\n" keeps 7 bytes and becomes "abcdefg...\n", answering 11.
size_t cutEntry(char* entry, size_t length, int32_t maxLength) noexcept {
    const bool lineEnd = length > 0 && entry[length - 1] == '\n';
    const size_t textLength = lineEnd ? length - 1 : length;
    // Testing for 4 or less first also keeps a negative limit from becoming a huge size_t.
    if (maxLength <= 4 || textLength <= static_cast<size_t>(maxLength))
        return length;
    size_t keep = static_cast<size_t>(maxLength) - 3;
    // If the first dropped byte is inside a character, step back to its lead byte so the whole
    // character goes. A two-byte character at 6 and 7 moves keep from 7 to 6, leaving 9 bytes of
    // text instead of 10.
    while (keep > 0 && isContinuationByte(entry[keep]))
        --keep;
    std::memcpy(entry + keep, "...", 3);
    size_t end = keep + 3;
    if (lineEnd)
        entry[end++] = '\n';
    entry[end] = '\0';
    return end;
}

}  // namespace sk
