// XmlParseArena: the memory a parse's nodes come from, released with the
// tree.
//
// The parser makes one node object per element, text and attribute; under
// Wine the runtime's heap takes about as long to hand out and take back
// such a block as the parser takes to read the element (1 MB of <b/>: 45 of
// 84 ms). While a parse runs on a thread (ScopedParseArena), the parser's
// node objects are cut from its arena's chunks instead, and freeing one of
// them costs nothing: the chunks go back to the system when the arena is
// destroyed, after the tree.
//
// How the parser reaches the arena: the build renames, in the parser's
// object files only, the plain operator new and operator delete it calls to
// xmlParserNew / xmlParserDelete below (scripts/redirect-parser-heap.sh,
// which also refuses to build objects where the renaming would not hold).
// The parser's library is built as C++17, where std::string's storage is
// allocated out of line by the standard library: the renamed new is called
// only by the parser's own `new TiXml...` of a node or an attribute, never
// for a string's characters. So:
//   - a block from the arena is a node object, and a node object is freed
//     only through its virtual deleting destructor; the parser's virtual
//     tables live in its objects (each class has its first virtual function
//     there), and the build makes the shared (COMDAT) copies of the
//     deleting destructors in those objects their own local code, so every
//     such table holds the parser's copy, calling the renamed delete, and
//     never a copy of another object with the same name;
//   - the renamed delete takes any block: one of an arena (told by its
//     address) is left to the arena, any other goes to the standard
//     operator delete, so string storage and nodes made outside a parse
//     (edits, copies) are freed as before;
//   - nothing outside the parser's objects ever frees an arena block.
// Outside a parse the renamed new is the standard operator new.
//
// The parser also asks, for every element it reads, which document the
// element is in, and answers by walking up to the root: at 64 levels that
// walk is a third of the parse. In the parser's reading code (its
// tinyxmlparser object, where the walk is only ever asked about nodes
// being parsed) the build renames the walk to xmlParserGetDocument, which,
// during a scope, answers the document being parsed for a node that has a
// parent: the parser gives every node it reads its parent (the document
// or an element it is reading) before it reads the node, so the walk
// would end at that document. Otherwise it walks as before.
//
// The arena's chunks come from virtualAlloc (memory/virtual_memory.h),
// 64 KiB first, then twice the last up to 4 MiB; a chunk that cannot be had
// throws std::bad_alloc, as the standard new does. One first chunk is kept
// between parses (for the module's lifetime) so that small documents do not
// ask the system for memory each time.
// A node removed from a parsed tree keeps its room until the arena goes:
// the tree's memory never exceeds what the parse built.
//
// Threads: an arena is used by one thread at a time (its document's); the
// scope is per thread; the renamed functions may be called on any thread.
#pragma once

#include <cstddef>
#include <cstdint>

class TiXmlDocument;
class TiXmlNode;

namespace sk {

class XmlParseArena {
public:
    XmlParseArena() noexcept = default;
    // Releases every chunk: the blocks cut from them must all be dead.
    ~XmlParseArena();
    XmlParseArena(const XmlParseArena&) = delete;
    XmlParseArena& operator=(const XmlParseArena&) = delete;

    // A block of `size` bytes aligned as operator new aligns; throws
    // std::bad_alloc when no chunk can be had.
    void* allocate(size_t size);

    // Bytes of the chunks held.
    size_t chunkBytes() const noexcept { return chunkBytes_; }

    // Whether `block` lies in a chunk of any arena (what the renamed delete
    // asks).
    static bool isArenaBlock(const void* block) noexcept;

    // Blocks larger than this are not cut from chunks.
    static constexpr size_t kMaxBlock = 1024;

private:
    struct Chunk;
    // A chunk of at least `size` bytes, linked first.
    void addChunk(size_t size);

    Chunk* chunks_ = nullptr;  // newest first; owned
    char* next_ = nullptr;     // the free room of the newest chunk
    char* end_ = nullptr;
    size_t chunkBytes_ = 0;
};

// Serves the parser's node allocations on this thread from `arena` while
// `document` is parsed, for the scope's lifetime (scopes nest; the innermost
// wins), and answers the parser's question of which document a node being
// parsed is in (see above).
class ScopedParseArena {
public:
    ScopedParseArena(XmlParseArena& arena, const TiXmlDocument& document) noexcept;
    ~ScopedParseArena();
    ScopedParseArena(const ScopedParseArena&) = delete;
    ScopedParseArena& operator=(const ScopedParseArena&) = delete;

    XmlParseArena& arena() const noexcept { return arena_; }
    const TiXmlDocument& document() const noexcept { return document_; }
    // The thread's innermost scope; null outside one.
    static ScopedParseArena* current() noexcept;

private:
    XmlParseArena& arena_;
    const TiXmlDocument& document_;
    ScopedParseArena* previous_;
};

}  // namespace sk

// The parser's operator new and delete, and its node-to-document walk,
// after the build's renaming (see above). Not for any other caller.
extern "C" {
void* xmlParserNew(size_t size);
void xmlParserDelete(void* block) noexcept;
void xmlParserDeleteSized(void* block, size_t size) noexcept;
__attribute__((thiscall)) const TiXmlDocument* xmlParserGetDocument(const TiXmlNode* node) noexcept;
}
