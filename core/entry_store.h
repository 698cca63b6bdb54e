// EntryStore: the host's entries kept in the storage service, moved in
// chunks through the host's client library.
//
// The store is the entry table plus the traffic that fills it: a listing of
// the host's items merges into the table (requestList), reads and writes
// move an entry's content in chunks of at most kMaxChunk bytes with one
// chunk in flight per transfer, removals reset an entry. Every operation is
// an asynchronous request; the host's regular `pump` (updatePlugin) sends
// the next chunks and finishes transfers, and callers learn every outcome
// exactly once through the listener they passed, unless they detach it.
//
// Answers: an operation answers 1 when it started and 0 when it refused
// (busy entry, a group or slot outside the table, a write into an extended
// slot, nothing to read, a null buffer, texts that would not read back from
// the item's name). A refused operation sends nothing and changes nothing;
// a refused write leaves the buffer with the caller.
//
// Listings: the client's listing answers carry no request id. The store
// relies on the client answering every listing exactly once and in the
// order they were asked for (the host client library promises this), and
// counts requests and answers to tell a wipe's own listing from the others.
//
// Threads: one, the host's. The operations, `pump` and the client's
// callbacks all run on it; nothing locks.
#pragma once

#include "base/byte_buffer.h"
#include "core/entry_table.h"
#include "core/ptr_list.h"
#include "host/host_client.h"
#include "memory/owned.h"

#include <cstdint>

namespace sk {

// Largest chunk one request moves. Every chunk costs a request, a file
// call and a callback on top of its bytes: at 64 KiB a 50 MB transfer made
// 800 of them each way.
constexpr uint32_t kMaxChunk = 1024 * 1024;
// The largest content an entry may hold, in bytes: 1 GiB. Reads and writes
// hold the whole content in one buffer of the host's 32-bit address space,
// where a larger block is seldom to be had; a write of more, or a read of an
// item the service lists as larger, is refused before anything is
// allocated.
constexpr uint32_t kMaxEntryContent = 1u << 30;
// The storage area every request names (a 16-bit value).
constexpr uint16_t kStorageArea = 0x2A0B;
// The second word of a read's buffer.
constexpr int32_t kReadBufferMark = 100000;

// Where a transfer stands; the finished values reach the listeners.
enum TransferState : int32_t {
    kReadCompleted = 2,
    kWriteCompleted = 3,
    kReadOpening = 4,
    kReading = 5,
    kWriteOpening = 6,
    kWriting = 7,
    kWriteRefused = 8,     // the service refused the write (status 1)
    kNotFound = 9,         // status 2, read or write
    kTransferFailed = 10,  // every failed transfer finishes with this
    kReadRefused = 11,     // the service refused the read (status 1)
};

// The caller's object told of a read. `finished` comes exactly once per
// started read, with the entry, the content read (the whole of it when
// state is kReadCompleted) and the final state; the buffer is released as
// soon as the call returns, so keep a copy of what you need. A read that
// ended kNotFound found the item gone (another process removed it): the
// entry is free again when `finished` runs. `progress` comes as each chunk
// is asked for, the first included, with the fraction done before it (0
// first, never 1: a read of three chunks tells 0, 0.33, 0.67).
//
// Both listeners' `finished` run with the thread's last error set to the
// system's error behind a failed state (ERROR_FILE_NOT_FOUND for an item
// gone, ERROR_TIMEOUT for an answer overdue, the failed file call's error
// as the host client reported it; 0 when the failure had none, and on
// success).
class ReadListener {
public:
    virtual void finished(Entry* entry, ByteBuffer* buffer, int32_t state) = 0;
    virtual void progress(float fraction) = 0;

protected:
    ~ReadListener() = default;  // the caller owns it
};

// The caller's object told, exactly once per started write, how it ended.
class WriteListener {
public:
    virtual void finished(Entry* entry, int32_t state) = 0;

protected:
    ~WriteListener() = default;
};

// The caller's object told how each removal removeEntry started ended (a
// wipe's removals are not told). `status` is the service's answer:
// host::kStatusOk removed and host::kStatusNotFound no such item (the entry
// is free either way), anything else not removed (the entry keeps its
// fields); an answer overdue counts as host::kStatusFailed. `systemError` is
// the system's error behind a failure (ERROR_TIMEOUT for an overdue
// answer), 0 when there is none.
class RemovalListener {
public:
    virtual void removalEnded(Entry* entry, int32_t status, uint32_t systemError) = 0;

protected:
    ~RemovalListener() = default;
};

// A pointer to a read's object or a write's, not owned. One word for both,
// so that reads and writes share the transfer's layout; it is read back only
// as the type of its transfer's kind (read() in a read, write() in a write).
template <typename ForRead, typename ForWrite>
class ReadOrWrite {
public:
    ReadOrWrite() noexcept = default;
    ReadOrWrite(ForRead* object) noexcept : object_(object) {}
    ReadOrWrite(ForWrite* object) noexcept : object_(object) {}

    ForRead* read() const noexcept { return static_cast<ForRead*>(object_); }
    ForWrite* write() const noexcept { return static_cast<ForWrite*>(object_); }
    bool isSet() const noexcept { return object_ != nullptr; }
    void clear() noexcept { object_ = nullptr; }

private:
    void* object_ = nullptr;
};
using TransferHandle = ReadOrWrite<host::ReadHandle, host::WriteHandle>;
using TransferListener = ReadOrWrite<ReadListener, WriteListener>;

// One running read or write. Owns its buffer.
struct Transfer {
    Entry* entry;            // locked while the transfer lives
    int32_t requestId = 0;   // the latest request; callbacks must match it
    TransferHandle handle;   // from the open callback; the transfer closes it
    int32_t state = 0;       // TransferState
    int32_t status = 0;      // what the open callback delivered
    uint32_t done = 0;       // bytes moved so far
    Owned<ByteBuffer> buffer;  // made by newByteBuffer
    uint8_t ready = 0;       // a chunk may be requested
    TransferListener listener;  // told of the outcome
    uint32_t sentAt = 0;     // tick of the latest request, for the answer time-out
    Owned<Entry> previous;   // a write's entry as it was: put back when the write fails
    uint32_t systemError = 0;  // the system's error behind a failure, for the listener

    explicit Transfer(Entry* e) noexcept : entry(e) {}
};

// One running removal.
struct RemoveRequest {
    Entry* entry;
    int32_t requestId;
    uint32_t sentAt;    // tick of the request, for the answer time-out
    uint32_t wipe = 0;  // the number of the wipe that sent it (0: removeEntry); counted in its tally
};

// What the latest wipe did with the items its listing named. An entry the
// wipe follows is locked from its removal request until the answer (or the
// answer time-out) and then counted as removed or not removed. Answers to an
// earlier wipe's removals still change their entries but not this tally.
struct WipeTally {
    uint8_t listed = 0;         // the wipe's listing arrived (0: still awaited, or lost)
    int32_t listingStatus = 0;  // the status that listing came with
    int32_t tracked = 0;        // removals sent for entries the wipe follows
    int32_t removed = 0;        // ... confirmed: the entry was reset to a fresh one
    int32_t notRemoved = 0;     // ... refused, failed or unanswered: the entry kept its fields
    int32_t untracked = 0;      // removals sent for items in no slot or in a busy entry; not followed

    // Followed removals still waiting for their answer.
    int32_t running() const noexcept { return tracked - removed - notRemoved; }
};

// How long a request may go unanswered before its transfer fails (state
// kTransferFailed) or its removal gives the entry up: a host that lost an
// answer must not leave the entry locked and the listener waiting forever.
constexpr uint32_t kDefaultAnswerTimeoutMs = 60000;

// Milliseconds on a wrapping 32-bit clock (GetTickCount by default).
using TickSource = uint32_t (*)();

void destroy(Transfer* transfer) noexcept;
void destroy(RemoveRequest* request) noexcept;

// A ByteBuffer from the Allocator holding `capacity` zero-filled bytes
// (none for 0 or less); the form writeEntry takes and listeners receive. Null
// when the bytes cannot be had: the size is the caller's to choose, so
// running out is an answer, not the Allocator's out-of-memory stop.
ByteBuffer* newByteBuffer(int32_t capacity);
// Releases a buffer made by newByteBuffer and its bytes; null is ignored.
void deleteByteBuffer(ByteBuffer* buffer) noexcept;

class EntryStore : public EntryTable,
                   private host::ListCallback,
                   private host::ReadOpenCallback,
                   private host::WriteOpenCallback,
                   private host::RemoveCallback,
                   private host::ReadChunkCallback,
                   private host::WriteChunkCallback {
public:
    // A store talking to `client` (not owned; it must outlive the store).
    explicit EntryStore(host::HostClient* client);
    // Closes the handles of running transfers (a write is abandoned, so the
    // stored item stays as it was), drops the client's queued callbacks to
    // this store, and releases every transfer without telling listeners.
    ~EntryStore() override;
    EntryStore(const EntryStore&) = delete;
    EntryStore& operator=(const EntryStore&) = delete;

    // Stores live in Allocator blocks.
    static void* operator new(size_t size);
    static void operator delete(void* block) noexcept;

    // ---- storage operations ------------------------------------------------
    // Refused (0) also for an entry larger than kMaxEntryContent, and when the
    // buffer for its content cannot be allocated (nothing was started).
    uint8_t readEntry(int32_t group, int32_t slot, ReadListener* listener) override;
    // Copies `info` into the entry, gives it its id, the buffer's length and
    // the current time, and starts the write. The buffer must come from
    // newByteBuffer; on 1 the store owns it. Refused (0) for an extended
    // slot (slot >= groupCapacity(group)): it shows another host's item,
    // which can be read or removed but not written, since an item written
    // there would carry a plain name beyond the group's slots and no later
    // listing would place it. Refused as well for a buffer longer than
    // kMaxEntryContent. A text that is kEmptyFieldMark alone is kept as the
    // empty text, the way a listing reads it back.
    uint8_t writeEntry(int32_t group, int32_t slot, const EntryInfo& info, ByteBuffer* buffer,
                       WriteListener* listener) override;
    void requestList() override;
    // An answer of no such item (another process removed it) frees the
    // entry as a confirmed removal does.
    uint8_t removeEntry(int32_t group, int32_t slot) override;
    // Asks for a listing and removes every item that listing, and only that
    // one, names; listings asked for before or after it remove nothing.
    // Each item the listing places in an entry that is not busy is removed
    // like removeEntry removes it: the entry is locked, reset to a fresh
    // entry when the removal is confirmed, unlocked with its fields kept
    // when it is refused or fails or its answer is overdue. Items that
    // address no slot, or whose entry is busy, are removed too, but nothing
    // follows their answers (their entries are left as they are). Called
    // again while the wipe's listing is awaited, it does nothing: that
    // listing already covers what it would. If the listing is not answered
    // within the answer time-out the wipe ends, having removed nothing.
    // Progress: wipeMode and wipeTally.
    void removeAllEntries() override;
    void detachReadListener(ReadListener* listener) override;
    void pump() override;
    void detachWriteListener(WriteListener* listener) override;

    // The object told of removeEntry's outcomes (null: nobody); not owned.
    void setRemovalListener(RemovalListener* listener) noexcept { removalListener_ = listener; }

    // The time-out for unanswered requests; 0 waits without end.
    void setAnswerTimeout(uint32_t milliseconds) noexcept { answerTimeout_ = milliseconds; }
    uint32_t answerTimeout() const noexcept { return answerTimeout_; }
    // Replaces the clock the time-out reads (null: GetTickCount).
    void setTickSourceForTesting(TickSource source) noexcept;

    // ---- queries -----------------------------------------------------------
    int32_t runningReads() const noexcept { return reads_.count(); }
    int32_t runningWrites() const noexcept { return writes_.count(); }
    int32_t runningRemovals() const noexcept { return removals_.count(); }
    // A wipe's listing has been asked for and not yet answered.
    bool wipeMode() const noexcept { return wipeMode_ != 0; }
    // What the latest wipe did; all zeros before the first. The wipe is
    // over when wipeMode() is false and wipeTally().running() is 0.
    const WipeTally& wipeTally() const noexcept { return wipeTally_; }
    // Bytes the running read or write of `entry` has moved so far; -1 when
    // none runs.
    int64_t bytesMoved(const Entry* entry) const noexcept;
    host::HostClient* client() const noexcept { return client_; }

private:
    friend struct EntryStoreLayout;

    // host callbacks
    void onList(int32_t status, const host::HostItem* items, int32_t count) override;
    void onReadOpened(int32_t requestId, int32_t status, host::ReadHandle* handle) override;
    void onWriteOpened(int32_t requestId, int32_t status, host::WriteHandle* handle) override;
    void onRemoved(int32_t requestId, int32_t status) override;
    void onReadChunk(int32_t requestId, uint32_t bytes) override;
    void onWriteChunk(int32_t requestId, uint32_t bytes) override;

    void pumpList(PtrList<Transfer>& list, bool reads);
    // Gives up removals whose answer is overdue: their entries are unlocked.
    void expireRemovals();
    // Gives up a wipe whose listing is overdue.
    void expireWipe();
    // The wipe's removal of listed item `id`, followed when `entry` (where
    // the listing placed the item, or null) is set.
    void removeListed(uint32_t id, Entry* entry);
    // One answer of a removal a wipe follows, into the tally when that wipe
    // is the latest.
    void countWipeRemoval(const RemoveRequest& request, bool removed) noexcept;
    // True when a request sent at `sentAt` has waited longer than allowed.
    bool overdue(uint32_t sentAt) const noexcept;
    // The open or chunk answer for `requestId` taken into its transfer; the
    // transfer when it may go on, null when the answer was for nobody,
    // repeated, or ends the transfer.
    // `error` is the thread's last error the answer came with.
    Transfer* acceptOpen(PtrList<Transfer>& list, bool read, int32_t requestId, int32_t status,
                         TransferHandle handle, uint32_t error);
    Transfer* acceptChunk(PtrList<Transfer>& list, bool read, int32_t requestId, uint32_t bytes,
                          uint32_t error);
    // Ends `transfer`, already taken out of its list: closes its handle,
    // unlocks the entry, tells the listener, destroys it.
    void finish(Transfer* transfer, bool read, int32_t state);

    host::HostClient* client_;     // not owned
    PtrList<Transfer> writes_;     // running writes
    PtrList<Transfer> reads_;      // running reads
    PtrList<RemoveRequest> removals_;
    uint8_t wipeMode_ = 0;         // 1 from removeAllEntries until its listing's answer
    uint32_t answerTimeout_ = kDefaultAnswerTimeoutMs;
    TickSource ticks_;             // the clock of the answer time-out
    // Listings asked for and answered, counted with wrap-around; answers
    // come in request order, so answer number n is that of request n.
    uint32_t listsRequested_ = 0;
    uint32_t listsAnswered_ = 0;
    uint32_t wipeListing_ = 0;     // the number of the wipe's own listing
    uint32_t wipeSentAt_ = 0;      // tick of that listing's request
    uint32_t wipeNumber_ = 0;      // of the latest wipe; never 0 once one started
    WipeTally wipeTally_;          // of the latest wipe
    RemovalListener* removalListener_ = nullptr;  // told of removeEntry's outcomes
};

// The transfer state a refusal status maps to (reads: 1 -> 11, 2 -> 9,
// 3 -> 10; writes: 1 -> 8, 2 -> 9, 3 -> 10); any other status answers
// `current`.
int32_t stateForStatus(bool read, int32_t status, int32_t current) noexcept;

}  // namespace sk
