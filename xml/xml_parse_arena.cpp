#include "xml/xml_parse_arena.h"

#include "memory/virtual_memory.h"

#include <tinyxml.h>

#include <windows.h>

#include <atomic>
#include <new>

namespace sk {
namespace {

// The system hands out regions in granules of 64 KiB, so each granule of
// the 32-bit address space belongs to at most one region: a byte per
// granule says whether it lies in an arena's chunk.
constexpr uintptr_t kGranuleShift = 16;
constexpr size_t kGranule = size_t{1} << kGranuleShift;
constexpr size_t kGranules = size_t{1} << (32 - kGranuleShift);
std::atomic<uint8_t> g_arenaGranules[kGranules];
static_assert(sizeof(void*) == 4, "the granule map covers a 32-bit address space");

constexpr size_t kFirstChunk = kGranule;
constexpr size_t kLargestChunk = 64 * kGranule;  // 4 MiB
constexpr size_t kAlignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

void markGranules(const void* base, size_t size, uint8_t value) noexcept {
    const uintptr_t first = reinterpret_cast<uintptr_t>(base) >> kGranuleShift;
    for (uintptr_t g = first; g < first + size / kGranule; ++g)
        g_arenaGranules[g].store(value, std::memory_order_release);
}

// The thread's innermost scope. A slot of the system's own: read on every
// node the parser makes, where it costs less than the compiler's emulated
// thread-local storage.
class ScopeSlot {
public:
    ScopeSlot() noexcept : index_(::TlsAlloc()) {}
    ~ScopeSlot() {
        if (usable())
            ::TlsFree(index_);
    }
    ScopeSlot(const ScopeSlot&) = delete;
    ScopeSlot& operator=(const ScopeSlot&) = delete;

    bool usable() const noexcept { return index_ != TLS_OUT_OF_INDEXES; }
    // Null outside a scope, and always when no slot could be had.
    ScopedParseArena* current() const noexcept {
        return usable() ? static_cast<ScopedParseArena*>(::TlsGetValue(index_)) : nullptr;
    }
    void set(ScopedParseArena* scope) const noexcept { ::TlsSetValue(index_, scope); }

private:
    DWORD index_;
};

const ScopeSlot g_scopes;

// One first chunk kept between parses: a small document's parse would
// otherwise ask the system for a region and give it back each time (about
// 30 us under Wine, half the parse of a 1 KB document). Its granules stay
// marked; no block of it is in use while it is kept.
std::atomic<void*> g_spareChunk{nullptr};

void releaseRegion(void* region, size_t size) noexcept {
    // Cleared before the region goes: the system may hand it to a heap at
    // once, and that heap's blocks are no arena's.
    markGranules(region, size, 0);
    ::VirtualFree(region, 0, MEM_RELEASE);
}

// Gives the kept chunk back when the module goes.
struct SpareChunkRelease {
    SpareChunkRelease() = default;
    SpareChunkRelease(const SpareChunkRelease&) = delete;
    SpareChunkRelease& operator=(const SpareChunkRelease&) = delete;
    ~SpareChunkRelease() {
        if (void* spare = g_spareChunk.exchange(nullptr))
            releaseRegion(spare, kFirstChunk);
    }
};
const SpareChunkRelease g_spareChunkRelease;

}  // namespace

struct XmlParseArena::Chunk {
    Chunk* next;
    size_t size;
};

XmlParseArena::~XmlParseArena() {
    for (Chunk* chunk = chunks_; chunk != nullptr;) {
        Chunk* const next = chunk->next;
        void* expected = nullptr;
        if (next != nullptr || chunk->size != kFirstChunk ||
            !g_spareChunk.compare_exchange_strong(expected, chunk))
            releaseRegion(chunk, chunk->size);
        chunk = next;
    }
}

void XmlParseArena::addChunk(size_t size) {
    size_t chunkSize = chunks_ == nullptr ? kFirstChunk : chunks_->size * 2;
    if (chunkSize > kLargestChunk)
        chunkSize = kLargestChunk;
    while (chunkSize < size + sizeof(Chunk) + kAlignment)
        chunkSize *= 2;
    void* region = chunkSize == kFirstChunk ? g_spareChunk.exchange(nullptr) : nullptr;
    if (region == nullptr) {
        region = virtualAlloc(nullptr, chunkSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (region == nullptr)
            throw std::bad_alloc();
        markGranules(region, chunkSize, 1);
    }
    auto* chunk = static_cast<Chunk*>(region);
    chunk->next = chunks_;
    chunk->size = chunkSize;
    chunks_ = chunk;
    chunkBytes_ += chunkSize;
    next_ = static_cast<char*>(region) + ((sizeof(Chunk) + kAlignment - 1) & ~(kAlignment - 1));
    end_ = static_cast<char*>(region) + chunkSize;
}

void* XmlParseArena::allocate(size_t size) {
    const size_t rounded = (size + kAlignment - 1) & ~(kAlignment - 1);
    if (static_cast<size_t>(end_ - next_) < rounded)
        addChunk(rounded);
    void* block = next_;
    next_ += rounded;
    return block;
}

bool XmlParseArena::isArenaBlock(const void* block) noexcept {
    return g_arenaGranules[reinterpret_cast<uintptr_t>(block) >> kGranuleShift].load(std::memory_order_acquire) !=
           0;
}

ScopedParseArena::ScopedParseArena(XmlParseArena& arena, const TiXmlDocument& document) noexcept
    : arena_(arena), document_(document), previous_(g_scopes.current()) {
    // Without a slot the parse runs as it would without a scope.
    if (g_scopes.usable())
        g_scopes.set(this);
}

ScopedParseArena::~ScopedParseArena() {
    if (g_scopes.usable())
        g_scopes.set(previous_);
}

ScopedParseArena* ScopedParseArena::current() noexcept { return g_scopes.current(); }

}  // namespace sk

extern "C" void* xmlParserNew(size_t size) {
    if (sk::ScopedParseArena* scope = sk::ScopedParseArena::current();
        scope != nullptr && size <= sk::XmlParseArena::kMaxBlock)
        return scope->arena().allocate(size);
    return ::operator new(size);
}

extern "C" void xmlParserDelete(void* block) noexcept {
    if (block == nullptr || sk::XmlParseArena::isArenaBlock(block))
        return;
    ::operator delete(block);
}

extern "C" void xmlParserDeleteSized(void* block, size_t size) noexcept {
    if (block == nullptr || sk::XmlParseArena::isArenaBlock(block))
        return;
    ::operator delete(block, size);
}

extern "C" __attribute__((thiscall)) const TiXmlDocument* xmlParserGetDocument(const TiXmlNode* node) noexcept {
    // A node with a parent, met while a document is parsed, is one the
    // parser linked below that document: the walk up would end there. A
    // node without one (a text being read, the document) is walked as
    // before.
    if (sk::ScopedParseArena* scope = sk::ScopedParseArena::current(); scope != nullptr && node->Parent() != nullptr)
        return &scope->document();
    return node->GetDocument();
}
