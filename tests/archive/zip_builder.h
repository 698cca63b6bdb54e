// Test archives written byte by byte: entries stored or deflated (through
// zlib's raw deflate), with whatever versions, flags, methods and comments
// a case needs, so that every refusal can be made on purpose.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sk::archive_test {

// Tests fill this by position, so the member order is part of the interface: {"a", "x", 0, 0, 45}
// sets the version to 45. A member added anywhere but at the end shifts the values in such lists.
struct EntrySpec {
    std::string name;
    std::string data;
    uint16_t method = 0;         // 0 stored, 8 deflated, anything else as given
    uint16_t flags = 0;
    uint16_t version = 20;       // version needed to extract
    std::string extra = {};      // extra field of both headers
    std::string comment = {};    // the entry's comment in the central record
};

struct ArchiveSpec {
    std::vector<EntrySpec> entries;
    std::string comment = {};
};

// Taken over the data before compression, because the headers carry that checksum for deflated
// entries too.
inline uint32_t crcOf(const std::string& data) {
    return static_cast<uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Raw deflate (no header), as the archives carry it.
inline std::string deflateRaw(const std::string& data, int level = Z_DEFAULT_COMPRESSION) {
    z_stream z{};
    // Negative window bits ask zlib for a raw stream without header or trailer. This has to come
    // before deflateBound, which works from the parameters of the stream.
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    // The output buffer is at least as large as the bound, so a single Z_FINISH call takes the
    // whole input. Input of no bytes still gives a two-byte closing block.
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

class Bytes {
public:
    // Keeps the low 16 bits, low byte first: 0x4B50 goes out as 50 4B, and a length of 65537 would
    // be recorded as 1.
    void u16(uint32_t v) {
        bytes_.push_back(static_cast<uint8_t>(v));
        bytes_.push_back(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void text(const std::string& s) { bytes_.insert(bytes_.end(), s.begin(), s.end()); }
    size_t size() const { return bytes_.size(); }
    std::vector<uint8_t>& get() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// Works in two passes: local headers with their payloads first, then the central records, which
// need the offset and payload noted for each entry in the first pass. Nothing in the spec is
// checked, so a method or flag can promise something the payload does not hold; only method 8
// changes the data.
inline std::vector<uint8_t> buildArchive(const ArchiveSpec& spec) {
    Bytes out;
    std::vector<uint32_t> offsets;
    std::vector<std::string> payloads;
    const uint32_t dosDateTime = (0x5A21u << 16) | 0x6C00u;
    for (const EntrySpec& e : spec.entries) {
        const std::string payload = e.method == 8 ? deflateRaw(e.data) : e.data;
        offsets.push_back(static_cast<uint32_t>(out.size()));
        payloads.push_back(payload);
        // Bit 3 moves checksum and sizes behind the payload: the local header then shows zeros,
        // and a reader has to take the values from the central record.
        const bool descriptor = (e.flags & 0x0008) != 0;
        out.u32(0x04034B50);
        out.u16(e.version);
        out.u16(e.flags);
        out.u16(e.method);
        out.u32(dosDateTime);
        out.u32(descriptor ? 0 : crcOf(e.data));
        out.u32(descriptor ? 0 : static_cast<uint32_t>(payload.size()));
        out.u32(descriptor ? 0 : static_cast<uint32_t>(e.data.size()));
        out.u16(static_cast<uint32_t>(e.name.size()));
        out.u16(static_cast<uint32_t>(e.extra.size()));
        out.text(e.name);
        out.text(e.extra);
        out.text(payload);
        if (descriptor) {
            out.u32(0x08074B50);
            out.u32(crcOf(e.data));
            out.u32(static_cast<uint32_t>(payload.size()));
            out.u32(static_cast<uint32_t>(e.data.size()));
        }
    }
    const uint32_t centralOffset = static_cast<uint32_t>(out.size());
    for (size_t i = 0; i < spec.entries.size(); ++i) {
        const EntrySpec& e = spec.entries[i];
        out.u32(0x02014B50);
        out.u16(20);
        out.u16(e.version);
        out.u16(e.flags);
        out.u16(e.method);
        out.u32(dosDateTime);
        out.u32(crcOf(e.data));
        out.u32(static_cast<uint32_t>(payloads[i].size()));
        out.u32(static_cast<uint32_t>(e.data.size()));
        out.u16(static_cast<uint32_t>(e.name.size()));
        out.u16(static_cast<uint32_t>(e.extra.size()));
        out.u16(static_cast<uint32_t>(e.comment.size()));
        out.u16(0);
        out.u16(0);
        out.u32(0);
        out.u32(offsets[i]);
        out.text(e.name);
        out.text(e.extra);
        out.text(e.comment);
    }
    // Has to be taken before the end record is appended, or the directory size would include it.
    const uint32_t centralSize = static_cast<uint32_t>(out.size()) - centralOffset;
    out.u32(0x06054B50);
    out.u16(0);
    out.u16(0);
    out.u16(static_cast<uint32_t>(spec.entries.size()));
    out.u16(static_cast<uint32_t>(spec.entries.size()));
    out.u32(centralSize);
    out.u32(centralOffset);
    out.u16(static_cast<uint32_t>(spec.comment.size()));
    out.text(spec.comment);
    return out.get();
}

// Overwrites four bytes in place, low byte first. The caller must keep at + 3 inside the vector,
// since the index is not checked.
inline void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void put16(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    bytes[at] = static_cast<uint8_t>(v);
    bytes[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline uint32_t get32(const std::vector<uint8_t>& bytes, size_t at) {
    // The top byte is widened to unsigned before its shift; as a plain int, a value from 0x80 up
    // would be shifted into the sign bit.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}
// Where the central directory of a built archive (no comment) starts.
inline size_t centralOffsetOf(const std::vector<uint8_t>& bytes) { return get32(bytes, bytes.size() - 6); }

}  // namespace sk::archive_test
