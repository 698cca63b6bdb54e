/*
 * Writes diagnostic text to a run-numbered file, keeps a bounded copy of it in memory and hands
 * that copy, with other attachments, to report receivers. The line and text calls first make sure
 * a file has been named, then pass through writeLogText, which feeds each chunk to the watcher,
 * the file and the copy. Delivery walks the attachment list once and destroys it, after which text
 * goes to the file alone. The record behind g_log may be swapped, while the cut position,
 * line-start flag and receiver list live in this module. The functions nest while holding the
 * record's lock, which works because a critical section can be re-entered by its owner.
 */
#include "diagnostics/diagnostic_log.h"

#include "diagnostics/system_info.h"
#include "memory/allocator.h"
#include "win/critical_section.h"
#include "win/win32_handles.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace sk {

const char kLogExtension[] = ".log";
// Ends in CR LF so that the kept tail starts on a line of its own.
const char kLogCutMarker[] = "[... lines left out of this copy: the log file holds them ...]\r\n";

namespace {

// Also the chunk size in writeLogText: a chunk is emitted at 2046 characters and one CR LF can
// take it to 2047, which still fits.
constexpr int32_t kFormatBuffer = 2048;
// With the values in use: 262144 + 262144 + 4096 = 528384, well under the limit of 1048576. The
// 4096 covers the marker line and the next chunk.
static_assert(kLogAttachmentHead + kLogAttachmentTail + 2 * kFormatBuffer < kLogAttachmentLimit,
              "a cut of the log attachment frees room for the next chunk");
// The heap's fill pattern for freed memory: a receiver node freed while
// registered ends the walk instead of being called.
constexpr uintptr_t kFreedFill = 0xFEEEFEEE;

DiagnosticLog g_ownLog;
std::atomic<DiagnosticLog*> g_log{&g_ownLog};
// The attachment receiving the log text, or null.
LogAttachment* g_logAttachment = nullptr;
// Where the kept start of the log attachment ends (its marker line
// included) once it has been cut; 0 before the first cut.
int32_t g_logHeadEnd = 0;
// Kept by logLine and logText, not by writeLogText, so text written through writeLogText directly
// leaves it unchanged.
bool g_atLineStart = true;
std::atomic<LogChunkWatcher> g_chunkWatcher{nullptr};
// Goes from false to true once and is never reset. It is atomic because withholdLogMemory sets it
// without taking the lock.
std::atomic<bool> g_memoryWithheld{false};
std::atomic<ContextCheck> g_contextCheck{nullptr};

struct ReceiverNode {
    ReceiverNode* next;
    ReportReceiver* receiver;
};
// Belongs to the module, not to the record: switching or releasing a record leaves the receivers
// registered.
ReceiverNode* g_receivers = nullptr;

// Holds the record's lock when it is enabled; runs unlocked before.
CRITICAL_SECTION* logLockWhenReady(DiagnosticLog& log) noexcept {
    return log.lockReady != 0 ? &log.lock : nullptr;
}

// Copies at most size - 1 characters and always terminates.
void copyText(char* destination, int32_t size, const char* source) {
    // The "%s" keeps a percent sign in a file or attachment name from being read as a format. A
    // null source gives an empty string.
    std::snprintf(destination, static_cast<size_t>(size), "%s", source != nullptr ? source : "");
}

// A non-empty logPath marks the log as started. initDiagnosticLog fills it before it writes
// anything, and leaves it filled when the file cannot be created, so a failed start is not
// repeated on every call.
void ensureInitialised(DiagnosticLog& log) {
    if (log.logPath[0] == '\0')
        initDiagnosticLog(10, nullptr);
}

HANDLE openForAppend(const char* path) {
    // Append access without general write access makes the system put each write at the file's
    // current end, even when another handle has written meanwhile. OPEN_ALWAYS makes the file
    // again if it was deleted during the run.
    return ::CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

void writeAll(HANDLE file, const char* bytes, int32_t length) {
    // WriteFile accepts a null count pointer only together with an OVERLAPPED structure, so the
    // variable is needed although its value is not used.
    DWORD written = 0;
    ::WriteFile(file, bytes, static_cast<DWORD>(length), &written, nullptr);
}

// The decimal number at the start of `text`: -1 when there is none or it
// does not fit.
int64_t leadingNumber(const char* text) {
    // Starting at -1 tells "no digits" apart from the number 0. For "12.log" the value goes -1, 1,
    // 12 and stops at the dot.
    int64_t number = -1;
    for (; *text >= '0' && *text <= '9'; ++text) {
        number = (number < 0 ? 0 : number * 10) + (*text - '0');
        // Checked after each digit, so the 64-bit value never gets beyond ten times INT32_MAX plus
        // nine and cannot overflow, however long the digits run.
        if (number > INT32_MAX)
            return -1;
    }
    return number;
}

// The highest run number among the files "<prefix>_<n>.log"; 0 when none.
// Every match counts: stopping at some count would let a later run reuse a
// number already on disk.
int32_t highestRun(const char* prefix) {
    char pattern[kLogPathSize + 16];
    std::snprintf(pattern, sizeof pattern, "%s_*%s", prefix, kLogExtension);
    // The search reports names without their directory, so only the part after the last backslash
    // can be compared.
    const char* slash = std::strrchr(prefix, '\\');
    const char* baseName = slash != nullptr ? slash + 1 : prefix;
    const size_t baseLength = std::strlen(baseName);
    int32_t highest = 0;
    WIN32_FIND_DATAA found;
    FindHandle search(pattern, found);
    if (!search.valid())
        return 0;
    do {
        // The wildcard can also match a file by its short 8.3 name, so the long name is tested
        // again. Equality over baseLength characters proves the name is at least that long, which
        // keeps the index within it.
        if (::_strnicmp(found.cFileName, baseName, baseLength) != 0 || found.cFileName[baseLength] != '_')
            continue;
        // For the base name "app", "app_12.log" gives 12 while "app_tool_4.log" gives -1 and is
        // passed over.
        const int64_t number = leadingNumber(found.cFileName + baseLength + 1);
        if (number > highest)
            highest = static_cast<int32_t>(number);
    } while (search.next(found));
    return highest;
}

void setLogAttachment(LogAttachment* attachment) noexcept {
    g_logAttachment = attachment;
    // The cut position describes one particular buffer; keeping it for another attachment would
    // make the next cut treat ordinary text as the kept start.
    g_logHeadEnd = 0;
}

// Just after the last line end in [0, limit) of `bytes`; `limit` when the
// range holds none.
int32_t afterLastLineEnd(const uint8_t* bytes, int32_t limit) noexcept {
    // For "ab\ncd" and a limit of 5 the answer is 3, the index of 'c'.
    for (int32_t i = limit; i > 0; --i)
        if (bytes[i - 1] == '\n')
            return i;
    return limit;
}

// Just after the first line end in [from, length); `from` when there is none.
int32_t afterFirstLineEnd(const uint8_t* bytes, int32_t from, int32_t length) noexcept {
    const void* end = std::memchr(bytes + from, '\n', static_cast<size_t>(length - from));
    return end != nullptr ? static_cast<int32_t>(static_cast<const uint8_t*>(end) - bytes) + 1 : from;
}

// Makes room in the full log attachment without taking memory: the start
// (up to kLogAttachmentHead bytes, to a line end) stays, then the marker
// line, then the latest kLogAttachmentTail bytes from a line start; the
// lines between are left out of the copy (the file keeps them). Later cuts
// keep the same start and marker. The stream is attached again after the
// kept bytes, so writing goes on at the end.
void cutLogAttachment(LogAttachment& attachment) noexcept {
    ByteBuffer& bytes = attachment.bytes;
    // Only the first cut picks the start and writes the marker. The marker overwrites bytes that
    // are being dropped anyway: the copy is almost full here, so the tail begins far behind it.
    if (g_logHeadEnd == 0) {
        const int32_t head = afterLastLineEnd(bytes.data, std::min(bytes.length, kLogAttachmentHead));
        std::memcpy(bytes.data + head, kLogCutMarker, sizeof kLogCutMarker - 1);
        g_logHeadEnd = head + static_cast<int32_t>(sizeof kLogCutMarker - 1);
    }
    // With 1048000 bytes held, the search for a line end starts at 785856. The kept part is
    // therefore never longer than kLogAttachmentTail, and shorter by the partial line skipped.
    const int32_t keepFrom = afterFirstLineEnd(bytes.data, bytes.length - kLogAttachmentTail, bytes.length);
    const int32_t kept = bytes.length - keepFrom;
    std::memmove(bytes.data + g_logHeadEnd, bytes.data + keepFrom, static_cast<size_t>(kept));
    bytes.length = g_logHeadEnd + kept;
    // Rebuilt in its own storage, so the address openAttachment returned for this stream still
    // leads to the live writer.
    attachment.stream.~MemoryWriter();
    new (&attachment.stream) MemoryWriter(kStreamAppend, bytes);
}

void appendToLogAttachment(LogAttachment& attachment, const char* chunk, int32_t length) {
    // The cut comes before the write, so the limit holds after it too: a chunk is at most 2047
    // bytes and a cut frees far more.
    if (attachment.bytes.length + length > kLogAttachmentLimit)
        cutLogAttachment(attachment);
    attachment.stream.write(chunk, length);
}

void reportLine(const char* format, va_list arguments, int32_t) {
    char line[kFormatBuffer];
    // Two bytes are held back for the CR LF: at most 2045 characters, the line end and the
    // terminator fill the 2048 exactly.
    std::vsnprintf(line, sizeof line - 2, format, arguments);
    std::strcat(line, "\r\n");
    writeLogText(line);
}

// Undoes openAttachment by hand: the object was built with placement new in an Allocator block, so
// its destructor runs before the block is released. The log attachment is one of these blocks, so
// g_logAttachment must be cleared as well, or the next writeLogText would write into released
// memory.
void destroyAttachments(DiagnosticLog& log) {
    for (LogAttachment* a = log.attachments.first; a != nullptr;) {
        // Read before the block is released, since the link lives inside it.
        LogAttachment* next = a->next;
        a->~LogAttachment();
        releaseBlock(a);
        a = next;
    }
    log.attachments = {};
    setLogAttachment(nullptr);
}

bool receiverLinkEnds(const ReceiverNode* node) {
    return node == nullptr || reinterpret_cast<uintptr_t>(node) == kFreedFill;
}

void vLogTextFormat(const char* format, va_list arguments) {
    char text[kFormatBuffer];
    // Longer results are cut to 2047 characters. The result goes on as plain text, so percent
    // signs in the arguments are not formatted a second time.
    std::vsnprintf(text, sizeof text, format, arguments);
    logText(text);
}

void vAppendToLogFile(const char* format, va_list arguments) {
    char text[kFormatBuffer];
    std::vsnprintf(text, sizeof text, format, arguments);
    appendTextToLogFile(text);
}

}  // namespace

// The header declares bytes before stream, so the buffer exists when the writer is bound to it and
// outlives the writer on destruction. Swapping the two members would break both.
LogAttachment::LogAttachment(const char* name) : next(nullptr), bytes(32), stream(kStreamAppend, bytes) {
    copyText(attachmentName, kAttachmentNameSize, name);
}

// ---- the record --------------------------------------------------------------

DiagnosticLog& diagnosticLog() noexcept { return *g_log.load(std::memory_order_acquire); }

void useDiagnosticLog(DiagnosticLog* log) noexcept {
    g_log.store(log != nullptr ? log : &g_ownLog, std::memory_order_release);
    // The previous record keeps its attachments; only this module's pointer is dropped. If the new
    // record already has a logPath, initialisation does not run again on first use, and this
    // module's text goes to that file without an in-memory copy.
    setLogAttachment(nullptr);
    g_atLineStart = true;
}

void setContextCheck(ContextCheck check) noexcept { g_contextCheck.store(check); }

bool inInitialisedContext() noexcept {
    // Loaded once, so a concurrent setContextCheck(nullptr) cannot slip in between the test and
    // the call.
    const ContextCheck check = g_contextCheck.load();
    return check == nullptr || check();
}

ErrorCode enableLocks() noexcept {
    if (!inInitialisedContext())
        return kSuccess;
    DiagnosticLog& log = diagnosticLog();
    if (log.lockReady == 0) {
        ::InitializeCriticalSection(&log.lock);
        // Set only after the lock exists, because logLockWhenReady hands the lock out on the
        // strength of this flag.
        log.lockReady = 1;
    }
    return kSuccess;
}

void disableLocks() noexcept {
    DiagnosticLog& log = diagnosticLog();
    if (log.lockReady != 0) {
        // Cleared before the deletion so that later calls run unlocked. No thread may hold or wait
        // for the lock at this point, as deleting an occupied critical section is undefined.
        log.lockReady = 0;
        ::DeleteCriticalSection(&log.lock);
    }
}

// ---- the file ------------------------------------------------------------------

void initDiagnosticLog(int32_t keepCount, const char* suffix) noexcept {
    DiagnosticLog& log = diagnosticLog();
    ScopedOptionalLock guard(logLockWhenReady(log));
    // Only stored in the record; no old log file is removed here.
    log.keepCount = keepCount;
    // When the path does not fit, the call returns the size it needs, which exceeds the buffer's,
    // and the buffer's contents cannot be relied on.
    if (::GetCurrentDirectoryA(kLogPathSize, log.directory) >= static_cast<DWORD>(kLogPathSize))
        log.directory[0] = '\0';

    char modulePath[kLogPathSize] = {};
    ::GetModuleFileNameA(nullptr, modulePath, kLogPathSize);
    const char* slash = std::strrchr(modulePath, '\\');
    copyText(log.moduleBaseName, kLogPathSize, slash != nullptr ? slash + 1 : modulePath);
    // Cuts at the last dot only: "my.app.exe" becomes "my.app".
    if (char* dot = std::strrchr(log.moduleBaseName, '.'))
        *dot = '\0';

    char prefix[kLogPathSize];
    std::snprintf(prefix, sizeof prefix, "%s\\%s", log.directory, log.moduleBaseName);
    if (suffix != nullptr) {
        char user[kLogPathSize] = {};
        if (suffix[0] == '\0')
            userName(user, kLogPathSize);
        const size_t used = std::strlen(prefix);
        // Appends in place. The prefix is always terminated within its buffer, so at least one
        // byte remains and a long suffix is cut rather than overrun.
        std::snprintf(prefix + used, sizeof prefix - used, "-%s", suffix[0] != '\0' ? suffix : user);
    }

    // Created new: a file another run made meanwhile takes the next number.
    for (int32_t run = highestRun(prefix) + 1; run > 0; ++run) {
        // If the highest run on disk is 7, "_8.log" is tried first, then "_9.log" if that exists
        // by now. The handle closes at the end of each pass; later writes open the file again for
        // appending.
        std::snprintf(log.logPath, kLogPathSize, "%s_%d%s", prefix, run, kLogExtension);
        const ScopedHandle file(::CreateFileA(log.logPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file.valid()) {
            std::snprintf(log.displayName, kLogPathSize, "%s #%d", log.moduleBaseName, run);
            break;
        }
        // Only a taken name justifies trying the next number. Any other error would come back for
        // each number and keep the loop going.
        if (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS) {
            std::snprintf(log.displayName, kLogPathSize, "%s #%d", log.moduleBaseName, run);
            break;  // the folder refuses files: writes will fail quietly
        }
    }

    // openAttachment links at the tail and the lock is still held, so the last entry is the one
    // just made. This must come before the first line is written, or the copy would lack the time
    // stamp and system report. Without memory the log runs on the file alone.
    setLogAttachment(openAttachment(log.logPath) != nullptr ? log.attachments.last : nullptr);

    SYSTEMTIME now;
    ::GetLocalTime(&now);
    char first[64];
    std::snprintf(first, sizeof first, "Log started %04u-%02u-%02u %02u:%02u:%02u\r\n", now.wYear, now.wMonth,
                  now.wDay, now.wHour, now.wMinute, now.wSecond);
    writeLogText(first);
    writeSystemReport(&reportLine, 0);
    // The system report bypasses the flag; each of its lines ends in CR LF, so the log stands at a
    // line start.
    g_atLineStart = true;
}

void writeLogText(const char* text) noexcept {
    if (text == nullptr)
        return;
    DiagnosticLog& log = diagnosticLog();
    ScopedOptionalLock guard(logLockWhenReady(log));
    // Before initialisation there is neither a file nor a copy, so the text is dropped.
    // Initialising is left to the callers, since initDiagnosticLog itself writes through here.
    if (g_logAttachment == nullptr && log.logPath[0] == '\0')
        return;
    // The file always gets the text, the attachment as well: without a
    // report receiver the log would otherwise never reach the disk.
    const ScopedHandle owner(log.logPath[0] != '\0' ? openForAppend(log.logPath) : INVALID_HANDLE_VALUE);
    const HANDLE file = owner.get();

    char chunk[kFormatBuffer];
    int32_t length = 0;
    const auto emit = [&] {
        if (length == 0)
            return;
        // The chunk is not null-terminated; the watcher has to go by the length.
        if (const LogChunkWatcher watcher = g_chunkWatcher.load())
            watcher(chunk, length);
        if (file != INVALID_HANDLE_VALUE)
            writeAll(file, chunk, length);
        if (g_logAttachment != nullptr && !g_memoryWithheld.load(std::memory_order_relaxed)) {
            try {
                appendToLogAttachment(*g_logAttachment, chunk, length);
            } catch (...) {
                // No memory for the attachment: the text still reached the file.
            }
        }
        // Reached even when the attachment failed, so the chunk is not written to the file twice.
        length = 0;
    };
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\r' || *p == '\n') {
            chunk[length++] = '\r';
            chunk[length++] = '\n';
            // Only two different characters form a pair: "a\n\rb\n\n" becomes a, CR LF, b, CR LF,
            // CR LF. At the end of the text p[1] is the terminator, so a pair split over two calls
            // counts as two line ends.
            if ((p[1] == '\r' || p[1] == '\n') && p[1] != p[0])
                ++p;  // CR LF or LF CR: one line end
        } else {
            chunk[length++] = *p;
        }
        // Tested after each whole step, so a CR LF is never split between two chunks.
        if (length >= kLogChunk)
            emit();
    }
    emit();
}

void logLine(const char* format, ...) noexcept {
    DiagnosticLog& log = diagnosticLog();
    ScopedOptionalLock guard(logLockWhenReady(log));
    ensureInitialised(log);
    // Zero-filled so that a null format leaves an empty line for the CR LF.
    char line[kFormatBuffer] = {};
    if (format != nullptr) {
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(line, sizeof line, format, arguments);
        va_end(arguments);
    }
    // Formatting may fill 2047 characters. Cutting at 2045 leaves exactly enough for CR, LF and
    // the terminator that strcat adds.
    line[kLogLineLimit] = '\0';
    std::strcat(line, "\r\n");
    g_atLineStart = true;
    writeLogText(line);
}

void logText(const char* text) noexcept {
    if (text == nullptr)
        return;
    DiagnosticLog& log = diagnosticLog();
    ScopedOptionalLock guard(logLockWhenReady(log));
    ensureInitialised(log);
    const size_t length = std::strlen(text);
    // Set after ensureInitialised, which sets the flag to true when it starts the log and would
    // overwrite this answer.
    g_atLineStart = length == 0 || text[length - 1] == '\r' || text[length - 1] == '\n';
    writeLogText(text);
}

void logTextFormat(const char* format, ...) noexcept {
    if (format == nullptr)
        return;
    va_list arguments;
    va_start(arguments, format);
    vLogTextFormat(format, arguments);
    va_end(arguments);
}

bool logAtLineStart() noexcept { return g_atLineStart; }

void appendToLogFile(const char* format, ...) noexcept {
    if (format == nullptr)
        return;
    va_list arguments;
    va_start(arguments, format);
    vAppendToLogFile(format, arguments);
    va_end(arguments);
}

void appendTextToLogFile(const char* text) noexcept {
    if (text == nullptr)
        return;
    DiagnosticLog& log = diagnosticLog();
    ScopedOptionalLock guard(logLockWhenReady(log));
    ensureInitialised(log);
    const ScopedHandle file(openForAppend(log.logPath));
    if (!file.valid())
        return;
    writeAll(file.get(), text, static_cast<int32_t>(std::strlen(text)));
}

// ---- attachments and pairs --------------------------------------------------

MemoryStream* openAttachment(const char* name) noexcept {
    DiagnosticLog& log = diagnosticLog();
    ScopedOptionalLock guard(logLockWhenReady(log));
    // Tested before allocating, so a report made after memory ran out does not go back to the
    // Allocator.
    if (g_memoryWithheld.load())
        return nullptr;
    LogAttachment* attachment = nullptr;
    try {
        void* block = allocate(sizeof(LogAttachment), nullptr, nullptr, /*zeroFill=*/true);
        attachment = new (block) LogAttachment(name);
    } catch (...) {
        return nullptr;
    }
    if (log.attachments.last != nullptr)
        log.attachments.last->next = attachment;
    else
        log.attachments.first = attachment;
    log.attachments.last = attachment;
    ++log.attachments.count;
    // The stream lives in the list's block, so the pointer is good only until deliverAttachments
    // or releaseDiagnosticLog destroys the list.
    return &attachment->stream;
}

void deliverAttachments() noexcept { deliverAttachments(nullptr, nullptr, 0); }

void deliverAttachments(const char* extraName, const uint8_t* extraBytes, int32_t extraSize) noexcept {
    DiagnosticLog& log = diagnosticLog();
    ScopedOptionalLock guard(logLockWhenReady(log));
    const bool extra = extraName != nullptr;
    // Returning before the flag is set means a call with nothing to hand over does not use up the
    // record's one delivery.
    if (log.delivered != 0 || (log.attachments.first == nullptr && !extra))
        return;
    // Set before any receiver runs: a receiver that calls back on this thread passes the lock, and
    // this flag is what stops a second delivery.
    log.delivered = 1;
    const auto handOver = [](const char* name, const uint8_t* bytes, int32_t size, bool isLast) {
        for (ReceiverNode* node = g_receivers; !receiverLinkEnds(node); node = node->next) {
            try {
                node->receiver->receive(name, bytes, size, isLast);
            } catch (...) {
                // A failing receiver must not keep the others from theirs.
            }
        }
    };
    // Each attachment goes to all receivers before the next one starts. With two attachments and
    // an extra one, isLast is false, false, then true.
    for (LogAttachment* a = log.attachments.first; a != nullptr; a = a->next)
        handOver(a->attachmentName, a->bytes.data, a->bytes.length, a->next == nullptr && !extra);
    if (extra)
        handOver(extraName, extraBytes, extraSize, true);
    // Happens even when no receiver is registered. The caller's extra bytes are not part of the
    // list and stay untouched.
    destroyAttachments(log);
}

void withholdLogMemory() noexcept { g_memoryWithheld.store(true); }

bool logMemoryWithheld() noexcept { return g_memoryWithheld.load(); }

void releaseDiagnosticLog() noexcept {
    DiagnosticLog& log = diagnosticLog();
    ScopedOptionalLock guard(logLockWhenReady(log));
    // logPath stays set, so later text still reaches the file.
    destroyAttachments(log);
    while (LogPair* pair = log.pairs) {
        log.pairs = pair->next;
        releaseBlock(pair);
    }
}

bool addReportReceiver(ReportReceiver* receiver) noexcept {
    if (receiver == nullptr)
        return false;
    try {
        auto* node = static_cast<ReceiverNode*>(allocate(sizeof(ReceiverNode), nullptr, nullptr, true));
        node->receiver = receiver;
        node->next = nullptr;
        // Walking the links rather than the nodes lets an empty list and a filled one share the
        // same code. Appending keeps receivers in registration order; one registered twice is
        // called twice.
        ReceiverNode** tail = &g_receivers;
        while (*tail != nullptr)
            tail = &(*tail)->next;
        *tail = node;
        return true;
    } catch (...) {
        return false;  // the allocation failed: nothing is registered
    }
}

void removeReportReceiver(ReportReceiver* receiver) noexcept {
    for (ReceiverNode** link = &g_receivers; *link != nullptr; link = &(*link)->next) {
        // Takes out the first match only, so a receiver registered twice needs two calls. An
        // unknown receiver changes nothing.
        if ((*link)->receiver == receiver) {
            ReceiverNode* node = *link;
            *link = node->next;
            releaseBlock(node);
            return;
        }
    }
}

ErrorCode addPair(int32_t key, int32_t value) noexcept {
    DiagnosticLog& log = diagnosticLog();
    ScopedOptionalLock guard(logLockWhenReady(log));
    LogPair* pair = nullptr;
    try {
        pair = static_cast<LogPair*>(allocate(sizeof(LogPair), nullptr, nullptr, true));
    } catch (...) {
        ::SetLastError(static_cast<DWORD>(kErrorOutOfMemory));
        return kErrorOutOfMemory;
    }
    pair->key = key;
    pair->value = value;
    // Keys are not checked for duplicates; the newest pair comes first. After adding (5, 1) and
    // (5, 2), removePair(5) takes out (5, 2) and leaves (5, 1).
    pair->next = log.pairs;
    log.pairs = pair;
    return kSuccess;
}

void removePair(int32_t key) noexcept {
    DiagnosticLog& log = diagnosticLog();
    ScopedOptionalLock guard(logLockWhenReady(log));
    for (LogPair** link = &log.pairs; *link != nullptr; link = &(*link)->next) {
        if ((*link)->key == key) {
            LogPair* pair = *link;
            *link = pair->next;
            releaseBlock(pair);
            return;
        }
    }
}

// The watcher runs on the writing thread, under the record's lock once that is enabled, and before
// the chunk reaches the file.
void setLogChunkWatcherForTesting(LogChunkWatcher watcher) noexcept { g_chunkWatcher.store(watcher); }

}  // namespace sk
