// KeyState: the keystream that scrambles the header regions of a keyed
// archive, shared by the reader that un-scrambles and the writer that
// scrambles.
//
// Three 32-bit words, set up for a region from the region's start offset
// and a key text, then advanced by every plain byte. The seed words, the
// multiplier and the 256-entry table are this system's own and fixed here,
// in one place: an archive scrambled with other values cannot be read
// back, so they never change.
//
// A KeyState is a value; one thread at a time uses one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sk {

struct KeyState {
    uint32_t words[3];

    // The state for a region starting at `start`: the three seeds, the
    // word picked by start % 3 replaced by `start`, then updated with the
    // `keyLength` bytes of `key` (null or 0: none).
    static KeyState forRegion(uint32_t start, const char* key, int32_t keyLength) noexcept;

    // The next keystream byte; the state does not move.
    uint8_t keystreamByte() const noexcept {
        const uint32_t t = words[2] | 2u;
        return static_cast<uint8_t>((t * (t ^ 1u)) >> 8);
    }
    // Advances the state by one plain byte.
    void update(uint8_t plain) noexcept;
    // A scrambled byte back to plain text; the state moves on.
    uint8_t decipher(uint8_t scrambled) noexcept {
        const uint8_t plain = static_cast<uint8_t>(scrambled ^ keystreamByte());
        update(plain);
        return plain;
    }
    // A plain byte to scrambled; the state moves on.
    uint8_t encipher(uint8_t plain) noexcept {
        const uint8_t scrambled = static_cast<uint8_t>(plain ^ keystreamByte());
        update(plain);
        return scrambled;
    }
    void decipher(uint8_t* bytes, int32_t count) noexcept {
        for (int32_t i = 0; i < count; ++i)
            bytes[i] = decipher(bytes[i]);
    }
    void encipher(uint8_t* bytes, int32_t count) noexcept {
        for (int32_t i = 0; i < count; ++i)
            bytes[i] = encipher(bytes[i]);
    }
};
static_assert(sizeof(KeyState) == 12 && offsetof(KeyState, words) == 0, "the key state is three 32-bit words");

// The fixed values, exposed so that tests can pin them.
constexpr uint32_t kKeySeeds[3] = {0x5D3A71C4u, 0x2B96E08Fu, 0x7146C93Du};
constexpr uint32_t kKeyMultiplier = 0x2E5BF271u;
// The table is made from this generator, reflected, one bit at a time.
constexpr uint32_t kKeyTableGenerator = 0xB4E5A3C1u;
// Entry i of the table.
uint32_t keyTableEntry(uint8_t i) noexcept;

}  // namespace sk
