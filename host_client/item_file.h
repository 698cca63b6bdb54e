// The directory store's files on disk: their names and the item file layout.
//
//   <root>\<area>\<id>.item               one stored item
//   <root>\<area>\<id>.<pid>-<n>.partial  a write not yet committed
//   <root>\<area>\damaged\<id>-<n>.item   a damaged item file, set aside
//
// <area> (0..65535) and <id> (1..4294967295) are decimal without leading
// zeros; no other name is ever read, so an item's id or name can never lead
// a path out of its area folder. An item file holds the content bytes, then
// the name's UTF-16 units (no terminator), then an ItemFooter. The footer
// sits at the end so that a write can stream the content before the name is
// final, and a listing reads only the footer and the name.
//
// Format versions: 2 (written now) keeps the content's CRC-32 in the footer
// and its footer checksum covers that CRC and the version too; 1 (written
// before) has no content check and a 0 where the CRC now is. Both read.
//
// Header-only: the library writes and reads these files; tests build damaged
// ones with it.
#pragma once

#include "host_client/content_crc.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace host {

inline constexpr wchar_t kItemSuffix[] = L".item";
inline constexpr wchar_t kPartialSuffix[] = L".partial";
// The area's subfolder that damaged item files are moved into.
inline constexpr wchar_t kDamagedFolder[] = L"damaged";
inline constexpr char kItemMagic[8] = {'H', 'C', 'I', 'T', 'E', 'M', '\r', '\n'};
inline constexpr uint32_t kItemFormatVersion = 2;
// The first version written; files of it still read, without a content check.
inline constexpr uint32_t kItemFormatVersion1 = 1;

struct ItemFooter {
    uint32_t contentSize;  // bytes of content at the start of the file
    uint32_t nameUnits;    // UTF-16 units of the name after the content
    uint32_t itemId;       // must match the file name
    uint32_t checksum;     // itemChecksum() of this footer and the name
    uint32_t version;      // kItemFormatVersion, or kItemFormatVersion1
    uint32_t contentCrc;   // version 2: contentChecksum() of the content; version 1: 0 (reserved)
    char magic[8];         // kItemMagic, last so that a cut file never matches
};
static_assert(sizeof(ItemFooter) == 32, "item file footer layout is stored on disk");
static_assert(offsetof(ItemFooter, contentCrc) == 20 && offsetof(ItemFooter, magic) == 24,
              "item file footer layout is stored on disk");

// FNV-1a over the footer's first three fields and the name's bytes, and for
// version 2 also the version and the content CRC: catches a damaged name or
// size without reading the content, and a version 2 footer whose version or
// CRC is damaged cannot pass for a version 1 one, whose content goes
// unchecked.
inline uint32_t itemChecksum(const ItemFooter& footer, const wchar_t* name) {
    uint32_t hash = 2166136261u;
    auto mix = [&hash](const void* data, size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) {
            hash ^= bytes[i];
            hash *= 16777619u;
        }
    };
    mix(&footer.contentSize, sizeof footer.contentSize);
    mix(&footer.nameUnits, sizeof footer.nameUnits);
    mix(&footer.itemId, sizeof footer.itemId);
    mix(name, static_cast<size_t>(footer.nameUnits) * sizeof(wchar_t));
    if (footer.version != kItemFormatVersion1) {
        mix(&footer.version, sizeof footer.version);
        mix(&footer.contentCrc, sizeof footer.contentCrc);
    }
    return hash;
}

// A complete version 2 footer for an item with this id, content size,
// content CRC and name.
inline ItemFooter makeItemFooter(uint32_t itemId, uint32_t contentSize, uint32_t contentCrc,
                                 const wchar_t* name, uint32_t nameUnits) {
    ItemFooter footer{};
    footer.contentSize = contentSize;
    footer.nameUnits = nameUnits;
    footer.itemId = itemId;
    footer.version = kItemFormatVersion;
    footer.contentCrc = contentCrc;
    std::memcpy(footer.magic, kItemMagic, sizeof footer.magic);
    footer.checksum = itemChecksum(footer, name);
    return footer;
}

}  // namespace host
