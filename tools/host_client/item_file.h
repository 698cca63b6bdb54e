// The directory store's files on disk: their names and the item file layout.
//
//   <root>\<area>\<id>.item               one stored item
//   <root>\<area>\<id>.<pid>-<n>.partial  a write not yet committed
//
// <area> (0..65535) and <id> (1..4294967295) are decimal without leading
// zeros; no other name is ever read, so an item's id or name can never lead
// a path out of its area folder. An item file holds the content bytes, then
// the name's UTF-16 units (no terminator), then an ItemFooter. The footer
// sits at the end so that a write can stream the content before the name is
// final, and a listing reads only the footer and the name.
//
// Header-only: the library writes and reads these files; tests build damaged
// ones with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace host {

inline constexpr wchar_t kItemSuffix[] = L".item";
inline constexpr wchar_t kPartialSuffix[] = L".partial";
inline constexpr char kItemMagic[8] = {'H', 'C', 'I', 'T', 'E', 'M', '\r', '\n'};
inline constexpr uint32_t kItemFormatVersion = 1;

struct ItemFooter {
    uint32_t contentSize;  // bytes of content at the start of the file
    uint32_t nameUnits;    // UTF-16 units of the name after the content
    uint32_t itemId;       // must match the file name
    uint32_t checksum;     // itemChecksum() of this footer and the name
    uint32_t version;      // kItemFormatVersion
    uint32_t reserved;     // 0
    char magic[8];         // kItemMagic, last so that a cut file never matches
};
static_assert(sizeof(ItemFooter) == 32, "item file footer layout is stored on disk");
static_assert(offsetof(ItemFooter, magic) == 24, "item file footer layout is stored on disk");

// FNV-1a over the footer's first three fields and the name's bytes: catches
// a damaged name or size without reading the content.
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
    return hash;
}

// A complete footer for an item with this id, content size and name.
inline ItemFooter makeItemFooter(uint32_t itemId, uint32_t contentSize, const wchar_t* name,
                                 uint32_t nameUnits) {
    ItemFooter footer{};
    footer.contentSize = contentSize;
    footer.nameUnits = nameUnits;
    footer.itemId = itemId;
    footer.version = kItemFormatVersion;
    footer.reserved = 0;
    std::memcpy(footer.magic, kItemMagic, sizeof footer.magic);
    footer.checksum = itemChecksum(footer, name);
    return footer;
}

}  // namespace host
