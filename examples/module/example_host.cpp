// The example module's host: starts the framework through slotkeep.dll (the
// context's owner), sets German texts, loads example_module.dll, which
// adopts the context, and drives it.
//
//   example_host run FOLDER     every framework area, throws both ways, a
//                               trace through slotkeep.dll; exit code 0
//                               when every check held
//   example_host fault FOLDER   the module faults on a framework thread:
//                               the process ends with slotkeep.dll's crash
//                               report (the diagnostic log in the current
//                               folder, its attachments in
//                               example_host_<n>-report beside it)
//
// It links slotkeep::framework as well as slotkeep::slotkeep only for the
// exception classes it catches and throws (base/exceptions.h); its own
// copy of the framework is never started.
#include "example_module.h"

#include "base/exceptions.h"
#include "fs/file_errors.h"

#include <slotkeep.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

template <typename Function>
Function find(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

int g_failures = 0;
void check(bool ok, const std::string& what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    g_failures += ok ? 0 : 1;
}

constexpr int32_t kHostCode = static_cast<int32_t>(0x80048806);  // a framework file code

void hostThrows() { throw sk::ProgramError(kHostCode, "thrown by the host", "the host's detail"); }

example_trace_fn g_trace = nullptr;
std::string g_traceText;
// Called by slotkeep.dll from inside its memoryReportText export.
void SK_CALL onMemoryReport(const char*) {
    char text[8192] = "";
    g_trace(text, sizeof text);
    g_traceText = text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "run") != 0 && std::strcmp(argv[1], "fault") != 0)) {
        std::fprintf(stderr, "usage: example_host run|fault FOLDER\n");
        return 2;
    }
    const std::string folder = argv[2];

    // 1. The owner: slotkeep.dll starts the framework and publishes its
    //    context into `context`; German texts; crash reports beside the
    //    diagnostic log.
    SkFrameworkContext* context = nullptr;
    if (startFramework(&context, SK_INTERFACE_VERSION_LOW, SK_INTERFACE_VERSION_HIGH) != 0 || context == nullptr) {
        std::fprintf(stderr, "example_host: startFramework failed\n");
        return 1;
    }
    setCatalogueLanguage(1031);
    addFolderReportReceiver(nullptr);

    // 2. The module, loaded after the owner started, adopts the context.
    const HMODULE module = ::LoadLibraryA("example_module.dll");
    if (module == nullptr) {
        std::fprintf(stderr, "example_host: example_module.dll not found\n");
        return 1;
    }
    const auto start = find<example_start_fn>(module, "example_start");
    const auto run = find<example_run_fn>(module, "example_run");
    const auto raise = find<example_throw_fn>(module, "example_throw");
    const auto call = find<example_call_fn>(module, "example_call");
    const auto fault = find<example_fault_fn>(module, "example_fault");
    const auto end = find<example_end_fn>(module, "example_end");
    g_trace = find<example_trace_fn>(module, "example_trace");
    if (!start || !run || !raise || !call || !fault || !end || !g_trace) {
        std::fprintf(stderr, "example_host: example_module.dll lacks an export\n");
        return 1;
    }
    check(start(&context, (folder + "\\example_module.log").c_str()) == 0, "the module adopted the context");

    if (std::strcmp(argv[1], "fault") == 0) {
        std::fflush(stdout);
        fault();  // does not come back: the owner's crash report ends the process
        std::fprintf(stderr, "example_host: the fault came back\n");
        return 1;
    }

    // 3. Each framework area, in the module.
    char report[8192] = "";
    const int32_t failed = run(folder.c_str(), report, sizeof report);
    std::fputs(report, stdout);
    check(failed == 0, "every framework area answered in the module");

    // 4. Exceptions both ways, code and texts intact.
    try {
        raise(static_cast<int32_t>(0x80048805));
        check(false, "the module's exception reached the host");
    } catch (const sk::FileError& error) {
        check(error.code() == static_cast<int32_t>(0x80048805) &&
                  std::strstr(error.path().c_str(), "thrown by the module") != nullptr,
              "the host caught the module's FileError with its code and path");
    }
    char text[1024] = "";
    const int32_t caught = call(&hostThrows, text, sizeof text);
    check(caught == kHostCode && std::strcmp(text, "the host's detail") == 0,
          std::string("the module caught the host's ProgramError: ") + text);

    // 5. A trace taken in the module while slotkeep.dll calls the host:
    //    every module's frames have their source file and line (slotkeep.dll's
    //    from the debug file beside it).
    setMemoryCallbacks(&onMemoryReport, 0, nullptr);
    memoryReportText("trace");
    setMemoryCallbacks(nullptr, 0, nullptr);
    std::printf("%s", g_traceText.c_str());
    check(g_traceText.find("example_module.cpp(") != std::string::npos &&
              g_traceText.find("example_host.cpp(") != std::string::npos &&
              g_traceText.find("module.cpp(") != std::string::npos &&
              g_traceText.find("sk_memoryReportText") != std::string::npos,
          "the trace names the module's, the host's and slotkeep.dll's lines");

    // 6. The order at unload: the module's end, FreeLibrary, the owner's end.
    end();
    ::FreeLibrary(module);
    endFramework();
    std::printf("example_host: %s\n", g_failures == 0 ? "all answered" : "FAILED");
    return g_failures == 0 ? 0 : 1;
}
