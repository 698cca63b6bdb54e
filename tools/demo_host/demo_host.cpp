// A small host: loads the DLL the way an application does, drives the
// exports that exist and prints what each call answered.
//
//   demo_host.exe [path-to-dll]
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace {

// Each field takes the address of the export of the same name. GetProcAddress returns an untyped
// address, so the compiler cannot check these signatures: they must match the DLL's in parameters
// and calling convention, or the calls go wrong at run time.
struct Exports {
    void* (*allocate)(uint32_t, void*, void*, int);
    int (*releaseBlock)(void*, int, int);
    uint32_t (*blockSize)(const void*);
    void* (*lookupTag)(const char*, int);
    const char* (*tagName)(const void*);
    void (*initMemory)(int32_t, int32_t, int);
    void (*shutdownMemory)(int, int);
    int (*isMemoryActive)();
    int (*isDllMode)();
    void (*setMemoryCallbacks)(void (*)(const char*), int32_t, void (*)(uint32_t));
    void (*memoryReportText)(const char*);
    int32_t (*currentBytes)();
    int32_t (*peakBytes)();
    void (*raiseForTesting)(const char*);
};

// F is deduced from the field passed as `out`, so the cast takes its type from Exports and no
// signature is written twice. On failure `out` is left null.
template <typename F>
bool bind(HMODULE module, const char* name, F& out) {
    out = reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
    if (out == nullptr)
        std::printf("  missing export %s\n", name);
    return out != nullptr;
}

int g_reports = 0;
void onReport(const char* text) {
    ++g_reports;
    std::printf("  report> %s\n", text);
}

}  // namespace

int main(int argc, char** argv) {
    // A bare file name leaves the location to the system's DLL search order; a path argument
    // replaces it.
    const char* path = argc > 1 ? argv[1] : "slotkeep.dll";
    HMODULE module = ::LoadLibraryA(path);
    if (module == nullptr) {
        std::printf("LoadLibrary(%s) failed: error %lu\n", path, ::GetLastError());
        return 1;
    }
    std::printf("loaded %s at %p\n", path, static_cast<void*>(module));

    Exports x{};
    // The single & evaluates every bind, so one run names all missing exports; && would stop at
    // the first.
    bool ok = bind(module, "allocate", x.allocate) & bind(module, "releaseBlock", x.releaseBlock) &
              bind(module, "blockSize", x.blockSize) & bind(module, "lookupTag", x.lookupTag) &
              bind(module, "tagName", x.tagName) & bind(module, "initMemory", x.initMemory) &
              bind(module, "shutdownMemory", x.shutdownMemory) &
              bind(module, "isMemoryActive", x.isMemoryActive) & bind(module, "isDllMode", x.isDllMode) &
              bind(module, "setMemoryCallbacks", x.setMemoryCallbacks) &
              bind(module, "memoryReportText", x.memoryReportText) &
              bind(module, "currentBytes", x.currentBytes) & bind(module, "peakBytes", x.peakBytes) &
              bind(module, "raiseForTesting", x.raiseForTesting);
    if (!ok)
        return 1;

    std::printf("memory active before start-up: %d\n", x.isMemoryActive());
    x.initMemory(16, 8, 1);
    std::printf("initMemory: active %d, DLL mode %d\n", x.isMemoryActive(), x.isDllMode());

    x.setMemoryCallbacks(&onReport, 7, nullptr);
    x.memoryReportText("hello from the host");

    void* tag = x.lookupTag("  demo_blocks.cpp:12", 0);
    // The two names differ in leading blanks and in the ".cpp:12" ending, so equal pointers mean
    // the DLL reduced both to one tag.
    void* again = x.lookupTag("demo_blocks", 0);
    std::printf("tag \"%s\" at %p, looked up again: %s\n", x.tagName(tag), tag,
                tag == again ? "same tag" : "DIFFERENT TAG");

    // Sizes run from 1 byte to 1 MiB (1u << 20 = 1048576). `blocks` and the loop bound repeat the
    // count 5 and must change with this list.
    const uint32_t sizes[] = {1, 24, 1000, 65536, 1u << 20};
    void* blocks[5];
    // Taken after start-up and the tag lookups, so the later differences leave out whatever those
    // used.
    const int32_t before = x.currentBytes();
    for (int i = 0; i < 5; ++i) {
        blocks[i] = x.allocate(sizes[i], nullptr, tag, 1);
        const auto* bytes = static_cast<const unsigned char*>(blocks[i]);
        // Checks just the requested bytes, not the usable size, which is printed separately.
        bool zero = true;
        for (uint32_t k = 0; k < sizes[i]; ++k)
            zero = zero && bytes[k] == 0;
        std::printf("allocate(%7u) -> %p, usable %7u, zero-filled %s\n", sizes[i], blocks[i],
                    x.blockSize(blocks[i]), zero ? "yes" : "NO");
    }
    std::printf("bytes in use: %ld more than before (peak %ld)\n",
                static_cast<long>(x.currentBytes() - before), static_cast<long>(x.peakBytes()));
    for (void* block : blocks)
        x.releaseBlock(block, 0, 1);
    std::printf("after release: %ld bytes more than before\n",
                static_cast<long>(x.currentBytes() - before));
    std::printf("release of a null block answers %d\n", x.releaseBlock(nullptr, 0, 1));

    // Catching by std::exception works across the module boundary only if host and DLL share a
    // compatible C++ runtime and exception ABI.
    try {
        x.raiseForTesting("thrown inside the DLL");
        std::printf("no exception arrived\n");
    } catch (const std::exception& e) {
        std::printf("caught from the DLL: %s\n", e.what());
    }

    // The pointers in `x` lead into the module, so the state is queried before FreeLibrary.
    x.shutdownMemory(1, 0);
    std::printf("shutdownMemory: active %d; reports received %d\n", x.isMemoryActive(), g_reports);
    ::FreeLibrary(module);
    return 0;
}
