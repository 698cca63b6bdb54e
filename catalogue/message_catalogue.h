// The message catalogue: user-visible texts by key, read from table
// documents that translators edit in a spreadsheet program.
//
// A MessageCatalogue is a dictionary from key to CatalogueEntry. It is
// filled from table documents in the XML Spreadsheet 2003 format (a
// workbook whose first worksheet holds a table: a header row of fixed
// titles, then one row per text: source text, translation, key, extra,
// note), from a folder or a keyed archive of tables chosen by language, or
// from a resource of a module; and it is written back as such a table.
// Installed into the ErrorServices record it answers errorText and
// localisedText (base/error_text.h), through the hook set there; a
// catalogue in the framework context's own slot is destroyed by
// endFramework.
//
// Rows: the first is the header; a row or cell index attribute (ss:Index,
// 1-based) skips rows or cells, which count as empty; a row without cells
// is empty and ignored, as is a row with an empty key; a row with cells
// must reach the key cell (3). Element and attribute names are compared
// after any namespace prefix; every text inside a data element counts, so
// formatted (rich-text) cells read as their plain text, and a CDATA
// section as its text. A text made only of white space reads as empty
// unless it stands as a CDATA section (the parser keeps no other blank
// text); the savers write such texts that way, so they survive a save.
//
// Answers: the readers throw ModuleError kErrorMalformedData (0x80048811)
// for a table that fails its header check (its first row must be row 1),
// lacks a required cell, carries an index that is no number or does not
// move forwards or past the last position (2147483647), or does not parse
// as XML, which includes a table beyond the XML layer's limits (larger than
// XmlDocument::kMaxDocumentBytes, nested deeper than kMaxDepth, more than
// kMaxAttributes attributes on an element; xml/xml_document.h); a stream
// is read no further than that size (the rows read before stay in the
// dictionary; a table that does not parse gives none); resource failures throw ModuleError with
// the Win32 error as a code; an archive that cannot be opened (a wrong key
// among the causes) throws ModuleError with the archive layer's code; the
// savers throw CatalogueError when a text is not well-formed UTF-8 or
// holds a NUL (the table would keep it only up to the NUL) or a key is
// empty (a row without a key is skipped on reading), naming the field (and
// then write nothing), and FileError when the file cannot be written.
//
// Threads: a catalogue is filled by one thread and then only read, by any
// number; installing happens at start-up, before other framework threads
// look texts up.
//
// The table documents' fixed texts and checks, and the whole-table check
// that catalogue_tool runs, are in message_catalogue_table.h.
#pragma once

#include "archive/archive_source.h"
#include "archive/status_stream.h"
#include "base/byte_buffer.h"
#include "base/exceptions.h"
#include "base/ref_string.h"
#include "base/string_span.h"
#include "memory/container_allocator.h"

#include <windows.h>

#include <cstdint>
#include <vector>

namespace sk {

// A Windows language identifier (1033 English, 1031 German).
using LanguageId = uint16_t;
constexpr LanguageId kFallbackLanguage = 1033;

// The name of the table of a language in a folder or archive:
// "messages_1031.xml".
RefString catalogueTableName(LanguageId language);

struct CatalogueEntry {
    RefString sourceText;
    RefString translatedText;
    RefString note;
    RefString extra;

    // translatedText when it is not empty, else sourceText.
    const RefString& text() const noexcept { return translatedText.isEmpty() ? sourceText : translatedText; }
    bool operator==(const CatalogueEntry& other) const noexcept {
        return sourceText == other.sourceText && translatedText == other.translatedText && note == other.note &&
               extra == other.extra;
    }
};
static_assert(sizeof(CatalogueEntry) == 16 && offsetof(CatalogueEntry, translatedText) == 4 &&
                  offsetof(CatalogueEntry, note) == 8 && offsetof(CatalogueEntry, extra) == 12,
              "CatalogueEntry: sourceText, translatedText, note, extra");

// Where loadCatalogue finds the tables: a folder, or an archive.
class CatalogueSource {
public:
    virtual ~CatalogueSource() = default;
    // The stream of `name`, owned by the caller (destroyStream); null when
    // there is no such table.
    virtual StatusStream* openTable(StringSpan name) = 0;
};

// The tables of a folder: files named catalogueTableName(language).
class FolderCatalogueSource final : public CatalogueSource {
public:
    explicit FolderCatalogueSource(const char* folder) : folder_(folder) {}
    StatusStream* openTable(StringSpan name) override;

private:
    RefString folder_;
};

// The tables of an opened archive (entries at its top level).
class ArchiveCatalogueSource final : public CatalogueSource {
public:
    explicit ArchiveCatalogueSource(ArchiveSource& archive) noexcept : archive_(&archive) {}
    StatusStream* openTable(StringSpan name) override { return archive_->openEntry(name); }

private:
    ArchiveSource* archive_;  // not owned
};

// A failed save: some texts are not well-formed UTF-8 or hold a NUL, or a
// key is empty. text() is the localised summary with one line per bad text.
class CatalogueError : public MessageError {
public:
    explicit CatalogueError(const RefString& messageText) noexcept : MessageError(messageText) {}
};

class MessageCatalogue {
public:
    static constexpr int32_t kFirstBucketCount = 127;

    MessageCatalogue() noexcept;
    ~MessageCatalogue();
    MessageCatalogue(const MessageCatalogue&) = delete;
    MessageCatalogue& operator=(const MessageCatalogue&) = delete;

    // ---- queries ----------------------------------------------------------------
    int32_t count() const noexcept { return count_; }
    int32_t bucketCount() const noexcept { return bucketCount_; }
    // The entry of `key` (exact, case-sensitive), or null.
    const CatalogueEntry* find(StringSpan key) const noexcept;
    // The entry's text(), or `defaultText` when the key is missing.
    RefString lookup(StringSpan key, const RefString& defaultText) const;
    // Every entry: buckets in order, each chain from its head.
    template <typename Visit>
    void forEach(Visit visit) const {
        for (int32_t b = 0; b < bucketCount_; ++b)
            for (const Node* node = buckets_[b]; node != nullptr; node = node->next)
                visit(node->key, node->entry);
    }
    // The validation messages of a save, one per bad text, each after a
    // line break, in key order; empty when every text is well-formed.
    RefString validationErrors() const;

    // ---- filling ------------------------------------------------------------------
    // Adds or replaces the entry of `key`; false (nothing added) when
    // `sourceText` is empty.
    bool addEntry(const RefString& key, const RefString& sourceText, const RefString& translatedText,
                  const RefString& note, const RefString& extra);
    // Stores `entry` under `key`, replacing an earlier one (what the table
    // reader does; no check of the source text).
    void setEntry(const RefString& key, const CatalogueEntry& entry);
    void clear() noexcept;

    // Reads one table (see the header for its failures). Clears the
    // dictionary first when asked.
    void loadFromStream(StatusStream& stream, bool clearFirst);
    // The same from memory; a null pointer or a length of 0 does nothing.
    void loadFromMemory(const void* bytes, int32_t length, bool clearFirst);
    // Reads the table of `language` from `source`; false, nothing loaded
    // and nothing cleared when it has none. With `withFallback`, a language
    // other than 1033 and a 1033 table present: the English table is read
    // first (clearing), every translation emptied, the language's table
    // read over it, then every entry still untranslated gets its source
    // text as translation. Otherwise the language's table alone, clearing
    // first.
    bool loadCatalogue(CatalogueSource& source, LanguageId language, bool withFallback);
    // Reads the table held as RT_RCDATA resource `resourceId` of `module`.
    void loadCatalogueResource(HMODULE module, int32_t resourceId, bool clearFirst);
    // Reads the tables of the keyed archive held as RT_RCDATA resource
    // `resourceId` of `module`, as loadCatalogue does; `key` unscrambles
    // the archive's headers (empty: plain). Throws ModuleError with the
    // archive's code when the archive cannot be opened.
    bool loadCatalogueResource(HMODULE module, int32_t resourceId, const RefString& key, LanguageId language,
                               bool withFallback);

    // ---- saving -------------------------------------------------------------------
    // Validates (CatalogueError, nothing written), then writes the table
    // document, entries in ascending key order.
    void saveCatalogue(const char* path) const;
    // The same into `out` (replaced): the document's bytes and a NUL, which
    // `length` does not count.
    void saveCatalogueToMemory(ByteBuffer& out) const;

private:
    struct Node {
        RefString key;
        CatalogueEntry entry;
        uint32_t hash;
        Node* next;
    };
    Node* findNode(StringSpan key, uint32_t hash) const noexcept;
    template <typename Visit>
    void forEachNode(Visit visit) {
        for (int32_t b = 0; b < bucketCount_; ++b)
            for (Node* node = buckets_[b]; node != nullptr; node = node->next)
                visit(node->entry);
    }
    template <typename Visit>
    void forEachConstNode(Visit visit) const {
        for (int32_t b = 0; b < bucketCount_; ++b)
            for (const Node* node = buckets_[b]; node != nullptr; node = node->next)
                visit(*node);
    }
    RefString documentText() const;

    Node** buckets_ = nullptr;  // bucketCount_ chains, or null before the first insertion
    int32_t bucketCount_ = 0;
    int32_t count_ = 0;
};

// Installs catalogue lookups behind errorText and localisedText (the
// catalogue hook of error_text.h) and the release endFramework uses.
// Every module holding this unit does it as it loads (the SDK's
// slotkeep::framework target links the unit into every module), and every
// MessageCatalogue made does it again, so a catalogue never sits in a slot
// the framework cannot read or destroy. A module that adopts another
// module's framework context makes no catalogue of its own: its texts come
// from the catalogue the context's owner installed, with no call of its
// own (which the adopter only reads, never frees: endFramework releases an
// adopter's own slots alone). The texts it finds there are copied into the
// adopter's own memory, so none outlives the owner's module. Calling this
// again restores the reader after a test replaced it.
void connectCatalogueHooks() noexcept;

// The four resource calls the resource readers make, in the order they
// make them; replaceable so that tests can make each one fail.
struct ResourceCalls {
    HRSRC(WINAPI* find)(HMODULE, LPCSTR, LPCSTR);
    HGLOBAL(WINAPI* load)(HMODULE, HRSRC);
    LPVOID(WINAPI* lock)(HGLOBAL);
    DWORD(WINAPI* size)(HMODULE, HRSRC);
};
// Installs `calls` (null members: the system's); answers the previous set.
ResourceCalls setResourceCallsForTesting(const ResourceCalls& calls) noexcept;

// ---- installing ------------------------------------------------------------------
// Each destroys the catalogue installed before, makes a new one, loads it,
// and stores it: into the ErrorServices record (what errorText and
// localisedText read), or into the framework context's own slot (which
// endFramework destroys). When the load throws, the new catalogue is
// destroyed, nothing stays installed (the built-in defaults answer) and
// the error passes on. Answers the installed catalogue.
MessageCatalogue& installCatalogue(CatalogueSource& source, LanguageId language, bool withFallback);
MessageCatalogue& installCatalogueResource(HMODULE module, int32_t resourceId, const RefString& key,
                                           LanguageId language, bool withFallback);
MessageCatalogue& installContextCatalogue(CatalogueSource& source, LanguageId language, bool withFallback);
MessageCatalogue& installContextCatalogueResource(HMODULE module, int32_t resourceId, const RefString& key,
                                                  LanguageId language, bool withFallback);
// Destroys the catalogue of the ErrorServices record (texts fall back to
// their defaults); the context's slot has endFramework.
void uninstallCatalogue() noexcept;
// The catalogue of the ErrorServices record, or null.
MessageCatalogue* installedCatalogue() noexcept;

// ---- the module's own catalogue ---------------------------------------------------
// The tables of dll/catalogue/, packed into a keyed archive at build time,
// are this RT_RCDATA resource of the DLL.
constexpr int32_t kModuleCatalogueResource = 28010;
// The key the build packs the archive with. It hides the archive's
// structure from a casual look, nothing more: it is no secret.
constexpr char kDefaultCatalogueKey[] = "slotkeep-messages";
// The key the module's catalogue is read with: kDefaultCatalogueKey until
// set (an empty text sets the default back).
void setCatalogueKey(const RefString& key);
RefString catalogueKey();
// The language the module's catalogue is installed in; 0 (the default)
// stands for the user's interface language.
void setCatalogueLanguage(LanguageId language) noexcept;
LanguageId catalogueLanguage() noexcept;
// The language whose table will be read from `source`: the language asked for,
// else its primary language's default form, else 1033.
LanguageId chooseTableLanguage(CatalogueSource& source, LanguageId language);
// Installs the module's catalogue into the ErrorServices record, in
// catalogueLanguage() with the English fallback, from `module`'s resource.
// Throws as installCatalogueResource; then the defaults answer.
MessageCatalogue& installModuleCatalogue(HMODULE module);

}  // namespace sk
