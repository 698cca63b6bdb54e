#include "async/page_mapper.h"

#include "memory/virtual_memory.h"

#include <algorithm>
#include <cstdint>

namespace sk {

namespace {

constexpr uint32_t kPage = 4096;

LONG load(volatile LONG& value) noexcept { return ::InterlockedCompareExchange(&value, 0, 0); }

}  // namespace

PageMapper::~PageMapper() {
    requestStop();
    (void)join(INFINITE);
}

void PageMapper::requestStop() noexcept { ::InterlockedExchange(&stop_, 1); }

void PageMapper::run() {
    const auto size = static_cast<LONG>(size_);
    while (load(stop_) == 0) {
        const LONG at = load(next_);
        if (at >= size)
            break;
        // Steps end on page boundaries, so each after the first stores only
        // at page starts.
        const auto stepEnd = ((reinterpret_cast<uintptr_t>(block_ + at) + kStep) & ~uintptr_t{kPage - 1}) -
                             reinterpret_cast<uintptr_t>(block_);
        const auto end = static_cast<LONG>(std::min<uintptr_t>(stepEnd, size_));
        // Announced before it is claimed, so a filler that claims past it
        // afterwards sees it and waits.
        ::InterlockedExchange(&busyAt_, at);
        if (::InterlockedCompareExchange(&next_, end, at) == at) {
            mapForWriting(block_ + at, static_cast<size_t>(end - at));
            ::InterlockedExchangeAdd(&mappedAhead_, end - at);
        }
        ::InterlockedExchange(&busyAt_, kNoStep);  // the filler claimed it first: go on from there
    }
}

void PageMapper::claim(uint32_t end) noexcept {
    const auto until = static_cast<LONG>(std::min(end, size_));
    for (LONG next = load(next_); next < until;) {
        const LONG seen = ::InterlockedCompareExchange(&next_, until, next);
        if (seen == next)
            break;
        next = seen;
    }
    // The mapper stays ahead of any filler, so this waits only for a step
    // it had just begun where the filler is about to write: a yield lets
    // it finish.
    for (LONG busy = load(busyAt_); busy != kNoStep && busy < until; busy = load(busyAt_))
        ::SwitchToThread();
}

}  // namespace sk
