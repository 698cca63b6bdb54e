// The CRC-32 of stored content: zlib's crc32 (the reflected 0xEDB88320
// polynomial), computed 16 bytes at a time with the processor's carry-less
// multiply where it has one.
//
// Every byte a store writes or reads is summed once, so the sum is paid on
// every transfer: zlib's table code does about 2.3 GB/s here, which made the
// sum a tenth of a large transfer; folding with carry-less multiplies runs
// several times faster. Both give the same value for the same bytes (the
// folding handles whole 16-byte blocks of inputs of at least 64 bytes, zlib
// the rest), so stored files are unchanged.
//
// Header-only: the store and its tests use it.
#pragma once

#include <zlib.h>

#include <emmintrin.h>
#include <wmmintrin.h>

#include <cstdint>

namespace host {

namespace detail {

// The folding constants of the reflected CRC-32 polynomial: x^(k) mod P(x)
// for the distances folded over (4 x 128 bits, 128 bits, 64 bits), then the
// polynomial and its Barrett quotient, all bit-reflected.
alignas(16) inline constexpr uint64_t kFoldBy4[2] = {0x0154442bd4, 0x01c6e41596};
alignas(16) inline constexpr uint64_t kFoldBy1[2] = {0x01751997d0, 0x00ccaa009e};
alignas(16) inline constexpr uint64_t kFold64[2] = {0x0163cd6124, 0};
alignas(16) inline constexpr uint64_t kBarrett[2] = {0x01db710641, 0x01f7011641};

__attribute__((target("sse2"))) inline __m128i load(const uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// One 128-bit lane folded forward by the distance `k` encodes, onto `next`.
__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i lane, __m128i k, __m128i next) {
    const __m128i low = _mm_clmulepi64_si128(lane, k, 0x00);
    const __m128i high = _mm_clmulepi64_si128(lane, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// The CRC register (not inverted) after `size` bytes, size a multiple of 16
// and at least 64, starting from register `crc`.
__attribute__((target("pclmul,sse2"))) inline uint32_t foldBlocks(uint32_t crc, const uint8_t* p,
                                                                   uint32_t size) {
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = load(p + 16);
    __m128i x3 = load(p + 32);
    __m128i x4 = load(p + 48);
    p += 64;
    size -= 64;

    // Four lanes in flight hide the multiplier's latency.
    __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFoldBy4));
    for (; size >= 64; p += 64, size -= 64) {
        x1 = fold(x1, k, load(p));
        x2 = fold(x2, k, load(p + 16));
        x3 = fold(x3, k, load(p + 32));
        x4 = fold(x4, k, load(p + 48));
    }

    // Down to one lane, then the remaining blocks one at a time.
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFoldBy1));
    x1 = fold(x1, k, x2);
    x1 = fold(x1, k, x3);
    x1 = fold(x1, k, x4);
    for (; size >= 16; p += 16, size -= 16)
        x1 = fold(x1, k, load(p));

    // 128 bits to 64, to 32 (Barrett reduction).
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    x2 = _mm_clmulepi64_si128(x1, k, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kFold64));
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x00), x2);
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(kBarrett));
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x10);
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, low32), k, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x1, 4)));
}

inline bool hasCarrylessMultiply() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") != 0 && __builtin_cpu_supports("sse2") != 0;
    }();
    return has;
}

}  // namespace detail

// CRC-32 (zlib's) of `size` more content bytes, continuing from `crc` (0 to
// start). `folding` false takes zlib's code for every byte (tests compare
// the two).
inline uint32_t contentChecksum(uint32_t crc, const void* data, uint32_t size, bool folding = true) {
    const auto* p = static_cast<const uint8_t*>(data);
    if (folding && size >= 64 && detail::hasCarrylessMultiply()) {
        const uint32_t blocks = size & ~15u;
        // zlib's value is the register inverted before and after.
        crc = ~detail::foldBlocks(~crc, p, blocks);
        p += blocks;
        size -= blocks;
    }
    return size == 0 ? crc : static_cast<uint32_t>(::crc32(crc, p, size));
}

}  // namespace host
