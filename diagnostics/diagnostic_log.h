// The diagnostic log: one run-numbered text file per process, its in-memory
// attachments and the report receivers they are handed to.
//
// The first log operation names this run's file after the executable and
// the highest run number already in the current directory plus one, and
// writes a time stamp and the system report into it. Every later text goes
// to that file and, until the crash report is made, to an in-memory copy
// (the log attachment, of bounded size: its start and its latest lines)
// that deliverAttachments hands with the other attachments (dumps, traces)
// to every registered report receiver. The system registers no receiver of
// its own.
//
// This is not the Logger of diagnostics/logger.h (six loggers with sinks);
// it is the file crash-time output lands in.
//
// Nothing here throws: a file that cannot be opened loses the text, memory
// that cannot be had loses the attachment.
//
// Threads: any thread. Writes, the pair list and the attachment list are
// serialised by the record's lock once enableLocks has run (framework
// start-up); before that they run unlocked, as start-up is
// single-threaded. Report receivers are registered during start-up.
#pragma once

#include "base/byte_buffer.h"
#include "base/error_codes.h"
#include "base/memory_stream.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace sk {

constexpr int32_t kLogPathSize = 1024;
constexpr int32_t kAttachmentNameSize = 260;
// A chunk of log text is written when it reaches this many characters
// (one more when a CR LF pair completes it).
constexpr int32_t kLogChunk = 2046;
// logLine cuts its text to this many characters before the CR LF.
constexpr int32_t kLogLineLimit = 2045;
// The in-memory copy of the log (the log attachment) holds at most
// kLogAttachmentLimit bytes. Text that would take it further first cuts it:
// its start (up to kLogAttachmentHead bytes, ending at a line end) stays,
// then the line kLogCutMarker, then at least the latest kLogAttachmentTail
// bytes, from a line start; the lines between are left out of the copy,
// the file keeps everything. So a report always carries the start of the
// log (the time stamp and the system report) and the lines written just
// before it was made.
constexpr int32_t kLogAttachmentLimit = 1 << 20;
constexpr int32_t kLogAttachmentHead = 256 << 10;
constexpr int32_t kLogAttachmentTail = 256 << 10;
extern const char kLogCutMarker[];
// flags: an assertion dialog is open.
constexpr int32_t kLogAssertionOpen = 2;
// The log file's extension and how run numbers are written.
extern const char kLogExtension[];

// A named in-memory byte stream handed to the report receivers.
struct LogAttachment {
    LogAttachment* next;
    char attachmentName[kAttachmentNameSize];
    ByteBuffer bytes;      // initial capacity 32
    MemoryWriter stream;   // appends to `bytes`

    explicit LogAttachment(const char* name);
};

// A value registered for the report: what keys mean is the receivers' affair.
struct LogPair {
    LogPair* next;
    int32_t key;
    int32_t value;
};

// The attachments in the order they were opened.
struct LogAttachmentList {
    LogAttachment* first;
    LogAttachment* last;
    int32_t count;
};

// One per process; modules sharing the framework context share it, so the
// layout is fixed.
struct DiagnosticLog {
    int32_t size = 4204;
    int32_t flags = 0;                       // kLogAssertionOpen
    char directory[kLogPathSize] = {};       // the current directory at initialisation
    char moduleBaseName[kLogPathSize] = {};  // the executable's name without extension
    char displayName[kLogPathSize] = {};     // "<moduleBaseName> #<run>"
    char logPath[kLogPathSize] = {};         // empty until initialised
    int32_t keepCount = 0;
    CRITICAL_SECTION lock = {};              // guards writes, pairs and attachments
    int32_t lockReady = 0;                   // lock is initialised
    LogPair* pairs = nullptr;
    CRITICAL_SECTION spareLock = {};         // unused; kept for the shared layout
    int32_t spareLockReady = 0;
    LogAttachmentList attachments = {};
    uint8_t delivered = 0;                   // deliverAttachments has run
    uint8_t reserved1[3] = {};
    // The record's two 36-byte areas, which the framework context holds
    // after its error services (framework/framework_context.h); null in a
    // record outside a context. Not used by the log itself.
    uint8_t* areas = nullptr;
    uint8_t reserved2[16] = {};
};
constexpr int32_t kDiagnosticAreasSize = 72;
static_assert(offsetof(DiagnosticLog, directory) == 8 && offsetof(DiagnosticLog, logPath) == 3080 &&
                  offsetof(DiagnosticLog, keepCount) == 4104 && offsetof(DiagnosticLog, lock) == 4108 &&
                  offsetof(DiagnosticLog, pairs) == 4136 && offsetof(DiagnosticLog, spareLock) == 4140 &&
                  offsetof(DiagnosticLog, attachments) == 4168 && offsetof(DiagnosticLog, delivered) == 4180 &&
                  offsetof(DiagnosticLog, areas) == 4184,
              "DiagnosticLog fields are in the shared order");
static_assert(sizeof(DiagnosticLog) == 4204, "DiagnosticLog layout is shared between modules");

// Receives the attachments of a crash report, one call each, in order.
// `bytes` is valid only during the call; `isLast` marks the final one.
class ReportReceiver {
public:
    virtual ~ReportReceiver() = default;
    virtual void receive(const char* name, const uint8_t* bytes, int32_t size, bool isLast) = 0;
};

// ---- the record --------------------------------------------------------------

// The record in use: the one given to useDiagnosticLog, else this module's.
DiagnosticLog& diagnosticLog() noexcept;
// The framework context hands the shared record over; null goes back to
// this module's own. Forgets the log attachment of the previous record.
void useDiagnosticLog(DiagnosticLog* log) noexcept;
// Whether the framework context in use is the initialised one: this
// module's own, not one it adopted from another module. The framework
// installs the check at its start (framework/framework_context.h); without
// one, this module's own records are in use and the answer is yes.
using ContextCheck = bool (*)() noexcept;
void setContextCheck(ContextCheck check) noexcept;
bool inInitialisedContext() noexcept;
// The diagnostic log's locks. enableLocks initialises the record's lock
// once and answers kSuccess; it does nothing outside the initialised
// context (the context's owner made the lock). disableLocks deletes it;
// later operations run unlocked.
[[nodiscard]] ErrorCode enableLocks() noexcept;
void disableLocks() noexcept;

// ---- the file ------------------------------------------------------------------

// Names this run's file and starts it: the directory is the current one;
// the name is the executable's base name, then "-<suffix>" for a non-empty
// suffix, "-<user name>" for an empty one, nothing for null; then
// "_<run>.log", the run being one more than the highest number of any such
// file already there (1 when none; every file counts, however many). The
// file is created new, so a run racing another takes the next number. The
// first line is the local date and time, then the system report.
void initDiagnosticLog(int32_t keepCount, const char* suffix) noexcept;
// Writes text with every line end (CR, LF, CR LF or LF CR) made CR LF, in
// chunks of kLogChunk, to the file and the log attachment. Null does nothing.
void writeLogText(const char* text) noexcept;
// One line: formatted (cut to kLogLineLimit characters), then CR LF; a null
// format writes only CR LF.
void logLine(const char* format, ...) noexcept __attribute__((format(gnu_printf, 1, 2)));
// Text as it is (logTextFormat: formatted into 2048 bytes). Null does nothing.
void logText(const char* text) noexcept;
void logTextFormat(const char* format, ...) noexcept __attribute__((format(gnu_printf, 1, 2)));
// Whether the last text written ended a line.
bool logAtLineStart() noexcept;
// Straight to the file, bypassing the attachment and line-end handling;
// every failure is swallowed. Crash-time output that must reach disk.
void appendToLogFile(const char* format, ...) noexcept __attribute__((format(gnu_printf, 1, 2)));
void appendTextToLogFile(const char* text) noexcept;

// ---- attachments and pairs --------------------------------------------------

// A new attachment named `name` (cut to 259 characters) at the list's end;
// its stream, owned by the list. Null without memory.
MemoryStream* openAttachment(const char* name) noexcept;
// Once per record: hands every attachment to every receiver, then destroys
// them all. Nothing happens without attachments.
void deliverAttachments() noexcept;
// The same with one more attachment handed over last, whose bytes the
// caller owns (a dump read into memory that is not the Allocator's). The
// call counts as the delivery even when the list is empty.
void deliverAttachments(const char* extraName, const uint8_t* extraBytes, int32_t extraSize) noexcept;
// The memory is exhausted: from now on the log takes nothing from the
// Allocator. Texts go to the file only (the log attachment keeps what it
// has) and no attachment is opened. Never undone.
void withholdLogMemory() noexcept;
bool logMemoryWithheld() noexcept;
// Destroys the record's attachments and pairs without handing them to
// anyone (the framework's end).
void releaseDiagnosticLog() noexcept;
// Registers a receiver (not owned; it must outlive its registration) or
// takes one out again. addReportReceiver answers false, registering
// nothing, for a null receiver or when no memory is left for the entry.
[[nodiscard]] bool addReportReceiver(ReportReceiver* receiver) noexcept;
void removeReportReceiver(ReportReceiver* receiver) noexcept;
// A pair at the list's head: kSuccess, or kErrorOutOfMemory (also set as
// the last error).
[[nodiscard]] ErrorCode addPair(int32_t key, int32_t value) noexcept;
// Unlinks the first pair with `key`.
void removePair(int32_t key) noexcept;

// Receives each chunk writeLogText produces; null stops it.
using LogChunkWatcher = void (*)(const char* chunk, int32_t length);
void setLogChunkWatcherForTesting(LogChunkWatcher watcher) noexcept;

}  // namespace sk
