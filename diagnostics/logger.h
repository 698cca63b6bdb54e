// The system's general-purpose log: six Loggers, each with its own sinks.
//
// A call site names a logger (0-5), a level index (0-8, see
// diagnostics/log_sinks.h), its source file and line and a printf-style
// message. The call site tests the logger's threshold first (SK_LOG does),
// so the arguments of a filtered entry are never evaluated; `log` formats
// the message once, into a 32768-byte stack buffer, and hands it to every
// sink in the order they were added. Logging takes no memory from the heap.
//
// This is not the diagnostic log file with run-numbered names; that is a
// facility of its own.
//
// Threads: any thread may log and change sinks. Each Logger's recursive lock
// serialises its log, addSink, removeSink, deleteSinks and flushSinks, and
// its sinks run under it, so a sink may log to the same logger from inside
// `write` (it must keep that from recursing without end). `threshold` is a
// plain atomic word, read and set without the lock.
#pragma once

#include "diagnostics/log_sinks.h"
#include "memory/container_allocator.h"
#include "threading/recursive_lock.h"

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sk {

constexpr int32_t kLoggerCount = 6;
// Threshold of every logger until someone sets it: warnings and worse.
constexpr int32_t kDefaultThreshold = kLevelWarning;
// Size of the message buffer; a message of this length or more is replaced
// by kOverflowNotice at level kLevelWarning.
constexpr int32_t kMessageLimit = 32768;
extern const char kOverflowNotice[];
// Replaces a message whose format the runtime could not apply.
extern const char kFormatErrorNotice[];

// One of the six loggers. They live for the whole process in a fixed table
// (loggerAt) and are never created or destroyed by callers. The table is
// each module's own: a module that adopts another's framework context
// still logs through its own six.
class Logger {
public:
    Logger() noexcept = default;
    // Destroys the sinks; from then on every operation does nothing.
    ~Logger();

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Number of sinks; exact only while no other thread changes the list.
    size_t sinkCount() const noexcept { return sinks_.size(); }
    // The logger's lock, for checking its depth and owner.
    const RecursiveLock& lockForTesting() const noexcept { return lock_; }

private:
    friend bool addSink(Logger& logger, LogSink* sink);
    friend bool removeSink(Logger& logger, LogSink* sink);
    friend bool holdsSink(Logger& logger, const LogSink* sink);
    friend void deleteSinks(Logger& logger);
    friend void flushSinks(Logger& logger);
    friend bool tryFlushSinks(Logger& logger);
    friend void logV(Logger& logger, int32_t level, const char* file, int32_t line,
                     const char* format, va_list arguments);

    RecursiveLock lock_;                                          // guards sinks_
    std::vector<LogSink*, ContainerAllocator<LogSink*>> sinks_;  // owned, in order of adding

public:
    // Highest level index that is logged.
    std::atomic<int32_t> threshold{kDefaultThreshold};

    friend struct LoggerLayout;
};

// One entry of the process-wide table shared between modules.
struct LoggerLayout {
    static_assert(offsetof(Logger, lock_) == 0 && offsetof(Logger, sinks_) == 32 &&
                      offsetof(Logger, threshold) == 44 && sizeof(Logger) == 48,
                  "Logger: recursive lock, sink list, threshold");
};

// Logger `index` of the six; null outside 0-5.
Logger* loggerAt(int32_t index) noexcept;

// True when `logger` logs entries of `level`; call sites test it before
// formatting anything.
inline bool isLogged(const Logger& logger, int32_t level) noexcept {
    return logger.threshold.load(std::memory_order_relaxed) >= level;
}

// Appends `sink`; the logger owns it from then on and destroys it in
// deleteSinks. False, and nothing changed, for a null sink or one that a
// logger already owns (owning it twice would destroy it twice).
bool addSink(Logger& logger, LogSink* sink);
// Takes `sink` out of the list without destroying it; ownership returns to
// the caller. False when the logger does not hold it.
bool removeSink(Logger& logger, LogSink* sink);
// Whether the list holds `sink`, compared by address only (`sink` may be a
// sink destroyed since; it is never read).
bool holdsSink(Logger& logger, const LogSink* sink);
// Destroys every sink and empties the list. A sink's destructor that logs
// to this logger finds the list already empty.
void deleteSinks(Logger& logger);
// Calls `flush` on every sink.
void flushSinks(Logger& logger);
// flushSinks without waiting, for the fatal stop: while another thread
// holds the logger's lock (it may be blocked, or be the thread whose broken
// state led to the stop) nothing is flushed and the answer is false. The
// caller's own hold does not count, so a stop from inside a sink still
// flushes that logger.
bool tryFlushSinks(Logger& logger);
// deleteSinks / flushSinks / tryFlushSinks on the six loggers in table
// order; tryFlushAllSinks answers how many it had to leave unflushed.
void deleteAllSinks();
void flushAllSinks();
int32_t tryFlushAllSinks();

// Formats the message (printf rules, at most kMessageLimit - 1 bytes) and
// hands it to every sink, with `level` brought into 0-8. A message that
// does not fit is replaced by kOverflowNotice at kLevelWarning. A null
// format is an empty message; `file` may be null. Does not test the
// threshold: that is the call site's part.
void log(Logger& logger, int32_t level, const char* file, int32_t line, const char* format, ...)
    __attribute__((format(gnu_printf, 5, 6)));
void logV(Logger& logger, int32_t level, const char* file, int32_t line, const char* format,
          va_list arguments) __attribute__((format(gnu_printf, 5, 0)));

}  // namespace sk

// Logs to logger `index` with this source file and line when its threshold
// lets `level` through; the message arguments are evaluated only then. A
// macro because only a macro can both capture the call site and leave the
// arguments unevaluated.
#define SK_LOG(index, level, ...)                                                     \
    do {                                                                              \
        if (::sk::Logger* skLogger_ = ::sk::loggerAt(index);                          \
            skLogger_ != nullptr && ::sk::isLogged(*skLogger_, (level)))              \
            ::sk::log(*skLogger_, (level), __FILE__, __LINE__, __VA_ARGS__);          \
    } while (false)
