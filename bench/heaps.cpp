// Heap speed against the system's allocators: the size-class heap (through
// the Allocator entry points, after initMemory) against msvcrt malloc/free
// and HeapAlloc/HeapFree on the process heap, plain and zero-filling.
//
// Workloads, each a ring of live blocks where every step releases the
// oldest block and allocates a new one:
//   1. small blocks (8-256 bytes) on one thread;
//   2. small blocks on four threads, each thread in its own size classes,
//      against the same work on one thread (the four rings in turn, each for
//      a quarter of the time), beside a control: the same rings on a bump
//      allocator that shares nothing between threads, which shows what the
//      machine gives this work;
//   3. a mix with 10 % large blocks (2401 bytes to 64 KiB).
// Goals: at least twice the plain system heap's speed on small blocks on
// one thread, and four threads doing at least three times the work of one.
// Each slab ends in unused bytes so that no two slabs share a cache line;
// what they cost is printed against the slab bytes the workloads hold
// (goal: under 2 %).
//
// Every framework block comes back zero-filled and every allocation and
// release takes its size class's lock, so the fair one-thread comparison is
// with the zero-filling system heaps; the plain ones are the goal's measure.
#include "memory/allocator.h"
#include "memory/size_class_heap.h"

#include "timing.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr int kRing = 1024;
constexpr int kThreads = 4;

// What an allocator needs per thread; only the bump control uses it. Each
// state has lines of its own with unused lines between neighbours: a line
// one thread writes next to a line another touches slows both (see the
// size-class heap's bins).
struct alignas(256) ThreadState {
    char* base = nullptr;
    char* next = nullptr;
    char* end = nullptr;
};

struct Allocator {
    const char* name;
    void* (*take)(ThreadState& state, uint32_t size);
    void (*give)(ThreadState& state, void* block);
};

void* frameworkTake(ThreadState&, uint32_t size) { return sk::allocate(size, nullptr, nullptr, false); }
void frameworkGive(ThreadState&, void* block) { sk::releaseBlock(block); }
void* mallocTake(ThreadState&, uint32_t size) { return std::malloc(size); }
void* callocTake(ThreadState&, uint32_t size) { return std::calloc(1, size); }
void mallocGive(ThreadState&, void* block) { std::free(block); }
void* processHeapTake(ThreadState&, uint32_t size) { return ::HeapAlloc(::GetProcessHeap(), 0, size); }
void* zeroedHeapTake(ThreadState&, uint32_t size) {
    return ::HeapAlloc(::GetProcessHeap(), HEAP_ZERO_MEMORY, size);
}
void processHeapGive(ThreadState&, void* block) { ::HeapFree(::GetProcessHeap(), 0, block); }

// The control: each thread cuts blocks from its own 1 MiB region in turn,
// zero-filled like the framework's (size rounded up to 8, plus a 4-byte
// header), and releasing is free. The ring releases its oldest block first
// and holds far less than the region, so a block is long dead when the cut
// comes round to it again.
constexpr size_t kBumpRegion = 1 << 20;
void* bumpTake(ThreadState& state, uint32_t size) {
    const uint32_t bytes = (size == 0 ? 8 : (size + 7) & ~7u) + 4;
    if (state.next + bytes > state.end)
        state.next = state.base;
    char* block = state.next;
    state.next += bytes;
    std::memset(block, 0, bytes);
    return block + 4;
}
void bumpGive(ThreadState&, void*) {}

const Allocator kFramework = {"framework", &frameworkTake, &frameworkGive};
const Allocator kMalloc = {"malloc", &mallocTake, &mallocGive};
const Allocator kProcessHeap = {"HeapAlloc", &processHeapTake, &processHeapGive};
const Allocator kCalloc = {"calloc", &callocTake, &mallocGive};
const Allocator kZeroedHeap = {"HeapAlloc zeroed", &zeroedHeapTake, &processHeapGive};
const Allocator kBump = {"bump control", &bumpTake, &bumpGive};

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

// Runs the ring over `plan`.
void ring(const Allocator& a, ThreadState& state, const std::vector<uint32_t>& plan) {
    void* live[kRing] = {};
    int slot = 0;
    for (uint32_t size : plan) {
        if (live[slot] != nullptr)
            a.give(state, live[slot]);
        auto* block = static_cast<volatile char*>(a.take(state, size));
        block[0] = 1;  // touch it, as a caller would
        live[slot] = const_cast<char*>(block);
        slot = (slot + 1) % kRing;
    }
    for (void* block : live) {
        if (block != nullptr)
            a.give(state, block);
    }
}

// Seconds for one ring over `plan` on this thread.
double timedRing(const Allocator& a, ThreadState& state, const std::vector<uint32_t>& plan) {
    const double start = seconds();
    ring(a, state, plan);
    return seconds() - start;
}

// Steps of the ring over `plan` (taken round and round) until `deadline`.
double ringUntil(const Allocator& a, ThreadState& state, const std::vector<uint32_t>& plan, double deadline) {
    void* live[kRing] = {};
    size_t next = 0;
    double steps = 0;
    while (seconds() < deadline) {
        for (int slot = 0; slot < kRing; ++slot) {
            if (live[slot] != nullptr)
                a.give(state, live[slot]);
            auto* block = static_cast<volatile char*>(a.take(state, plan[next]));
            block[0] = 1;
            live[slot] = const_cast<char*>(block);
            next = next + 1 == plan.size() ? 0 : next + 1;
        }
        steps += kRing;
    }
    for (void* block : live) {
        if (block != nullptr)
            a.give(state, block);
    }
    return steps;
}

// The scaling work: ring t uses sizes 64 t + 1 .. 64 t + 64, size classes
// of its own. Larger blocks take longer to fill, so the four rings differ in
// speed; each is therefore run for a fixed time, not a fixed count.
struct ScalingWork {
    std::vector<std::vector<uint32_t>> plans;
    ThreadState states[kThreads];

    ScalingWork() {
        for (int t = 0; t < kThreads; ++t) {
            plans.push_back(sizes(1 << 20, 100 + t, 64 * t + 1, 64 * t + 64, 0));
            states[t].base = states[t].next = static_cast<char*>(
                ::VirtualAlloc(nullptr, kBumpRegion, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
            states[t].end = states[t].base + kBumpRegion;
        }
    }
};

// Operations per second of one thread doing the four rings in turn, each
// for a quarter of `period` seconds (a thread of its own, like the four).
double oneThread(const Allocator& a, ScalingWork& work, double period) {
    double steps = 0;
    double elapsed = 0;
    std::thread worker([&] {
        const double start = seconds();
        for (int t = 0; t < kThreads; ++t)
            steps += ringUntil(a, work.states[t], work.plans[t], start + period * (t + 1) / kThreads);
        elapsed = seconds() - start;
    });
    worker.join();
    return steps / elapsed;
}

// Operations per second of four threads, one ring each, all for `period`
// seconds from the moment all four are ready.
double fourThreads(const Allocator& a, ScalingWork& work, double period) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    double start = 0;
    double steps[kThreads] = {};
    double finished[kThreads] = {};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            ready.fetch_add(1);
            while (!go.load())
                ::SwitchToThread();
            steps[t] = ringUntil(a, work.states[t], work.plans[t], start + period);
            finished[t] = seconds();
        });
    }
    while (ready.load() != kThreads)
        ::SwitchToThread();
    start = seconds();
    go.store(true);
    for (std::thread& w : workers)
        w.join();
    double total = 0;
    for (double s : steps)
        total += s;
    return total / (*std::max_element(finished, finished + kThreads) - start);
}

// Slab bytes and their tail padding held by the default heap's bins.
struct SlabBytes {
    double slab = 0;
    double padding = 0;
};

SlabBytes slabBytes() {
    const sk::SizeClassHeap* heap = sk::SizeClassHeap::fromHeap(sk::allocator().defaultHeap());
    SlabBytes out;
    if (heap == nullptr)
        return out;
    for (int32_t i = 0; i < sk::SizeClassHeap::kBinCount; ++i) {
        const sk::SizeClassBin& bin = heap->bin(i);
        const int32_t slabs = bin.full.count + bin.partial.count + bin.empty.count;
        const double bytes = static_cast<double>(bin.slotsPerSlab) * bin.stride + sizeof(sk::Slab);
        out.slab += slabs * (bytes + sk::kSlabTailPadding);
        out.padding += slabs * static_cast<double>(sk::kSlabTailPadding);
    }
    return out;
}

// The padding's share of the slab bytes while `live` blocks of each plan are
// held (the rings' steady state), the empty slabs kept first given back.
double paddingShare(const std::vector<const std::vector<uint32_t>*>& plans, size_t live) {
    sk::SizeClassHeap::fromHeap(sk::allocator().defaultHeap())->trim();
    std::vector<void*> blocks;
    for (const std::vector<uint32_t>* plan : plans)
        for (size_t i = 0; i < live && i < plan->size(); ++i)
            blocks.push_back(sk::allocate((*plan)[i], nullptr, nullptr, false));
    const SlabBytes held = slabBytes();
    for (void* block : blocks)
        sk::releaseBlock(block);
    return held.slab > 0 ? held.padding / held.slab : 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Scaling {
    double one;    // million operations per second, median
    double four;
    double ratio;  // median of the rounds' four / one
};

// Each round measures one thread and then four threads back to back, so a
// busy machine weighs on both alike; medians over the rounds.
Scaling scaling(const Allocator& a, ScalingWork& work, int rounds, double period) {
    std::vector<double> one, four, ratio;
    for (int r = 0; r < rounds; ++r) {
        one.push_back(oneThread(a, work, period) / 1e6);
        four.push_back(fourThreads(a, work, period) / 1e6);
        ratio.push_back(four.back() / one.back());
    }
    return {median(one), median(four), median(ratio)};
}

}  // namespace

int main() {
    sk::initMemory(16, 8, 1);
    constexpr int kOperations = 2000000;
    constexpr int kMixedOperations = 500000;
    constexpr double kScalingPeriod = 0.4;  // seconds per measurement
    constexpr int kRepeats = 5;
    constexpr int kScalingRounds = 7;
    constexpr double kScalingGoal = 3.0;

    std::printf("heaps: one thread best of %d runs; scaling the median of %d rounds\n\n", kRepeats,
                kScalingRounds);

    ThreadState none;
    const std::vector<uint32_t> small = sizes(kOperations, 1, 8, 256, 0);
    const std::vector<uint32_t> mixed = sizes(kMixedOperations, 2, 8, 256, 10);

    const Allocator* smallAllocators[] = {&kFramework, &kMalloc, &kProcessHeap, &kCalloc, &kZeroedHeap};
    constexpr int kSmallCount = sizeof smallAllocators / sizeof smallAllocators[0];
    const Allocator* mixedAllocators[] = {&kFramework, &kMalloc, &kProcessHeap};
    constexpr int kMixedCount = sizeof mixedAllocators / sizeof mixedAllocators[0];
    double smallSeconds[kSmallCount];
    double mixedSeconds[kMixedCount];
    std::fill(smallSeconds, smallSeconds + kSmallCount, 1e30);
    std::fill(mixedSeconds, mixedSeconds + kMixedCount, 1e30);
    for (int r = 0; r < kRepeats; ++r) {
        for (int i = 0; i < kSmallCount; ++i)
            smallSeconds[i] = std::min(smallSeconds[i], timedRing(*smallAllocators[i], none, small));
        for (int i = 0; i < kMixedCount; ++i)
            mixedSeconds[i] = std::min(mixedSeconds[i], timedRing(*mixedAllocators[i], none, mixed));
    }

    std::printf("1. small blocks (8-256 bytes), one thread: ns per release + allocate\n");
    for (int i = 0; i < kSmallCount; ++i)
        std::printf("   %-17s %8.1f ns   framework %.2fx\n", smallAllocators[i]->name,
                    smallSeconds[i] * 1e9 / kOperations, smallSeconds[i] / smallSeconds[0]);
    const double plainRatio = std::min(smallSeconds[1], smallSeconds[2]) / smallSeconds[0];
    std::printf("   goal: 2x the plain system heaps or more: %s (%.2fx the faster of malloc and HeapAlloc)\n",
                plainRatio >= 2.0 ? "met" : "missed", plainRatio);
    std::printf("   against the zero-filling ones: %.2fx calloc, %.2fx HeapAlloc zeroed (every framework\n"
                "   block is zero-filled and costs two lock round trips)\n\n",
                smallSeconds[3] / smallSeconds[0], smallSeconds[4] / smallSeconds[0]);

    ScalingWork work;
    const Allocator* scalingAllocators[] = {&kFramework, &kBump, &kMalloc, &kProcessHeap};
    Scaling results[4];
    for (int i = 0; i < 4; ++i)
        results[i] = scaling(*scalingAllocators[i], work, kScalingRounds, kScalingPeriod);
    std::printf("2. small blocks, four threads in separate size classes against the same work on one\n"
                "   thread: million operations/s\n");
    for (int i = 0; i < 4; ++i)
        std::printf("   %-13s 1 thread %7.2f   4 threads %7.2f   scaling %.2fx\n", scalingAllocators[i]->name,
                    results[i].one, results[i].four, results[i].ratio);
    std::printf("   goal: 4 threads >= %.0fx one thread: %s (%.2fx; the unshared bump control: %.2fx)\n",
                kScalingGoal, results[0].ratio >= kScalingGoal ? "met" : "missed", results[0].ratio,
                results[1].ratio);
    std::printf("   at 4 threads: %.2fx malloc, %.2fx HeapAlloc\n", results[0].four / results[2].four,
                results[0].four / results[3].four);
    std::vector<const std::vector<uint32_t>*> scalingPlans;
    for (const std::vector<uint32_t>& plan : work.plans)
        scalingPlans.push_back(&plan);
    const double smallShare = paddingShare({&small}, kRing);
    const double scalingShare = paddingShare(scalingPlans, kRing);
    constexpr double kPaddingGoal = 0.02;
    std::printf("   slab tail padding (%u bytes a slab, so no two slabs share a cache line): %.2f %% of the\n"
                "   slab bytes held by workload 1, %.2f %% by workload 2's four rings; goal under %.0f %%: %s\n\n",
                static_cast<unsigned>(sk::kSlabTailPadding), smallShare * 100, scalingShare * 100,
                kPaddingGoal * 100, std::max(smallShare, scalingShare) < kPaddingGoal ? "met" : "missed");

    std::printf("3. mixed, 10 %% large blocks (2401 bytes to 64 KiB), one thread: ns per release + allocate\n");
    for (int i = 0; i < kMixedCount; ++i)
        std::printf("   %-17s %8.1f ns\n", mixedAllocators[i]->name, mixedSeconds[i] * 1e9 / kMixedOperations);
    std::printf("   ratio: %.2fx malloc, %.2fx HeapAlloc\n", mixedSeconds[1] / mixedSeconds[0],
                mixedSeconds[2] / mixedSeconds[0]);
    return 0;
}
