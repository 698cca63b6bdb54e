// The header cipher of keyed archives: which byte ranges are scrambled,
// how the key state starts for each, and scrambling a plain archive's
// headers in place.
//
// Three kinds of region are scrambled, each with a key state of its own
// made from the key text and the region's start offset: the end record,
// the whole central directory (one keystream running from record to
// record) and each local header with its name and extra field. Entry data
// stays as it is. A reader un-scrambles a region with a KeyedReader made
// with the same key text and start.
//
// Status answers, never exceptions. One thread at a time per stream.
#pragma once

#include "archive/key_state.h"
#include "archive/status_stream.h"
#include "base/ref_string.h"

#include <cstdint>

namespace sk {

// The key state for a region starting at `offset` (an empty key text still
// gives a state, which readers leave unused).
KeyState initCipherKeys(const RefString& key, uint32_t offset) noexcept;

// Scrambles bytes [start, end) of `stream` in place. kErrorNotAvailable
// when end < start (nothing done); kStreamOk for an empty range;
// kErrorFileRead when the range reaches past the stream's end (checked
// before the buffer is made); otherwise the stream's failures.
[[nodiscard]] ErrorCode encipherRegion(StatusStream& stream, const RefString& key, int32_t start, int32_t end);

// Scrambles every header region of the plain archive in `stream` (open for
// reading and writing), then closes the stream: the end record, the central
// directory, then each local header in directory order. The first failure
// (a record refused, a stream failure, the close) stops the walk and is
// answered; regions done by then stay scrambled.
[[nodiscard]] ErrorCode encipherHeaders(StatusStream& stream, const RefString& key);

}  // namespace sk
