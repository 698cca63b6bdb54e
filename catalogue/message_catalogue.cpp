// The message catalogue: the dictionary, loading by language and from
// resources, installing, and the module's own catalogue. The table
// documents themselves are message_catalogue_table.cpp's.
#include "catalogue/message_catalogue.h"

#include "archive/archive_file_stream.h"
#include "async/work_queue.h"
#include "base/error_text.h"
#include "framework/framework_context.h"
#include "memory/hash_chains.h"
#include "memory/owned.h"

#include <atomic>
#include <cstdio>
#include <new>

namespace sk {

namespace {

// ---- resources ---------------------------------------------------------------------------

[[noreturn]] void throwResourceFailure(int32_t resourceId, const char* step) {
    const DWORD error = ::GetLastError();
    const ErrorCode code = error != 0 ? codeFromWin32(error) : kErrorGeneral;
    RefString detail;
    detail.format("%s failed for the message catalogue resource %d (RT_RCDATA): Win32 error %lu", step,
                  static_cast<int>(resourceId), static_cast<unsigned long>(error));
    ModuleError failure(code);
    failure.reset(code, "", detail.c_str());
    throw failure;
}

struct ResourceBytes {
    const void* data;
    int32_t size;
};

constexpr ResourceCalls kSystemResourceCalls = {&::FindResourceA, &::LoadResource, &::LockResource,
                                                &::SizeofResource};
// Set before other threads read resources (tests only change it).
ResourceCalls g_resourceCalls = kSystemResourceCalls;

ResourceBytes findResource(HMODULE module, int32_t resourceId) {
    const ResourceCalls calls = g_resourceCalls;
    ::SetLastError(0);
    HRSRC found = calls.find(module, MAKEINTRESOURCEA(resourceId), MAKEINTRESOURCEA(10));
    if (found == nullptr)
        throwResourceFailure(resourceId, "FindResourceA");
    HGLOBAL loaded = calls.load(module, found);
    if (loaded == nullptr)
        throwResourceFailure(resourceId, "LoadResource");
    const void* data = calls.lock(loaded);
    if (data == nullptr)
        throwResourceFailure(resourceId, "LockResource");
    const DWORD size = calls.size(module, found);
    if (size == 0 || size > 0x7FFFFFFF)
        throwResourceFailure(resourceId, "SizeofResource");
    return {data, static_cast<int32_t>(size)};
}

// The archive of a resource, opened; throws when it cannot be.
class ResourceArchive {
public:
    ResourceArchive(HMODULE module, int32_t resourceId, const RefString& key)
        : bytes_(findResource(module, resourceId)), archive_(&executor_, bytes_.data, bytes_.size) {
        const ErrorCode status = archive_.open(key);
        if (status != kStreamOk) {
            char detail[128];
            std::snprintf(detail, sizeof detail,
                          "the message catalogue archive (resource %d) cannot be opened with its key",
                          static_cast<int>(resourceId));
            ModuleError failure(status);
            failure.reset(status, "", detail);
            throw failure;
        }
    }
    ArchiveSource& archive() noexcept { return archive_; }

private:
    ResourceBytes bytes_;
    InlineExecutor executor_;  // opening entries needs one; nothing is posted to it
    MemoryArchiveSource archive_;
};

// ---- the hooks ---------------------------------------------------------------------------

// In a module that adopted the context, `catalogue` is the owner's: this
// module's code reads an object another module built. That holds only
// because both are the same build (startFramework admits no other
// interface version), so the dictionary's layout and key hash agree; the
// context has no field the design leaves free for a reader the owner could
// publish instead (ErrorServices is full, every context field is taken).
// An owner's text block would be freed through the owner's heap when the
// adopter drops it, perhaps after the owner's module is gone: an adopter
// takes a copy of its own.
bool catalogueLookup(const MessageCatalogue& catalogue, StringSpan key, RefString& text) {
    const CatalogueEntry* entry = catalogue.find(key);
    if (entry == nullptr)
        return false;
    text = usingOwnContext() ? entry->text() : RefString(entry->text().span());
    return true;
}

void destroyCatalogue(MessageCatalogue* catalogue) noexcept {
    Owned<MessageCatalogue> owner;
    owner.reset(catalogue);
}

MessageCatalogue* makeCatalogue() { return Owned<MessageCatalogue>::make(nullptr).release(); }

// Destroys what `slot` holds, then loads a new catalogue with `load` and
// stores it there; nothing stays when the load throws.
template <typename Load>
MessageCatalogue& installInto(MessageCatalogue*& slot, Load load) {
    MessageCatalogue* old = slot;
    slot = nullptr;
    destroyCatalogue(old);
    Owned<MessageCatalogue> fresh;
    fresh.reset(makeCatalogue());
    load(*fresh);
    slot = fresh.release();
    return *slot;
}

constinit std::atomic<LanguageId> g_language{0};

// The key text of the module's catalogue; empty stands for the default.
// Never destroyed: the text may outlive the Allocator at process exit.
RefString& keyStore() {
    alignas(RefString) static unsigned char storage[sizeof(RefString)];
    static RefString* key = new (storage) RefString();
    return *key;
}

}  // namespace

// ---- free functions ---------------------------------------------------------------------

RefString catalogueTableName(LanguageId language) {
    RefString name("messages_");
    name.appendInt(language);
    name.append(StringSpan::of(".xml"));
    return name;
}

StatusStream* FolderCatalogueSource::openTable(StringSpan name) {
    RefString path = folder_;
    if (!path.isEmpty() && path[path.length() - 1] != '\\' && path[path.length() - 1] != '/')
        path.append(StringSpan("\\", 1));
    path.append(name);
    auto* stream = makeStream<ArchiveFileStream>();
    if (stream->openRead(path.c_str()) != kStreamOk) {
        destroyStream(stream);
        return nullptr;
    }
    return stream;
}

void connectCatalogueHooks() noexcept {
    setCatalogueLookup(&catalogueLookup);
    setCatalogueRelease(&destroyCatalogue);
}

namespace {
// Connected as the module loads (two pointers stored, nothing else), so a
// module that adopts another's context reads that context's catalogue
// with no call of its own, and every module holding this unit reads texts
// from its first catalogue on.
[[maybe_unused]] const bool g_hooksConnectedAtLoad = (connectCatalogueHooks(), true);
}  // namespace

// ---- the dictionary ------------------------------------------------------------------------

MessageCatalogue::MessageCatalogue() noexcept { connectCatalogueHooks(); }

MessageCatalogue::~MessageCatalogue() { clear(); }

void MessageCatalogue::clear() noexcept {
    releaseHashChains(buckets_, bucketCount_);
    count_ = 0;
}

MessageCatalogue::Node* MessageCatalogue::findNode(StringSpan key, uint32_t hash) const noexcept {
    return findInChains(buckets_, bucketCount_, hash,
                        [&](const Node& node) { return node.key.span().equals(key); });
}

const CatalogueEntry* MessageCatalogue::find(StringSpan key) const noexcept {
    const Node* node = findNode(key, key.hash(true));
    return node != nullptr ? &node->entry : nullptr;
}

RefString MessageCatalogue::lookup(StringSpan key, const RefString& defaultText) const {
    const CatalogueEntry* entry = find(key);
    return entry != nullptr ? entry->text() : defaultText;
}

void MessageCatalogue::setEntry(const RefString& key, const CatalogueEntry& entry) {
    const StringSpan span = key.span();
    upsertChains(
        buckets_, bucketCount_, count_, kFirstBucketCount, span.hash(true), nullptr,
        [&](const Node& node) { return node.key.span().equals(span); },
        [&](Node& node) { node.entry = entry; },
        [&](void* block, uint32_t hash, Node* next) { return new (block) Node{key, entry, hash, next}; });
}

bool MessageCatalogue::addEntry(const RefString& key, const RefString& sourceText, const RefString& translatedText,
                                const RefString& note, const RefString& extra) {
    if (sourceText.isEmpty())
        return false;
    setEntry(key, CatalogueEntry{sourceText, translatedText, note, extra});
    return true;
}

// ---- loading --------------------------------------------------------------------------------

namespace {

// Reads the named table of `source` into the catalogue; false when the
// source has none.
bool readNamed(MessageCatalogue& catalogue, CatalogueSource& source, LanguageId language, bool clearFirst) {
    StatusStream* stream = source.openTable(catalogueTableName(language).span());
    if (stream == nullptr)
        return false;
    Owned<StatusStream> owner;
    owner.reset(stream);
    catalogue.loadFromStream(*stream, clearFirst);
    return true;
}

bool hasTable(CatalogueSource& source, LanguageId language) {
    StatusStream* stream = source.openTable(catalogueTableName(language).span());
    destroyStream(stream);
    return stream != nullptr;
}

}  // namespace

bool MessageCatalogue::loadCatalogue(CatalogueSource& source, LanguageId language, bool withFallback) {
    if (!hasTable(source, language))
        return false;
    if (!withFallback || language == kFallbackLanguage || !hasTable(source, kFallbackLanguage))
        return readNamed(*this, source, language, /*clearFirst=*/true);
    readNamed(*this, source, kFallbackLanguage, /*clearFirst=*/true);
    forEachNode([](CatalogueEntry& entry) { entry.translatedText = RefString(); });
    readNamed(*this, source, language, /*clearFirst=*/false);
    forEachNode([](CatalogueEntry& entry) {
        if (entry.translatedText.isEmpty())
            entry.translatedText = entry.sourceText;
    });
    return true;
}

void MessageCatalogue::loadCatalogueResource(HMODULE module, int32_t resourceId, bool clearFirst) {
    const ResourceBytes bytes = findResource(module, resourceId);
    loadFromMemory(bytes.data, bytes.size, clearFirst);
}

bool MessageCatalogue::loadCatalogueResource(HMODULE module, int32_t resourceId, const RefString& key,
                                             LanguageId language, bool withFallback) {
    ResourceArchive resource(module, resourceId, key);
    ArchiveCatalogueSource source(resource.archive());
    return loadCatalogue(source, language, withFallback);
}

ResourceCalls setResourceCallsForTesting(const ResourceCalls& calls) noexcept {
    const ResourceCalls previous = g_resourceCalls;
    g_resourceCalls = {calls.find != nullptr ? calls.find : kSystemResourceCalls.find,
                       calls.load != nullptr ? calls.load : kSystemResourceCalls.load,
                       calls.lock != nullptr ? calls.lock : kSystemResourceCalls.lock,
                       calls.size != nullptr ? calls.size : kSystemResourceCalls.size};
    return previous;
}

// ---- installing ------------------------------------------------------------------------------

MessageCatalogue& installCatalogue(CatalogueSource& source, LanguageId language, bool withFallback) {
    return installInto(errorServices().catalogue,
                       [&](MessageCatalogue& c) { c.loadCatalogue(source, language, withFallback); });
}

MessageCatalogue& installCatalogueResource(HMODULE module, int32_t resourceId, const RefString& key,
                                           LanguageId language, bool withFallback) {
    return installInto(errorServices().catalogue, [&](MessageCatalogue& c) {
        c.loadCatalogueResource(module, resourceId, key, language, withFallback);
    });
}

MessageCatalogue& installContextCatalogue(CatalogueSource& source, LanguageId language, bool withFallback) {
    return installInto(currentContext().catalogue,
                       [&](MessageCatalogue& c) { c.loadCatalogue(source, language, withFallback); });
}

MessageCatalogue& installContextCatalogueResource(HMODULE module, int32_t resourceId, const RefString& key,
                                                  LanguageId language, bool withFallback) {
    return installInto(currentContext().catalogue, [&](MessageCatalogue& c) {
        c.loadCatalogueResource(module, resourceId, key, language, withFallback);
    });
}

void uninstallCatalogue() noexcept {
    MessageCatalogue* old = errorServices().catalogue;
    errorServices().catalogue = nullptr;
    destroyCatalogue(old);
}

MessageCatalogue* installedCatalogue() noexcept { return errorServices().catalogue; }

// ---- the module's own catalogue ------------------------------------------------------------

void setCatalogueKey(const RefString& key) { keyStore() = key; }

RefString catalogueKey() { return keyStore().isEmpty() ? RefString(kDefaultCatalogueKey) : keyStore(); }

void setCatalogueLanguage(LanguageId language) noexcept { g_language.store(language); }

LanguageId catalogueLanguage() noexcept {
    const LanguageId language = g_language.load();
    return language != 0 ? language : static_cast<LanguageId>(::GetUserDefaultUILanguage());
}

LanguageId chooseTableLanguage(CatalogueSource& source, LanguageId language) {
    if (hasTable(source, language))
        return language;
    const auto primary = static_cast<LanguageId>(MAKELANGID(PRIMARYLANGID(language), SUBLANG_DEFAULT));
    if (hasTable(source, primary))
        return primary;
    return kFallbackLanguage;
}

MessageCatalogue& installModuleCatalogue(HMODULE module) {
    return installInto(errorServices().catalogue, [&](MessageCatalogue& c) {
        ResourceArchive resource(module, kModuleCatalogueResource, catalogueKey());
        ArchiveCatalogueSource source(resource.archive());
        c.loadCatalogue(source, chooseTableLanguage(source, catalogueLanguage()), /*withFallback=*/true);
    });
}

}  // namespace sk

// The name a module's link asks for (-u) to bring this unit, and with it
// the reader connected above, into a module built on the framework's
// archive that names nothing of the catalogue itself.
extern "C" const int slotkeep_catalogue_reader = 1;
