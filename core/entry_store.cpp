#include "core/entry_store.h"

#include "base/encoding.h"
#include "core/entry_name.h"
#include "memory/allocator.h"
#include "memory/virtual_memory.h"

#include <windows.h>

#include <climits>
#include <new>

namespace sk {

struct EntryStoreLayout {
    static_assert(offsetof(Transfer, entry) == 0 && offsetof(Transfer, requestId) == 4 &&
                      offsetof(Transfer, handle) == 8 && offsetof(Transfer, state) == 12 &&
                      offsetof(Transfer, status) == 16 && offsetof(Transfer, done) == 20 &&
                      offsetof(Transfer, buffer) == 24 && offsetof(Transfer, ready) == 28 &&
                      offsetof(Transfer, listener) == 32,
                  "Transfer field order");
    static_assert(sizeof(TransferHandle) == sizeof(void*) && sizeof(TransferListener) == sizeof(void*) &&
                      sizeof(Owned<ByteBuffer>) == sizeof(void*),
                  "a transfer's handle, listener and buffer are one pointer each");
    static_assert(offsetof(RemoveRequest, entry) == 0 && offsetof(RemoveRequest, requestId) == 4,
                  "RemoveRequest starts with entry and request id");
    // The six callback sub-objects follow the table, then the fields.
    static_assert(offsetof(EntryStore, client_) == sizeof(EntryTable) + 6 * sizeof(void*),
                  "six one-operation callback objects after the table");
    static_assert(offsetof(EntryStore, writes_) == offsetof(EntryStore, client_) + 4 &&
                      offsetof(EntryStore, reads_) == offsetof(EntryStore, writes_) + 16 &&
                      offsetof(EntryStore, removals_) == offsetof(EntryStore, reads_) + 16 &&
                      offsetof(EntryStore, wipeMode_) == offsetof(EntryStore, removals_) + 16,
                  "EntryStore field order");
};

static_assert(3 * kMaxTextBytes + 100 < static_cast<int32_t>(host::kMaxNameUnits),
              "three texts of the longest kind and the other fields fit in an item's name");
static_assert(kMaxEntryContent <= static_cast<uint32_t>(INT32_MAX), "a buffer's length holds any entry's size");

namespace {

uint32_t systemTicks() { return ::GetTickCount(); }

// The state a transfer that did not complete ends with: the failure it
// came to, or kTransferFailed.
int32_t failedState(int32_t state) noexcept {
    return state == kWriteRefused || state == kNotFound || state == kReadRefused ? state : kTransferFailed;
}

// A text that is the empty-field mark alone is the empty text.
void normaliseEmpty(RefString& text) {
    if (text == kEmptyFieldMark)
        text.clear();
}

AllocationTag* storeTag() noexcept {
    static SiteTag tag("EntryStore");
    return tag.get();
}

template <typename T, typename... Args>
T* make(Args&&... args) {
    return new (allocate(sizeof(T), nullptr, storeTag(), true)) T(static_cast<Args&&>(args)...);
}

template <typename T>
void unmake(T* object) noexcept {
    object->~T();
    releaseBlock(object);
}

// The index of the first transfer waiting for `requestId`, or -1.
int32_t findTransfer(const PtrList<Transfer>& list, int32_t requestId) noexcept {
    for (int32_t i = 0; i < list.count(); ++i) {
        if (list.at(i)->requestId == requestId)
            return i;
    }
    return -1;
}

// The bytes the transfer moves in all: the entry's size for a read, the
// buffer's length for a write.
uint32_t totalOf(const Transfer* t, bool read) noexcept {
    return read ? t->entry->size : static_cast<uint32_t>(t->buffer->length);
}

uint32_t nextChunkLength(const Transfer* t, bool read) noexcept {
    const uint32_t remaining = totalOf(t, read) - t->done;
    return remaining < kMaxChunk ? remaining : kMaxChunk;
}

bool isRunning(int32_t state, bool read) noexcept {
    return read ? (state == kReadOpening || state == kReading)
                : (state == kWriteOpening || state == kWriting);
}

bool isOpening(int32_t state, bool read) noexcept {
    return state == (read ? kReadOpening : kWriteOpening);
}

}  // namespace

int32_t stateForStatus(bool read, int32_t status, int32_t current) noexcept {
    switch (status) {
    case host::kStatusRefused:
        return read ? kReadRefused : kWriteRefused;
    case host::kStatusNotFound:
        return kNotFound;
    case host::kStatusFailed:
        return kTransferFailed;
    default:
        return current;
    }
}

ByteBuffer* newByteBuffer(int32_t capacity) {
    // The record from the heap as ever; its bytes, sized by the caller, from
    // the allocation that may answer null.
    ByteBuffer* buffer = make<ByteBuffer>();
    if (capacity <= 0)
        return buffer;
    buffer->data = static_cast<uint8_t*>(tryAllocate(static_cast<uint32_t>(capacity)));
    if (buffer->data == nullptr) {
        unmake(buffer);
        return nullptr;
    }
    buffer->capacity = capacity;
    return buffer;
}

void deleteByteBuffer(ByteBuffer* buffer) noexcept {
    if (buffer != nullptr)
        unmake(buffer);
}

void destroy(Transfer* transfer) noexcept {
    if (transfer->buffer)
        transfer->buffer->length = 0;
    unmake(transfer);
}

void destroy(RemoveRequest* request) noexcept { unmake(request); }

// ---- construction --------------------------------------------------------------

EntryStore::EntryStore(host::HostClient* client) : client_(client), ticks_(&systemTicks) {}

void EntryStore::setTickSourceForTesting(TickSource source) noexcept {
    ticks_ = source != nullptr ? source : &systemTicks;
}

bool EntryStore::overdue(uint32_t sentAt) const noexcept {
    // Unsigned difference: right across the clock's wrap.
    return answerTimeout_ != 0 && ticks_() - sentAt > answerTimeout_;
}

void* EntryStore::operator new(size_t size) { return allocate(static_cast<uint32_t>(size), nullptr, storeTag(), true); }

void EntryStore::operator delete(void* block) noexcept { releaseBlock(block); }

EntryStore::~EntryStore() {
    if (client_ != nullptr) {
        // The client outlives the store: nothing it still holds may reach us.
        client_->discardCallbacks(static_cast<host::ListCallback*>(this));
        client_->discardCallbacks(static_cast<host::ReadOpenCallback*>(this));
        client_->discardCallbacks(static_cast<host::WriteOpenCallback*>(this));
        client_->discardCallbacks(static_cast<host::RemoveCallback*>(this));
        client_->discardCallbacks(static_cast<host::ReadChunkCallback*>(this));
        client_->discardCallbacks(static_cast<host::WriteChunkCallback*>(this));
    }
    for (int32_t i = 0; i < reads_.count(); ++i) {
        if (reads_.at(i)->handle.isSet())
            reads_.at(i)->handle.read()->closeRead();
    }
    for (int32_t i = 0; i < writes_.count(); ++i) {
        if (writes_.at(i)->handle.isSet())
            (void)writes_.at(i)->handle.write()->closeWrite(/*commit=*/0);
    }
}

// ---- storage operations ----------------------------------------------------------

void EntryStore::requestList() {
    // Counted before the call: delivered immediately, the answer arrives
    // inside it.
    ++listsRequested_;
    client_->listItems(client_->newRequestId(), static_cast<host::ListCallback*>(this), kStorageArea);
}

uint8_t EntryStore::readEntry(int32_t group, int32_t slot, ReadListener* listener) {
    Entry* entry = entryAt(group, slot);
    if (entry == nullptr || entry->useCount() != 0)
        return 0;
    if (entry->id == 0 || entry->size == 0 || entry->size > kMaxEntryContent)
        return 0;
    // Before anything changes: a buffer that cannot be had starts nothing.
    ByteBuffer* buffer = newByteBuffer(static_cast<int32_t>(entry->size));
    if (buffer == nullptr)
        return 0;
    entry->lock();
    Transfer* t = make<Transfer>(entry);
    reads_.append(t);
    t->buffer.reset(buffer);
    t->buffer->reserved = kReadBufferMark;
    // The chunks' file reads fill all of it.
    mapForWriting(t->buffer->data, entry->size);
    t->state = kReadOpening;
    t->requestId = client_->newRequestId();
    t->listener = listener;
    t->sentAt = ticks_();
    client_->openRead(t->requestId, static_cast<host::ReadOpenCallback*>(this), kStorageArea, entry->id);
    return 1;
}

uint8_t EntryStore::writeEntry(int32_t group, int32_t slot, const EntryInfo& info, ByteBuffer* buffer,
                               WriteListener* listener) {
    Entry* entry = entryAt(group, slot);
    if (entry == nullptr || entry->useCount() != 0)
        return 0;
    // An extended slot shows another host's item. A write there would store
    // a plain name under an id beyond the group's slots, which the next
    // listing in a table of capacity slots skips: the entry would vanish.
    if (slot >= groupCapacity(group))
        return 0;
    // Texts that would not read back from the item's name would be lost.
    if (buffer == nullptr || buffer->length < 0 || static_cast<uint32_t>(buffer->length) > kMaxEntryContent ||
        !isWritable(info))
        return 0;
    entry->lock();
    Transfer* t = make<Transfer>(entry);
    writes_.append(t);
    // Until the item holds the new content, the old state is what it holds.
    t->previous = Owned<Entry>::make(storeTag(), *entry);
    entry->info = info;
    normaliseEmpty(entry->info.text1);
    normaliseEmpty(entry->info.text2);
    normaliseEmpty(entry->info.text3);
    entry->id = entryId(group, slot);
    entry->size = static_cast<uint32_t>(buffer->length);
    setTimestampNow(*entry);
    t->state = kWriteOpening;
    t->requestId = client_->newRequestId();
    t->buffer.reset(buffer);
    t->listener = listener;
    t->sentAt = ticks_();
    client_->openWrite(t->requestId, static_cast<host::WriteOpenCallback*>(this), kStorageArea, entry->id,
                       entry->writeFlag);
    updateOldest();
    return 1;
}

uint8_t EntryStore::removeEntry(int32_t group, int32_t slot) {
    Entry* entry = entryAt(group, slot);
    if (entry == nullptr || entry->useCount() != 0)
        return 0;
    entry->lock();
    RemoveRequest* request = make<RemoveRequest>(RemoveRequest{entry, client_->newRequestId(), ticks_()});
    removals_.append(request);
    client_->removeItem(request->requestId, static_cast<host::RemoveCallback*>(this), kStorageArea, entry->id);
    return 1;
}

void EntryStore::removeAllEntries() {
    if (wipeMode_ != 0)
        return;
    wipeMode_ = 1;
    wipeTally_ = WipeTally{};
    // 0 marks removeEntry's removals.
    wipeNumber_ = wipeNumber_ == UINT32_MAX ? 1 : wipeNumber_ + 1;
    wipeListing_ = listsRequested_ + 1;
    wipeSentAt_ = ticks_();
    requestList();
}

void EntryStore::removeListed(uint32_t id, Entry* entry) {
    if (entry == nullptr) {
        ++wipeTally_.untracked;
        client_->removeItem(client_->newRequestId(), static_cast<host::RemoveCallback*>(this), kStorageArea, id);
        return;
    }
    entry->lock();
    RemoveRequest* request =
        make<RemoveRequest>(RemoveRequest{entry, client_->newRequestId(), ticks_(), wipeNumber_});
    removals_.append(request);
    ++wipeTally_.tracked;
    client_->removeItem(request->requestId, static_cast<host::RemoveCallback*>(this), kStorageArea, id);
}

void EntryStore::countWipeRemoval(const RemoveRequest& request, bool removed) noexcept {
    if (request.wipe == 0 || request.wipe != wipeNumber_)
        return;
    if (removed)
        ++wipeTally_.removed;
    else
        ++wipeTally_.notRemoved;
}

void EntryStore::detachReadListener(ReadListener* listener) {
    for (int32_t i = 0; i < reads_.count(); ++i) {
        if (reads_.at(i)->listener.read() == listener)
            reads_.at(i)->listener.clear();
    }
}

void EntryStore::detachWriteListener(WriteListener* listener) {
    for (int32_t i = 0; i < writes_.count(); ++i) {
        if (writes_.at(i)->listener.write() == listener)
            writes_.at(i)->listener.clear();
    }
}

int64_t EntryStore::bytesMoved(const Entry* entry) const noexcept {
    for (const PtrList<Transfer>* list : {&reads_, &writes_}) {
        for (int32_t i = 0; i < list->count(); ++i) {
            if (list->at(i)->entry == entry)
                return list->at(i)->done;
        }
    }
    return -1;
}

// ---- pump ------------------------------------------------------------------

void EntryStore::pump() {
    pumpList(reads_, /*reads=*/true);
    pumpList(writes_, /*reads=*/false);
    expireRemovals();
    expireWipe();
}

void EntryStore::expireWipe() {
    if (wipeMode_ == 0 || !overdue(wipeSentAt_))
        return;
    wipeMode_ = 0;
    // The lost answer is counted as come, and so is any earlier one still
    // missing: should one of them arrive late after all, it is taken for a
    // later listing, so a later wipe can only miss items, never remove ones
    // written after it was asked for.
    listsAnswered_ = wipeListing_;
}

void EntryStore::expireRemovals() {
    for (int32_t i = 0; i < removals_.count();) {
        RemoveRequest* request = removals_.at(i);
        if (!overdue(request->sentAt)) {
            ++i;
            continue;
        }
        Entry* entry = request->entry;
        entry->unlock();
        countWipeRemoval(*request, /*removed=*/false);
        const bool told = request->wipe == 0;
        destroy(removals_.takeAt(i));
        if (told && removalListener_ != nullptr)
            removalListener_->removalEnded(entry, host::kStatusFailed, ERROR_TIMEOUT);
    }
}

void EntryStore::pumpList(PtrList<Transfer>& list, bool read) {
    const int32_t completed = read ? kReadCompleted : kWriteCompleted;
    // Index-based: a listener may start new transfers (appended behind us).
    for (int32_t i = 0; i < list.count();) {
        Transfer* t = list.at(i);
        // Waiting for an answer (an open, or a chunk in flight) past the
        // time-out: the host lost it.
        const bool waiting = !t->handle.isSet() || (t->status == host::kStatusOk && t->ready == 0);
        if (isRunning(t->state, read) && waiting && overdue(t->sentAt)) {
            t->state = kTransferFailed;
            t->systemError = ERROR_TIMEOUT;
        }
        if (!isRunning(t->state, read)) {
            finish(list.takeAt(i), read, t->state == completed ? completed : failedState(t->state));
            continue;
        }
        if (!t->handle.isSet()) {
            // Still waiting for the open callback.
        } else if (t->status != host::kStatusOk) {
            t->state = stateForStatus(read, t->status, t->state);
        } else if (t->ready != 0) {
            if (t->done < totalOf(t, read)) {
                const uint32_t length = nextChunkLength(t, read);
                // Taken before the call: with immediate delivery the chunk
                // has arrived by the time it returns.
                const float fraction = static_cast<float>(t->done) / static_cast<float>(t->entry->size);
                const uint32_t offset = t->done;
                t->ready = 0;
                t->requestId = client_->newRequestId();
                t->sentAt = ticks_();
                if (read) {
                    t->handle.read()->readChunk(t->requestId, static_cast<host::ReadChunkCallback*>(this), offset,
                                                t->buffer->data + offset, length);
                    if (t->listener.isSet())
                        t->listener.read()->progress(fraction);
                } else {
                    t->handle.write()->writeChunk(t->requestId, static_cast<host::WriteChunkCallback*>(this),
                                                  t->buffer->data + offset, length);
                }
            } else {
                finish(list.takeAt(i), read, completed);
                continue;
            }
        }
        ++i;
    }
}

void EntryStore::finish(Transfer* t, bool read, int32_t state) {
    // Destroyed however the listener returns.
    struct Release {
        Transfer* transfer;
        ~Release() { destroy(transfer); }
    } release{t};

    if (t->handle.isSet()) {
        if (read) {
            t->handle.read()->closeRead();
        } else {
            // Only a complete write is committed; anything else is abandoned
            // so the stored item stays as it was. A refused commit stored
            // nothing: that is a failure, not a finished write.
            const int32_t commit = state == kWriteCompleted ? 1 : 0;
            if (t->handle.write()->closeWrite(commit) != 0 && commit == 1) {
                state = kTransferFailed;
                t->systemError = ::GetLastError();
            }
        }
        t->handle.clear();
    }
    t->state = state;
    if (!read && state != kWriteCompleted && t->previous) {
        // Nothing was stored: the entry describes the item as it still is.
        *t->entry = *t->previous;
        updateOldest();
    }
    if (read && state == kNotFound) {
        // The item is gone: the slot holds nothing any more.
        *t->entry = Entry(t->entry->group, t->entry->slot);
        updateOldest();
    } else {
        t->entry->unlock();
    }
    if (!t->listener.isSet())
        return;
    ::SetLastError(state == kReadCompleted || state == kWriteCompleted ? 0 : t->systemError);
    if (read)
        t->listener.read()->finished(t->entry, t->buffer.get(), state);
    else
        t->listener.write()->finished(t->entry, state);
}

// ---- host callbacks ----------------------------------------------------------

void EntryStore::onList(int32_t status, const host::HostItem* items, int32_t count) {
    // Answers come in request order: this is the answer to request number
    // listsAnswered_, and only the wipe's own listing is wiped.
    ++listsAnswered_;
    const bool wipe = wipeMode_ != 0 && listsAnswered_ == wipeListing_;
    if (wipe) {
        wipeMode_ = 0;
        wipeTally_.listed = 1;
        wipeTally_.listingStatus = status;
    }
    for (int32_t i = 0; i < count && items != nullptr; ++i) {
        const host::HostItem& item = items[i];
        const uint32_t id = item.itemId();
        const wchar_t* wide = item.itemName();
        int32_t units = 0;
        while (wide != nullptr && wide[units] != 0)
            ++units;
        RefString name = utf16ToUtf8(wide, units * 2);
        // Merged first even when wiped: the entry then describes the item
        // until its removal is confirmed, and still does if it fails.
        Entry* entry = mergeItem(id, name);
        if (entry != nullptr)
            entry->size = item.itemSize();
        if (wipe)
            removeListed(id, entry);
    }
    if (TableListener* listener = tableListener())
        listener->entriesChanged();
}

Transfer* EntryStore::acceptOpen(PtrList<Transfer>& list, bool read, int32_t requestId, int32_t status,
                                 TransferHandle handle, uint32_t error) {
    const int32_t i = findTransfer(list, requestId);
    if (i < 0)
        return nullptr;
    Transfer* t = list.at(i);
    // A second answer to an open already answered: the first one stands.
    if (!isOpening(t->state, read))
        return nullptr;
    t->status = status;
    t->handle = handle;
    if (!handle.isSet() || status != host::kStatusOk) {
        // Status 0 without a handle, or a status outside 0-3, is a failure
        // too: the next pump finishes the transfer.
        t->state = stateForStatus(read, status, kTransferFailed);
        t->systemError = error;
        t->ready = 0;
        return nullptr;
    }
    t->state = read ? kReading : kWriting;
    t->ready = 1;
    t->done = 0;
    return t;
}

Transfer* EntryStore::acceptChunk(PtrList<Transfer>& list, bool read, int32_t requestId, uint32_t bytes,
                                  uint32_t error) {
    const int32_t i = findTransfer(list, requestId);
    if (i < 0)
        return nullptr;
    Transfer* t = list.at(i);
    if (t->state != (read ? kReading : kWriting) || t->ready != 0)
        return nullptr;  // no chunk in flight: a repeated answer
    // Never count more than was asked: `done` stays within the buffer.
    const uint32_t asked = nextChunkLength(t, read);
    if (bytes > asked)
        bytes = asked;
    if (bytes == 0 && asked > 0) {
        // The handle can move nothing more: the transfer cannot complete.
        t->state = kTransferFailed;
        t->systemError = error;
        return nullptr;
    }
    t->done += bytes;
    t->ready = 1;
    return t;
}

void EntryStore::onReadOpened(int32_t requestId, int32_t status, host::ReadHandle* handle) {
    acceptOpen(reads_, /*read=*/true, requestId, status, handle, ::GetLastError());
}

void EntryStore::onWriteOpened(int32_t requestId, int32_t status, host::WriteHandle* handle) {
    Transfer* t = acceptOpen(writes_, /*read=*/false, requestId, status, handle, ::GetLastError());
    if (t == nullptr)
        return;
    writeName(*t->entry);
    const RefString wide = utf8ToUtf16(t->entry->nameText);
    handle->setItemName(reinterpret_cast<const wchar_t*>(wide.data()));
}

void EntryStore::onReadChunk(int32_t requestId, uint32_t bytes) {
    if (Transfer* t = acceptChunk(reads_, /*read=*/true, requestId, bytes, ::GetLastError()))
        t->buffer->length = static_cast<int32_t>(t->done);
}

void EntryStore::onWriteChunk(int32_t requestId, uint32_t bytes) {
    acceptChunk(writes_, /*read=*/false, requestId, bytes, ::GetLastError());
}

void EntryStore::onRemoved(int32_t requestId, int32_t status) {
    const uint32_t error = ::GetLastError();
    // The wipe's removals of items it does not follow are not in the list:
    // their answers find nobody and change nothing.
    for (int32_t i = 0; i < removals_.count(); ++i) {
        RemoveRequest* request = removals_.at(i);
        if (request->requestId != requestId)
            continue;
        Entry* entry = request->entry;
        const bool told = request->wipe == 0;
        // An item another process removed is as gone as one removed here
        // (a wipe keeps its own count of what it removed).
        const bool gone = status == host::kStatusOk || (told && status == host::kStatusNotFound);
        if (gone) {
            *entry = Entry(entry->group, entry->slot);
            updateOldest();
        } else {
            entry->unlock();
        }
        countWipeRemoval(*request, status == host::kStatusOk);
        destroy(removals_.takeAt(i));
        if (told && removalListener_ != nullptr)
            removalListener_->removalEnded(entry, status, status == host::kStatusOk ? 0 : error);
        return;
    }
}

}  // namespace sk
