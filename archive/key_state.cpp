/*
 * Sets up the three-word key state from seeds, start offset and key text, and advances it with the
 * same update step for key bytes and plain bytes alike.
 */
#include "archive/key_state.h"

#include <array>

namespace sk {

namespace {

constexpr std::array<uint32_t, 256> makeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1u) != 0 ? (value >> 1) ^ kKeyTableGenerator : value >> 1;
        table[i] = value;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kTable = makeTable();

constexpr uint32_t tableStep(uint32_t word, uint8_t byte) {
    return (word >> 8) ^ kTable[(word ^ byte) & 0xFFu];
}

}  // namespace

uint32_t keyTableEntry(uint8_t i) noexcept { return kTable[i]; }

KeyState KeyState::forRegion(uint32_t start, const char* key, int32_t keyLength) noexcept {
    KeyState state{{kKeySeeds[0], kKeySeeds[1], kKeySeeds[2]}};
    // Start 100 replaces words[1], since 100 % 3 is 1.
    state.words[start % 3] = start;
    for (int32_t i = 0; key != nullptr && i < keyLength; ++i)
        state.update(static_cast<uint8_t>(key[i]));
    return state;
}

void KeyState::update(uint8_t plain) noexcept {
    words[0] = tableStep(words[0], plain);
    // Uses the new words[0], as the next line uses the new words[1]; another order would give a
    // different keystream.
    words[1] = (words[1] + (words[0] & 0xFFu)) * kKeyMultiplier + 1u;
    words[2] = tableStep(words[2], static_cast<uint8_t>(words[1] >> 24));
}

}  // namespace sk
