#include "diagnostics/cpu_info.h"

#include "threading/clock.h"

#include <windows.h>

#include <cpuid.h>
#include <x86intrin.h>

#include <cstring>
#include <iterator>

namespace sk {

const char kUnknownGeneration[] = "unknown generation";

namespace {

// ---- code tables ------------------------------------------------------------------------

struct SizeEntry {
    uint32_t kb;
    const char* text;
};
// Index = size code; 0 is "no cache".
constexpr SizeEntry kSizes[] = {
    {0, "not present"}, {4, "4 KB"},     {8, "8 KB"},     {12, "12 KB"},   {16, "16 KB"},
    {24, "24 KB"},      {32, "32 KB"},   {48, "48 KB"},   {64, "64 KB"},   {96, "96 KB"},
    {128, "128 KB"},    {192, "192 KB"}, {256, "256 KB"}, {384, "384 KB"}, {512, "512 KB"},
    {640, "640 KB"},    {768, "768 KB"}, {1024, "1 MB"},  {1280, "1.25 MB"}, {1536, "1.5 MB"},
    {2048, "2 MB"},     {2560, "2.5 MB"}, {3072, "3 MB"}, {4096, "4 MB"},  {5120, "5 MB"},
    {6144, "6 MB"},     {8192, "8 MB"},  {10240, "10 MB"}, {12288, "12 MB"}, {16384, "16 MB"},
    {18432, "18 MB"},   {20480, "20 MB"}, {24576, "24 MB"}, {30720, "30 MB"}, {32768, "32 MB"},
    {36864, "36 MB"},   {40960, "40 MB"}, {49152, "48 MB"}, {65536, "64 MB"}, {98304, "96 MB"},
    {131072, "128 MB"}, {196608, "192 MB"}, {262144, "256 MB"},
};
// The size code has six bits, so 63 is the largest it can hold. It lies past the end of the table,
// which makes cacheSizeText answer the unknown text and cacheSizeKb answer 0.
constexpr uint32_t kUnknownSizeCode = 63;
constexpr char kUnknownSizeText[] = "unknown size";

// A row's position is its code, and that code is stored in five bits of the packed field.
// Inserting a row in the middle changes the meaning of later codes, and the table may not grow
// past 32 rows.
struct WaysEntry {
    uint32_t ways;
    const char* text;
};
// Index = associativity code; 0 is "unknown".
constexpr WaysEntry kWays[] = {
    {0, "unknown associativity"},
    {1, "direct-mapped"}, {2, "2-way"},   {3, "3-way"},   {4, "4-way"},   {5, "5-way"},
    {6, "6-way"},         {7, "7-way"},   {8, "8-way"},   {10, "10-way"}, {11, "11-way"},
    {12, "12-way"},       {15, "15-way"}, {16, "16-way"}, {20, "20-way"}, {24, "24-way"},
    {32, "32-way"},       {48, "48-way"}, {64, "64-way"}, {96, "96-way"}, {128, "128-way"},
    {kFullyAssociative, "fully associative"},
};

struct LineEntry {
    uint32_t bytes;
    const char* text;
};
// Index = line-size code; 0 is "unknown".
constexpr LineEntry kLines[] = {
    {0, "unknown line size"}, {16, "16-byte lines"}, {32, "32-byte lines"},
    {64, "64-byte lines"},    {128, "128-byte lines"}, {256, "256-byte lines"},
};

// The member pointer picks the column to match, so one search serves the three tables. It starts
// at 1 because row 0 stands for missing or unknown; a value not listed gives `unknown`, which is
// 63 for sizes and 0 for ways and lines.
template <typename Entry, size_t N, typename Value>
uint32_t codeOf(const Entry (&table)[N], Value Entry::*field, uint32_t value, uint32_t unknown) {
    for (size_t i = 1; i < N; ++i)
        if (table[i].*field == value)
            return static_cast<uint32_t>(i);
    return unknown;
}

// ---- Intel's leaf 2 descriptors (cache descriptors only) ----------------------------------------

struct Descriptor {
    // The byte value to look for in leaf 2's registers. It is unique in the table, so a byte
    // describes at most one cache.
    uint8_t code;
    CacheLevel level;
    uint16_t sizeKb;
    uint8_t ways;
    uint8_t line;
};
constexpr CacheLevel kI = CacheLevel::kL1Instruction;
constexpr CacheLevel kD = CacheLevel::kL1Data;
constexpr CacheLevel kL2 = CacheLevel::kL2;
constexpr CacheLevel kL3 = CacheLevel::kL3;
// Bytes without a row here, such as those for address translation buffers or prefetching, are
// skipped by intelCaches.
constexpr Descriptor kDescriptors[] = {
    {0x06, kI, 8, 4, 32},      {0x08, kI, 16, 4, 32},     {0x09, kI, 32, 4, 64},
    {0x0A, kD, 8, 2, 32},      {0x0C, kD, 16, 4, 32},     {0x0D, kD, 16, 4, 64},
    {0x0E, kD, 24, 6, 64},     {0x1D, kL2, 128, 2, 64},   {0x21, kL2, 256, 8, 64},
    {0x22, kL3, 512, 4, 64},   {0x23, kL3, 1024, 8, 64},  {0x24, kL2, 1024, 16, 64},
    {0x25, kL3, 2048, 8, 64},  {0x29, kL3, 4096, 8, 64},  {0x2C, kD, 32, 8, 64},
    {0x30, kI, 32, 8, 64},     {0x41, kL2, 128, 4, 32},   {0x42, kL2, 256, 4, 32},
    {0x43, kL2, 512, 4, 32},   {0x44, kL2, 1024, 4, 32},  {0x45, kL2, 2048, 4, 32},
    {0x46, kL3, 4096, 4, 64},  {0x47, kL3, 8192, 8, 64},  {0x48, kL2, 3072, 12, 64},
    {0x49, kL2, 4096, 16, 64}, {0x4A, kL3, 6144, 12, 64}, {0x4B, kL3, 8192, 16, 64},
    {0x4C, kL3, 12288, 12, 64}, {0x4D, kL3, 16384, 16, 64}, {0x4E, kL2, 6144, 24, 64},
    {0x60, kD, 16, 8, 64},     {0x66, kD, 8, 4, 64},      {0x67, kD, 16, 4, 64},
    {0x68, kD, 32, 4, 64},     {0x78, kL2, 1024, 4, 64},  {0x79, kL2, 128, 8, 64},
    {0x7A, kL2, 256, 8, 64},   {0x7B, kL2, 512, 8, 64},   {0x7C, kL2, 1024, 8, 64},
    {0x7D, kL2, 2048, 8, 64},  {0x7F, kL2, 512, 2, 64},   {0x80, kL2, 512, 8, 64},
    {0x82, kL2, 256, 8, 32},   {0x83, kL2, 512, 8, 32},   {0x84, kL2, 1024, 8, 32},
    {0x85, kL2, 2048, 8, 32},  {0x86, kL2, 512, 4, 64},   {0x87, kL2, 1024, 8, 64},
    {0xD0, kL3, 512, 4, 64},   {0xD1, kL3, 1024, 4, 64},  {0xD2, kL3, 2048, 4, 64},
    {0xD6, kL3, 1024, 8, 64},  {0xD7, kL3, 2048, 8, 64},  {0xD8, kL3, 4096, 8, 64},
    {0xDC, kL3, 1536, 12, 64}, {0xDD, kL3, 3072, 12, 64}, {0xDE, kL3, 6144, 12, 64},
    {0xE2, kL3, 2048, 16, 64}, {0xE3, kL3, 4096, 16, 64}, {0xE4, kL3, 8192, 16, 64},
    {0xEA, kL3, 12288, 24, 64}, {0xEB, kL3, 18432, 24, 64}, {0xEC, kL3, 24576, 24, 64},
};
// "No cache information in leaf 2: read leaf 4."
constexpr uint8_t kDescriptorUseLeaf4 = 0xFF;

// AMD's associativity field of leaves 0x80000006 (L2, L3), as way counts;
// 0 where the field means "disabled" (code 0) or "see another leaf" (9).
constexpr uint32_t kAmdWays[16] = {0, 1, 2, 3, 4, 6, 8, 0, 16, 0, 32, 48, 64, 96, 128, kFullyAssociative};

// The cast to unsigned comes before the shift so that testing bit 31 of a negative word does not
// depend on sign extension.
uint32_t bit(int32_t word, int index) { return (static_cast<uint32_t>(word) >> index) & 1u; }

// Clears the level's 16 bits before writing, so a second call for the same level replaces the
// field instead of mixing two sets of codes. The level's numeric value must be 0 to 3 for the
// shift to stay inside 64 bits.
uint64_t setField(uint64_t caches, CacheLevel level, uint16_t field) {
    const int shift = static_cast<int>(level) * 16;
    return (caches & ~(0xFFFFull << shift)) | static_cast<uint64_t>(field) << shift;
}

// A zero field means no cache recorded. This works because packCache gives 0 only for size 0; a
// nonzero size has a code of at least 1.
bool hasField(uint64_t caches, CacheLevel level) {
    return ((caches >> (static_cast<int>(level) * 16)) & 0xFFFF) != 0;
}

// Looks at all 16 descriptor bytes. collectCpuid has already stored registers without valid
// descriptors as 0, so their bits cannot be taken for the marker.
bool leaf2DefersToLeaf4(const CpuidRecord& record) {
    for (int r = 0; r < 4; ++r) {
        const auto word = static_cast<uint32_t>(record.words[kCpuidLeaf2 + r]);
        for (int b = 0; b < 4; ++b)
            if (((word >> (b * 8)) & 0xFF) == kDescriptorUseLeaf4)
                return true;
    }
    return false;
}

// Fills each level from the leaf 2 descriptors first, then uses the stored leaf 4 slots for levels
// still empty. For the word 0x432C3001, byte 0x43 gives a 512 KB L2, 0x2C a 32 KB L1 data cache,
// 0x30 a 32 KB L1 instruction cache, and 0x01 has no row.
uint64_t intelCaches(const CpuidRecord& record) {
    uint64_t caches = 0;
    for (int r = 0; r < 4; ++r) {
        const auto word = static_cast<uint32_t>(record.words[kCpuidLeaf2 + r]);
        // Bytes are read from the highest down and the first descriptor for a level is kept, so
        // this order decides the result when two name the same level.
        for (int b = 3; b >= 0; --b) {
            const uint8_t code = static_cast<uint8_t>(word >> (b * 8));
            for (const Descriptor& d : kDescriptors) {
                if (d.code == code && !hasField(caches, d.level))
                    caches = setField(caches, d.level, packCache(d.sizeKb, d.ways, d.line));
            }
        }
    }
    for (int slot = 0; slot < 4; ++slot) {
        const auto word = static_cast<uint32_t>(record.words[kCpuidIntelCaches + slot]);
        // Bits 16-18 hold the level plus one, so that an unused slot, left at 0 by collectCpuid's
        // memset, differs from level 0. Values above 4 are skipped because they would shift past
        // the four fields.
        const uint32_t levelPlusOne = (word >> 16) & 0x7;
        if (levelPlusOne == 0 || levelPlusOne > 4)
            continue;
        const auto level = static_cast<CacheLevel>(levelPlusOne - 1);
        if (!hasField(caches, level))
            caches = setField(caches, level, static_cast<uint16_t>(word & 0xFFFF));
    }
    return caches;
}

// Unpacks an L1 register: size in KB in the top byte, ways in the next, line size in the lowest.
// For example 0x40020140 is 64 KB, 2-way, with 64-byte lines; a ways byte of 0xFF means fully
// associative.
uint16_t amdL1(int32_t reg) {
    const auto word = static_cast<uint32_t>(reg);
    const uint32_t ways = (word >> 16) & 0xFF;
    return packCache(word >> 24, ways == 0xFF ? kFullyAssociative : ways, word & 0xFF);
}

// The L1 fields are written unconditionally, since a register left at 0 packs to an empty field.
// L2 and L3 are written only when their associativity code is nonzero, as 0 means the cache is
// disabled.
uint64_t amdCaches(const CpuidRecord& record) {
    uint64_t caches = 0;
    caches = setField(caches, CacheLevel::kL1Data, amdL1(record.words[kCpuidAmdL1Data]));
    caches = setField(caches, CacheLevel::kL1Instruction, amdL1(record.words[kCpuidAmdL1Code]));
    // L2 size is in KB in the upper 16 bits. For example 0x02006140 is 512 KB, associativity code
    // 6, which the table turns into 8 ways, and 64-byte lines.
    const auto l2 = static_cast<uint32_t>(record.words[kCpuidAmdL2]);
    if (((l2 >> 12) & 0xF) != 0)
        caches = setField(caches, CacheLevel::kL2, packCache(l2 >> 16, kAmdWays[(l2 >> 12) & 0xF], l2 & 0xFF));
    // L3 size is counted in units of 512 KB from bit 18 up, so a count of 16 gives 8192 KB.
    const auto l3 = static_cast<uint32_t>(record.words[kCpuidAmdL3]);
    if (((l3 >> 12) & 0xF) != 0)
        caches = setField(caches, CacheLevel::kL3,
                          packCache((l3 >> 18) * 512, kAmdWays[(l3 >> 12) & 0xF], l3 & 0xFF));
    return caches;
}

// ---- generations ---------------------------------------------------------------------------

constexpr const char* kIntelGenerations[11] = {
    kUnknownGeneration, "Pentium",     "Pentium Pro", "Pentium II", "Pentium III",
    "Pentium M",        "Pentium 4",   "Core / Core 2", "Core (Nehalem to Westmere)",
    "Core (Sandy Bridge or later)", "Atom",
};
constexpr const char* kAmdGenerations[11] = {
    kUnknownGeneration, "K5", "K6", "K6-2 / K6-III", "Athlon", "Athlon XP / Duron",
    "Athlon 64 / Opteron (K8)", "Phenom / Opteron (K10)", "Bobcat / Jaguar",
    "Bulldozer family", "Zen family",
};

// The CPUID signature split into numbers that can be compared directly. `type` is the two-bit
// processor type, where refinement treats 2 as a server part.
struct Signature {
    uint32_t family;  // with the extended family added where it applies
    uint32_t model;   // with the extended model in bits 4-7 where it applies
    uint32_t stepping;
    uint32_t type;
};

// For example 0x000906EA on Intel has family 6, model 0xE and extended model 9, giving model 0x9E
// and stepping 0xA. On AMD 0x00A20F10 has family 0xF and extended family 0xA, giving family 0x19
// and model 0x21.
Signature signatureOf(const CpuidRecord& record) {
    const auto eax = static_cast<uint32_t>(record.words[kCpuidSignature]);
    const uint32_t family = (eax >> 8) & 0xF;
    const uint32_t extendedFamily = (eax >> 20) & 0xFF;
    const uint32_t extendedModel = (eax >> 16) & 0xF;
    Signature s{family, (eax >> 4) & 0xF, eax & 0xF, (eax >> 12) & 0x3};
    // The extended fields count where each vendor says they do.
    const bool intel = record.words[kCpuidVendor] == kVendorIntel;
    // Intel also uses the extended model for family 6; other vendors' family 6 parts keep the
    // plain four-bit model. The test uses the raw `family`, not the sum formed below.
    if (family == 0xF || (intel && family == 6))
        s.model |= extendedModel << 4;
    if (family == 0xF)
        s.family += extendedFamily;
    return s;
}

template <size_t N>
bool among(uint32_t value, const uint32_t (&values)[N]) {
    for (uint32_t v : values)
        if (v == value)
            return true;
    return false;
}

// Returns an index into kIntelGenerations, 0 when the signature is not recognised. Old family 6
// models are matched one by one, and the tests after the switch depend on their order.
uint32_t intelGeneration(const Signature& s) {
    constexpr uint32_t kAtom[] = {0x1C, 0x26, 0x27, 0x35, 0x36, 0x37, 0x4A, 0x4C, 0x4D, 0x5A, 0x5C,
                                  0x5D, 0x5F, 0x65, 0x6E, 0x75, 0x7A, 0x86, 0x8A, 0x96, 0x9C};
    constexpr uint32_t kNehalem[] = {0x1A, 0x1E, 0x1F, 0x25, 0x2C, 0x2E, 0x2F};
    if (s.family == 5)
        return 1;
    // The family already includes the extended part, so this matches only an extended family of 0.
    if (s.family == 0xF)
        return 6;
    if (s.family != 6)
        return 0;
    switch (s.model) {
        case 0x1: return 2;
        case 0x3: case 0x5: case 0x6: return 3;
        case 0x7: case 0x8: case 0xA: case 0xB: return 4;
        case 0x9: case 0xD: case 0x15: return 5;
        case 0xE: case 0xF: case 0x16: case 0x17: case 0x1D: return 7;
        default: break;
    }
    // The two lists must be tested before the catch-all below, because many of their models are
    // also 0x2A or higher. Model 0x37 would otherwise be named as generation 9 instead of 10, and
    // a new low-power model must be added to kAtom for the same reason.
    if (among(s.model, kAtom))
        return 10;
    if (among(s.model, kNehalem))
        return 8;
    return s.model >= 0x2A ? 9 : 0;
}

// Returns an index into kAmdGenerations. From 0x10 up the family is 0xF plus the extended family,
// so 0x17 stands for an extended family of 8.
uint32_t amdGeneration(const Signature& s) {
    switch (s.family) {
        case 5:
            if (s.model <= 3) return 1;
            if (s.model == 6 || s.model == 7) return 2;
            if (s.model == 8 || s.model == 9 || s.model == 0xD) return 3;
            return 0;
        case 6:
            if (s.model == 1 || s.model == 2 || s.model == 4) return 4;
            if (s.model == 3 || s.model == 6 || s.model == 7 || s.model == 8 || s.model == 0xA) return 5;
            return 0;
        case 0xF: return 6;
        case 0x10: case 0x11: case 0x12: return 7;
        case 0x14: case 0x16: return 8;
        case 0x15: return 9;
        case 0x17: case 0x19: case 0x1A: return 10;
        default: return 0;
    }
}

// The value-line and server-line bits: Intel by brand index, processor
// type and, for the generations sold both ways, L2 size; AMD's value parts
// of the Athlon generations by model and L2 size.
uint32_t refinement(const CpuidRecord& record, const Signature& s, uint32_t generation, uint64_t caches) {
    const uint32_t l2Kb = cacheSizeKb(cacheCodes(caches, CacheLevel::kL2).size);
    const bool l2Known = hasField(caches, CacheLevel::kL2);
    uint32_t flags = 0;
    if (record.words[kCpuidVendor] == kVendorIntel) {
        constexpr uint32_t kValueBrands[] = {0x01, 0x07, 0x0A, 0x0F, 0x12, 0x13, 0x14, 0x17};
        constexpr uint32_t kServerBrands[] = {0x03, 0x0B, 0x0C};
        const auto brand = static_cast<uint32_t>(record.words[kCpuidBrandIndex]);
        // L2 size counts only for generations 2 to 4. There an absent L2 or one up to 128 KB marks
        // the value line, and 1024 KB or more the server line; 256 or 512 KB decides nothing.
        const bool cacheSold = generation >= 2 && generation <= 4;
        if (among(brand, kValueBrands) || (cacheSold && (!l2Known || (l2Kb != 0 && l2Kb <= 128))))
            flags |= kTypeFlagValueLine;
        if (among(brand, kServerBrands) || s.type == 2 || (cacheSold && l2Kb >= 1024))
            flags |= kTypeFlagServerLine;
    } else if (record.words[kCpuidVendor] == kVendorAmd) {
        if (generation >= 4 && generation <= 6 && ((s.family == 6 && (s.model == 3 || s.model == 7)) ||
                                                   (l2Known && l2Kb != 0 && l2Kb <= 128)))
            flags |= kTypeFlagValueLine;
    }
    return flags;
}

}  // namespace

// ---- caches -----------------------------------------------------------------------------

uint16_t packCache(uint32_t sizeKb, uint32_t ways, uint32_t lineBytes) noexcept {
    if (sizeKb == 0)
        return 0;
    const uint32_t size = codeOf(kSizes, &SizeEntry::kb, sizeKb, kUnknownSizeCode);
    const uint32_t associativity = codeOf(kWays, &WaysEntry::ways, ways, 0);
    const uint32_t line = codeOf(kLines, &LineEntry::bytes, lineBytes, 0);
    return static_cast<uint16_t>(size | associativity << 6 | line << 11);
}

// Reverses packCache for one level, giving table codes and not sizes. An empty field yields three
// zeros, which read as not present and unknown.
CacheCodes cacheCodes(uint64_t caches, CacheLevel level) noexcept {
    const auto field = static_cast<uint32_t>(caches >> (static_cast<int>(level) * 16)) & 0xFFFF;
    return {field & 0x3F, (field >> 6) & 0x1F, field >> 11};
}

const char* cacheSizeText(uint32_t code) noexcept {
    return code < std::size(kSizes) ? kSizes[code].text : kUnknownSizeText;
}

// Codes past the table share the text of row 0, so unlike a size, an unrecognised associativity
// has no text of its own.
const char* cacheAssociativityText(uint32_t code) noexcept {
    return kWays[code < std::size(kWays) ? code : 0].text;
}

const char* cacheLineText(uint32_t code) noexcept {
    return kLines[code < std::size(kLines) ? code : 0].text;
}

// Gives 0 both for no cache and for an unlisted size; a caller that must tell them apart has to
// check the field itself, as refinement does.
uint32_t cacheSizeKb(uint32_t code) noexcept { return code < std::size(kSizes) ? kSizes[code].kb : 0; }

// ---- the record --------------------------------------------------------------------------

bool processorCpuid(uint32_t leaf, uint32_t subleaf, CpuidRegisters& out) noexcept {
    // On x86 this first checks that EFLAGS bit 21 can be toggled.
    if (__get_cpuid_max(0, nullptr) == 0)
        return false;
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid_count(leaf, subleaf, a, b, c, d);
    out = {a, b, c, d};
    return true;
}

void collectCpuid(CpuidRecord& out, CpuidQuery query) noexcept {
    std::memset(&out, 0, sizeof out);
    CpuidRegisters r = {};
    if (!query(0, 0, r) || r.eax == 0)
        return;
    const uint32_t maxLeaf = r.eax;
    out.words[kCpuidPresent] = 1;

    char vendor[13] = {};
    std::memcpy(vendor, &r.ebx, 4);
    std::memcpy(vendor + 4, &r.edx, 4);
    std::memcpy(vendor + 8, &r.ecx, 4);
    if (std::strcmp(vendor, "GenuineIntel") == 0)
        out.words[kCpuidVendor] = kVendorIntel;
    else if (std::strcmp(vendor, "AuthenticAMD") == 0)
        out.words[kCpuidVendor] = kVendorAmd;

    if (maxLeaf >= 1 && query(1, 0, r)) {
        out.words[kCpuidSignature] = static_cast<int32_t>(r.eax);
        out.words[kCpuidBrandIndex] = static_cast<int32_t>(r.ebx & 0xFF);
        out.words[kCpuidFeaturesEdx] = static_cast<int32_t>(r.edx);
        out.words[kCpuidFeaturesEcx] = static_cast<int32_t>(r.ecx);
    }

    if (out.words[kCpuidVendor] == kVendorIntel) {
        if (maxLeaf >= 2 && query(2, 0, r)) {
            const uint32_t regs[4] = {r.eax, r.ebx, r.ecx, r.edx};
            for (int i = 0; i < 4; ++i)
                out.words[kCpuidLeaf2 + i] = (regs[i] & 0x80000000u) ? 0 : static_cast<int32_t>(regs[i]);
        }
        // Leaf 4 lists each cache's geometry; read it only when leaf 2
        // defers to it, so that older parts keep their descriptor answer.
        if (maxLeaf >= 4 && leaf2DefersToLeaf4(out)) {
            int slot = 0;
            for (uint32_t index = 0; index < 16 && slot < 4; ++index) {
                if (!query(4, index, r))
                    break;
                const uint32_t kind = r.eax & 0x1F;  // 0 none, 1 data, 2 instruction, 3 unified
                if (kind == 0)
                    break;
                const uint32_t level = (r.eax >> 5) & 0x7;
                CacheLevel target;
                if (level == 1 && kind == 1)
                    target = CacheLevel::kL1Data;
                else if (level == 1 && kind == 2)
                    target = CacheLevel::kL1Instruction;
                else if (level == 2 && kind != 2)
                    target = CacheLevel::kL2;
                else if (level == 3 && kind != 2)
                    target = CacheLevel::kL3;
                else
                    continue;
                const uint32_t ways = ((r.ebx >> 22) & 0x3FF) + 1;
                const uint32_t partitions = ((r.ebx >> 12) & 0x3FF) + 1;
                const uint32_t line = (r.ebx & 0xFFF) + 1;
                const uint64_t bytes = uint64_t{ways} * partitions * line * (uint64_t{r.ecx} + 1);
                const uint32_t fields = packCache(static_cast<uint32_t>(bytes / 1024),
                                                  (r.eax & 0x200) ? kFullyAssociative : ways, line);
                out.words[kCpuidIntelCaches + slot++] = packCacheSlot(target, static_cast<uint16_t>(fields));
            }
        }
    } else if (out.words[kCpuidVendor] == kVendorAmd) {
        if (!query(0x80000000, 0, r))
            return;
        const uint32_t maxExtended = r.eax;
        if (maxExtended >= 0x80000001 && query(0x80000001, 0, r)) {
            out.words[kCpuidExtSignature] = static_cast<int32_t>(r.eax);
            out.words[kCpuidExtFeaturesEdx] = static_cast<int32_t>(r.edx);
        }
        if (maxExtended >= 0x80000005 && query(0x80000005, 0, r)) {
            out.words[kCpuidAmdL1Data] = static_cast<int32_t>(r.ecx);
            out.words[kCpuidAmdL1Code] = static_cast<int32_t>(r.edx);
        }
        if (maxExtended >= 0x80000006 && query(0x80000006, 0, r)) {
            out.words[kCpuidAmdL2] = static_cast<int32_t>(r.ecx);
            out.words[kCpuidAmdL3] = static_cast<int32_t>(r.edx);
        }
    }
}

// ---- the description --------------------------------------------------------------------------

uint64_t processorFeatures(const CpuidRecord& record, bool timeStampReadable) noexcept {
    if (record.words[kCpuidPresent] == 0)
        return 0;
    const int32_t edx = record.words[kCpuidFeaturesEdx];
    uint64_t features = kFeatureCpuid;
    if (bit(edx, 4) && timeStampReadable)
        features |= kFeatureTimeStamp | kFeatureTimeStampRead;
    if (bit(edx, 8)) features |= kFeatureCmpxchg8b;
    if (bit(edx, 15)) features |= kFeatureCmov;
    if (bit(edx, 24)) features |= kFeatureFxsr;
    if (bit(edx, 23)) features |= kFeatureMmx;
    if (bit(edx, 25)) features |= kFeatureSse;
    // ECX bit 0 reports SSE3, which builds on SSE2, so either bit is enough.
    if (bit(edx, 26) || bit(record.words[kCpuidFeaturesEcx], 0)) features |= kFeatureSse2;
    if (bit(edx, 28)) features |= kFeatureHyperThreading;
    // The multiprocessor flag has a different source per vendor: processor type 2 in Intel's
    // signature, bit 19 of AMD's extended features.
    if (record.words[kCpuidVendor] == kVendorIntel) {
        if (((static_cast<uint32_t>(record.words[kCpuidSignature]) >> 12) & 0x3) == 2)
            features |= kFeatureMultiprocessor;
    } else if (record.words[kCpuidVendor] == kVendorAmd) {
        const int32_t extended = record.words[kCpuidExtFeaturesEdx];
        if (bit(extended, 19)) features |= kFeatureMultiprocessor;
        if (bit(extended, 31)) features |= kFeature3dNow;
        if (bit(extended, 30)) features |= kFeature3dNowExt;
        if (bit(extended, 22)) features |= kFeatureMmxExt;
    }
    return features;
}

uint64_t processorCaches(const CpuidRecord& record) noexcept {
    if (record.words[kCpuidVendor] == kVendorIntel)
        return intelCaches(record);
    if (record.words[kCpuidVendor] == kVendorAmd)
        return amdCaches(record);
    return 0;
}

// Builds a 64-bit code. The low half holds the architecture and vendor in the lowest byte and the
// signature's parts above it; the high half holds the generation from bit 16 and the flags.
// Features and caches must come from the same record, since they decide some of those flags.
uint64_t processorTypeCode(const CpuidRecord& record, uint64_t features, uint64_t caches) noexcept {
    if (record.words[kCpuidPresent] == 0)
        return 0;
    const int32_t vendor = record.words[kCpuidVendor];
    const auto eax = static_cast<uint32_t>(record.words[kCpuidSignature]);
    const Signature s = signatureOf(record);

    const bool ia64 = vendor == kVendorIntel && bit(record.words[kCpuidFeaturesEdx], 30);
    uint32_t low = static_cast<uint32_t>(vendor) | (ia64 ? 2u : 1u);
    // The fields are rearranged so that both model digits sit together. For 0x000906EA this gives
    // 0x069E0A00 in the upper three bytes, with the vendor and architecture bits added in the
    // lowest.
    low |= (eax & 0xF) << 8;
    low |= ((eax >> 4) & 0xF) << 16;
    low |= ((eax >> 8) & 0xF) << 24;
    low |= ((s.model >> 4) & 0xF) << 20;
    if (((eax >> 8) & 0xF) == 0xF)
        low |= ((eax >> 20) & 0xF) << 28;

    uint32_t generation = 0;
    if (vendor == kVendorIntel)
        generation = intelGeneration(s);
    else if (vendor == kVendorAmd)
        generation = amdGeneration(s);
    uint32_t high = generation << 16;
    if (features & 0x1)
        high |= kTypeFlagFeature1;
    if (features & kFeatureMultiprocessor)
        high |= kTypeFlagMultiprocessor;
    // Without a known generation the size rules have no meaning, so the product-line flags stay
    // clear even when the brand index would match.
    if (generation != 0)
        high |= refinement(record, s, generation, caches);
    return static_cast<uint64_t>(high) << 32 | low;
}

const char* generationName(uint64_t typeCode) noexcept {
    const uint32_t generation = generationOf(typeCode);
    // Both name tables have 11 entries, so this check keeps a type code from elsewhere from
    // reading past their end.
    if (generation > 10)
        return kUnknownGeneration;
    switch (static_cast<uint32_t>(typeCode) & 0xF0) {
        case kVendorIntel: return kIntelGenerations[generation];
        case kVendorAmd: return kAmdGenerations[generation];
        default: return kUnknownGeneration;
    }
}

void describeProcessor(const CpuidRecord& record, ProcessorInfo& out) noexcept {
    // The CPUID bit alone is taken as proof that the counter can be read; no trial read is made
    // here.
    const bool timeStamp = record.words[kCpuidPresent] != 0 && bit(record.words[kCpuidFeaturesEdx], 4);
    out.features = processorFeatures(record, timeStamp);
    out.caches = processorCaches(record);
    out.typeCode = processorTypeCode(record, out.features, out.caches);
    out.generationName = generationName(out.typeCode);
    out.reserved = 0;
    // The rate stays 0 here because measuring it takes a sleep of at least about 100 ms;
    // measureClockRate does that as a separate call.
    out.clockRate = 0;
}

int32_t measureClockRate(const CpuidRecord& record, bool raiseProcessClass, void* abandon) noexcept {
    if (record.words[kCpuidPresent] == 0 || !bit(record.words[kCpuidFeaturesEdx], 4))
        return 0;
    HANDLE process = ::GetCurrentProcess();
    HANDLE thread = ::GetCurrentThread();
    const DWORD oldClass = raiseProcessClass ? ::GetPriorityClass(process) : 0;
    const int oldPriority = ::GetThreadPriority(thread);
    // As little else as possible runs between the two pairs of readings.
    if (raiseProcessClass)
        ::SetPriorityClass(process, REALTIME_PRIORITY_CLASS);
    ::SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
    const int64_t clockStart = clockMicros();
    const uint64_t counterStart = __rdtsc();
    const bool abandoned = abandon != nullptr && ::WaitForSingleObject(abandon, 100) == WAIT_OBJECT_0;
    if (abandon == nullptr)
        ::Sleep(100);
    const int64_t clockEnd = clockMicros();
    const uint64_t counterEnd = __rdtsc();
    if (oldClass != 0)
        ::SetPriorityClass(process, oldClass);
    if (oldPriority != THREAD_PRIORITY_ERROR_RETURN)
        ::SetThreadPriority(thread, oldPriority);
    const int64_t elapsed = clockEnd - clockStart;
    if (abandoned || elapsed <= 0 || counterEnd <= counterStart)
        return 0;
    const uint64_t rate = (counterEnd - counterStart) / static_cast<uint64_t>(elapsed);
    return rate > 0x7FFFFFFF ? 0 : static_cast<int32_t>(rate);
}

}  // namespace sk
