// The C interface (sk_...): one sk_store per process over the plug-in, its
// entry store and the host client, with the listener objects the store
// calls owned by this layer, one per operation.
//
// The store reports reads and writes through listeners and listings through
// its table listener; removals it does not report at all, so this layer
// watches each removed entry and reports the removal once the entry is no
// longer busy: free means the service removed it, still occupied means it
// did not. Those checks run right after each dispatch and before any
// callback of the host runs, so a host that reuses a freshly freed slot
// from a callback cannot make a confirmed removal look refused.
//
// Every export catches what the C++ inside throws and answers a status:
// nothing but status codes crosses into C. Every answer but SK_OK on the
// open store leaves its detail there (sk_last_failure), and so does every
// operation that ends in failure, just before its callback runs.
#define SLOTKEEP_API
#include "dll/slotkeep.h"

#include "base/encoding.h"
#include "base/error_codes.h"
#include "base/error_text.h"
#include "core/entry_name.h"
#include "core/plugin.h"
#include "host/host_client.h"
#include "memory/allocator.h"
#include "slotkeep_version.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <exception>
#include <new>

static_assert(SK_VERSION_NUMBER ==
                  SLOTKEEP_VERSION_MAJOR * 1000000 + SLOTKEEP_VERSION_MINOR * 1000 + SLOTKEEP_VERSION_PATCH,
              "slotkeep.h's version follows the project's");
static_assert(sizeof(sk_entry) == 72 && offsetof(sk_entry, timestamp) == 16 && offsetof(sk_entry, text3) == 36 &&
                  offsetof(sk_entry, extended) == 64,
              "sk_entry's layout is shared with hosts");
static_assert(sizeof(sk_entry_info) == 28 && offsetof(sk_entry_info, kind) == 12 &&
                  offsetof(sk_entry_info, flag_b) == 24,
              "sk_entry_info's layout is shared with hosts");
static_assert(SK_READ_COMPLETED == sk::kReadCompleted && SK_WRITE_COMPLETED == sk::kWriteCompleted &&
                  SK_WRITE_REFUSED == sk::kWriteRefused && SK_NOT_FOUND == sk::kNotFound &&
                  SK_TRANSFER_FAILED == sk::kTransferFailed && SK_READ_REFUSED == sk::kReadRefused,
              "the C interface passes the store's final states on unchanged");
static_assert(SK_MAX_ENTRY_SIZE == sk::kMaxEntryContent && SK_MAX_TEXT_BYTES == sk::kMaxTextBytes,
              "slotkeep.h states the store's own limits");

namespace {

sk::AllocationTag* apiTag() noexcept {
    static sk::SiteTag tag("C interface");
    return tag.get();
}

// Objects of this layer live in Allocator blocks, like the store's own.
struct AllocatorObject {
    static void* operator new(size_t size) {
        return sk::allocate(static_cast<uint32_t>(size), nullptr, apiTag(), true);
    }
    static void operator delete(void* block) noexcept { sk::releaseBlock(block); }
};

class Operation;

// Why the last call failed: the code and its text, as sk_last_failure hands
// them out. A fixed buffer: a detail is recorded on paths that ran out of
// memory too.
struct Failure {
    int32_t code = 0;
    char text[1024] = "";

    void clear() noexcept {
        code = 0;
        text[0] = '\0';
    }
    // `code` with a sentence of what failed, then the code's own text. A
    // framework code has one only in an installed catalogue (startFramework
    // installs the DLL's); without one the sentence stands alone rather
    // than end in the code's number, which `code` gives already.
    void set(int32_t failureCode, const char* format, va_list arguments) noexcept {
        code = failureCode;
        const int n = std::vsnprintf(text, sizeof text, format, arguments);
        if (n < 0 || static_cast<size_t>(n) + 3 >= sizeof text)
            return;
        const char* own = sk::errorText(failureCode);
        char numberOnly[32];
        std::snprintf(numberOnly, sizeof numberOnly, sk::kNumberOnlyErrorText, static_cast<unsigned>(failureCode));
        if (own[0] != '\0' && std::strcmp(own, numberOnly) != 0)
            std::snprintf(text + n, sizeof text - static_cast<size_t>(n), ": %s", own);
    }
};

// The failure detail of the last sk_open that did not answer SK_OK.
Failure g_openFailure;

void setOpenFailure(int32_t code, const char* format, ...) noexcept __attribute__((format(gnu_printf, 2, 3)));
void setOpenFailure(int32_t code, const char* format, ...) noexcept {
    va_list arguments;
    va_start(arguments, format);
    g_openFailure.set(code, format, arguments);
    va_end(arguments);
}

}  // namespace

struct sk_store final : AllocatorObject, private sk::TableListener, private sk::RemovalListener {
    sk_store(sk::EntryStore* s, host::HostClient* c) noexcept
        : store(s), client(c), thread(::GetCurrentThreadId()) {}

    void append(Operation* op) noexcept;
    void unlink(Operation* op) noexcept;
    // Reports every watched removal whose entry is no longer busy.
    void checkRemovals();
    // True while a wipe's listing has arrived and its removals are still
    // owed; clears itself once they are all answered.
    bool wipeAnswersDue() noexcept;
    int32_t pending() noexcept { return count + (wipeAnswersDue() ? 1 : 0); }
    sk::TableListener* tableListener() noexcept { return this; }
    sk::RemovalListener* removalListener() noexcept { return this; }
    // Answers `status`, leaving `code` and the sentence as the detail.
    int fail(int status, int32_t code, const char* format, ...) noexcept __attribute__((format(gnu_printf, 4, 5)));

    sk::EntryStore* store;     // the plug-in's; valid until close
    host::HostClient* client;  // the plug-in's client; released by close
    const DWORD thread;        // the thread that opened it: the only one that may call
    Failure failure;           // the detail sk_last_failure answers
    Operation* first = nullptr;  // running operations in the order started
    Operation* last = nullptr;
    int32_t count = 0;           // of the list above
    int32_t removals = 0;        // of them, watched removals
    bool stepping = false;       // inside update or dispatch: host callbacks may run
    bool closing = false;
    bool wipeListed = false;     // a wipe's listing arrived; answers may be owed
    // The texts the last sk_entry_get handed out, kept alive until the next.
    sk::RefString described[4];

private:
    void entriesChanged() override;
    void removalEnded(sk::Entry* entry, int32_t status, uint32_t systemError) override;
};

namespace {

sk_store* g_open = nullptr;  // the one open store of the process

class Operation : public AllocatorObject {
public:
    enum class Kind { kRead, kWrite, kRemoval, kListing };

    Operation(Kind kind, sk_store* owner, int32_t group, int32_t slot, void* user) noexcept
        : kind(kind), owner_(owner), group_(group), slot_(slot), user_(user) {}
    virtual ~Operation() = default;
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // Tells the host's callback that the store closed before the operation
    // ended.
    virtual void abandon() = 0;

    const Kind kind;
    Operation* previous = nullptr;  // the owner's list
    Operation* next = nullptr;

protected:
    // Takes the operation out of its owner's list, so the callback that
    // follows sees it ended; the caller then deletes it.
    void end() noexcept { owner_->unlink(this); }

    sk_store* owner_;
    int32_t group_;
    int32_t slot_;
    void* user_;
};

// Leaves the detail of a read or write that ended in `state` on its store.
void describeFailure(sk_store* store, const char* doing, int32_t group, int32_t slot, int32_t state,
                     DWORD error) noexcept {
    const char* why = "the storage failed";
    int32_t code = sk::kErrorGeneral;
    switch (state) {
    case sk::kNotFound:
        why = "the service holds no such item (another process removed it); the slot is free";
        code = sk::codeFromWin32(ERROR_FILE_NOT_FOUND);
        break;
    case sk::kReadRefused:
    case sk::kWriteRefused:
        why = "the service refused it";
        code = sk::kErrorNotAvailable;
        break;
    default:
        if (error == ERROR_TIMEOUT)
            why = "the service did not answer in time";
        break;
    }
    if (error != 0)
        code = sk::codeFromWin32(error);
    store->fail(SK_OK, code, "%s entry %d:%d: %s", doing, group, slot, why);
}

// Deletes an operation however its callback returns.
struct Ending {
    Operation* op;
    ~Ending() { delete op; }
};

class ReadOperation final : public Operation, public sk::ReadListener {
public:
    ReadOperation(sk_store* owner, int32_t group, int32_t slot, sk_read_fn done, sk_progress_fn progress,
                  void* user) noexcept
        : Operation(Kind::kRead, owner, group, slot, user), done_(done), progress_(progress) {}

    void finished(sk::Entry*, sk::ByteBuffer* buffer, int32_t state) override {
        const DWORD error = ::GetLastError();
        end();
        Ending ending{this};
        if (state != sk::kReadCompleted)
            describeFailure(owner_, "reading", group_, slot_, state, error);
        const bool complete = state == sk::kReadCompleted && buffer != nullptr && buffer->length > 0;
        done_(user_, group_, slot_, state, complete ? buffer->data : nullptr,
              complete ? static_cast<uint32_t>(buffer->length) : 0);
    }
    void progress(float fraction) override {
        if (progress_ != nullptr)
            progress_(user_, group_, slot_, fraction);
    }
    void abandon() override { done_(user_, group_, slot_, sk::kTransferFailed, nullptr, 0); }
    void detachFrom(sk::EntryStore* store) { store->detachReadListener(this); }

private:
    sk_read_fn done_;
    sk_progress_fn progress_;
};

class WriteOperation final : public Operation, public sk::WriteListener {
public:
    WriteOperation(sk_store* owner, int32_t group, int32_t slot, sk_write_fn done, void* user) noexcept
        : Operation(Kind::kWrite, owner, group, slot, user), done_(done) {}

    void finished(sk::Entry*, int32_t state) override {
        const DWORD error = ::GetLastError();
        end();
        Ending ending{this};
        if (state != sk::kWriteCompleted)
            describeFailure(owner_, "writing", group_, slot_, state, error);
        if (done_ != nullptr)
            done_(user_, group_, slot_, state);
    }
    void abandon() override {
        if (done_ != nullptr)
            done_(user_, group_, slot_, sk::kTransferFailed);
    }
    void detachFrom(sk::EntryStore* store) { store->detachWriteListener(this); }

private:
    sk_write_fn done_;
};

class RemoveOperation final : public Operation {
public:
    RemoveOperation(sk_store* owner, sk::Entry* entry, sk_remove_fn done, void* user) noexcept
        : Operation(Kind::kRemoval, owner, entry->group, entry->slot, user), entry_(entry), done_(done) {}

    bool isFor(const sk::Entry* entry) const noexcept { return entry_ == entry; }
    // The service's answer, as the store told it.
    void record(int32_t status, uint32_t systemError) noexcept {
        answered_ = true;
        status_ = status;
        systemError_ = systemError;
    }

    // True, with the host told, once the removal has ended.
    bool reportIfEnded() {
        if (entry_->isBusy())
            return false;
        end();
        Ending ending{this};
        int removed = entry_->isOccupied() ? 0 : 1;
        if (answered_ && status_ == host::kStatusNotFound) {
            removed = SK_NOT_FOUND;
            owner_->fail(SK_OK, sk::codeFromWin32(systemError_ != 0 ? systemError_ : ERROR_FILE_NOT_FOUND),
                         "removing entry %d:%d: the service holds no such item (another process removed it); "
                         "the slot is free",
                         group_, slot_);
        } else if (removed == 0) {
            const bool overdue = answered_ && systemError_ == ERROR_TIMEOUT;
            owner_->fail(SK_OK,
                         systemError_ != 0 ? sk::codeFromWin32(systemError_) : sk::kErrorNotAvailable,
                         overdue ? "removing entry %d:%d: the service did not answer in time"
                                 : "removing entry %d:%d: the service did not remove the item",
                         group_, slot_);
        }
        if (done_ != nullptr)
            done_(user_, group_, slot_, removed);
        return true;
    }
    void abandon() override {
        if (done_ != nullptr)
            done_(user_, group_, slot_, 0);
    }

private:
    sk::Entry* entry_;  // entries never move while the store lives
    sk_remove_fn done_;
    bool answered_ = false;    // the store told how it ended
    int32_t status_ = 0;       // ... with this answer of the service
    uint32_t systemError_ = 0; // ... and the system's error behind it
};

class ListOperation final : public Operation {
public:
    ListOperation(sk_store* owner, sk_list_fn done, void* user, bool wipe) noexcept
        : Operation(Kind::kListing, owner, -1, -1, user), done_(done), wipe_(wipe) {}

    void arrived() {
        end();
        Ending ending{this};
        if (wipe_)
            owner_->wipeListed = true;
        if (done_ != nullptr)
            done_(user_, 1);
    }
    void abandon() override {
        if (done_ != nullptr)
            done_(user_, 0);
    }

private:
    sk_list_fn done_;
    bool wipe_;  // the listing of a wipe, which has no callback of its own
};

// Marks the store as running host callbacks for the life of a step.
class Step {
public:
    explicit Step(sk_store* store) noexcept : store_(store) { store_->stepping = true; }
    ~Step() { store_->stepping = false; }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

private:
    sk_store* store_;
};

// Runs `body`, answering its status, or the status of what it threw with
// its detail on `store` (may be null: sk_open's).
template <typename Body>
int guarded(sk_store* store, const char* doing, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        if (store == nullptr) {
            setOpenFailure(sk::kErrorOutOfMemory, "%s: out of memory", doing);
            return SK_NOMEM;
        }
        return store->fail(SK_NOMEM, sk::kErrorOutOfMemory, "%s: out of memory", doing);
    } catch (const std::exception& e) {
        if (store == nullptr) {
            setOpenFailure(sk::kErrorGeneral, "%s: %s", doing, e.what());
            return SK_INTERNAL;
        }
        return store->fail(SK_INTERNAL, sk::kErrorGeneral, "%s: %s", doing, e.what());
    } catch (...) {
        if (store == nullptr) {
            setOpenFailure(sk::kErrorGeneral, "%s: an unexpected failure", doing);
            return SK_INTERNAL;
        }
        return store->fail(SK_INTERNAL, sk::kErrorGeneral, "%s: an unexpected failure", doing);
    }
}

// The open store, neither closing nor null, called on its own thread. The
// store is not safe from other threads: nothing in it locks, and its
// callbacks would run on whichever thread called sk_update.
bool usable(const sk_store* store) noexcept {
    return store != nullptr && store == g_open && !store->closing && store->thread == ::GetCurrentThreadId();
}

// usable(), and then the call's detail starts empty.
bool begin(sk_store* store) noexcept {
    if (!usable(store))
        return false;
    store->failure.clear();
    return true;
}

// A store that may run a step: usable and not inside one already. The
// detail of a call inside a step is the callback's to read: it stays.
bool steppable(sk_store* store) noexcept {
    if (!usable(store))
        return false;
    if (store->stepping) {
        store->fail(SK_MISUSE, sk::kErrorNotAvailable, "called inside a callback of this store");
        return false;
    }
    store->failure.clear();
    return true;
}

// The entry (group, slot), or null outside the table.
sk::Entry* entryOf(sk_store* store, int32_t group, int32_t slot) noexcept {
    return store->store->entryAt(group, slot);
}

bool validGroup(int32_t group) noexcept { return group >= 0 && group < sk::kGroupCount; }

// The framework's conversion is lenient; a folder name with a byte it
// skipped would name another folder.
bool isValidUtf8(const char* text, int length) noexcept {
    return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, length, nullptr, 0) > 0;
}

// The longest store folder name sk_open takes, in bytes of UTF-8: the
// longest path the system's wide calls take, in the widest case of three
// bytes a unit.
constexpr size_t kMaxRootBytes = 3 * 32767;

// Takes apart the store a failed open made.
void abandonPlugin() noexcept {
    sk::Plugin* plugin = sk::getPlugin();
    host::HostClient* client = plugin != nullptr ? plugin->client() : nullptr;
    sk::destroyPlugin();
    if (client != nullptr) {
        client->~HostClient();
        sk::releaseBlock(client);
    }
}

int openStore(const char* root, sk_store** out) {
    if (g_open != nullptr || sk::getPlugin() != nullptr) {
        setOpenFailure(sk::kErrorNotAvailable, "a store is open already (one per process)");
        return SK_MISUSE;
    }
    if (root != nullptr && root[0] != '\0') {
        // No folder name is longer; a longer text is refused before it is
        // copied.
        const size_t bytes = std::strlen(root);
        if (bytes > kMaxRootBytes) {
            setOpenFailure(sk::kErrorInvalidArgument, "the store folder's name is %zu bytes, more than %zu", bytes,
                           kMaxRootBytes);
            return SK_MISUSE;
        }
        const int length = static_cast<int>(bytes);
        if (!isValidUtf8(root, length)) {
            setOpenFailure(sk::kErrorInvalidArgument, "the store folder is not valid UTF-8");
            return SK_MISUSE;
        }
        const sk::RefString wide = sk::utf8ToUtf16(root, length);
        host::setStoreRoot(reinterpret_cast<const wchar_t*>(wide.data()));
    } else {
        host::setStoreRoot(nullptr);
    }
    sk::Plugin* plugin = sk::createPlugin();
    if (plugin == nullptr) {
        setOpenFailure(sk::kErrorOutOfMemory, "the plug-in could not be made");
        return SK_NOMEM;
    }
    if (plugin->initialise(0) == 0 || plugin->store() == nullptr) {
        // Read before anything else runs: the connection's own failure.
        const DWORD error = ::GetLastError();
        const bool blocked = plugin->client() != nullptr && plugin->client()->isBlocked() != 0;
        if (blocked) {
            setOpenFailure(sk::kErrorNotAvailable, "the host refuses service to plug-ins");
        } else {
            wchar_t folder[MAX_PATH] = L"";
            host::storeRoot(folder, MAX_PATH);
            const sk::RefString where =
                sk::utf16ToUtf8(folder, static_cast<int32_t>(std::wcslen(folder) * sizeof(wchar_t)));
            setOpenFailure(error != 0 ? sk::codeFromWin32(error) : sk::kErrorNotAvailable,
                           "the storage service refused the connection: the store folder %s cannot be made or used",
                           where.c_str());
        }
        abandonPlugin();
        return SK_NOT_STARTED;
    }
    sk_store* store = nullptr;
    try {
        store = new sk_store(plugin->store(), plugin->client());
    } catch (...) {
        abandonPlugin();
        throw;
    }
    store->store->setTableListener(store->tableListener());
    store->store->setRemovalListener(store->removalListener());
    g_open = store;
    *out = store;
    return SK_OK;
}

void closeStore(sk_store* store) {
    store->closing = true;
    // Nothing the store still runs may reach a listener of ours again.
    for (Operation* op = store->first; op != nullptr; op = op->next) {
        if (op->kind == Operation::Kind::kRead)
            static_cast<ReadOperation*>(op)->detachFrom(store->store);
        else if (op->kind == Operation::Kind::kWrite)
            static_cast<WriteOperation*>(op)->detachFrom(store->store);
    }
    store->store->setTableListener(nullptr);
    store->store->setRemovalListener(nullptr);
    host::HostClient* client = store->client;
    // The store's destructor closes every handle (abandoning writes) and
    // drops the client's queued answers to it.
    sk::destroyPlugin();
    // The plug-in leaves its client to the host, and this layer is the host.
    client->~HostClient();
    sk::releaseBlock(client);
    while (Operation* op = store->first) {
        store->unlink(op);
        Ending ending{op};
        op->abandon();
    }
    g_open = nullptr;
    delete store;
}

int step(sk_store* store, bool pump, int32_t* delivered) {
    Step running(store);
    const int32_t n = store->client->dispatch();
    // Before any host callback of the pump can reuse a freed slot.
    store->checkRemovals();
    if (pump) {
        sk::updatePlugin();
        // The pump gives up removals whose answer is overdue.
        store->checkRemovals();
    }
    (void)store->wipeAnswersDue();
    if (delivered != nullptr)
        *delivered = n;
    return SK_OK;
}

sk::RefString textOf(const char* text) { return sk::RefString(text != nullptr ? text : ""); }

}  // namespace

// ---- the store's bookkeeping -------------------------------------------------

void sk_store::append(Operation* op) noexcept {
    op->previous = last;
    op->next = nullptr;
    (last != nullptr ? last->next : first) = op;
    last = op;
    ++count;
    if (op->kind == Operation::Kind::kRemoval)
        ++removals;
}

void sk_store::unlink(Operation* op) noexcept {
    (op->previous != nullptr ? op->previous->next : first) = op->next;
    (op->next != nullptr ? op->next->previous : last) = op->previous;
    op->previous = op->next = nullptr;
    --count;
    if (op->kind == Operation::Kind::kRemoval)
        --removals;
}

void sk_store::checkRemovals() {
    // A callback may start operations: they are appended behind the walk.
    for (Operation* op = first; op != nullptr;) {
        Operation* following = op->next;
        if (op->kind == Operation::Kind::kRemoval)
            static_cast<RemoveOperation*>(op)->reportIfEnded();
        op = following;
    }
}

bool sk_store::wipeAnswersDue() noexcept {
    // The store follows its wipe until every removal it sent is answered
    // (or given up at the answer time-out).
    if (wipeListed && !store->wipeMode() && store->wipeTally().running() == 0)
        wipeListed = false;
    return wipeListed;
}

int sk_store::fail(int status, int32_t code, const char* format, ...) noexcept {
    va_list arguments;
    va_start(arguments, format);
    failure.set(code, format, arguments);
    va_end(arguments);
    return status;
}

void sk_store::removalEnded(sk::Entry* entry, int32_t status, uint32_t systemError) {
    for (Operation* op = first; op != nullptr; op = op->next) {
        if (op->kind == Operation::Kind::kRemoval && static_cast<RemoveOperation*>(op)->isFor(entry)) {
            static_cast<RemoveOperation*>(op)->record(status, systemError);
            return;
        }
    }
}

void sk_store::entriesChanged() {
    // Removals answered earlier in this dispatch are reported before the
    // host's listing callback can reuse their slots.
    checkRemovals();
    for (Operation* op = first; op != nullptr; op = op->next) {
        if (op->kind == Operation::Kind::kListing) {
            // Listings are answered in the order they were asked for.
            static_cast<ListOperation*>(op)->arrived();
            return;
        }
    }
}

// ---- exports -----------------------------------------------------------------

// The three per-group counts share their checks: the handle, the out
// pointer, then the group.
namespace {

// Lists `op` (the store may report it during `start`), then runs `start`:
// SK_OK when it started; SK_REFUSED, with `op` gone, when the store
// refused. When `start` throws, `forget` takes `op` out of the store's
// hands first, then `op` goes and the exception travels on to guarded.
template <typename Start, typename Forget>
int startOperation(sk_store* store, Operation* op, Start start, Forget forget) {
    store->append(op);
    bool started = false;
    try {
        started = start();
    } catch (...) {
        forget();
        store->unlink(op);
        delete op;
        throw;
    }
    if (!started) {
        store->unlink(op);
        delete op;
        return SK_REFUSED;
    }
    return SK_OK;
}

template <typename Start>
int startOperation(sk_store* store, Operation* op, Start start) {
    return startOperation(store, op, start, [] {});
}

template <typename Count>
int answerGroupCount(sk_store* store, int32_t group, int32_t* out, Count count) {
    if (!begin(store))
        return SK_MISUSE;
    if (out == nullptr)
        return store->fail(SK_MISUSE, sk::kErrorInvalidArgument, "the out-parameter is NULL");
    if (!validGroup(group))
        return store->fail(SK_REFUSED, sk::kErrorInvalidArgument, "there is no group %d (groups are 0-7)", group);
    *out = count(*store->store);
    return SK_OK;
}

// SK_REFUSED for (group, slot) outside the table, with the detail.
int refuseOutside(sk_store* store, int32_t group, int32_t slot) noexcept {
    if (!validGroup(group))
        return store->fail(SK_REFUSED, sk::kErrorInvalidArgument, "there is no group %d (groups are 0-7)", group);
    return store->fail(SK_REFUSED, sk::kErrorInvalidArgument, "group %d shows no slot %d (it shows %d)", group, slot,
                       store->store->groupAt(group)->count());
}

int refuseBusy(sk_store* store, int32_t group, int32_t slot) noexcept {
    return store->fail(SK_BUSY, sk::kErrorNotAvailable, "entry %d:%d has an operation running", group, slot);
}

}  // namespace

extern "C" {

int SK_CALL sk_version(int32_t* number) {
    if (number == nullptr)
        return SK_MISUSE;
    *number = SK_VERSION_NUMBER;
    return SK_OK;
}

int SK_CALL sk_status_text(int status, const char** text) {
    if (text == nullptr)
        return SK_MISUSE;
    switch (status) {
    case SK_OK: *text = "done"; break;
    case SK_MISUSE: *text = "the call was made wrongly"; break;
    case SK_BUSY: *text = "an operation is running on it"; break;
    case SK_REFUSED: *text = "the store refused it"; break;
    case SK_NOT_STARTED: *text = "the plug-in could not start"; break;
    case SK_NOMEM: *text = "out of memory"; break;
    case SK_INTERNAL: *text = "an unexpected failure inside the library"; break;
    default: *text = "unknown status"; break;
    }
    return SK_OK;
}

int SK_CALL sk_open(const char* store_root, sk_store** store) {
    if (store == nullptr) {
        setOpenFailure(sk::kErrorInvalidArgument, "sk_open: `store` is NULL");
        return SK_MISUSE;
    }
    *store = nullptr;
    g_openFailure.clear();
    return guarded(nullptr, "opening the store", [&] { return openStore(store_root, store); });
}

int SK_CALL sk_close(sk_store* store) {
    if (store == nullptr)
        return SK_OK;
    if (!steppable(store))
        return SK_MISUSE;
    return guarded(store, "closing the store", [&] {
        closeStore(store);
        return SK_OK;
    });
}

int SK_CALL sk_update(sk_store* store) {
    if (!steppable(store))
        return SK_MISUSE;
    return guarded(store, "updating", [&] { return step(store, /*pump=*/true, nullptr); });
}

int SK_CALL sk_dispatch(sk_store* store, int32_t* delivered) {
    if (!steppable(store))
        return SK_MISUSE;
    return guarded(store, "dispatching", [&] { return step(store, /*pump=*/false, delivered); });
}

int SK_CALL sk_pending(sk_store* store, int32_t* operations) {
    if (!begin(store))
        return SK_MISUSE;
    if (operations == nullptr)
        return store->fail(SK_MISUSE, sk::kErrorInvalidArgument, "sk_pending: `operations` is NULL");
    *operations = store->pending();
    return SK_OK;
}

int SK_CALL sk_list(sk_store* store, sk_list_fn done, void* user) {
    if (!begin(store))
        return SK_MISUSE;
    return guarded(store, "listing", [&] {
        return startOperation(store, new ListOperation(store, done, user, /*wipe=*/false), [&] {
            store->store->requestList();
            return true;
        });
    });
}

int SK_CALL sk_group_capacity(sk_store* store, int32_t group, int32_t* capacity) {
    return answerGroupCount(store, group, capacity, [group](sk::EntryStore& s) { return s.groupCapacity(group); });
}

int SK_CALL sk_group_slots(sk_store* store, int32_t group, int32_t* slots) {
    return answerGroupCount(store, group, slots, [group](sk::EntryStore& s) { return s.groupAt(group)->count(); });
}

int SK_CALL sk_free_slots(sk_store* store, int32_t group, int32_t* free_slots) {
    return answerGroupCount(store, group, free_slots,
                            [group](sk::EntryStore& s) { return s.freeSlotCount(group); });
}

int SK_CALL sk_entry_get(sk_store* store, int32_t group, int32_t slot, sk_entry* entry) {
    if (!begin(store))
        return SK_MISUSE;
    if (entry == nullptr)
        return store->fail(SK_MISUSE, sk::kErrorInvalidArgument, "sk_entry_get: `entry` is NULL");
    const sk::Entry* e = entryOf(store, group, slot);
    if (e == nullptr)
        return refuseOutside(store, group, slot);
    // Copies share the entry's text buffers; they keep the texts alive even
    // when the entry changes before the host's next call.
    store->described[0] = e->dateText;
    store->described[1] = e->info.text1;
    store->described[2] = e->info.text2;
    store->described[3] = e->info.text3;
    entry->group = e->group;
    entry->slot = e->slot;
    entry->id = e->id;
    entry->size = e->size;
    entry->timestamp = e->timestamp;
    entry->date_text = store->described[0].c_str();
    entry->text1 = store->described[1].c_str();
    entry->text2 = store->described[2].c_str();
    entry->text3 = store->described[3].c_str();
    entry->kind = e->info.kind;
    entry->number = e->info.number;
    entry->flag_a = e->info.flagA;
    entry->flag_b = e->info.flagB;
    entry->occupied = e->isOccupied() ? 1 : 0;
    entry->busy = e->isBusy() ? 1 : 0;
    entry->extended = slot >= store->store->groupCapacity(group) ? 1 : 0;
    return SK_OK;
}

int SK_CALL sk_busy(sk_store* store, int32_t group, int32_t slot, int* busy) {
    if (!begin(store))
        return SK_MISUSE;
    if (busy == nullptr)
        return store->fail(SK_MISUSE, sk::kErrorInvalidArgument, "sk_busy: `busy` is NULL");
    const sk::Entry* e = entryOf(store, group, slot);
    if (e == nullptr)
        return refuseOutside(store, group, slot);
    *busy = e->isBusy() ? 1 : 0;
    return SK_OK;
}

int SK_CALL sk_read(sk_store* store, int32_t group, int32_t slot, sk_read_fn done, sk_progress_fn progress,
                    void* user) {
    if (!begin(store))
        return SK_MISUSE;
    if (done == nullptr)
        return store->fail(SK_MISUSE, sk::kErrorInvalidArgument, "sk_read: `done` is NULL");
    const sk::Entry* e = entryOf(store, group, slot);
    if (e == nullptr)
        return refuseOutside(store, group, slot);
    if (e->isBusy())
        return refuseBusy(store, group, slot);
    if (!e->isOccupied() || e->size == 0)
        return store->fail(SK_REFUSED, sk::kErrorNotAvailable, "reading entry %d:%d: it holds %s", group, slot,
                           e->isOccupied() ? "no content (size 0)" : "nothing");
    if (e->size > SK_MAX_ENTRY_SIZE)
        return store->fail(SK_REFUSED, sk::kErrorInvalidArgument,
                           "reading entry %d:%d: its %u bytes are more than an entry may hold (%u)", group, slot,
                           e->size, SK_MAX_ENTRY_SIZE);
    const uint32_t size = e->size;
    return guarded(store, "reading", [&] {
        auto* op = new ReadOperation(store, group, slot, done, progress, user);
        const int status = startOperation(
            store, op, [&] { return store->store->readEntry(group, slot, op) != 0; },
            [&] { op->detachFrom(store->store); });
        // Every other refusal of the store was ruled out above: only its
        // buffer could not be had.
        if (status == SK_REFUSED)
            return store->fail(SK_NOMEM, sk::codeFromWin32(ERROR_NOT_ENOUGH_MEMORY),
                               "reading entry %d:%d: no room for its %u bytes", group, slot, size);
        return status;
    });
}

int SK_CALL sk_write(sk_store* store, int32_t group, int32_t slot, const sk_entry_info* info, const void* data,
                     uint32_t size, sk_write_fn done, void* user) {
    if (!begin(store))
        return SK_MISUSE;
    if (info == nullptr)
        return store->fail(SK_MISUSE, sk::kErrorInvalidArgument, "sk_write: `info` is NULL");
    if (data == nullptr && size > 0)
        return store->fail(SK_MISUSE, sk::kErrorInvalidArgument, "sk_write: `data` is NULL for %u bytes", size);
    if (info->kind < 0 || info->kind > 9 || info->flag_a < 0 || info->flag_a > 7 || info->flag_b < 0 ||
        info->flag_b > 9)
        return store->fail(SK_MISUSE, sk::kErrorInvalidArgument,
                           "sk_write: kind %d, flag_a %d or flag_b %d is outside 0-9, 0-7, 0-9", info->kind,
                           info->flag_a, info->flag_b);
    const sk::Entry* e = entryOf(store, group, slot);
    if (e == nullptr)
        return refuseOutside(store, group, slot);
    // Extended slots belong to another area of the service: the store would
    // write them as ordinary items of the group, which a listing cannot
    // place again.
    if (slot >= store->store->groupCapacity(group))
        return store->fail(SK_REFUSED, sk::kErrorNotAvailable,
                           "writing entry %d:%d: an extended slot shows another host's item; it cannot be written",
                           group, slot);
    // Before anything is allocated.
    if (size > SK_MAX_ENTRY_SIZE)
        return store->fail(SK_REFUSED, sk::kErrorInvalidArgument,
                           "writing entry %d:%d: %u bytes are more than an entry may hold (%u)", group, slot, size,
                           SK_MAX_ENTRY_SIZE);
    const char* texts[3] = {info->text1, info->text2, info->text3};
    for (int i = 0; i < 3; ++i) {
        const size_t length = texts[i] != nullptr ? std::strlen(texts[i]) : 0;
        if (length > SK_MAX_TEXT_BYTES)
            return store->fail(SK_REFUSED, sk::kErrorInvalidArgument,
                               "writing entry %d:%d: text%d is %zu bytes of UTF-8, more than a text may hold (%d)",
                               group, slot, i + 1, length, SK_MAX_TEXT_BYTES);
    }
    if (e->isBusy())
        return refuseBusy(store, group, slot);
    return guarded(store, "writing", [&] {
        sk::EntryInfo values;
        values.text1 = textOf(info->text1);
        values.text2 = textOf(info->text2);
        values.text3 = textOf(info->text3);
        values.kind = info->kind;
        values.number = info->number;
        values.flagA = static_cast<uint8_t>(info->flag_a);
        values.flagB = static_cast<uint8_t>(info->flag_b);
        if (!sk::isWritable(values))
            return store->fail(SK_REFUSED, sk::kErrorInvalidArgument,
                               "writing entry %d:%d: a text is not valid UTF-8 or holds the character 0x1F", group,
                               slot);
        // The copy of the content before anything starts: a copy that
        // cannot be had is an answer, not the end of the host.
        sk::ByteBuffer* buffer = sk::newByteBuffer(static_cast<int32_t>(size));
        if (buffer == nullptr)
            return store->fail(SK_NOMEM, sk::codeFromWin32(ERROR_NOT_ENOUGH_MEMORY),
                               "writing entry %d:%d: no room for a copy of its %u bytes", group, slot, size);
        if (size > 0)
            std::memcpy(buffer->data, data, size);
        buffer->length = static_cast<int32_t>(size);
        WriteOperation* op = nullptr;
        try {
            op = new WriteOperation(store, group, slot, done, user);
        } catch (...) {
            sk::deleteByteBuffer(buffer);
            throw;
        }
        return startOperation(
            store, op,
            [&] {
                if (store->store->writeEntry(group, slot, values, buffer, op) != 0)
                    return true;
                sk::deleteByteBuffer(buffer);  // refused: the buffer is still ours
                return false;
            },
            // Only the request to the client throws, after the store took
            // the buffer and recorded the transfer.
            [&] { op->detachFrom(store->store); });
    });
}

int SK_CALL sk_remove(sk_store* store, int32_t group, int32_t slot, sk_remove_fn done, void* user) {
    if (!begin(store))
        return SK_MISUSE;
    sk::Entry* e = entryOf(store, group, slot);
    if (e == nullptr)
        return refuseOutside(store, group, slot);
    if (e->isBusy())
        return refuseBusy(store, group, slot);
    if (!e->isOccupied())
        return store->fail(SK_REFUSED, sk::kErrorNotAvailable, "removing entry %d:%d: it holds nothing", group,
                           slot);
    return guarded(store, "removing", [&] {
        return startOperation(store, new RemoveOperation(store, e, done, user),
                              [&] { return store->store->removeEntry(group, slot) != 0; });
    });
}

int SK_CALL sk_wipe(sk_store* store) {
    if (!begin(store))
        return SK_MISUSE;
    if (store->pending() > 0)
        return store->fail(SK_BUSY, sk::kErrorNotAvailable, "wiping: %d operation(s) still running",
                           store->pending());
    return guarded(store, "wiping", [&] {
        return startOperation(store, new ListOperation(store, nullptr, nullptr, /*wipe=*/true), [&] {
            store->store->removeAllEntries();
            return true;
        });
    });
}

int SK_CALL sk_last_failure(sk_store* store, int32_t* code, const char** text) {
    if (code == nullptr || text == nullptr)
        return SK_MISUSE;
    if (store == nullptr) {
        *code = g_openFailure.code;
        *text = g_openFailure.text;
        return SK_OK;
    }
    if (!usable(store))
        return SK_MISUSE;
    *code = store->failure.code;
    *text = store->failure.text;
    return SK_OK;
}

int SK_CALL sk_console_log(int enabled) {
    if (enabled != 0 && enabled != 1)
        return SK_MISUSE;
    try {
        return sk::setConsoleLog(enabled == 1) ? SK_OK : SK_NOMEM;
    } catch (const std::bad_alloc&) {
        return SK_NOMEM;
    } catch (...) {
        return SK_INTERNAL;
    }
}

}  // extern "C"
