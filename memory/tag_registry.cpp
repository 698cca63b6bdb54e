/*
 * Turns the text of an allocation's call site into one shared tag for each pair of extracted name
 * and parent. A request takes the registry's lock, cuts the name out of the text, hashes it to a
 * bucket and walks that chain; on a miss it adds a record at the chain's head. Records come
 * directly from LocalAlloc, not from the Allocator whose blocks they describe.
 */
#include "memory/tag_registry.h"

#include "win/critical_section.h"

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <new>

namespace sk {

namespace {

constexpr size_t kWorkBufferSize = 1024;

struct TagRecord {
    TagRecord* next;  // next record in the same bucket
    AllocationTag tag;
};
static_assert(offsetof(TagRecord, tag) == 4 && sizeof(TagRecord) == 4 + sizeof(AllocationTag),
              "a tag record is the chain word, then the tag callers see");

class TagRegistry {
public:
    TagRegistry() : lock_(127), buckets_{} {}

    // Call with lock() held: search and insertion must be one step, or two threads missing the
    // same name would each make a record. Parents are compared by address, so one name under two
    // parents gives two tags.
    AllocationTag* find(const char* name, AllocationTag* parent) {
        TagRecord*& head = buckets_[tagNameHash(name) % kTagBuckets];
        for (TagRecord* r = head; r != nullptr; r = r->next) {
            if (r->tag.parent() == parent && std::strcmp(r->tag.tagName(), name) == 0)
                return &r->tag;
        }
        void* memory = ::LocalAlloc(LPTR, sizeof(TagRecord));
        if (memory == nullptr)
            fatalOutOfMemory(sizeof(TagRecord));
        auto* record = static_cast<TagRecord*>(memory);
        record->next = head;
        new (&record->tag) AllocationTag(parent, name, std::strlen(name));
        // Linked in only once the tag is built; `head` refers to the bucket itself, so this
        // changes the table.
        head = record;
        return &record->tag;
    }

    CriticalSection& lock() { return lock_; }

private:
    CriticalSection lock_;                 // guards the buckets
    TagRecord* buckets_[kTagBuckets];      // chains, newest first
};

// Made on the first lookup (thread-safe local static), deleted at exit.
TagRegistry& registry() {
    static TagRegistry instance;
    return instance;
}

// The range '0' to ':' takes in the colon, so a qualified name such as "sk::Slab" stays in one
// piece.
bool isIdentifierChar(char c) {
    return (c >= '0' && c <= ':') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool startsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

size_t extractTagName(const char* text, uint8_t templateMode, char* out, size_t outSize) {
    if (outSize == 0)
        return 0;
    size_t n = 0;
    if (templateMode == 0) {
        while (*text != '\0' && !isIdentifierChar(*text))
            ++text;
        while (isIdentifierChar(*text) && n + 1 < outSize)
            out[n++] = *text++;
    } else {
        // Without a '<' the whole text is taken as the argument.
        if (const char* open = std::strchr(text, '<'))
            text = open + 1;
        if (startsWith(text, "struct "))
            text += 7;
        if (startsWith(text, "class "))
            text += 6;
        while (*text != '\0' && *text != ',' && *text != '>' && n + 1 < outSize)
            out[n++] = *text++;
        // For "New<struct Foo *>" the loop above copies "Foo *", and this trims the star and then
        // the space, leaving "Foo".
        while (n > 0 && (out[n - 1] == '*' || out[n - 1] == ' '))
            --n;
    }
    out[n] = '\0';
    return n;
}

uint32_t tagNameHash(const char* name) {
    uint32_t hash = 0;
    // "ab" gives 97 + 1024 + 98 = 1219, and "ba" gives the same, so names sharing a bucket are
    // told apart by the string compare in find. The unsigned cast keeps bytes above 127 from
    // counting as negative.
    for (size_t i = 0; name[i] != '\0'; ++i)
        hash += static_cast<unsigned char>(name[i]) + ((i % 2 == 0) ? 1024u : 0u);
    return hash;
}

AllocationTag* resolveRegisteredTag(const char* name, AllocationTag* parent, uint8_t templateMode) {
    if (name == nullptr)
        return parent;
    TagRegistry& r = registry();
    ScopedLock guard(r.lock());
    char extracted[kWorkBufferSize];
    // Cut to what a tag stores: a longer key would never match the stored
    // name, and every lookup would make another record.
    static_assert(AllocationTag::kMaxNameLength + 1 <= kWorkBufferSize);
    extractTagName(name, templateMode, extracted, AllocationTag::kMaxNameLength + 1);
    return r.find(extracted, parent);
}

}  // namespace sk
