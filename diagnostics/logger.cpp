#include "diagnostics/logger.h"

#include "base/error_text.h"
#include "diagnostics/fatal_stop.h"
#include "memory/stop_hook.h"
#include "threading/worker_thread.h"

#include <cstdio>
#include <cstring>

namespace sk {

const char kOverflowNotice[] = "(log message too long: 32768 characters or more, left out)";
const char kFormatErrorNotice[] = "(log message could not be formatted, left out)";

namespace {

// Threading's warnings (a thread that would not stop in time), logged as
// its own code would if threading could include the logger.
void logThreadWarning(const char* file, int32_t line, const char* format, va_list arguments) {
    Logger& logger = *loggerAt(0);
    if (isLogged(logger, kLevelWarning))
        logV(logger, kLevelWarning, file, line, format, arguments);
}

// The six loggers, and the hooks through which the layers below reach them.
//
// The hooks are installed as the table is built, on the first use of any
// logger: there is no framework start-up to do it yet, and the order of
// static constructors is not ours to choose. That is early enough: every
// sink that fatalStop flushes, and every sink a threading warning reaches,
// lives in this table, so no stop or warning can come after a sink was
// added and miss it. One that comes earlier has nothing to flush, and the
// default stop ends with the same exit code.
struct LoggerTable {
    LoggerTable() noexcept {
        setStopHook(&fatalStop);
        setThreadWarningHook(&logThreadWarning);
        if (errorServices().fatalErrorFunction == nullptr)
            errorServices().fatalErrorFunction = &defaultFatalError;
    }
    Logger loggers[kLoggerCount];
};

// Built on first use, so that code running during static construction can
// log too; destroyed at process exit.
Logger* loggerTable() {
    static LoggerTable table;
    return table.loggers;
}

// The index to go on with once `sink`, found at `index`, has been called:
// a sink that took itself (or an earlier one) out of the list has moved
// the sinks behind it forward, and skipping one of them would lose it the
// entry. Compares pointers only, so a sink that was destroyed is not read.
template <typename Sinks>
size_t nextSinkIndex(const Sinks& sinks, size_t index, const LogSink* sink) {
    if (index < sinks.size() && sinks[index] == sink)
        return index + 1;
    for (size_t i = 0; i < sinks.size(); ++i)
        if (sinks[i] == sink)
            return i + 1;
    return index;
}

// Calls `flush` on every sink of the list. Under the list's logger's lock.
template <typename Sinks>
void flushEach(Sinks& sinks) {
    // By index: a sink may change the list from inside its own operation.
    for (size_t i = 0; i < sinks.size();) {
        LogSink* sink = sinks[i];
        sink->flush();
        i = nextSinkIndex(sinks, i, sink);
    }
}

}  // namespace

Logger::~Logger() { deleteSinks(*this); }

Logger* loggerAt(int32_t index) noexcept {
    if (index < 0 || index >= kLoggerCount)
        return nullptr;
    return &loggerTable()[index];
}

bool addSink(Logger& logger, LogSink* sink) {
    if (sink == nullptr)
        return false;
    RecursiveLockGuard guard(logger.lock_);
    if (!guard.locked())
        return false;
    Logger* none = nullptr;
    if (!sink->owner_.compare_exchange_strong(none, &logger))
        return false;
    logger.sinks_.push_back(sink);
    return true;
}

bool removeSink(Logger& logger, LogSink* sink) {
    RecursiveLockGuard guard(logger.lock_);
    if (!guard.locked())
        return false;
    auto& sinks = logger.sinks_;
    for (auto it = sinks.begin(); it != sinks.end(); ++it) {
        if (*it == sink) {
            sinks.erase(it);
            sink->owner_.store(nullptr, std::memory_order_release);
            return true;
        }
    }
    return false;
}

bool holdsSink(Logger& logger, const LogSink* sink) {
    RecursiveLockGuard guard(logger.lock_);
    if (!guard.locked() || sink == nullptr)
        return false;
    for (const LogSink* held : logger.sinks_) {
        if (held == sink)
            return true;
    }
    return false;
}

void deleteSinks(Logger& logger) {
    RecursiveLockGuard guard(logger.lock_);
    if (!guard.locked())
        return;
    // Emptied first, so that a destructor logging to this logger finds no
    // sink half destroyed.
    std::vector<LogSink*, ContainerAllocator<LogSink*>> doomed;
    doomed.swap(logger.sinks_);
    for (LogSink* sink : doomed)
        delete sink;
}

void flushSinks(Logger& logger) {
    RecursiveLockGuard guard(logger.lock_);
    if (guard.locked())
        flushEach(logger.sinks_);
}

bool tryFlushSinks(Logger& logger) {
    RecursiveLockGuard guard(logger.lock_, kTryLock);
    if (!guard.locked())
        return false;
    flushEach(logger.sinks_);
    return true;
}

void deleteAllSinks() {
    for (int32_t i = 0; i < kLoggerCount; ++i)
        deleteSinks(*loggerAt(i));
}

void flushAllSinks() {
    for (int32_t i = 0; i < kLoggerCount; ++i)
        flushSinks(*loggerAt(i));
}

int32_t tryFlushAllSinks() {
    int32_t skipped = 0;
    for (int32_t i = 0; i < kLoggerCount; ++i)
        if (!tryFlushSinks(*loggerAt(i)))
            ++skipped;
    return skipped;
}

void log(Logger& logger, int32_t level, const char* file, int32_t line, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    logV(logger, level, file, line, format, arguments);
    va_end(arguments);
}

void logV(Logger& logger, int32_t level, const char* file, int32_t line, const char* format,
          va_list arguments) {
    char message[kMessageLimit];
    message[0] = '\0';
    if (format != nullptr) {
        const int length = std::vsnprintf(message, sizeof message, format, arguments);
        if (length >= kMessageLimit) {
            std::memcpy(message, kOverflowNotice, sizeof kOverflowNotice);
            level = kLevelWarning;
        } else if (length < 0) {
            std::memcpy(message, kFormatErrorNotice, sizeof kFormatErrorNotice);
            level = kLevelWarning;
        }
    }
    // The level indexes each sink's table of names.
    level = clampLevel(level);
    RecursiveLockGuard guard(logger.lock_);
    if (!guard.locked())
        return;
    // By index: a sink may add or remove sinks, or log again, from inside write.
    for (size_t i = 0; i < logger.sinks_.size();) {
        LogSink* sink = logger.sinks_[i];
        sink->write(level, file, line, message);
        i = nextSinkIndex(logger.sinks_, i, sink);
    }
}

}  // namespace sk
