// A log sink for tests that keeps every entry it is given, with the level
// its write received.
#pragma once

#include "diagnostics/log_sinks.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sk::testing {

struct CapturedEntry {
    int32_t level;
    std::string text;
};

class CaptureSink : public LogSink {
public:
    // `entries` outlives the sink; the Logger that owns the sink destroys it.
    explicit CaptureSink(std::vector<CapturedEntry>* entries, bool withTime = false,
                         bool withLocation = false, int32_t maxLength = -1)
        : LogSink(withTime, withLocation, maxLength), entries_(entries) {}

    void write(int32_t level, const char* file, int32_t line, const char* message) override {
        level_ = level;
        LogSink::write(level, file, line, message);
    }
    void output(const char* entry) override { entries_->push_back({level_, entry}); }

private:
    std::vector<CapturedEntry>* entries_;
    int32_t level_ = -1;  // of the entry being written
};

// The "[thread] " part every base-format entry has, for this thread.
inline std::string threadPart() {
    return "[" + std::to_string(::GetCurrentThreadId()) + "] ";
}

}  // namespace sk::testing
