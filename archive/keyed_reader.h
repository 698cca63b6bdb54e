// KeyedReader: a StatusStream that reads through another one and turns
// scrambled header bytes back into plain text with a KeyState.
//
// Only reading and skipping forward: the keystream depends on every byte
// before, so it can neither go back nor write. With an empty key text the
// bytes pass unchanged. The reader does not own the wrapped stream, which
// must outlive it; closing the reader leaves the wrapped stream open.
//
// Answers: the wrapped stream's own; kErrorFileRead for a short read
// without an out count; kErrorNotSupported for write, for seeking from
// anywhere but the current position and for seeking backwards;
// kErrorInvalidArgument without a wrapped stream.
//
// One thread at a time.
#pragma once

#include "archive/key_state.h"
#include "archive/status_stream.h"

#include <cstddef>
#include <cstdint>

namespace sk {

class KeyedReader final : public StatusStream {
public:
    // Un-scrambles with `keys` when `scramble` is set.
    KeyedReader(StatusStream* inner, const KeyState& keys, bool scramble) noexcept
        : inner_(inner), scramble_(scramble), keys_(keys) {}
    // The state for a region starting at `start` with the key text `key`
    // (`keyLength` bytes; an empty key un-scrambles nothing).
    KeyedReader(StatusStream* inner, const char* key, int32_t keyLength, uint32_t start) noexcept
        : KeyedReader(inner, KeyState::forRegion(start, key, keyLength), key != nullptr && keyLength > 0) {}

    [[nodiscard]] ErrorCode close() override { return kStreamOk; }
    bool canRead() override { return inner_ != nullptr && inner_->canRead(); }
    int32_t size() override { return inner_ != nullptr ? inner_->size() : 0; }
    int32_t position() override { return inner_ != nullptr ? inner_->position() : 0; }
    [[nodiscard]] ErrorCode read(void* buffer, int32_t count, int32_t* moved) override;
    // Origin kSeekFromCurrent and offset >= 0 only: reads the bytes (in
    // pieces of at most 128) so that the keystream follows.
    [[nodiscard]] ErrorCode seek(int32_t offset, int32_t origin) override;

    bool scrambles() const noexcept { return scramble_; }
    const KeyState& keys() const noexcept { return keys_; }

private:
    friend struct KeyedReaderLayout;

    StatusStream* inner_;  // not owned
    bool scramble_;        // un-scramble what is read
    KeyState keys_;        // advanced by every byte read
};

struct KeyedReaderLayout {
    static_assert(offsetof(KeyedReader, inner_) == 4 && offsetof(KeyedReader, scramble_) == 8 &&
                      offsetof(KeyedReader, keys_) == 12 && sizeof(KeyedReader) == 24,
                  "KeyedReader: virtual table, wrapped stream, scramble flag, key state");
};

}  // namespace sk
