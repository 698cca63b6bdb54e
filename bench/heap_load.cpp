// The heap load test's program run long: many threads allocating, writing,
// checking, handing over and releasing blocks of 0 to 200 KiB on the
// default heap, then a full check of the bins and of the process arenas.
// Exits non-zero when anything is found wrong.
#include "memory/allocator.h"
#include "memory/page_arena.h"
#include "memory/size_class_heap.h"
#include "tests/memory/heap_load.h"

#include <windows.h>

#include <cstdio>

int main() {
    sk::initMemory(16, 8, 1);
    sk::load::Options options;
    options.threads = 8;
    options.operationsPerThread = 400000;
    options.liveBlocksPerThread = 256;
    options.sharedSlots = 64;

    LARGE_INTEGER frequency, start, end;
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&start);
    const sk::load::Result result = sk::load::run(options);
    ::QueryPerformanceCounter(&end);
    const double seconds =
        static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);

    std::printf("heap load: %d threads, %llu operations in %.1f s, %llu blocks handed over, %.1f GiB asked for\n",
                options.threads, static_cast<unsigned long long>(result.operations), seconds,
                static_cast<unsigned long long>(result.handedOver),
                static_cast<double>(result.bytes) / (1024.0 * 1024.0 * 1024.0));
    int failures = 0;
    if (result.problems != 0) {
        std::printf("FAILED: %llu blocks not zero-filled, too small or overwritten\n",
                    static_cast<unsigned long long>(result.problems));
        ++failures;
    }
    // Stops the process on a corrupted slot header.
    sk::checkBins(0, sk::SizeClassHeap::kBinCount);
    for (sk::PageArena* arena = sk::pageArena(); arena != nullptr; arena = arena->fallback()) {
        if (const char* problem = arena->checkConsistencyForTesting()) {
            std::printf("FAILED: arena %ld: %s\n", static_cast<long>(arena->number()), problem);
            ++failures;
        }
        std::printf("arena %ld: %u blocks, %u free, %.1f MiB committed\n", static_cast<long>(arena->number()),
                    arena->blockCountForTesting(), arena->freeBlockCountForTesting(),
                    static_cast<double>(arena->committedPages()) * arena->pageSize() / (1024.0 * 1024.0));
    }
    std::printf(failures == 0 ? "heap load: bins and arenas sound\n" : "heap load: FAILED\n");
    return failures == 0 ? 0 : 1;
}
