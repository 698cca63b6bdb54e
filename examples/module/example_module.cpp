// A module built on the framework from the SDK alone: a DLL that adopts its
// host's framework context and uses the framework's areas. See
// example_module.h for the exports and the order a host calls them in.
//
// What an adopting module gets: the owner's handle table, diagnostic log
// and message catalogue (its localisedText answers in the language the host
// set). What it does not get: fault translation in its own code (a fault
// becomes the owner's crash report, with this module's frames in the
// trace), a catalogue of its own, an exit clean-up, and the owner's loggers:
// its six loggers are its own (warnings and worse until it sets a
// threshold), so its sink sees its own lines only. Remove the sink before
// the module goes.
#include "example_module.h"

#include "archive/archive_file_stream.h"
#include "archive/archive_source.h"
#include "archive/zip_writer.h"
#include "async/work_queue.h"
#include "base/encoding.h"
#include "base/error_text.h"
#include "base/exceptions.h"
#include "base/ref_string.h"
#include "diagnostics/crash_handler.h"
#include "diagnostics/log_sinks.h"
#include "diagnostics/logger.h"
#include "framework/framework_context.h"
#include "fs/file_errors.h"
#include "fs/file_system.h"
#include "memory/allocator.h"
#include "threading/worker_thread.h"
#include "xml/xml_document.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#define EXAMPLE_EXPORT extern "C" __declspec(dllexport)

namespace {

sk::FileSink* g_sink = nullptr;  // in logger 0 between example_start and example_end

// One line per check into the host's report.
class Report {
public:
    Report(char* out, int32_t capacity) : out_(out), capacity_(capacity) {}
    ~Report() {
        if (out_ != nullptr && capacity_ > 0)
            std::snprintf(out_, static_cast<size_t>(capacity_), "%s", text_.c_str());
    }
    void check(bool ok, const std::string& what) {
        text_ += (ok ? "ok   " : "FAIL ") + what + "\n";
        failures_ += ok ? 0 : 1;
    }
    int32_t failures() const { return failures_; }

private:
    char* out_;
    int32_t capacity_;
    std::string text_;
    int32_t failures_ = 0;
};

void useAllocator(Report& report) {
    void* block = sk::allocateZeroed(1000);
    report.check(block != nullptr && sk::blockSize(block) >= 1000 && static_cast<char*>(block)[999] == 0,
                 "Allocator: a zeroed block of 1000 bytes");
    report.check(sk::releaseBlock(block), "Allocator: the block released");
}

void useStrings(Report& report) {
    sk::RefString text("Stra\xC3\x9F" "e");  // "Strasse" with a sharp s: 7 bytes, 6 characters
    sk::RefString copy = text;                // shares the buffer
    copy.append(sk::StringSpan::of(" 12"));
    report.check(text.length() == 7 && copy.length() == 10, "RefString: a copy changed alone");
    report.check(sk::utf8ToUtf16(text).length() == 12, "RefString: six UTF-16 units (12 bytes)");
}

void useLogger(Report& report, const std::string& folder) {
    SK_LOG(0, sk::kLevelWarning, "the module example logs through its own logger %d", 0);
    sk::flushSinks(*sk::loggerAt(0));
    std::string logText;
    if (std::FILE* file = std::fopen((folder + "\\example_module.log").c_str(), "rb")) {
        char buffer[4096];
        logText.assign(buffer, std::fread(buffer, 1, sizeof buffer, file));
        std::fclose(file);
    }
    report.check(logText.find("example_module.cpp(") != std::string::npos &&
                     logText.find("its own logger 0") != std::string::npos,
                 "logger: the file sink holds the entry with its source line");
}

void useFiles(Report& report, const std::string& folder) {
    const sk::RefString missing((folder + "\\no such file.txt").c_str());
    try {
        sk::deleteFile(missing);
        report.check(false, "files: deleting a missing file throws");
    } catch (const sk::FileNotFoundError& error) {
        report.check(std::strstr(error.text(), "no such file.txt") != nullptr,
                     std::string("files: FileNotFoundError: ") + error.text());
    }
}

void useArchive(Report& report, const std::string& folder) {
    const std::string path = folder + "\\example.zip";
    const char content[] = "kept in a zip archive by the module example";
    const int32_t size = static_cast<int32_t>(sizeof content - 1);
    {
        sk::ArchiveFileStream file;
        bool ok = file.create(path.c_str()) == sk::kStreamOk;
        sk::ZipWriter writer(file);
        ok = ok && writer.addEntry(sk::RefString("notes/example.txt"), reinterpret_cast<const uint8_t*>(content), size,
                                   /*deflate=*/true, 0x5A210000) == sk::kStreamOk;
        ok = ok && writer.finish() == sk::kStreamOk && file.close() == sk::kStreamOk;
        report.check(ok, "zip: an archive written");
    }
    sk::InlineExecutor executor;
    sk::FileArchiveSource source(&executor, path.c_str());
    std::string back;
    if (source.open(sk::RefString()) == sk::kStreamOk) {
        if (sk::StatusStream* entry = source.openEntry(sk::StringSpan::of("notes/example.txt"))) {
            char buffer[256];
            int32_t moved = 0;
            if (entry->read(buffer, sizeof buffer, &moved) == sk::kStreamOk)
                back.assign(buffer, static_cast<size_t>(moved));
            sk::destroyStream(entry);
        }
    }
    report.check(back == content, "zip: the entry read back");
}

void useXml(Report& report) {
    sk::XmlDocument document;
    document.parseText(sk::RefString("<a>\n  <b></a>"));
    const sk::XmlParseError error = document.parseError();
    report.check(document.hasParseError() && error.row == 2,
                 "XML: the parse error at " + std::to_string(error.row) + ":" + std::to_string(error.column) + ": " +
                     error.text.c_str());
}

void useCatalogue(Report& report) {
    // The host set German in slotkeep.dll, the context's owner; this module
    // reads the owner's catalogue.
    const sk::RefString text = sk::localisedText("Progress.Cancel", "Cancel");
    report.check(std::strcmp(text.c_str(), "Abbrechen") == 0, std::string("catalogue: ") + text.c_str());
}

// A framework thread whose code faults inside try/catch(...).
class FaultingThread final : public sk::WorkerThread {
public:
    void run() override {
        try {
            volatile int* nowhere = nullptr;
            *nowhere = 42;  // the fault the crash report names
        } catch (...) {
            SK_LOG(0, sk::kLevelError, "a fault became an exception in the module: not what an adopter gets");
        }
    }
};

}  // namespace

EXAMPLE_EXPORT int32_t example_start(SkFrameworkContext** shared, const char* logPath) {
    const sk::ErrorCode status = sk::startFramework(reinterpret_cast<sk::FrameworkContext**>(shared),
                                                    sk::kInterfaceVersion.low, sk::kInterfaceVersion.high);
    if (status != 0)
        return status;
    g_sink = new sk::FileSink(logPath, /*withTime=*/true, /*withLocation=*/true, -1);
    sk::addSink(*sk::loggerAt(0), g_sink);
    return 0;
}

EXAMPLE_EXPORT int32_t example_run(const char* folder, char* report, int32_t capacity) {
    Report checks(report, capacity);
    try {
        useAllocator(checks);
        useStrings(checks);
        useLogger(checks, folder);
        useFiles(checks, folder);
        useArchive(checks, folder);
        useXml(checks);
        useCatalogue(checks);
    } catch (const sk::CodedException& error) {
        checks.check(false, std::string("unexpected exception: ") + error.detailText());
    }
    return checks.failures();
}

EXAMPLE_EXPORT void example_throw(int32_t code) {
    throw sk::FileError(code, sk::RefString("C:\\example\\thrown by the module.txt"));
}

EXAMPLE_EXPORT int32_t example_call(void (*hostFunction)(void), char* text, int32_t capacity) {
    try {
        hostFunction();
    } catch (const sk::CodedException& error) {
        std::snprintf(text, static_cast<size_t>(capacity), "%s", error.detailText());
        return error.code();
    }
    return 0;
}

EXAMPLE_EXPORT void example_trace(char* text, int32_t capacity) {
    void* frames[16];
    const int32_t count = sk::captureStack(frames, 16, 0);
    sk::RefString trace;
    sk::appendStackTrace(trace, frames, count);
    std::snprintf(text, static_cast<size_t>(capacity), "%s", trace.c_str());
}

EXAMPLE_EXPORT void example_fault(void) {
    FaultingThread thread;
    if (thread.start())
        thread.join(INFINITE);
}

EXAMPLE_EXPORT void example_end(void) {
    // The sink's code is in this module: out of the logger before the
    // module is unloaded.
    if (g_sink != nullptr && sk::removeSink(*sk::loggerAt(0), g_sink))
        delete g_sink;
    g_sink = nullptr;
    sk::endFramework();
}
