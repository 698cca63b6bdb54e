#include "base/encoding.h"

#include "memory/allocator.h"

#include <windows.h>

#include <cstring>
#include <memory>

namespace sk {

namespace {

// No decoder ever produces it (the longest UTF-8 form carries 31 bits), so
// it tells "decoded" from "cut off at the end" without a second channel.
constexpr uint32_t kNothingDecoded = 0xFFFFFFFFu;

constexpr uint32_t kLastCodePoint = 0x10FFFF;

// A RefString's room argument from a 64-bit bound; a bound no block can
// hold goes on to the string's own out-of-memory stop.
int32_t roomFor(int64_t bytes) { return bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes); }

struct BlockRelease {
    void operator()(void* block) const noexcept { releaseBlock(block); }
};

}  // namespace

// ---- code points --------------------------------------------------------------

int32_t encodeUtf8(uint8_t* out, uint32_t codePoint, int32_t room) noexcept {
    if (out == nullptr)
        return 0;
    int32_t need;
    if (codePoint < 0x80)
        need = 1;
    else if (codePoint < 0x800)
        need = 2;
    else if (codePoint <= 0xFFFF)
        need = 3;
    else if (codePoint < 0x200000)
        need = 4;
    else
        return 0;
    if (room < need)
        return 0;
    switch (need) {
    case 1:
        out[0] = static_cast<uint8_t>(codePoint);
        break;
    case 2:
        out[0] = static_cast<uint8_t>(0xC0 | (codePoint >> 6));
        out[1] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
        break;
    case 3:
        out[0] = static_cast<uint8_t>(0xE0 | (codePoint >> 12));
        out[1] = static_cast<uint8_t>(0x80 | ((codePoint >> 6) & 0x3F));
        out[2] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
        break;
    default:
        out[0] = static_cast<uint8_t>(0xF0 | (codePoint >> 18));
        out[1] = static_cast<uint8_t>(0x80 | ((codePoint >> 12) & 0x3F));
        out[2] = static_cast<uint8_t>(0x80 | ((codePoint >> 6) & 0x3F));
        out[3] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
        break;
    }
    return need;
}

int32_t decodeUtf8(uint32_t& codePoint, const uint8_t* in, int32_t available) noexcept {
    if (in == nullptr || available < 1)
        return 0;
    const uint8_t lead = in[0];
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    int32_t need;
    uint32_t value;
    if ((lead & 0xE0) == 0xC0) {
        need = 2;
        value = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        need = 3;
        value = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        need = 4;
        value = lead & 0x07u;
    } else if ((lead & 0xFC) == 0xF8) {
        need = 5;
        value = lead & 0x03u;
    } else if ((lead & 0xFE) == 0xFC) {
        need = 6;
        value = lead & 0x01u;
    } else {
        return 0;  // a continuation byte, 0xFE or 0xFF
    }
    if (available < need)
        return available;
    for (int32_t i = 1; i < need; ++i)
        value = (value << 6) | (in[i] & 0x3Fu);
    codePoint = value;
    return need;
}

int32_t encodeUtf16(uint8_t* out, uint32_t codePoint, int32_t room) noexcept {
    if (out == nullptr || codePoint > kLastCodePoint)
        return 0;
    if (codePoint > 0xFFFF) {
        if (room < 4)
            return 0;
        const uint32_t high = (codePoint >> 10) + 0xD7C0;
        const uint32_t low = (codePoint & 0x3FF) | 0xDC00;
        out[0] = static_cast<uint8_t>(high);
        out[1] = static_cast<uint8_t>(high >> 8);
        out[2] = static_cast<uint8_t>(low);
        out[3] = static_cast<uint8_t>(low >> 8);
        return 4;
    }
    if (room < 2)
        return 0;
    out[0] = static_cast<uint8_t>(codePoint);
    out[1] = static_cast<uint8_t>(codePoint >> 8);
    return 2;
}

int32_t decodeUtf16(uint32_t& codePoint, const uint8_t* in, int32_t available) noexcept {
    if (in == nullptr || available < 2)
        return 0;
    const uint32_t unit = in[0] | (static_cast<uint32_t>(in[1]) << 8);
    if (unit < 0xD800 || unit > 0xDBFF) {
        codePoint = unit;
        return 2;
    }
    if (available < 4)
        return 0;
    const uint32_t next = in[2] | (static_cast<uint32_t>(in[3]) << 8);
    // (next - 0xDC00) + 0x10000 written so that it cannot wrap when the next
    // unit is no low surrogate.
    codePoint = (unit - 0xD800) * 0x400 + next + (0x10000 - 0xDC00);
    return 4;
}

bool isAscii(StringSpan text) noexcept {
    for (int32_t i = 0; i < text.length; ++i) {
        if (static_cast<unsigned char>(text.data[i]) >= 0x80)
            return false;
    }
    return true;
}

// ---- whole strings ----------------------------------------------------------------

RefString utf16ToUtf8(const void* units, int32_t byteCount) noexcept {
    if (units == nullptr || byteCount < 1)
        return RefString();
    const auto* in = static_cast<const uint8_t*>(units);
    // A unit gives at most 3 bytes and a pair 4, so 3 per 2 input bytes is
    // enough for any input.
    const int32_t room = roomFor(static_cast<int64_t>(byteCount / 2) * 3);
    if (room < 1)
        return RefString();
    RefString result;
    auto* out = reinterpret_cast<uint8_t*>(result.writeBuffer(room));
    int32_t read = 0;
    int32_t written = 0;
    while (read < byteCount) {
        uint32_t codePoint = 0;
        const int32_t used = decodeUtf16(codePoint, in + read, byteCount - read);
        if (used == 0) {
            read += 2;  // an unpaired high surrogate at the end, or an odd byte
            continue;
        }
        written += encodeUtf8(out + written, codePoint, room - written);
        read += used;
    }
    result.erase(written, result.length());
    return result;
}

RefString utf8ToUtf16(const char* bytes, int32_t count) noexcept {
    if (bytes == nullptr || count < 1)
        return RefString();
    const auto* in = reinterpret_cast<const uint8_t*>(bytes);
    // One input byte gives at most one unit, a four-byte form a pair: two
    // output bytes per input byte, plus one for the second NUL.
    const int64_t units = static_cast<int64_t>(count) * 2;
    RefString result;
    char* buffer = result.writeBuffer(roomFor(units + 1));
    auto* out = reinterpret_cast<uint8_t*>(buffer);
    const int32_t room = roomFor(units);
    int32_t read = 0;
    int32_t written = 0;
    while (read < count) {
        uint32_t codePoint = kNothingDecoded;
        const int32_t used = decodeUtf8(codePoint, in + read, count - read);
        if (used == 0) {
            ++read;
            continue;
        }
        if (codePoint != kNothingDecoded)
            written += encodeUtf16(out + written, codePoint, room - written);
        read += used;  // a cut-off sequence consumes the rest: the end
    }
    // erase keeps the block (this string is its only owner), so `buffer`
    // still points at it for the second NUL.
    result.erase(written, result.length());
    buffer[written + 1] = '\0';
    return result;
}

RefString utf8ToAnsi(const RefString& text) noexcept {
    const RefString wide = utf8ToUtf16(text);
    const int32_t units = wide.length() / 2;
    if (units < 1)
        return text;
    // Double-byte code pages need at most two bytes per unit.
    const int32_t room = roomFor(static_cast<int64_t>(text.length()) * 2 + 1);
    RefString result;
    char* out = result.writeBuffer(room);
    std::memset(out, 0, static_cast<size_t>(room));
    const int n = ::WideCharToMultiByte(::GetACP(), /*flags=*/0, reinterpret_cast<LPCWCH>(wide.data()),
                                        units, out, room, /*defaultChar=*/nullptr,
                                        /*usedDefaultChar=*/nullptr);
    if (n <= 0)
        return text;
    // The count the system reports, not the first NUL: a NUL inside the
    // text must not cut what follows it.
    result.erase(n, result.length());
    return result;
}

RefString ansiToUtf8(const RefString& text) noexcept {
    if (text.isEmpty())
        return text;
    const UINT codePage = ::GetACP();
    const int n = ::MultiByteToWideChar(codePage, MB_PRECOMPOSED, text.data(), text.length(),
                                        /*wide=*/nullptr, 0);
    if (n <= 0)
        return text;
    std::unique_ptr<void, BlockRelease> wide(
        allocate(static_cast<uint32_t>(n) * 2, nullptr, nullptr, false));
    const int m = ::MultiByteToWideChar(codePage, MB_PRECOMPOSED, text.data(), text.length(),
                                        static_cast<LPWSTR>(wide.get()), n);
    if (m <= 0)
        return text;
    return utf16ToUtf8(wide.get(), m * 2);
}

}  // namespace sk
