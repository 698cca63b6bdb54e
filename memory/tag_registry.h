// The registry behind the allocator's tag resolver after start-up.
//
// Tags are found by (extracted name, parent) in 2048 hash buckets and made
// on first request; records are never removed, so a tag pointer stays valid
// for the life of the process. The registry's lock is created on the first
// lookup. Safe on any thread.
#pragma once

#include "memory/allocator.h"

#include <cstddef>
#include <cstdint>

namespace sk {

constexpr uint32_t kTagBuckets = 2048;

// The resolver installed by initMemory. A null name answers `parent`.
AllocationTag* resolveRegisteredTag(const char* name, AllocationTag* parent, uint8_t templateMode);

// The tag name taken from a call site's text, written zero-terminated into
// `out` (at most outSize - 1 characters); answers its length.
// - identifier mode (templateMode 0): the first run of identifier
//   characters ('0'..':', 'A'..'Z', 'a'..'z', '_') after any others;
// - template mode: the text after the first '<' (or from the start when
//   there is none), without a leading "struct " and then "class ", up to the
//   first ',' or '>', with trailing '*' and ' ' removed.
size_t extractTagName(const char* text, uint8_t templateMode, char* out, size_t outSize);

// The bucket hash: every character's value, plus 1024 at even positions.
uint32_t tagNameHash(const char* name);

}  // namespace sk
