#include "archive/keyed_reader.h"

#include <algorithm>

namespace sk {

namespace {
constexpr int32_t kSkipPiece = 128;
}

ErrorCode KeyedReader::read(void* buffer, int32_t count, int32_t* moved) {
    if (moved != nullptr)
        *moved = 0;
    if (inner_ == nullptr || buffer == nullptr)
        return kErrorInvalidArgument;
    // Always ask for the count, so that exactly the bytes that arrived are
    // un-scrambled, also on a short read without the caller's out count.
    int32_t got = 0;
    const ErrorCode status = inner_->read(buffer, count, &got);
    got = std::clamp(got, 0, std::max(count, 0));
    if (scramble_)
        keys_.decipher(static_cast<uint8_t*>(buffer), got);
    if (moved != nullptr)
        *moved = got;
    if (status != kStreamOk)
        return status;
    return moved != nullptr || got == count ? kStreamOk : kErrorFileRead;
}

ErrorCode KeyedReader::seek(int32_t offset, int32_t origin) {
    if (inner_ == nullptr)
        return kErrorInvalidArgument;
    if (origin != kSeekFromCurrent || offset < 0)
        return kErrorNotSupported;
    uint8_t piece[kSkipPiece];
    while (offset > 0) {
        const int32_t n = std::min(offset, kSkipPiece);
        const ErrorCode status = read(piece, n, nullptr);
        if (status != kStreamOk)
            return status;
        offset -= n;
    }
    return kStreamOk;
}

}  // namespace sk
