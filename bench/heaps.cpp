// Heap speed against the system's allocators: the size-class heap (through
// the Allocator entry points, after initMemory) against msvcrt malloc/free
// and HeapAlloc/HeapFree on the process heap.
//
// Workloads, each a ring of live blocks where every step releases the
// oldest block and allocates a new one:
//   1. small blocks (8-256 bytes) on one thread;
//   2. small blocks on four threads, each thread in its own size classes,
//      against the same work on one thread (scaling);
//   3. a mix with 10 % large blocks (2401 bytes to 64 KiB).
// Goals: at least twice the system heap's speed on small blocks on one
// thread, and aggregate throughput that grows with threads.
#include "memory/allocator.h"

#include "timing.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr int kRing = 1024;

struct Allocator {
    const char* name;
    void* (*take)(uint32_t size);
    void (*give)(void* block);
};

void* frameworkTake(uint32_t size) { return sk::allocate(size, nullptr, nullptr, false); }
void frameworkGive(void* block) { sk::releaseBlock(block); }
void* mallocTake(uint32_t size) { return std::malloc(size); }
void mallocGive(void* block) { std::free(block); }
void* processHeapTake(uint32_t size) { return ::HeapAlloc(::GetProcessHeap(), 0, size); }
void processHeapGive(void* block) { ::HeapFree(::GetProcessHeap(), 0, block); }

const Allocator kAllocators[] = {
    {"framework", &frameworkTake, &frameworkGive},
    {"malloc", &mallocTake, &mallocGive},
    {"HeapAlloc", &processHeapTake, &processHeapGive},
};

// Sizes drawn up front so every allocator sees the same sequence.
std::vector<uint32_t> sizes(int count, uint32_t seed, uint32_t low, uint32_t high, int largePercent) {
    std::vector<uint32_t> out(static_cast<size_t>(count));
    uint32_t state = seed * 2654435761u + 1;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (uint32_t& size : out) {
        if (largePercent > 0 && static_cast<int>(next() % 100) < largePercent)
            size = 2401 + next() % (65536 - 2401 + 1);
        else
            size = low + next() % (high - low + 1);
    }
    return out;
}

// Runs the ring over `plan`; answers seconds.
double ring(const Allocator& a, const std::vector<uint32_t>& plan) {
    void* live[kRing] = {};
    const double start = seconds();
    int slot = 0;
    for (uint32_t size : plan) {
        if (live[slot] != nullptr)
            a.give(live[slot]);
        auto* block = static_cast<volatile char*>(a.take(size));
        block[0] = 1;  // touch it, as a caller would
        live[slot] = const_cast<char*>(block);
        slot = (slot + 1) % kRing;
    }
    for (void* block : live) {
        if (block != nullptr)
            a.give(block);
    }
    return seconds() - start;
}

// Operations per second over `threads` threads, thread t using sizes
// 64 t + 1 .. 64 t + 64 (size classes of its own).
double threaded(const Allocator& a, int threads, int perThread) {
    std::vector<std::vector<uint32_t>> plans;
    for (int t = 0; t < threads; ++t)
        plans.push_back(sizes(perThread, 100 + t, 64 * t + 1, 64 * t + 64, 0));
    std::vector<std::thread> workers;
    const double start = seconds();
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] { ring(a, plans[t]); });
    for (std::thread& w : workers)
        w.join();
    const double elapsed = seconds() - start;
    return static_cast<double>(threads) * perThread / elapsed;
}

}  // namespace

int main() {
    sk::initMemory(16, 8, 1);
    constexpr int kOperations = 2000000;
    constexpr int kMixedOperations = 500000;
    constexpr int kPerThread = 1000000;
    constexpr int kRepeats = 3;
    constexpr int kCount = sizeof kAllocators / sizeof kAllocators[0];

    std::printf("heaps: best of %d runs, the allocators taking turns within each run\n\n", kRepeats);

    const std::vector<uint32_t> small = sizes(kOperations, 1, 8, 256, 0);
    const std::vector<uint32_t> mixed = sizes(kMixedOperations, 2, 8, 256, 10);

    double smallSeconds[kCount];
    double mixedSeconds[kCount];
    double one[kCount];
    double four[kCount];
    for (int i = 0; i < kCount; ++i) {
        smallSeconds[i] = mixedSeconds[i] = 1e30;
        one[i] = four[i] = 0;
    }
    for (int r = 0; r < kRepeats; ++r) {
        for (int i = 0; i < kCount; ++i) {
            smallSeconds[i] = std::min(smallSeconds[i], ring(kAllocators[i], small));
            mixedSeconds[i] = std::min(mixedSeconds[i], ring(kAllocators[i], mixed));
            one[i] = std::max(one[i], threaded(kAllocators[i], 1, kPerThread));
            four[i] = std::max(four[i], threaded(kAllocators[i], 4, kPerThread));
        }
    }

    std::printf("1. small blocks (8-256 bytes), one thread: ns per release + allocate\n");
    for (int i = 0; i < kCount; ++i)
        std::printf("   %-10s %8.1f ns\n", kAllocators[i].name, smallSeconds[i] * 1e9 / kOperations);
    std::printf("   ratio: %.2fx malloc, %.2fx HeapAlloc (goal: 2x or more)\n\n",
                smallSeconds[1] / smallSeconds[0], smallSeconds[2] / smallSeconds[0]);

    std::printf("2. small blocks, four threads in separate size classes: million operations/s\n");
    for (int i = 0; i < kCount; ++i)
        std::printf("   %-10s 1 thread %7.2f   4 threads %7.2f   scaling %.2fx\n", kAllocators[i].name,
                    one[i] / 1e6, four[i] / 1e6, four[i] / one[i]);
    std::printf("   ratio at 4 threads: %.2fx malloc, %.2fx HeapAlloc (goal: scaling above 1x)\n\n",
                four[0] / four[1], four[0] / four[2]);

    std::printf("3. mixed, 10 %% large blocks (2401 bytes to 64 KiB), one thread: ns per release + allocate\n");
    for (int i = 0; i < kCount; ++i)
        std::printf("   %-10s %8.1f ns\n", kAllocators[i].name, mixedSeconds[i] * 1e9 / kMixedOperations);
    std::printf("   ratio: %.2fx malloc, %.2fx HeapAlloc\n", mixedSeconds[1] / mixedSeconds[0],
                mixedSeconds[2] / mixedSeconds[0]);
    return 0;
}
