// The virtual-memory calls behind the page arena and its node pool.
//
// They go through one replaceable function so that tests can make a
// reservation, a commit or a node region fail; in normal running it is
// VirtualAlloc itself. Safe on any thread; replacing the function is for
// single-threaded test set-up only.
#pragma once

#include <windows.h>

#include <cstddef>

namespace sk {

using VirtualAllocFunction = LPVOID(WINAPI*)(LPVOID address, SIZE_T bytes, DWORD type,
                                             DWORD protect);

// VirtualAlloc through the current function; null on failure.
void* virtualAlloc(void* address, size_t bytes, DWORD type, DWORD protect) noexcept;

// Stores a zero into every page of [data, data + bytes), a range that is
// zero already, so that each page is mapped for writing at once: for a
// fresh block that file reads are about to fill. Its pages are not mapped
// until first touched, and Wine's file reads probe a destination by
// reading and then writing each page, two faults per page (a read into
// 50 MB of fresh memory took 113 ms, 69 ms after one store per page).
// Heaps do not do this themselves: a block that is never filled whole
// would pay for pages it never uses.
void mapForWriting(void* data, size_t bytes) noexcept;

// Replaces the function behind virtualAlloc (null restores VirtualAlloc);
// answers the previous one.
VirtualAllocFunction setVirtualAllocForTesting(VirtualAllocFunction function) noexcept;

}  // namespace sk
