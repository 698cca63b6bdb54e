// Log sinks: the destinations a Logger hands its entries to.
//
// A LogSink turns one formatted message into an entry line, decorated with
// the local time, the thread id, the level's display name and the source
// location as it is configured, optionally cut to a maximum length, and
// delivers it. The kinds here write to the process's standard output
// (ConsoleSink), to an attached debugger (DebuggerSink) and to a file
// (FileSink); other kinds derive from LogSink and supply `output`, and may
// replace `format`.
//
// Sinks do no locking: the Logger that owns a sink calls it only under its
// own lock. A sink is owned by at most one Logger at a time (see addSink in
// diagnostics/logger.h). Sinks are allocated from the framework's
// Allocator, so `new` and `delete` of any sink kind go through it.
//
// Entry layout of the base format, parts left out when not configured:
//   "2024-05-17 14:03:09 [1234] Info: plugin.cpp(86): message\n"
// The debugger sink writes only "plugin.cpp(86): message\n".
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace sk {

class Logger;

// Level indices 0 to 8; lower is more severe. A Logger logs an entry when
// its threshold is at least the entry's level.
constexpr int32_t kLevelCount = 9;
constexpr int32_t kLevelFatal = 0;
constexpr int32_t kLevelError = 1;
constexpr int32_t kLevelWarning = 2;
constexpr int32_t kLevelNotice = 3;
constexpr int32_t kLevelInfo = 4;
constexpr int32_t kLevelDetail = 5;
constexpr int32_t kLevelDebug = 6;
constexpr int32_t kLevelTrace = 7;
constexpr int32_t kLevelVerbose = 8;

// A level index outside 0-8 brought to the nearest valid one.
constexpr int32_t clampLevel(int32_t level) noexcept {
    return level < 0 ? 0 : (level >= kLevelCount ? kLevelCount - 1 : level);
}

// The display name a new sink gives each level (at most 7 characters).
const char* defaultLevelName(int32_t level) noexcept;

class LogSink {
public:
    // Sizes of the decoration texts `write` prepares.
    static constexpr size_t kTimeTextSize = 40;
    static constexpr size_t kLocationTextSize = 256;
    // Room in the entry buffer beyond the message and the decoration texts:
    // the pattern's own characters, the thread id and the terminator.
    static constexpr size_t kEntryOverhead = 150;
    // Entries needing more than this are composed in an Allocator block
    // instead of on the stack (only messages longer than the Logger's limit,
    // handed to `write` directly, come near it).
    static constexpr size_t kLargestStackEntry = 40 * 1024;

    // `maxLength` is the longest entry written, in bytes, its line end not
    // counted; -1 or any value up to 4 means no limit.
    LogSink(bool withTime, bool withLocation, int32_t maxLength) noexcept;
    virtual ~LogSink();

    LogSink(const LogSink&) = delete;
    LogSink& operator=(const LogSink&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* block) noexcept;

    // Composes one entry for `message` at `level` (brought into 0-8) from
    // the source `file` (may be null) and `line`, cuts it to maxLength and
    // hands it to `output`. A null message is an empty one.
    virtual void write(int32_t level, const char* file, int32_t line, const char* message);
    // Pushes out what the destination buffers. Nothing to do by default.
    virtual void flush();
    // Delivers one finished entry (NUL-terminated, ending in a line end
    // unless `format` was replaced). Each kind supplies it.
    virtual void output(const char* entry) = 0;
    // Writes the entry into `buffer` (`size` bytes, always NUL-terminated,
    // truncated to fit) and answers its length before truncation. The
    // decoration texts are empty when not configured.
    virtual int32_t format(char* buffer, size_t size, const char* timeText, uint32_t threadId,
                           const char* levelName, const char* location, const char* message);

    bool withTime() const noexcept { return withTime_; }
    bool withLocation() const noexcept { return withLocation_; }
    int32_t maxLength() const noexcept { return maxLength_; }
    // The display name of `level` (brought into 0-8).
    const char* levelName(int32_t level) const noexcept { return levelNames_[clampLevel(level)]; }
    // The Logger that owns the sink, null while it has none.
    Logger* owner() const noexcept { return owner_.load(std::memory_order_acquire); }

private:
    friend bool addSink(Logger& logger, LogSink* sink);
    friend bool removeSink(Logger& logger, LogSink* sink);
    friend void setLevelName(LogSink& sink, int32_t level, const char* text);

    bool withTime_;                      // prefix the local time
    bool withLocation_;                  // prefix the source base name and line
    int32_t maxLength_;                  // > 4: entries are cut to this length
    const char* levelNames_[kLevelCount];  // defaults, or copies owned by the sink
    std::atomic<Logger*> owner_{nullptr};  // the Logger whose list holds the sink

    friend struct LogSinkLayout;
};

// Sinks are made by modules and owned by the framework's loggers: the base
// layout is shared (the owner word is appended after the shared fields).
struct LogSinkLayout {
    static_assert(offsetof(LogSink, withTime_) == 4 && offsetof(LogSink, withLocation_) == 5 &&
                      offsetof(LogSink, maxLength_) == 8 && offsetof(LogSink, levelNames_) == 12 &&
                      offsetof(LogSink, owner_) == 12 + 9 * sizeof(const char*),
                  "LogSink: virtual table, withTime, withLocation, maxLength, nine level names");
};

// Replaces the display name of `level` (0-8; other levels are ignored) by a
// copy of `text`; null restores the default name. Not while the sink's
// Logger may be writing to it from another thread.
void setLevelName(LogSink& sink, int32_t level, const char* text);

// Writes each entry as it is to the process's standard output handle, at
// once and unbuffered, so nothing is held back when the process stops. With
// no standard output (a GUI process) entries are dropped.
class ConsoleSink final : public LogSink {
public:
    ConsoleSink(bool withTime, bool withLocation, int32_t maxLength) noexcept
        : LogSink(withTime, withLocation, maxLength) {}

    // A null entry is a fatal stop.
    void output(const char* entry) override;
};

// Passes each entry to OutputDebugStringA; always (no time, location, no
// limit), with only the location and the message in the entry.
class DebuggerSink final : public LogSink {
public:
    DebuggerSink() noexcept : LogSink(false, true, -1) {}

    // A null entry is a fatal stop.
    void output(const char* entry) override;
    int32_t format(char* buffer, size_t size, const char* timeText, uint32_t threadId,
                   const char* levelName, const char* location, const char* message) override;
};

// Appends each entry to a file, written through at once (nothing is held
// back when the process stops), the file shared for reading and for other
// writers that append, so it can be watched while the program runs. The
// constructor opens the file, creating it when missing (never its
// folder); `openError` tells whether that worked, and a sink that could
// not open its file drops its entries. The path is UTF-8, absolute or
// relative to the current folder. The file is closed with the sink.
class FileSink final : public LogSink {
public:
    FileSink(const char* path, bool withTime, bool withLocation, int32_t maxLength) noexcept;
    ~FileSink() override;

    // 0 when the file is open; else the system's error code of the open
    // (ERROR_INVALID_PARAMETER for a null path or one that is not UTF-8).
    uint32_t openError() const noexcept { return openError_; }
    bool isOpen() const noexcept { return openError_ == 0; }

    // A null entry is a fatal stop.
    void output(const char* entry) override;
    // Asks the system to put what it holds of the file on the disk.
    void flush() override;

private:
    void* file_;           // the file's handle, or INVALID_HANDLE_VALUE
    uint32_t openError_;   // 0, or why the open failed
};

// ---- the decoration texts, shared by every kind ---------------------------------

// The part of `file` after its last path separator ('\\' or '/'); the whole
// name when it has none; "" for null.
const char* sourceBaseName(const char* file) noexcept;
// "<base name>(<line>): " into `text` (truncated to `size`).
void formatLocation(char* text, size_t size, const char* file, int32_t line) noexcept;
// The local time as "YYYY-MM-DD hh:mm:ss " into `text` (truncated to `size`).
void formatLocalTime(char* text, size_t size) noexcept;
// Cuts the `length`-byte entry in `entry` so that its text, without a final
// line end, is at most `maxLength` bytes, its last three being "..."; the
// line end is kept. The cut never splits a UTF-8 sequence. No change when
// maxLength <= 4 or the entry is short enough. Answers the new length.
size_t cutEntry(char* entry, size_t length, int32_t maxLength) noexcept;

}  // namespace sk
