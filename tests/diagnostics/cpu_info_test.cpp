// The processor description from CPUID records: records of known Intel and
// AMD parts and of unknown processors, cache decoding from both vendors'
// leaves, and the record this machine's processor gives.
#include "diagnostics/cpu_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace sk {
namespace {

// Packs the fields as CPUID leaf 1 returns them in EAX: stepping in bits 0 to 3, model from bit 4,
// family from bit 8, type from bit 12, extended model from bit 16 and extended family from bit 20.
// Family 6, model 0xE, stepping 3, extended model 5 gives 0x000506E3. Nothing is masked, so a
// value too wide for its field would spill into the next one.
uint32_t signature(uint32_t family, uint32_t model, uint32_t stepping, uint32_t extendedModel = 0,
                   uint32_t extendedFamily = 0, uint32_t type = 0) {
    return stepping | model << 4 | family << 8 | type << 12 | extendedModel << 16 | extendedFamily << 20;
}

// Every word not set here stays zero, so a record has no cache leaves and no extended features
// until a test adds them.
CpuidRecord record(int32_t vendor, uint32_t eax, uint32_t edx = 0, uint32_t ecx = 0, uint32_t brand = 0) {
    CpuidRecord r{};
    r.words[kCpuidPresent] = 1;
    r.words[kCpuidVendor] = vendor;
    r.words[kCpuidSignature] = static_cast<int32_t>(eax);
    r.words[kCpuidBrandIndex] = static_cast<int32_t>(brand);
    r.words[kCpuidFeaturesEdx] = static_cast<int32_t>(edx);
    r.words[kCpuidFeaturesEcx] = static_cast<int32_t>(ecx);
    return r;
}

// Joins the three decoded texts of one level, for example "32 KB, 8-way, 64-byte lines". A size
// code of 0 means the level is absent, and then the size text stands alone.
std::string cacheText(uint64_t caches, CacheLevel level) {
    const CacheCodes codes = cacheCodes(caches, level);
    if (codes.size == 0)
        return cacheSizeText(0);
    return std::string(cacheSizeText(codes.size)) + ", " + cacheAssociativityText(codes.associativity) +
           ", " + cacheLineText(codes.line);
}

// ---- caches --------------------------------------------------------------------------------

TEST(CacheCodes, PackedCachesReadBackTheirTexts) {
    struct Case {
        uint32_t kb, ways, line;
        const char* text;
    };
    // The last two rows are the edge cases. 1000 KB, 9 ways and 48-byte lines are in none of the
    // tables, so each part turns unknown by itself, while a size of 0 KB makes the whole cache
    // absent whatever the other two values are.
    const Case cases[] = {
        {32, 8, 64, "32 KB, 8-way, 64-byte lines"},
        {1536, 12, 64, "1.5 MB, 12-way, 64-byte lines"},
        {8, 1, 32, "8 KB, direct-mapped, 32-byte lines"},
        {4096, kFullyAssociative, 128, "4 MB, fully associative, 128-byte lines"},
        {1000, 9, 48, "unknown size, unknown associativity, unknown line size"},
        {0, 8, 64, "not present"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The L2 code sits in the upper 32 bits of the packed word. The cast comes before the
        // shift because shifting a 32-bit value by 32 is undefined.
        const uint64_t caches = static_cast<uint64_t>(packCache(c.kb, c.ways, c.line)) << 32;
        EXPECT_EQ(cacheText(caches, CacheLevel::kL2), c.text);
        EXPECT_EQ(cacheText(caches, CacheLevel::kL1Data), "not present") << "other levels stay empty";
    }
}

// Codes past the end of a table must give the unknown text and not read beyond it. cacheSizeKb
// returns 0 both for an unknown code and for an absent cache, so only the text tells the two
// apart.
TEST(CacheCodes, CodesOutsideTheTablesGiveUnknownTexts) {
    EXPECT_STREQ(cacheSizeText(62), "unknown size");
    EXPECT_STREQ(cacheSizeText(1000), "unknown size");
    EXPECT_STREQ(cacheAssociativityText(31), "unknown associativity");
    EXPECT_STREQ(cacheLineText(31), "unknown line size");
    EXPECT_EQ(cacheSizeKb(62), 0u);
    EXPECT_EQ(cacheSizeKb(0), 0u);
}

TEST(ProcessorCaches, IntelLeaf2DescriptorsFillEachLevelOnceFromTheMostSignificantByte) {
    // A Pentium III: L1 code 16 KB (0x08), L1 data 16 KB (0x0C), L2 512 KB
    // (0x43); 0x01 in EAX's low byte is the iteration count.
    CpuidRecord r = record(kVendorIntel, signature(6, 7, 3));
    // The low byte is the count and is skipped; the other three bytes of this word set no cache
    // level.
    r.words[kCpuidLeaf2] = 0x03020101;
    r.words[kCpuidLeaf2 + 3] = 0x0C040843;
    // A second L2 descriptor later on is ignored: the first seen wins.
    r.words[kCpuidLeaf2 + 2] = 0x00000082;
    // The word at offset 2 is read before the one at offset 3, so 0x82 fills L2 with 256 KB and
    // the later 0x43 finds the level taken. 0x0C and 0x08 then fill the two L1 levels, which were
    // still empty.
    const uint64_t caches = processorCaches(r);
    EXPECT_EQ(cacheText(caches, CacheLevel::kL1Instruction), "16 KB, 4-way, 32-byte lines");
    EXPECT_EQ(cacheText(caches, CacheLevel::kL1Data), "16 KB, 4-way, 32-byte lines");
    EXPECT_EQ(cacheText(caches, CacheLevel::kL2), "256 KB, 8-way, 32-byte lines")
        << "register 2 is examined before register 3";
    EXPECT_EQ(cacheText(caches, CacheLevel::kL3), "not present");
}

TEST(ProcessorCaches, IntelDeferringToLeaf4UsesTheCacheSlots) {
    CpuidRecord r = record(kVendorIntel, signature(6, 0xE, 9, 9));
    // Among these bytes is 0xFF, the descriptor by which leaf 2 says that it holds no cache data
    // and that leaf 4 must be asked.
    r.words[kCpuidLeaf2] = 0x00FEFF01;
    // Each slot carries its own level, so the order of the slots does not matter: L1 data comes
    // before L1 code here, and both are found.
    r.words[kCpuidIntelCaches + 0] = packCacheSlot(CacheLevel::kL1Data, packCache(48, 12, 64));
    r.words[kCpuidIntelCaches + 1] = packCacheSlot(CacheLevel::kL1Instruction, packCache(32, 8, 64));
    r.words[kCpuidIntelCaches + 2] = packCacheSlot(CacheLevel::kL2, packCache(1280, 10, 64));
    r.words[kCpuidIntelCaches + 3] = packCacheSlot(CacheLevel::kL3, packCache(24576, 12, 64));
    const uint64_t caches = processorCaches(r);
    EXPECT_EQ(cacheText(caches, CacheLevel::kL1Data), "48 KB, 12-way, 64-byte lines");
    EXPECT_EQ(cacheText(caches, CacheLevel::kL1Instruction), "32 KB, 8-way, 64-byte lines");
    EXPECT_EQ(cacheText(caches, CacheLevel::kL2), "1.25 MB, 10-way, 64-byte lines");
    EXPECT_EQ(cacheText(caches, CacheLevel::kL3), "24 MB, 12-way, 64-byte lines");
}

TEST(ProcessorCaches, AmdExtendedLeavesGiveAllFourCaches) {
    // An L1 word holds the size in KB in its top byte, then the associativity, the lines per tag
    // and the line size. 0x20080140 reads as 0x20 = 32 KB, 8 ways and 0x40 = 64 bytes, and an
    // associativity of 0xFF means fully associative.
    CpuidRecord r = record(kVendorAmd, signature(0xF, 1, 1, 0, 0xA));
    r.words[kCpuidAmdL1Data] = static_cast<int32_t>(0x20080140);  // 32 KB, 8-way, 64-byte lines
    r.words[kCpuidAmdL1Code] = static_cast<int32_t>(0x40FF0140);  // 64 KB, fully associative
    // For L2 the upper 16 bits are the size in KB, so 0x0200 is 512, and bits 12 to 15 are a code
    // for the associativity, not a number of ways.
    r.words[kCpuidAmdL2] = static_cast<int32_t>(0x02006140);      // 512 KB, code 6 = 8-way
    // The L3 size starts at bit 18 and counts units of 512 KB: 0x0100 shifted right by 2 is 64,
    // which makes 32 MB.
    r.words[kCpuidAmdL3] = static_cast<int32_t>(0x01009140);      // 64 x 512 KB, code 9: see another leaf
    const uint64_t caches = processorCaches(r);
    EXPECT_EQ(cacheText(caches, CacheLevel::kL1Data), "32 KB, 8-way, 64-byte lines");
    EXPECT_EQ(cacheText(caches, CacheLevel::kL1Instruction), "64 KB, fully associative, 64-byte lines");
    EXPECT_EQ(cacheText(caches, CacheLevel::kL2), "512 KB, 8-way, 64-byte lines");
    EXPECT_EQ(cacheText(caches, CacheLevel::kL3), "32 MB, unknown associativity, 64-byte lines");

    r.words[kCpuidAmdL3] = 0;  // associativity 0: no L3
    EXPECT_EQ(cacheText(processorCaches(r), CacheLevel::kL3), "not present");
}

// The leaf 2 word holds descriptors that an Intel record would decode, so the zero result comes
// from the vendor alone.
TEST(ProcessorCaches, OtherVendorsHaveNoDecodedCaches) {
    CpuidRecord r = record(0, signature(6, 1, 1));
    r.words[kCpuidLeaf2] = 0x0C040843;
    EXPECT_EQ(processorCaches(r), 0u);
}

// ---- features -------------------------------------------------------------------------------

TEST(ProcessorFeatures, EachCpuidBitSetsItsFeature) {
    struct Case {
        int32_t vendor;
        int word;
        int bit;
        uint64_t feature;
    };
    // The time-stamp bit yields two features because the calls below report a working reading.
    // kFeatureSse2 has two rows: EDX bit 26 is SSE2 itself, and ECX bit 0 is SSE3, which also
    // yields it.
    const Case cases[] = {
        {kVendorIntel, kCpuidFeaturesEdx, 4, kFeatureTimeStamp | kFeatureTimeStampRead},
        {kVendorIntel, kCpuidFeaturesEdx, 8, kFeatureCmpxchg8b},
        {kVendorIntel, kCpuidFeaturesEdx, 15, kFeatureCmov},
        {kVendorIntel, kCpuidFeaturesEdx, 24, kFeatureFxsr},
        {kVendorIntel, kCpuidFeaturesEdx, 23, kFeatureMmx},
        {kVendorIntel, kCpuidFeaturesEdx, 25, kFeatureSse},
        {kVendorIntel, kCpuidFeaturesEdx, 26, kFeatureSse2},
        {kVendorIntel, kCpuidFeaturesEcx, 0, kFeatureSse2},
        {kVendorIntel, kCpuidFeaturesEdx, 28, kFeatureHyperThreading},
        {kVendorAmd, kCpuidExtFeaturesEdx, 19, kFeatureMultiprocessor},
        {kVendorAmd, kCpuidExtFeaturesEdx, 31, kFeature3dNow},
        {kVendorAmd, kCpuidExtFeaturesEdx, 30, kFeature3dNowExt},
        {kVendorAmd, kCpuidExtFeaturesEdx, 22, kFeatureMmxExt},
        {kVendorIntel, kCpuidExtFeaturesEdx, 31, 0},  // AMD's bits mean nothing on Intel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.word) + ":" + std::to_string(c.bit));
        CpuidRecord r = record(c.vendor, signature(6, 1, 1));
        // One bit is set per case. The shift is done unsigned because bit 31 is among the cases.
        r.words[c.word] = static_cast<int32_t>(1u << c.bit);
        // The whole mask is compared, so a bit that sets a further feature fails as surely as one
        // that sets none.
        EXPECT_EQ(processorFeatures(r, true), kFeatureCpuid | c.feature);
    }
}

TEST(ProcessorFeatures, TypeTwoMarksAnIntelMultiprocessorAndNoCpuidMeansNothing) {
    // The last argument is the processor type, which lands in bits 12 and 13 of the signature; the
    // value 2 marks a processor for multiprocessor use.
    EXPECT_EQ(processorFeatures(record(kVendorIntel, signature(5, 2, 1, 0, 0, 2)), true),
              kFeatureCpuid | kFeatureMultiprocessor);
    // The present word is 0 here while every EDX feature bit is set, so no feature may be taken
    // from a record without CPUID, not even kFeatureCpuid.
    CpuidRecord none{};
    none.words[kCpuidFeaturesEdx] = -1;
    EXPECT_EQ(processorFeatures(none, true), 0u);
    EXPECT_EQ(processorFeatures(record(kVendorIntel, 0, 1u << 4), false), kFeatureCpuid)
        << "no time-stamp bits without a reading";
}

// ---- type code and generation ---------------------------------------------------------------------

TEST(ProcessorTypeCode, PacksVendorKindSteppingModelAndFamily) {
    struct Case {
        const char* name;
        CpuidRecord r;
        uint32_t low;
    };
    // From the top, the low word holds a family byte, a model byte, the stepping and a byte with
    // the vendor in its upper half and the kind in its lower half. Skylake, 0x065E0311, has family
    // 6, model 0x5E from extended model 5 and model 0xE, stepping 3, vendor 1 and kind 1. In Zen 3
    // the family byte is 0xAF: extended family 0xA above family 0xF. EDX bit 30 turns the kind
    // into 2.
    const Case cases[] = {
        {"Pentium III", record(kVendorIntel, signature(6, 8, 3)), 0x06080311},
        {"IA-64 in x86 mode", record(kVendorIntel, signature(7, 0, 1), 1u << 30), 0x07000112},
        {"Pentium 4 Prescott", record(kVendorIntel, signature(0xF, 3, 4)), 0x0F030411},
        {"Core i7 Skylake", record(kVendorIntel, signature(6, 0xE, 3, 5)), 0x065E0311},
        {"Athlon", record(kVendorAmd, signature(6, 2, 1)), 0x06020121},
        {"Zen 3", record(kVendorAmd, signature(0xF, 1, 1, 0, 0xA)), 0xAF010121},
        {"Phenom", record(kVendorAmd, signature(0xF, 2, 3, 0, 1)), 0x1F020321},
        {"unknown vendor", record(0, signature(6, 0xF, 2, 1)), 0x060F0201},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cast drops the upper half of the type code, which carries flags that are tested
        // further down.
        EXPECT_EQ(static_cast<uint32_t>(processorTypeCode(c.r, 0, 0)), c.low);
    }
    EXPECT_EQ(processorTypeCode(CpuidRecord{}, 0, 0), 0u) << "no CPUID";
}

TEST(ProcessorGeneration, KnownPartsAreNamedAndUnknownOnesAreNot) {
    struct Case {
        CpuidRecord r;
        uint32_t generation;
        const char* name;
    };
    // Generations are numbered per vendor, so 4 is the Pentium III for Intel and the Athlon for
    // AMD. The extended fields decide many rows: Intel model 0xE with extended model 5 is Sandy
    // Bridge or later, and AMD family 0xF splits into K8, K10, Bulldozer and Zen by extended
    // family 0, 1, 6 and 0xA. The last four rows must give generation 0, the final one because a
    // Skylake signature means nothing without its vendor.
    const Case cases[] = {
        {record(kVendorIntel, signature(5, 2, 1)), 1, "Pentium"},
        {record(kVendorIntel, signature(6, 1, 9)), 2, "Pentium Pro"},
        {record(kVendorIntel, signature(6, 5, 2)), 3, "Pentium II"},
        {record(kVendorIntel, signature(6, 0xB, 1)), 4, "Pentium III"},
        {record(kVendorIntel, signature(6, 0xD, 6)), 5, "Pentium M"},
        {record(kVendorIntel, signature(0xF, 2, 9)), 6, "Pentium 4"},
        {record(kVendorIntel, signature(6, 0xF, 6)), 7, "Core / Core 2"},
        {record(kVendorIntel, signature(6, 0xA, 5, 1)), 8, "Core (Nehalem to Westmere)"},
        {record(kVendorIntel, signature(6, 0xE, 3, 5)), 9, "Core (Sandy Bridge or later)"},
        {record(kVendorIntel, signature(6, 0xC, 2, 1)), 10, "Atom"},
        {record(kVendorAmd, signature(5, 1, 1)), 1, "K5"},
        {record(kVendorAmd, signature(5, 8, 0)), 3, "K6-2 / K6-III"},
        {record(kVendorAmd, signature(6, 4, 2)), 4, "Athlon"},
        {record(kVendorAmd, signature(0xF, 5, 1)), 6, "Athlon 64 / Opteron (K8)"},
        {record(kVendorAmd, signature(0xF, 2, 3, 0, 1)), 7, "Phenom / Opteron (K10)"},
        {record(kVendorAmd, signature(0xF, 1, 0, 0, 6)), 9, "Bulldozer family"},
        {record(kVendorAmd, signature(0xF, 1, 1, 0, 0xA)), 10, "Zen family"},
        {record(kVendorIntel, signature(4, 8, 0)), 0, kUnknownGeneration},
        {record(kVendorIntel, signature(6, 0x2, 0, 1)), 0, kUnknownGeneration},
        {record(kVendorAmd, signature(0xF, 0, 0, 0, 0x30)), 0, kUnknownGeneration},
        {record(0, signature(6, 0xE, 3, 5)), 0, kUnknownGeneration},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessorInfo info{};
        describeProcessor(c.r, info);
        EXPECT_EQ(generationOf(info.typeCode), c.generation);
        EXPECT_STREQ(info.generationName, c.name);
    }
}

TEST(ProcessorGeneration, BrandAndCacheSizeMarkTheValueAndServerLines) {
    struct Case {
        const char* name;
        CpuidRecord r;
        uint32_t descriptor;  // Intel L2 descriptor, 0 for none
        uint32_t flags;
    };
    // Three kinds of evidence are covered. The 512 KB and 1 MB rows share one signature and differ
    // only in the L2 descriptor, so the cache size decides. The two brand rows share both
    // signature and descriptor, so the brand index decides. The Duron has neither and is known by
    // its model.
    const Case cases[] = {
        {"Pentium III, 512 KB", record(kVendorIntel, signature(6, 7, 3)), 0x43, 0},
        {"Celeron, 128 KB", record(kVendorIntel, signature(6, 6, 0)), 0x41, kTypeFlagValueLine},
        {"Xeon, 1 MB", record(kVendorIntel, signature(6, 7, 3)), 0x44, kTypeFlagServerLine},
        {"Celeron brand", record(kVendorIntel, signature(0xF, 2, 9), 0, 0, 0x0A), 0x7B, kTypeFlagValueLine},
        {"Xeon brand", record(kVendorIntel, signature(0xF, 2, 9), 0, 0, 0x0B), 0x7B, kTypeFlagServerLine},
        {"Duron", record(kVendorAmd, signature(6, 3, 1)), 0, kTypeFlagValueLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CpuidRecord r = c.r;
        // The descriptor goes into the second byte because the lowest one is the count: 0x43
        // becomes 0x4301. A descriptor of 0 leaves only the count, and no cache is found.
        r.words[kCpuidLeaf2] = static_cast<int32_t>(c.descriptor << 8 | 1);
        ProcessorInfo info{};
        describeProcessor(r, info);
        // The line flags are in the upper half of the type code. The mask keeps other flags there
        // from disturbing the comparison.
        EXPECT_EQ(static_cast<uint32_t>(info.typeCode >> 32) & (kTypeFlagValueLine | kTypeFlagServerLine),
                  c.flags);
    }
}

TEST(ProcessorGeneration, TheMultiprocessorFeatureIsCopiedIntoTheHighWord) {
    ProcessorInfo info{};
    describeProcessor(record(kVendorIntel, signature(5, 2, 1, 0, 0, 2)), info);
    EXPECT_NE(static_cast<uint32_t>(info.typeCode >> 32) & kTypeFlagMultiprocessor, 0u);
    // The same info is filled again on purpose: the flag from the first call must not survive into
    // the second.
    describeProcessor(record(kVendorIntel, signature(5, 2, 1)), info);
    EXPECT_EQ(static_cast<uint32_t>(info.typeCode >> 32) & kTypeFlagMultiprocessor, 0u);
}

// ---- collecting from register values ----------------------------------------------------------

// A processor as a table of the leaves it answers; a leaf not in the table
// answers zeros, as a processor does beyond what it implements.
struct Leaf {
    uint32_t leaf, subleaf;
    CpuidRegisters registers;
};
const std::vector<Leaf>* g_processor = nullptr;  // null: no CPUID at all
std::vector<uint32_t> g_asked;                   // the leaves queried, in order

bool tableCpuid(uint32_t leaf, uint32_t subleaf, CpuidRegisters& out) noexcept {
    if (g_processor == nullptr)
        return false;
    g_asked.push_back(leaf);
    out = {};
    for (const Leaf& entry : *g_processor)
        if (entry.leaf == leaf && entry.subleaf == subleaf)
            out = entry.registers;
    return true;
}

// Leaf 0 of a processor whose highest leaf is `maxLeaf`, of `vendor` (12 characters).
Leaf vendorLeaf(uint32_t maxLeaf, const char* vendor) {
    Leaf leaf{0, 0, {maxLeaf, 0, 0, 0}};
    std::memcpy(&leaf.registers.ebx, vendor, 4);
    std::memcpy(&leaf.registers.edx, vendor + 4, 4);
    std::memcpy(&leaf.registers.ecx, vendor + 8, 4);
    return leaf;
}

TEST(CollectCpuid, TheRecordHoldsWhatEachVendorsLeavesSay) {
    const Leaf leaf1{1, 0, {0x000906EA, 0x00100805, 0x7FFAFBBF, 0xBFEBFBFF}};
    const uint32_t leaf1Words[] = {0x000906EA, 0x05, 0xBFEBFBFF, 0x7FFAFBBF};
    // Leaf 2 with EDX's bit 31 set (no descriptors there), deferring to leaf 4.
    const Leaf leaf2{2, 0, {0x00FEFF01, 0x000000F0, 0x00000000, 0x80000000}};
    // Leaf 4: a 48 KB 12-way L1 data cache, a 32 KB 8-way L1 instruction
    // cache, a 1280 KB 10-way L2, an instruction-only L2 (not kept), then the end.
    const Leaf leaf4[] = {{4, 0, {0x21, 11u << 22 | 63, 63, 0}},
                          {4, 1, {0x22, 7u << 22 | 63, 63, 0}},
                          {4, 2, {0x43, 9u << 22 | 63, 2047, 0}},
                          {4, 3, {0x42, 7u << 22 | 63, 1023, 0}}};
    const Leaf amdExtended[] = {{0x80000000, 0, {0x80000008, 0, 0, 0}},
                                {0x80000001, 0, {0x00A00F11, 0, 0, 0x2FD3FBFF}},
                                {0x80000005, 0, {0, 0, 0x20080140, 0x40FF0140}},
                                {0x80000006, 0, {0, 0, 0x02006140, 0x0100B140}}};
    struct Word {
        int32_t index;
        int64_t value;  // a word, as either sign
    };
    const struct {
        const char* what;
        std::vector<Leaf> leaves;
        std::vector<Word> words;  // the record's words that are not zero
        std::vector<uint32_t> asked;
    } cases[] = {
        {"a processor answering leaf 0 only", {vendorLeaf(0, "GenuineIntel")}, {}, {0}},
        {"an Intel part up to leaf 1",
         {vendorLeaf(1, "GenuineIntel"), leaf1, leaf2},
         {{kCpuidPresent, 1}, {kCpuidVendor, kVendorIntel}, {kCpuidSignature, leaf1Words[0]},
          {kCpuidBrandIndex, leaf1Words[1]}, {kCpuidFeaturesEdx, leaf1Words[2]}, {kCpuidFeaturesEcx, leaf1Words[3]}},
         {0, 1}},
        {"an Intel part with descriptors in leaf 2",
         {vendorLeaf(2, "GenuineIntel"), leaf1, {2, 0, {0x03020101, 0x80000000, 0x00000082, 0x0C040843}}},
         {{kCpuidPresent, 1}, {kCpuidVendor, kVendorIntel}, {kCpuidSignature, leaf1Words[0]},
          {kCpuidBrandIndex, leaf1Words[1]}, {kCpuidFeaturesEdx, leaf1Words[2]}, {kCpuidFeaturesEcx, leaf1Words[3]},
          {kCpuidLeaf2, 0x03020101}, {kCpuidLeaf2 + 2, 0x00000082}, {kCpuidLeaf2 + 3, 0x0C040843}},
         {0, 1, 2}},
        {"an Intel part whose leaf 2 defers to leaf 4",
         {vendorLeaf(4, "GenuineIntel"), leaf1, leaf2, leaf4[0], leaf4[1], leaf4[2], leaf4[3]},
         {{kCpuidPresent, 1}, {kCpuidVendor, kVendorIntel}, {kCpuidSignature, leaf1Words[0]},
          {kCpuidBrandIndex, leaf1Words[1]}, {kCpuidFeaturesEdx, leaf1Words[2]}, {kCpuidFeaturesEcx, leaf1Words[3]},
          {kCpuidLeaf2, 0x00FEFF01}, {kCpuidLeaf2 + 1, 0x000000F0},
          {kCpuidIntelCaches + 0, packCacheSlot(CacheLevel::kL1Data, packCache(48, 12, 64))},
          {kCpuidIntelCaches + 1, packCacheSlot(CacheLevel::kL1Instruction, packCache(32, 8, 64))},
          {kCpuidIntelCaches + 2, packCacheSlot(CacheLevel::kL2, packCache(1280, 10, 64))}},
         {0, 1, 2, 4, 4, 4, 4, 4}},
        {"an AMD part with its extended leaves",
         {vendorLeaf(1, "AuthenticAMD"), leaf1, amdExtended[0], amdExtended[1], amdExtended[2], amdExtended[3]},
         {{kCpuidPresent, 1}, {kCpuidVendor, kVendorAmd}, {kCpuidSignature, leaf1Words[0]},
          {kCpuidBrandIndex, leaf1Words[1]}, {kCpuidFeaturesEdx, leaf1Words[2]}, {kCpuidFeaturesEcx, leaf1Words[3]},
          {kCpuidExtSignature, 0x00A00F11}, {kCpuidExtFeaturesEdx, 0x2FD3FBFF}, {kCpuidAmdL1Data, 0x20080140},
          {kCpuidAmdL1Code, 0x40FF0140}, {kCpuidAmdL2, 0x02006140}, {kCpuidAmdL3, 0x0100B140}},
         {0, 1, 0x80000000, 0x80000001, 0x80000005, 0x80000006}},
        {"an AMD part without the cache leaves",
         {vendorLeaf(1, "AuthenticAMD"), leaf1, {0x80000000, 0, {0x80000001, 0, 0, 0}}, amdExtended[1],
          amdExtended[2]},
         {{kCpuidPresent, 1}, {kCpuidVendor, kVendorAmd}, {kCpuidSignature, leaf1Words[0]},
          {kCpuidBrandIndex, leaf1Words[1]}, {kCpuidFeaturesEdx, leaf1Words[2]}, {kCpuidFeaturesEcx, leaf1Words[3]},
          {kCpuidExtSignature, 0x00A00F11}, {kCpuidExtFeaturesEdx, 0x2FD3FBFF}},
         {0, 1, 0x80000000, 0x80000001}},
        {"another vendor: leaf 1 only",
         {vendorLeaf(4, "CyrixInstead"), leaf1, leaf2, amdExtended[0]},
         {{kCpuidPresent, 1}, {kCpuidSignature, leaf1Words[0]}, {kCpuidBrandIndex, leaf1Words[1]},
          {kCpuidFeaturesEdx, leaf1Words[2]}, {kCpuidFeaturesEcx, leaf1Words[3]}},
         {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_processor = &c.leaves;
        g_asked.clear();
        CpuidRecord r;
        std::memset(&r, 0x5A, sizeof r);  // every word is written
        collectCpuid(r, &tableCpuid);
        uint32_t expected[kCpuidWordCount] = {};
        for (const Word& w : c.words)
            expected[w.index] = static_cast<uint32_t>(w.value);
        for (int32_t i = 0; i < kCpuidWordCount; ++i)
            EXPECT_EQ(static_cast<uint32_t>(r.words[i]), expected[i]) << "word " << i;
        EXPECT_EQ(g_asked, c.asked);
    }
    g_processor = nullptr;
}

TEST(CollectCpuid, WithoutTheInstructionTheRecordIsAllZero) {
    g_processor = nullptr;
    CpuidRecord r;
    std::memset(&r, 0x5A, sizeof r);
    collectCpuid(r, &tableCpuid);
    for (int32_t i = 0; i < kCpuidWordCount; ++i)
        EXPECT_EQ(r.words[i], 0) << "word " << i;
}

// ---- this machine ------------------------------------------------------------------------------------

TEST(CollectCpuid, ThisProcessorsRecordDescribesAModernPart) {
    CpuidRecord r{};
    collectCpuid(r);
    ASSERT_EQ(r.words[kCpuidPresent], 1) << "every processor Wine runs on has CPUID";
    const int32_t expectedVendor = r.words[kCpuidVendor];
    ProcessorInfo info{};
    describeProcessor(r, info);
    EXPECT_NE(info.features & kFeatureSse2, 0u) << "x86 processors of this century have SSE2";
    if (expectedVendor != 0) {
        EXPECT_NE(cacheCodes(info.caches, CacheLevel::kL1Data).size, 0u) << "a known vendor's L1 data cache";
    }
    EXPECT_GT(measureClockRate(r), 0) << "the time-stamp counter runs";
}

}  // namespace
}  // namespace sk
