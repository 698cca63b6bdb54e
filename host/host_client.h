// The host's client library: the storage service's client object, its read
// and write handles, listed items and the six callback interfaces.
//
// A plug-in keeps its items in the host's storage service through this
// library. It constructs one `HostClient` in place (the object is 4 bytes),
// connects, and then sends asynchronous requests, each with a request id from
// `newRequestId` and a callback object whose single virtual operation the
// library later calls with that id. Status 0 means success; 1, 2 and 3 are
// the failure kinds (kStatusRefused, kStatusNotFound, kStatusFailed).
//
// A read: openRead -> onReadOpened(handle) -> readChunk / onReadChunk, one
// after another, until the wanted bytes arrived or a chunk answers 0 bytes
// -> closeRead. A write: openWrite -> onWriteOpened(handle) -> setItemName ->
// writeChunk / onWriteChunk until every byte was accepted or a chunk
// answers 0 -> closeWrite(1) to commit (check its answer) or closeWrite(0)
// to abandon. A write replaces the stored item only when it commits, all at
// once; a failed or abandoned write leaves it exactly as it was.
//
// Storage: by default the library keeps items as files in a directory store,
// one folder per storage area under a root folder (`setStoreRoot`). The
// project's own tests put a scripted backend in its place, in a testing
// build of the library that does not ship.
//
// Callbacks: by default they are queued and delivered when the host calls
// `HostClient::dispatch` (it does so once per frame, beside `updatePlugin`),
// so they always run on the host's thread and never inside the request call.
// `setDeliveryMode(DeliveryMode::kImmediate)` makes the library deliver each
// callback at once, before the request call returns.
//
// Why it failed: a callback that answers a failure (a status other than 0
// and kStatusRefused, or 0 bytes for a chunk) runs with the thread's last
// error (GetLastError) set to the system's error behind it, as the request
// found it: ERROR_FILE_NOT_FOUND for an item that is gone, ERROR_FILE_CORRUPT
// for a damaged one, the failed file call's error otherwise. Every other
// open, chunk and removal callback runs with it 0. A failed `closeWrite`
// leaves its error as the thread's last error too.
//
// Damaged items: the directory store never deletes an item file it cannot
// make sense of. It moves the file aside into the area's `damaged` folder,
// where it stays until a person deals with it, tells the process through
// its notice handler (`setNoticeHandler`), and from then on lists the area
// without it; `listSetAsideItems` enumerates what was set aside.
//
// What it does not do: no locks for the caller, no retries of failed
// requests, no cancellation of requests already sent (only of callbacks
// still queued, see `discardCallbacks`), no repair of damaged items.
//
// Threads: a client, its handles and the callbacks they deliver belong to one
// thread, the host's. Different clients may be used on different threads;
// the process-wide settings below may be changed on any thread.
#pragma once

#include "host/plugin_interface.h"

#include <cstdint>
#include <memory>

#if defined(HOSTCLIENT_BUILDING_DLL)
#define HOSTCLIENT_API __declspec(dllexport)
#else
#define HOSTCLIENT_API __declspec(dllimport)
#endif

namespace host {

static_assert(sizeof(wchar_t) == 2, "names travel as UTF-16");

// The library's interface version; compare with `libraryVersion()`. 2 added
// the notice handler and the set-aside enumeration.
inline constexpr int32_t kInterfaceVersion = 2;
// The version of the library actually loaded.
HOSTCLIENT_API int32_t libraryVersion() noexcept;

// Request outcomes, as delivered to the callbacks (and answered by `connect`
// and `WriteHandle::closeWrite`). Receivers must expect any other int32 too.
inline constexpr int32_t kStatusOk = 0;
// The service refuses the request: not connected, a storage area outside
// 0..kMaxStorageArea, item id 0, a bad argument.
inline constexpr int32_t kStatusRefused = 1;
// No such item (read and remove).
inline constexpr int32_t kStatusNotFound = 2;
// The storage failed: an I/O error, a damaged item, no memory.
inline constexpr int32_t kStatusFailed = 3;

// The two constants `connect` expects.
inline constexpr int32_t kProtocolVersion = 25;
inline constexpr int32_t kPluginSession = 1;

// Item names longer than this many UTF-16 units make a write fail.
inline constexpr uint32_t kMaxNameUnits = 32767;

// Storage areas are 16-bit values widened to int32: 0..65535.
inline constexpr int32_t kMaxStorageArea = 0xFFFF;

class ReadHandle;
class WriteHandle;
struct ItemRecord;  // the library's own record of a listed item

// One element of a listing: pointer-sized, valid only during the `onList`
// call that receives it (copy what you need).
class HOSTCLIENT_API HostItem {
public:
    explicit HostItem(const ItemRecord* record) noexcept : record_(record) {}

    // The item id (the plug-in's entry id). The directory store never lists
    // id 0; a scripted backend may.
    uint32_t itemId() const noexcept;
    // The item's name, NUL-terminated UTF-16; empty when it was never set.
    const wchar_t* itemName() const noexcept;
    // The item's content size in bytes.
    uint32_t itemSize() const noexcept;

private:
    const ItemRecord* record_;
};
static_assert(sizeof(HostItem) == sizeof(void*), "listing elements are pointer-sized");

// ---- callback interfaces -------------------------------------------------
// Each has one operation. A callback object passed with a request must stay
// alive until that callback is delivered, or until `discardCallbacks` drops
// it, or until its client is destroyed. The library never deletes one.
// Callbacks may send new requests; with queued delivery their callbacks
// arrive in a later `dispatch`.

class ListCallback {
public:
    // Answers `listItems`. `items` holds `count` elements (null when 0), in
    // ascending id order for the directory store; both are valid only during
    // this call. On a refusal `status` is nonzero and `count` is 0. There is
    // no request id: a listing is told apart by its callback object, and the
    // library answers the listings of one client exactly once each, in the
    // order they were asked for, so a receiver can count them.
    virtual void onList(int32_t status, const HostItem* items, int32_t count) = 0;

protected:
    ~ListCallback() = default;
};

class ReadOpenCallback {
public:
    // Answers `openRead`. On status 0 `handle` is a read handle the receiver
    // now owns and must close with `closeRead`; otherwise it is null.
    // Receivers should treat status 0 with a null handle as a failure: the
    // library never sends it, a scripted backend does.
    virtual void onReadOpened(int32_t requestId, int32_t status, ReadHandle* handle) = 0;

protected:
    ~ReadOpenCallback() = default;
};

class ReadChunkCallback {
public:
    // Answers `readChunk`: `bytes` bytes are already at the destination. 0
    // for a positive length means nothing more can be read through this
    // handle (end of the item, a read failure, or content found damaged by
    // the chunk that completes it); close it. The library
    // never reports more than was asked; a scripted backend may, so count at
    // most the length asked.
    virtual void onReadChunk(int32_t requestId, uint32_t bytes) = 0;

protected:
    ~ReadChunkCallback() = default;
};

class WriteOpenCallback {
public:
    // Answers `openWrite`. On status 0 `handle` is a write handle the
    // receiver now owns and must close with `closeWrite`; otherwise null.
    // Status 0 with a null handle is a failure, as for reads.
    virtual void onWriteOpened(int32_t requestId, int32_t status, WriteHandle* handle) = 0;

protected:
    ~WriteOpenCallback() = default;
};

class WriteChunkCallback {
public:
    // Answers `writeChunk`: the first `bytes` bytes of the chunk were
    // accepted. 0 for a positive length means the write has failed: later
    // chunks are refused too and `closeWrite` keeps the stored item as it was.
    // As with reads, count at most the length given.
    virtual void onWriteChunk(int32_t requestId, uint32_t bytes) = 0;

protected:
    ~WriteChunkCallback() = default;
};

class RemoveCallback {
public:
    // Answers `removeItem`: 0 removed, 2 no such item, 1 or 3 not removed.
    virtual void onRemoved(int32_t requestId, int32_t status) = 0;

protected:
    ~RemoveCallback() = default;
};

// ---- handles ---------------------------------------------------------------
// A handle comes from an open callback and lives until it is closed; after
// the close call the pointer is dead. A handle stays usable after its client
// is destroyed, but its callbacks are then dropped. The chunk callback of
// each call may differ. A null callback makes a chunk call do nothing.

class ReadHandle {
public:
    // Copies up to `length` bytes of the item's content starting at `offset`
    // into `destination`, during this call, then answers with `onReadChunk`
    // (fewer bytes only at the end of the item). `destination` needs to stay
    // valid only during the call. A null destination with a positive length
    // fails the handle. The chunk that reaches the end of the content checks
    // the whole content against the checksum stored with it (items written
    // by this version of the library); when it does not match, that chunk
    // answers 0 bytes (what it copied is not to be used), the handle fails,
    // and the item file is set aside with a notice.
    virtual void readChunk(int32_t requestId, ReadChunkCallback* callback, uint32_t offset,
                           void* destination, uint32_t length) = 0;
    // Ends the read and releases the handle.
    virtual void closeRead() = 0;

protected:
    ~ReadHandle() = default;
};

class WriteHandle {
public:
    // Sets the name the item gets when the write is committed; a later call
    // replaces it, null sets an empty name. A name longer than
    // `kMaxNameUnits` fails the write.
    virtual void setItemName(const wchar_t* name) = 0;
    // Appends up to `length` bytes from `source` (copied during this call)
    // to the pending content, then answers with `onWriteChunk`. A null source
    // with a positive length fails the write.
    virtual void writeChunk(int32_t requestId, WriteChunkCallback* callback, const void* source,
                            uint32_t length) = 0;
    // Ends the write and releases the handle. `commit` 1 replaces the stored
    // item with the written name and bytes, all at once; 0 abandons the write
    // and leaves the stored item as it was. Answers 0 when it did as asked,
    // kStatusFailed when the write had failed or the commit failed (the
    // stored item is then unchanged), kStatusRefused for another `commit`
    // value (abandoned). Abandon, never commit, a write that did not finish.
    virtual int32_t closeWrite(int32_t commit) = 0;

protected:
    ~WriteHandle() = default;
};

// ---- the client --------------------------------------------------------------

struct ClientCore;  // the library's implementation behind the client

// The client object. Construct it in place on 4 bytes: `new (block)
// HostClient()`. It binds to the backend current at construction (the
// directory store unless a test installed another). Not copyable.
class HOSTCLIENT_API HostClient {
public:
    // Never throws. If the library cannot set itself up (no memory) the
    // client reports itself blocked and refuses every request.
    HostClient() noexcept;
    // Drops the callbacks still queued (they are never delivered). Handles
    // already handed out stay valid until closed.
    ~HostClient();
    HostClient(const HostClient&) = delete;
    HostClient& operator=(const HostClient&) = delete;

    // Nonzero: the host refuses service to plug-ins; `connect` will refuse.
    int32_t isBlocked() const noexcept;
    // The UTF-16 text to show a person when service is refused to `key`
    // (null reads as empty). The text stays owned by the client and valid
    // until the next call or the client's destruction.
    const wchar_t* blockedMessage(const char* key) noexcept;
    // Opens the session. `protocol` must be kProtocolVersion, `session`
    // kPluginSession and `key` a non-empty text; `text` is informational
    // (may be null). Answers 0 connected, kStatusRefused (blocked, bad
    // arguments), kStatusFailed (the storage cannot be reached: for the
    // directory store, the root folder cannot be created). Connecting again
    // answers again; every request before a successful connect is refused.
    uint8_t connect(int32_t protocol, int32_t session, const char* key, const char* text) noexcept;
    // A fresh request id: positive, unique in the process until it wraps
    // past INT32_MAX back to 1.
    int32_t newRequestId() noexcept;
    // Tells the library which plug-in runs in this session. Before it returns
    // the library calls `plugin->setHostInfo(0, key, store description,
    // library text)` once: the key of the last successful connect (empty
    // before one), the store's description (the directory store's root
    // folder) and a short text naming the library. It keeps no pointer to
    // the plug-in. Null: nothing.
    void registerPlugin(int32_t requestId, sk::PluginInterface* plugin);

    // Each request below is answered by exactly one callback, unless the
    // callback pointer is null, in which case nothing at all is done. The
    // work (reading a folder, opening a file) is done during the call; only
    // the callback is queued. Failures arrive as statuses; the calls throw
    // only std::bad_alloc, and, in immediate mode, whatever the callback
    // they run throws.

    // Lists the items of `storageArea`: `onList`. An area never written to
    // lists as empty with status 0. An item file found damaged (cut short, a
    // bad footer, a name or size that does not match its checksum) is set
    // aside with a notice and not listed; one that cannot be opened now (held
    // by another program) or that a newer library wrote stays where it is,
    // unlisted, with a notice each time.
    void listItems(int32_t requestId, ListCallback* callback, int32_t storageArea);
    // Opens item `itemId` for reading: `onReadOpened` with 0 and a handle, 2
    // when there is no such item, 3 when it is damaged (the file is then set
    // aside with a notice) or cannot be opened, 1 when refused.
    void openRead(int32_t requestId, ReadOpenCallback* callback, int32_t storageArea,
                  uint32_t itemId);
    // Opens item `itemId` for writing, whether it exists or not (`create`
    // must be 1, anything else is refused): `onWriteOpened`. Nothing is
    // stored until `closeWrite(1)`; until then readers and listings see the
    // old item. A commit fails while a read handle on the item is open.
    void openWrite(int32_t requestId, WriteOpenCallback* callback, int32_t storageArea,
                   uint32_t itemId, uint8_t create);
    // Removes item `itemId`: `onRemoved`. Readers already open keep reading
    // what they opened.
    void removeItem(int32_t requestId, RemoveCallback* callback, int32_t storageArea,
                    uint32_t itemId);

    // Delivers, on the calling thread and in the order they were sent, the
    // callbacks that were queued when the call began; those queued by them
    // wait for the next call. Answers how many it delivered. A call from
    // inside a callback delivers nothing. An exception thrown by a callback
    // leaves `dispatch`; the callbacks not yet delivered stay queued.
    int32_t dispatch();
    // The number of callbacks queued and not yet delivered.
    int32_t pendingCallbacks() const noexcept;
    // Drops the queued callbacks aimed at `callbackObject` (the interface
    // pointer passed with the request or chunk call) so that an object about
    // to be destroyed is never called; a dropped open callback closes the
    // handle it carried (a write is abandoned). Answers how many it dropped.
    int32_t discardCallbacks(const void* callbackObject) noexcept;

private:
    // Null when construction could not allocate it; one pointer, destroyed
    // in the library, where ClientCore is complete.
    std::unique_ptr<ClientCore> core_;
};
static_assert(sizeof(HostClient) == 4, "the host constructs the client in place on 4 bytes");

// ---- process-wide settings -------------------------------------------------

enum class DeliveryMode : int32_t {
    kQueued = 0,     // callbacks wait for `dispatch` (the default)
    kImmediate = 1,  // each callback runs before its request call returns
};
// Applies to every callback sent from now on; ones already queued stay queued.
HOSTCLIENT_API void setDeliveryMode(DeliveryMode mode) noexcept;
HOSTCLIENT_API DeliveryMode deliveryMode() noexcept;

// What the library tells the process about that no callback carries: a
// damaged item file set aside, an item left out of a listing. `text` is a
// complete sentence naming the item and the files involved, NUL-terminated,
// valid only during the call. A handler is called on the thread whose
// request came upon the matter, during that request call (so before its
// callback); it may call the library.
using NoticeHandler = void (*)(void* user, const wchar_t* text);
// Sets the process-wide notice handler and the `user` value it is called
// with; null goes back to the default, which writes each notice as one line
// to the debugger output (OutputDebugStringW). A notice already under way
// on another thread may still reach the handler being replaced.
HOSTCLIENT_API void setNoticeHandler(NoticeHandler handler, void* user) noexcept;

// Called once per set-aside file with its full path and the item id its
// name carries (0 for a file of another name that someone put there).
using SetAsideVisitor = void (*)(void* user, const wchar_t* path, uint32_t itemId);
// Enumerates the files set aside as damaged in `storageArea` of the
// directory store under the current root (`storeRoot`), by item id and then
// in the order they were set aside, files of other names last; `visit` may
// be null to only count them.
// Answers how many there are, or -1 for an area outside 0..kMaxStorageArea.
// Reads the folder during the call, whatever backend clients are bound to.
HOSTCLIENT_API int32_t listSetAsideItems(int32_t storageArea, SetAsideVisitor visit, void* user);
// Copies the folder that set-aside files of `storageArea` go into (it need
// not exist) into `out`, like `storeRoot`, and answers its full length; 0
// for an area outside 0..kMaxStorageArea.
HOSTCLIENT_API uint32_t setAsideFolder(int32_t storageArea, wchar_t* out, uint32_t capacity);

// The environment variable that names the directory store's root folder
// when no `setStoreRoot` call has.
inline constexpr const wchar_t* kStoreRootVariable = L"HOSTCLIENT_STORE_ROOT";

// Sets the directory store's root folder for every request from now on
// (handles already open keep their files). A relative path is made absolute
// against the current directory now. Null or empty goes back to the default:
// the environment variable when it is set and not empty, else
// %LOCALAPPDATA%\HostItemStore (the temporary folder when LOCALAPPDATA is
// unknown). The folder is created by `connect` and by writes.
HOSTCLIENT_API void setStoreRoot(const wchar_t* folder);
// Copies the root folder requests use now into `out` (NUL-terminated, cut
// to `capacity` − 1 units) and answers its full length in UTF-16 units;
// `out` may be null when `capacity` is 0.
HOSTCLIENT_API uint32_t storeRoot(wchar_t* out, uint32_t capacity);

// Whether the directory store's commits are durable (the default): each
// committed item is flushed to the disk before it replaces the old one, and
// the replacement is written through, so a commit that answered 0 survives
// a power loss or a system crash. Either way a commit replaces the item all
// at once, so a process killed at any point leaves the old item or the new
// one, never a mix; without durability a crash of the whole system may lose
// the latest commits (a torn item is then found damaged and set aside, never
// served). Turning it off saves a disk flush per item, which costs far more
// than the write itself. Applies to commits from now on.
HOSTCLIENT_API void setDurableCommits(bool durable) noexcept;
HOSTCLIENT_API bool durableCommits() noexcept;

}  // namespace host
