#include "memory/virtual_memory.h"

namespace sk {

namespace {

VirtualAllocFunction g_virtualAlloc = &::VirtualAlloc;

}  // namespace

void* virtualAlloc(void* address, size_t bytes, DWORD type, DWORD protect) noexcept {
    return g_virtualAlloc(address, bytes, type, protect);
}

VirtualAllocFunction setVirtualAllocForTesting(VirtualAllocFunction function) noexcept {
    VirtualAllocFunction previous = g_virtualAlloc;
    g_virtualAlloc = function != nullptr ? function : &::VirtualAlloc;
    return previous;
}

}  // namespace sk
