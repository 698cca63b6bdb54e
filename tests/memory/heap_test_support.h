// Helpers shared by the heap tests: arenas of their own, an active memory
// system, and a VirtualAlloc that fails on request.
#pragma once

#include "memory/allocator.h"
#include "memory/page_arena.h"
#include "memory/virtual_memory.h"

#include <windows.h>

#include <cstdint>

namespace sk::testing {

// An arena owned by one test.
class TestArena {
public:
    explicit TestArena(uint32_t reserve = 0x100000, bool dllMode = false, uint32_t pageSize = 4096)
        : arena_(PageArena::create(reserve, pageSize, pageSize, dllMode)) {}
    ~TestArena() { PageArena::destroy(arena_); }
    TestArena(const TestArena&) = delete;
    TestArena& operator=(const TestArena&) = delete;

    PageArena* operator->() const { return arena_; }
    PageArena* get() const { return arena_; }
    uint32_t offsetOf(const void* p) const {
        return static_cast<uint32_t>(static_cast<const char*>(p) - arena_->base());
    }

private:
    PageArena* arena_;
};

// Slabs and heap objects go back through the Allocator, which ignores
// releases while memory is shut down: heap tests run with it active.
inline void ensureMemoryActive() {
    if (!isMemoryActive())
        initMemory(16, 8, 1);
}

// The owner word of a block.
inline BlockOwner* ownerOf(const void* block) {
    return *reinterpret_cast<BlockOwner* const*>(static_cast<const char*>(block) - 4);
}

// While alive, VirtualAlloc calls that `fails` picks answer null.
class FailingVirtualAlloc {
public:
    using Predicate = bool (*)(void* address, SIZE_T bytes, DWORD type);
    explicit FailingVirtualAlloc(Predicate fails) {
        fails_ = fails;
        previous_ = setVirtualAllocForTesting(&call);
    }
    ~FailingVirtualAlloc() { setVirtualAllocForTesting(previous_); }
    FailingVirtualAlloc(const FailingVirtualAlloc&) = delete;
    FailingVirtualAlloc& operator=(const FailingVirtualAlloc&) = delete;

    // Commits that touch [from, to) fail; set before use.
    static inline const char* commitFrom = nullptr;
    static inline const char* commitTo = nullptr;
    static bool commitsInRange(void* address, SIZE_T bytes, DWORD type) {
        const auto* p = static_cast<const char*>(address);
        return (type & MEM_COMMIT) != 0 && p != nullptr && p < commitTo && p + bytes > commitFrom;
    }

private:
    static LPVOID WINAPI call(LPVOID address, SIZE_T bytes, DWORD type, DWORD protect) {
        if (fails_(address, bytes, type))
            return nullptr;
        return ::VirtualAlloc(address, bytes, type, protect);
    }
    static inline Predicate fails_ = nullptr;
    VirtualAllocFunction previous_;
};

}  // namespace sk::testing
