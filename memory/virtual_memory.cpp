/*
 * Passes virtual-memory calls to a replaceable function, and touches fresh pages one by one with
 * direct stores.
 */
#include "memory/virtual_memory.h"

#include <cstdint>

namespace sk {

namespace {

VirtualAllocFunction g_virtualAlloc = &::VirtualAlloc;

}  // namespace

void* virtualAlloc(void* address, size_t bytes, DWORD type, DWORD protect) noexcept {
    return g_virtualAlloc(address, bytes, type, protect);
}

void mapForWriting(void* data, size_t bytes) noexcept {
    constexpr uintptr_t kPage = 4096;
    if (bytes == 0)
        return;
    char* const end = static_cast<char*>(data) + bytes;
    // The first store lands on data itself and later ones on page starts: from 0x1234 the next is
    // 0x2000, so bytes in front of the range stay untouched.
    for (char* page = static_cast<char*>(data); page < end;
         page = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(page) | (kPage - 1)) + 1))
        *reinterpret_cast<volatile char*>(page) = 0;
}

VirtualAllocFunction setVirtualAllocForTesting(VirtualAllocFunction function) noexcept {
    VirtualAllocFunction previous = g_virtualAlloc;
    g_virtualAlloc = function != nullptr ? function : &::VirtualAlloc;
    return previous;
}

}  // namespace sk
