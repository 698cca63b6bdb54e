// Test-only parts of the host client library: the scripted backend that
// stands in for the storage service, and fault injection into the directory
// store's file calls.
//
// A test constructs a `ScriptedBackend`, installs it
// (`ScriptedBackend::installForTesting`), and every `HostClient`
// constructed from then on talks to it instead of the directory store. The
// backend behaves like a working in-memory store (writes replace an item
// only on `closeWrite(1)`) and logs every request; scripted faults change
// the answers to chosen requests: refusals, null handles, short or
// overlong chunks, wrong request ids, dropped, held (delayed), duplicated
// and reordered callbacks, a blocked host and a refused connect. Items can
// carry any id and any name, so listings can address slots that do not
// exist.
//
// All of it is safe on any thread; callbacks still arrive through the
// clients' mailboxes (HostClient::dispatch, or at once in immediate mode).
#pragma once

#include "host/host_client.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace host {

// Everything a client or handle can send, as the request log names it.
// Faults can be scripted on all but setItemName and closeRead.
enum class RequestKind : int32_t {
    kList = 0,
    kOpenRead = 1,
    kOpenWrite = 2,
    kRemove = 3,
    kReadChunk = 4,
    kWriteChunk = 5,
    kSetItemName = 6,
    kCloseRead = 7,
    kCloseWrite = 8,
};
inline constexpr int32_t kRequestKinds = 9;

// What becomes of the callback of a faulted request.
enum class FaultDelivery : int32_t {
    kNormal = 0,     // posted to its client as usual
    kDrop = 1,       // never delivered (an open's handle is closed unseen)
    kHold = 2,       // kept back until a release call (delayed, reorderable)
    kDuplicate = 3,  // posted as usual, and a copy held back
};

// Leaves a field of a Fault at the backend's usual answer.
inline constexpr int32_t kUsualAnswer = INT32_MIN;

// One scripted fault: it changes the answer to the next request of the kind
// it was scripted for. Fields that do not apply to that kind are ignored.
struct Fault {
    // list, openRead, openWrite, remove, closeWrite: answer this status (any
    // int32) instead of the usual one. A nonzero status makes the request do
    // nothing; 0 does the usual work and answers success even when that work
    // failed (an open then comes with a null handle).
    int32_t status = kUsualAnswer;
    // readChunk, writeChunk: report this many bytes (as uint32). Fewer than
    // asked moves only that many; more than asked moves what was asked.
    int32_t chunkBytes = kUsualAnswer;
    // The callback carries the request id plus this (an id nobody sent).
    int32_t requestIdDelta = 0;
    // openRead, openWrite: answer with a null handle, whatever the status.
    uint8_t nullHandle = 0;
    FaultDelivery delivery = FaultDelivery::kNormal;
};
static_assert(sizeof(Fault) == 20, "Fault crosses the DLL boundary by value");

// One entry of the request log.
struct RequestRecord {
    RequestKind kind;
    int32_t requestId;    // 0 for setItemName, closeRead, closeWrite
    int32_t storageArea;  // that of the open, for handle requests
    uint32_t itemId;      // that of the open, for handle requests
    uint32_t offset;      // readChunk
    uint32_t length;      // readChunk, writeChunk; name units for setItemName
    int32_t argument;     // openWrite's create flag, closeWrite's commit flag
};
static_assert(sizeof(RequestRecord) == 28, "RequestRecord crosses the DLL boundary by value");

struct ScriptedState;

class HOSTCLIENT_API ScriptedBackend {
public:
    // An empty store: not blocked, connect answers 0, no items, no faults.
    ScriptedBackend();
    // Uninstalls the backend when it is installed. Clients bound to it keep
    // working against its store; handles stay valid as long as one of them
    // (or this object) lives.
    ~ScriptedBackend();
    ScriptedBackend(const ScriptedBackend&) = delete;
    ScriptedBackend& operator=(const ScriptedBackend&) = delete;

    // Makes `backend` the one clients constructed from now on talk to; null
    // goes back to the directory store. Clients already constructed keep
    // theirs. A backend uninstalls itself when destroyed.
    static void installForTesting(ScriptedBackend* backend);

    // -- the store --
    // Creates or replaces an item; `name` may be null (empty).
    void putItem(int32_t storageArea, uint32_t itemId, const wchar_t* name, const void* bytes,
                 uint32_t size);
    // Makes listings report `size` for the item instead of its content size.
    void setListedSize(int32_t storageArea, uint32_t itemId, uint32_t size);
    void eraseItem(int32_t storageArea, uint32_t itemId);
    bool hasItem(int32_t storageArea, uint32_t itemId) const;
    int32_t itemCount(int32_t storageArea) const;
    // Copies up to `capacity` content bytes into `out`; answers the content
    // size (0 for no item).
    uint32_t copyItemBytes(int32_t storageArea, uint32_t itemId, void* out,
                           uint32_t capacity) const;
    // Copies the name into `out` (NUL-terminated, cut to `capacity` − 1) and
    // answers its length in UTF-16 units.
    uint32_t copyItemName(int32_t storageArea, uint32_t itemId, wchar_t* out,
                          uint32_t capacity) const;

    // -- the host's answers --
    void setBlocked(int32_t blocked);
    // What `connect` answers once its arguments passed the client's checks.
    void setConnectAnswer(uint8_t answer);

    // -- faults --
    // Queues a fault for the next request of `kind` not yet faulted; faults
    // for one kind apply in the order they were scripted.
    void scriptFault(RequestKind kind, const Fault& fault);
    int32_t faultsLeft() const;

    // -- held callbacks --
    // Held callbacks sit in the backend, not in a client's queue:
    // HostClient::discardCallbacks does not reach them, and releasing one
    // whose client is gone drops it.
    int32_t heldCount() const;
    // Posts every held callback to its client, oldest first, or newest first.
    void releaseHeld();
    void releaseHeldReversed();
    // Posts the held callback at `index` (0 is the oldest); false when there
    // is none.
    bool releaseHeldAt(int32_t index);
    // Forgets every held callback (an open's handle is closed unseen).
    void dropHeld();

    // -- what happened --
    int32_t requestCount() const;
    // The log entry at `index`; a zeroed record when out of range.
    RequestRecord request(int32_t index) const;
    int32_t countRequests(RequestKind kind) const;
    void clearRequests();
    // Handles handed out (or still waiting in a callback) and not closed.
    int32_t openHandleCount() const;
    // Calls made on handles already closed; each is otherwise ignored.
    int32_t misuseCount() const;

    // -- conveniences built on the calls above --
    void putItem(int32_t storageArea, uint32_t itemId, const std::wstring& name,
                 const std::vector<uint8_t>& bytes) {
        putItem(storageArea, itemId, name.c_str(), bytes.data(),
                static_cast<uint32_t>(bytes.size()));
    }
    std::vector<uint8_t> itemBytes(int32_t storageArea, uint32_t itemId) const {
        std::vector<uint8_t> out(copyItemBytes(storageArea, itemId, nullptr, 0));
        copyItemBytes(storageArea, itemId, out.data(), static_cast<uint32_t>(out.size()));
        return out;
    }
    std::wstring itemName(int32_t storageArea, uint32_t itemId) const {
        std::wstring out(copyItemName(storageArea, itemId, nullptr, 0), L'\0');
        copyItemName(storageArea, itemId, out.data(), static_cast<uint32_t>(out.size() + 1));
        return out;
    }

private:
    std::unique_ptr<ScriptedState> state_;  // destroyed in the .cpp, where it is complete
};

// The directory store's file calls that a test can make fail once.
enum class FileStep : int32_t {
    kWrite = 0,   // writing to a pending item (content, name or footer)
    kCommit = 1,  // replacing the stored item with the pending one
};
// The call of `step` after `callsToSkip` successful ones fails once (writes
// with ERROR_DISK_FULL, the commit with ERROR_ACCESS_DENIED); a negative
// `callsToSkip` cancels a failure not yet spent.
HOSTCLIENT_API void failFileStepForTesting(FileStep step, int32_t callsToSkip);

}  // namespace host
