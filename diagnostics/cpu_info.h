// What the processor says about itself: the CPUID collector and the
// processor description derived from what it collected.
//
// collectCpuid runs the CPUID instruction (when the processor has one) and
// keeps what the description needs in a 19-word record; describeProcessor
// turns a record into a ProcessorInfo: a type code (vendor, family, model,
// stepping, generation), feature flags, the four caches packed into one
// word, the generation's display name and the measured clock rate. The
// derivation is pure, so any record, also one of a processor the tables do
// not know, gives a description; unknown parts read as unknown, never as
// something else.
//
// Nothing here throws or allocates. collectCpuid, describeProcessor and the
// text functions may run on any thread; measureClockRate changes the
// calling thread's priority (and, when asked, the process's) for 100 ms.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sk {

// ---- the CPUID record -----------------------------------------------------------------

// Word indices. All words are zero when the processor has no CPUID.
enum CpuidWord : int32_t {
    kCpuidPresent = 0,         // 1 when CPUID exists (EFLAGS bit 21 can be toggled)
    kCpuidVendor = 1,          // kVendorIntel, kVendorAmd or 0
    kCpuidSignature = 2,       // leaf 1 EAX: stepping, model, family, type, extended model/family
    kCpuidBrandIndex = 3,      // leaf 1 EBX & 0xFF
    kCpuidFeaturesEdx = 4,     // leaf 1 EDX
    kCpuidFeaturesEcx = 5,     // leaf 1 ECX
    kCpuidLeaf2 = 6,           // 6-9, Intel: leaf 2 EAX, EBX, ECX, EDX (0 when bit 31 is set)
    kCpuidExtSignature = 10,   // AMD: leaf 0x80000001 EAX
    kCpuidExtFeaturesEdx = 11, // AMD: leaf 0x80000001 EDX
    kCpuidAmdL1Data = 12,      // AMD: leaf 0x80000005 ECX
    kCpuidAmdL1Code = 13,      // AMD: leaf 0x80000005 EDX
    kCpuidAmdL2 = 14,          // AMD: leaf 0x80000006 ECX
    kCpuidAmdL3 = 15,          // AMD: leaf 0x80000006 EDX
    kCpuidIntelCaches = 15,    // 15-18, Intel whose leaf 2 defers to leaf 4: one cache each,
                               // as packCacheSlot words
    kCpuidWordCount = 19,
};

struct CpuidRecord {
    int32_t words[kCpuidWordCount];
};
static_assert(sizeof(CpuidRecord) == 76, "the CPUID record is 19 words");

constexpr int32_t kVendorIntel = 0x10;
constexpr int32_t kVendorAmd = 0x20;

// The four registers one CPUID query answers.
struct CpuidRegisters {
    uint32_t eax, ebx, ecx, edx;
};

// One CPUID query: fills `out` for `leaf` (and `subleaf`, for the leaves
// that take one) and answers true, or answers false when the processor has
// no CPUID instruction.
using CpuidQuery = bool (*)(uint32_t leaf, uint32_t subleaf, CpuidRegisters& out) noexcept;

// This processor's CPUID; the default query of collectCpuid.
bool processorCpuid(uint32_t leaf, uint32_t subleaf, CpuidRegisters& out) noexcept;

// Fills `out` from what `query` answers (this processor's CPUID unless a
// test hands in a table of register values).
void collectCpuid(CpuidRecord& out, CpuidQuery query = &processorCpuid) noexcept;

// ---- caches -----------------------------------------------------------------------------

// The four caches described, in the order of their 16-bit fields in
// ProcessorInfo::caches (L1 instruction in bits 0-15, up to L3 in 48-63).
enum class CacheLevel : int32_t { kL1Instruction = 0, kL1Data = 1, kL2 = 2, kL3 = 3 };

// One cache's 16-bit field: size code in bits 0-5 (0: no such cache),
// associativity code in bits 6-10, line-size code in bits 11-15. Each code
// indexes a fixed table of texts; a value the table lacks gets the table's
// unknown code.
struct CacheCodes {
    uint32_t size;
    uint32_t associativity;
    uint32_t line;
};

// Associativity of a fully associative cache, as a way count.
constexpr uint32_t kFullyAssociative = 0xFFFFFFFF;

// The field for a cache of sizeKb kilobytes, `ways` ways (0: unknown;
// kFullyAssociative) and lineBytes bytes per line (0: unknown). sizeKb 0
// gives 0 (no cache).
uint16_t packCache(uint32_t sizeKb, uint32_t ways, uint32_t lineBytes) noexcept;
CacheCodes cacheCodes(uint64_t caches, CacheLevel level) noexcept;
// The texts of each code; a code outside its table gives that table's
// unknown text. Size code 0 gives the not-present text.
const char* cacheSizeText(uint32_t code) noexcept;
const char* cacheAssociativityText(uint32_t code) noexcept;
const char* cacheLineText(uint32_t code) noexcept;
// The size in kilobytes of a size code; 0 for none or unknown.
uint32_t cacheSizeKb(uint32_t code) noexcept;

// A word of the Intel cache slots: the cache's level in bits 16-18 (a
// CacheLevel + 1; 0 marks an empty slot) and its packCache field below.
constexpr int32_t packCacheSlot(CacheLevel level, uint16_t field) noexcept {
    return static_cast<int32_t>((static_cast<uint32_t>(level) + 1) << 16 | field);
}

// ---- the processor description ---------------------------------------------------------------

struct ProcessorInfo {
    // Low word: vendor byte (bits 0-7: vendor | 2 for an Intel processor
    // reporting leaf 1 EDX bit 30, else | 1), stepping (8-11), model
    // (16-19), extended model (20-23), family (24-27), extended family's low
    // four bits (28-31). High word: generation 1-10 in bits 16-19, then
    // kTypeFlag* bits.
    uint64_t typeCode;
    uint64_t features;           // kFeature* bits
    uint64_t caches;             // four packCache fields
    const char* generationName;  // fixed text, never null
    int32_t reserved;            // 0
    int32_t clockRate;           // time-stamp counter cycles per microsecond; 0 unknown
};
static_assert(offsetof(ProcessorInfo, features) == 8 && offsetof(ProcessorInfo, caches) == 16 &&
                  offsetof(ProcessorInfo, generationName) == 24 &&
                  offsetof(ProcessorInfo, reserved) == 28 && offsetof(ProcessorInfo, clockRate) == 32,
              "ProcessorInfo fields are in their fixed order");

// features bits.
constexpr uint64_t kFeatureMultiprocessor = 0x2;   // Intel type 2; AMD extended EDX bit 19
constexpr uint64_t kFeatureCpuid = 0x4;
constexpr uint64_t kFeatureTimeStamp = 0x8;        // EDX bit 4, RDTSC ran
constexpr uint64_t kFeatureTimeStampRead = 0x10;   // the same
constexpr uint64_t kFeatureCmpxchg8b = 0x20;       // EDX bit 8
constexpr uint64_t kFeatureCmov = 0x40;            // EDX bit 15
constexpr uint64_t kFeatureFxsr = 0x80;            // EDX bit 24
constexpr uint64_t kFeatureMmx = 0x100;            // EDX bit 23
constexpr uint64_t kFeatureSse = 0x200;            // EDX bit 25
constexpr uint64_t kFeatureSse2 = 0x400;           // EDX bit 26, or ECX bit 0 (SSE3)
constexpr uint64_t kFeature3dNow = 0x800;          // AMD extended EDX bit 31
constexpr uint64_t kFeature3dNowExt = 0x1000;      // AMD extended EDX bit 30
constexpr uint64_t kFeatureMmxExt = 0x2000;        // AMD extended EDX bit 22
constexpr uint64_t kFeatureHyperThreading = 0x8000;  // EDX bit 28

// High-word bits of typeCode (as bits of the 32-bit high word).
constexpr uint32_t kTypeFlagFeature1 = 0x1000000;  // features bit 0x1
constexpr uint32_t kTypeFlagMultiprocessor = 0x2000000;  // features bit 0x2
constexpr uint32_t kTypeFlagValueLine = 0x4000000;   // small-cache or budget brand part
constexpr uint32_t kTypeFlagServerLine = 0x8000000;  // large-cache or server brand part

// The feature flags of a record; the time-stamp bits only when
// `timeStampReadable` (the caller ran RDTSC).
uint64_t processorFeatures(const CpuidRecord& record, bool timeStampReadable) noexcept;
// The packed caches of a record (Intel leaf 2 descriptors, else the leaf 4
// slots; AMD extended leaves); 0 for other vendors.
uint64_t processorCaches(const CpuidRecord& record) noexcept;
// The type code of a record, given its features and caches.
uint64_t processorTypeCode(const CpuidRecord& record, uint64_t features, uint64_t caches) noexcept;
// The generation 1-10 in a type code (0: unknown).
constexpr uint32_t generationOf(uint64_t typeCode) noexcept {
    return static_cast<uint32_t>(typeCode >> 48) & 0xF;
}
// The display name of a type code's generation; kUnknownGeneration when the
// vendor or generation is unknown.
const char* generationName(uint64_t typeCode) noexcept;
extern const char kUnknownGeneration[];

// Everything but the clock rate (left 0), from a record.
void describeProcessor(const CpuidRecord& record, ProcessorInfo& out) noexcept;

// Time-stamp counter cycles per microsecond over 100 ms of sleep, with the
// calling thread at time-critical priority and, with `raiseProcessClass`,
// the process in the real-time class (for a single-threaded start-up; a
// measurement beside running threads leaves the process's class alone);
// 0 when the processor has no time-stamp counter, the clock did not
// advance, or the event `abandon` (when given) was set during the sleep.
int32_t measureClockRate(const CpuidRecord& record, bool raiseProcessClass = true,
                         void* abandon = nullptr) noexcept;

}  // namespace sk
