// A load on the process's default heap: threads allocating, writing,
// checking and releasing blocks of random sizes from 0 to 200 KiB, handing
// blocks to each other through shared slots. Used by the load test (short)
// and by the heap_load benchmark (long).
#pragma once

#include "memory/allocator.h"

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace sk::load {

struct Options {
    int threads = 4;
    int operationsPerThread = 20000;
    int liveBlocksPerThread = 64;  // blocks each thread holds at a time
    int sharedSlots = 16;          // slots where blocks change hands
    uint32_t seed = 1;
};

struct Result {
    uint64_t operations = 0;
    uint64_t handedOver = 0;  // blocks released by a thread other than their maker
    uint64_t bytes = 0;       // total bytes asked for
    uint64_t problems = 0;    // blocks found not zero-filled, too small or overwritten
};

namespace detail {

// xorshift: cheap and the same on every run for a seed.
struct Random {
    uint32_t state;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

// Mostly small sizes, some medium, a few up to 200 KiB, with the class
// boundaries and 0 well represented.
uint32_t pickSize(Random& random) {
    const uint32_t r = random.next() % 100;
    if (r < 5)
        return (random.next() % 4 == 0) ? 0 : 2398 + random.next() % 6;  // around 2400
    if (r < 75)
        return random.next() % 257;
    if (r < 92)
        return 257 + random.next() % (2400 - 257);
    if (r < 98)
        return 2401 + random.next() % (65536 - 2401);
    return 65536 + random.next() % (200 * 1024 - 65536 + 1);
}

// The byte a block of `size` at `block` holds at position i.
inline uint8_t patternByte(const void* block, uint32_t size, uint32_t i) {
    return static_cast<uint8_t>((reinterpret_cast<uintptr_t>(block) >> 3) + size * 7 + i * 31 + 1);
}

// Pattern positions: the first and last 64 bytes and a stride through the
// middle, so large blocks stay cheap.
template <typename Visit>
void forPatternPositions(uint32_t size, Visit visit) {
    for (uint32_t i = 0; i < size;) {
        visit(i);
        i = (i < 64 || i + 64 >= size) ? i + 1 : (size - i > 4096 + 64 ? i + 4096 : size - 64);
    }
}

struct Block {
    uint8_t* data;
    uint32_t size;
    uint32_t maker;  // thread index
};

// Writes the block's pattern; answers whether it came zero-filled.
inline bool fill(const Block& b) {
    bool zero = true;
    forPatternPositions(b.size, [&](uint32_t i) {
        zero = zero && b.data[i] == 0;
        b.data[i] = patternByte(b.data, b.size, i);
    });
    return zero;
}

inline bool intact(const Block& b) {
    bool ok = true;
    forPatternPositions(b.size, [&](uint32_t i) { ok = ok && b.data[i] == patternByte(b.data, b.size, i); });
    return ok;
}

}  // namespace detail

// Runs the load on the current default heap; every block is released by
// the end.
inline Result run(const Options& options) {
    using detail::Block;
    struct Shared {
        std::atomic<Block*> slot{nullptr};
    };
    std::vector<Shared> shared(static_cast<size_t>(options.sharedSlots));
    std::vector<Result> results(static_cast<size_t>(options.threads));
    std::atomic<int> ready{0};

    auto worker = [&](int self) {
        detail::Random random{options.seed * 2654435761u + static_cast<uint32_t>(self) * 40503u + 1};
        Result& result = results[static_cast<size_t>(self)];
        std::vector<Block*> live;
        auto check = [&](Block* b) {
            if (!detail::intact(*b) || blockSize(b->data) < b->size)
                ++result.problems;
        };
        auto discard = [&](Block* b) {
            check(b);
            if (b->maker != static_cast<uint32_t>(self))
                ++result.handedOver;
            releaseBlock(b->data);
            releaseBlock(b);
        };
        ready.fetch_add(1);
        while (ready.load() < options.threads)
            std::this_thread::yield();

        for (int op = 0; op < options.operationsPerThread; ++op) {
            ++result.operations;
            const uint32_t action = random.next() % 10;
            if (action < 5 || live.empty()) {
                if (static_cast<int>(live.size()) >= options.liveBlocksPerThread) {
                    const size_t victim = random.next() % live.size();
                    discard(live[victim]);
                    live[victim] = live.back();
                    live.pop_back();
                }
                const uint32_t size = detail::pickSize(random);
                auto* b = static_cast<Block*>(allocateZeroed(sizeof(Block)));
                b->data = static_cast<uint8_t*>(allocateZeroed(size));
                b->size = size;
                b->maker = static_cast<uint32_t>(self);
                result.bytes += size;
                if (!detail::fill(*b))
                    ++result.problems;
                live.push_back(b);
            } else if (action < 8) {
                const size_t victim = random.next() % live.size();
                discard(live[victim]);
                live[victim] = live.back();
                live.pop_back();
            } else {
                // Swap a block with whatever another thread left in a slot.
                const size_t victim = random.next() % live.size();
                Block* given = live[victim];
                check(given);
                Block* got = shared[random.next() % shared.size()].slot.exchange(given);
                if (got != nullptr) {
                    check(got);
                    live[victim] = got;
                } else {
                    live[victim] = live.back();
                    live.pop_back();
                }
            }
        }
        for (Block* b : live)
            discard(b);
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < options.threads; ++t)
        threads.emplace_back(worker, t);
    for (std::thread& t : threads)
        t.join();

    Result total;
    for (const Result& r : results) {
        total.operations += r.operations;
        total.handedOver += r.handedOver;
        total.bytes += r.bytes;
        total.problems += r.problems;
    }
    for (Shared& s : shared) {
        if (Block* b = s.slot.exchange(nullptr)) {
            if (!detail::intact(*b))
                ++total.problems;
            ++total.handedOver;
            releaseBlock(b->data);
            releaseBlock(b);
        }
    }
    return total;
}

}  // namespace sk::load
