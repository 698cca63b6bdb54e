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
// nothing but status codes crosses into C.
#define SLOTKEEP_API
#include "dll/slotkeep.h"

#include "base/encoding.h"
#include "core/entry_name.h"
#include "core/plugin.h"
#include "host/host_client.h"
#include "memory/allocator.h"

#include <windows.h>

#include <climits>
#include <cstring>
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

}  // namespace

struct sk_store final : AllocatorObject, private sk::TableListener {
    sk_store(sk::EntryStore* s, host::HostClient* c) noexcept : store(s), client(c) {}

    void append(Operation* op) noexcept;
    void unlink(Operation* op) noexcept;
    // Reports every watched removal whose entry is no longer busy.
    void checkRemovals();
    // True while a wipe's listing has arrived and its removals are still
    // owed; clears itself once they are all answered.
    bool wipeAnswersDue() noexcept;
    int32_t pending() noexcept { return count + (wipeAnswersDue() ? 1 : 0); }
    sk::TableListener* tableListener() noexcept { return this; }

    sk::EntryStore* store;     // the plug-in's; valid until close
    host::HostClient* client;  // the plug-in's client; released by close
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
        end();
        Ending ending{this};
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
        end();
        Ending ending{this};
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

    // True, with the host told, once the removal has ended.
    bool reportIfEnded() {
        if (entry_->isBusy())
            return false;
        end();
        Ending ending{this};
        if (done_ != nullptr)
            done_(user_, group_, slot_, entry_->isOccupied() ? 0 : 1);
        return true;
    }
    void abandon() override {
        if (done_ != nullptr)
            done_(user_, group_, slot_, 0);
    }

private:
    sk::Entry* entry_;  // entries never move while the store lives
    sk_remove_fn done_;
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

// Runs `body`, answering its status, or the status of what it threw.
template <typename Body>
int guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return SK_NOMEM;
    } catch (...) {
        return SK_INTERNAL;
    }
}

// The open store, neither closing nor null.
bool usable(const sk_store* store) noexcept { return store != nullptr && store == g_open && !store->closing; }

// A store that may run a step: usable and not inside one already.
bool steppable(const sk_store* store) noexcept { return usable(store) && !store->stepping; }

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
    if (g_open != nullptr || sk::getPlugin() != nullptr)
        return SK_MISUSE;
    if (root != nullptr && root[0] != '\0') {
        const int length = static_cast<int>(std::strlen(root));
        if (!isValidUtf8(root, length))
            return SK_MISUSE;
        const sk::RefString wide = sk::utf8ToUtf16(root, length);
        host::setStoreRoot(reinterpret_cast<const wchar_t*>(wide.data()));
    } else {
        host::setStoreRoot(nullptr);
    }
    sk::Plugin* plugin = sk::createPlugin();
    if (plugin == nullptr)
        return SK_NOMEM;
    if (plugin->initialise(0) == 0 || plugin->store() == nullptr) {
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
    if (!usable(store) || out == nullptr)
        return SK_MISUSE;
    if (!validGroup(group))
        return SK_REFUSED;
    *out = count(*store->store);
    return SK_OK;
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
    if (store == nullptr)
        return SK_MISUSE;
    *store = nullptr;
    return guarded([&] { return openStore(store_root, store); });
}

int SK_CALL sk_close(sk_store* store) {
    if (store == nullptr)
        return SK_OK;
    if (!steppable(store))
        return SK_MISUSE;
    return guarded([&] {
        closeStore(store);
        return SK_OK;
    });
}

int SK_CALL sk_update(sk_store* store) {
    if (!steppable(store))
        return SK_MISUSE;
    return guarded([&] { return step(store, /*pump=*/true, nullptr); });
}

int SK_CALL sk_dispatch(sk_store* store, int32_t* delivered) {
    if (!steppable(store))
        return SK_MISUSE;
    return guarded([&] { return step(store, /*pump=*/false, delivered); });
}

int SK_CALL sk_pending(sk_store* store, int32_t* operations) {
    if (!usable(store) || operations == nullptr)
        return SK_MISUSE;
    *operations = store->pending();
    return SK_OK;
}

int SK_CALL sk_list(sk_store* store, sk_list_fn done, void* user) {
    if (!usable(store))
        return SK_MISUSE;
    return guarded([&] {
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
    if (!usable(store) || entry == nullptr)
        return SK_MISUSE;
    const sk::Entry* e = entryOf(store, group, slot);
    if (e == nullptr)
        return SK_REFUSED;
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
    if (!usable(store) || busy == nullptr)
        return SK_MISUSE;
    const sk::Entry* e = entryOf(store, group, slot);
    if (e == nullptr)
        return SK_REFUSED;
    *busy = e->isBusy() ? 1 : 0;
    return SK_OK;
}

int SK_CALL sk_read(sk_store* store, int32_t group, int32_t slot, sk_read_fn done, sk_progress_fn progress,
                    void* user) {
    if (!usable(store) || done == nullptr)
        return SK_MISUSE;
    const sk::Entry* e = entryOf(store, group, slot);
    if (e == nullptr)
        return SK_REFUSED;
    if (e->isBusy())
        return SK_BUSY;
    if (!e->isOccupied() || e->size == 0)
        return SK_REFUSED;
    return guarded([&] {
        auto* op = new ReadOperation(store, group, slot, done, progress, user);
        return startOperation(
            store, op, [&] { return store->store->readEntry(group, slot, op) != 0; },
            [&] { op->detachFrom(store->store); });
    });
}

int SK_CALL sk_write(sk_store* store, int32_t group, int32_t slot, const sk_entry_info* info, const void* data,
                     uint32_t size, sk_write_fn done, void* user) {
    if (!usable(store) || info == nullptr || (data == nullptr && size > 0))
        return SK_MISUSE;
    if (info->kind < 0 || info->kind > 9 || info->flag_a < 0 || info->flag_a > 7 || info->flag_b < 0 ||
        info->flag_b > 9)
        return SK_MISUSE;
    const sk::Entry* e = entryOf(store, group, slot);
    // Extended slots belong to another area of the service: the store would
    // write them as ordinary items of the group, which a listing cannot
    // place again.
    if (e == nullptr || slot >= store->store->groupCapacity(group) || size > static_cast<uint32_t>(INT32_MAX))
        return SK_REFUSED;
    if (e->isBusy())
        return SK_BUSY;
    return guarded([&] {
        sk::EntryInfo values;
        values.text1 = textOf(info->text1);
        values.text2 = textOf(info->text2);
        values.text3 = textOf(info->text3);
        values.kind = info->kind;
        values.number = info->number;
        values.flagA = static_cast<uint8_t>(info->flag_a);
        values.flagB = static_cast<uint8_t>(info->flag_b);
        if (!sk::isWritable(values))
            return SK_REFUSED;
        auto* op = new WriteOperation(store, group, slot, done, user);
        return startOperation(
            store, op,
            [&] {
                sk::ByteBuffer* buffer = sk::newByteBuffer(static_cast<int32_t>(size));
                if (size > 0)
                    std::memcpy(buffer->data, data, size);
                buffer->length = static_cast<int32_t>(size);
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
    if (!usable(store))
        return SK_MISUSE;
    sk::Entry* e = entryOf(store, group, slot);
    if (e == nullptr)
        return SK_REFUSED;
    if (e->isBusy())
        return SK_BUSY;
    if (!e->isOccupied())
        return SK_REFUSED;
    return guarded([&] {
        return startOperation(store, new RemoveOperation(store, e, done, user),
                              [&] { return store->store->removeEntry(group, slot) != 0; });
    });
}

int SK_CALL sk_wipe(sk_store* store) {
    if (!usable(store))
        return SK_MISUSE;
    if (store->pending() > 0)
        return SK_BUSY;
    return guarded([&] {
        return startOperation(store, new ListOperation(store, nullptr, nullptr, /*wipe=*/true), [&] {
            store->store->removeAllEntries();
            return true;
        });
    });
}

}  // extern "C"
