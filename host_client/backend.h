// Inside the host client library: the backend every store implements, the
// mailbox that carries callbacks to a client's thread, and the client's own
// state. Not part of the library's exported interface.
//
// A backend does a request's work during the request call and hands the
// answer to the client's mailbox as a `Delivery`; the mailbox runs it at once
// or queues it for `dispatch`, as the delivery mode says. Backends never post
// while holding one of their own locks: a delivery may run at once, and the
// callback it runs may send the next request.
#pragma once

#include "host/host_client.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace host {

// What a listing hands out through `HostItem`.
struct ItemRecord {
    uint32_t id = 0;
    uint32_t size = 0;
    std::wstring name;
};

// One callback on its way: `target` is the callback object (for
// `discardCallbacks`); `deliver` calls it; `drop`, when set, runs instead of
// `deliver` if the callback is never delivered, so that a handle carried by
// an open callback is closed rather than leaked.
struct Delivery {
    const void* target = nullptr;
    std::function<void()> deliver;
    std::function<void()> drop;
};

// One per client. Thread-safe; callbacks run outside its lock.
class Mailbox {
public:
    // Runs the delivery at once in immediate mode, else queues it. After
    // `close` it is dropped.
    void post(Delivery delivery);
    // Delivers the deliveries queued before the call began (see
    // HostClient::dispatch).
    int32_t dispatch();
    int32_t pending() const;
    int32_t discard(const void* target);
    // The client is gone: drops what is queued and everything posted later.
    void close();

private:
    struct Queued {
        uint64_t sequence;
        Delivery delivery;
    };
    bool popBefore(uint64_t end, Delivery& out);

    mutable std::mutex lock_;  // guards the fields below
    std::deque<Queued> queue_;
    uint64_t nextSequence_ = 0;
    bool closed_ = false;
    bool dispatching_ = false;  // a dispatch call is running (no nesting)
};
using MailboxPtr = std::shared_ptr<Mailbox>;

// The typed deliveries, one per callback interface. An open delivery that is
// dropped closes its handle (abandoning a write).
Delivery listDelivery(ListCallback* callback, int32_t status, std::vector<ItemRecord> items);
Delivery readOpenedDelivery(ReadOpenCallback* callback, int32_t requestId, int32_t status,
                            ReadHandle* handle);
Delivery readChunkDelivery(ReadChunkCallback* callback, int32_t requestId, uint32_t bytes);
Delivery writeOpenedDelivery(WriteOpenCallback* callback, int32_t requestId, int32_t status,
                             WriteHandle* handle);
Delivery writeChunkDelivery(WriteChunkCallback* callback, int32_t requestId, uint32_t bytes);
Delivery removedDelivery(RemoveCallback* callback, int32_t requestId, int32_t status);

// The storage behind the clients. Requests reach a backend only from a
// connected client, with a non-null callback; the backend checks everything
// else (area, id, arguments). Backends are shared by clients, so they are
// thread-safe.
class Backend {
public:
    virtual ~Backend() = default;

    virtual int32_t isBlocked() = 0;
    virtual std::wstring blockedMessage(const std::string& key) = 0;
    // Called with checked arguments; answers a status.
    virtual int32_t connect(const std::string& key) = 0;
    // The store description handed to a registering plug-in.
    virtual std::wstring description() = 0;

    virtual void listItems(const MailboxPtr& mailbox, int32_t requestId, ListCallback* callback,
                           int32_t storageArea) = 0;
    virtual void openRead(const MailboxPtr& mailbox, int32_t requestId, ReadOpenCallback* callback,
                          int32_t storageArea, uint32_t itemId) = 0;
    virtual void openWrite(const MailboxPtr& mailbox, int32_t requestId,
                           WriteOpenCallback* callback, int32_t storageArea, uint32_t itemId,
                           uint8_t create) = 0;
    virtual void removeItem(const MailboxPtr& mailbox, int32_t requestId, RemoveCallback* callback,
                            int32_t storageArea, uint32_t itemId) = 0;
};
using BackendPtr = std::shared_ptr<Backend>;

// The backend new clients bind to: the installed one, else the process's
// directory store (made on first use).
BackendPtr currentBackend();
// Installs `backend` for clients constructed from now on; null goes back to
// the directory store.
void installBackend(BackendPtr backend);
// Answers whether `backend` is the installed one.
bool isInstalledBackend(const Backend* backend);

BackendPtr makeDirectoryStore();

// The argument checks both backends share.
inline bool isValidArea(int32_t storageArea) {
    return storageArea >= 0 && storageArea <= kMaxStorageArea;
}

// UTF-8 (or, when that fails, the ANSI code page) to UTF-16; null is empty.
std::wstring widen(const char* text);

// Hands `text` to the process's notice handler (setNoticeHandler), on the
// calling thread. Call it holding none of the library's locks.
void deliverNotice(const std::wstring& text);

struct ClientCore {
    BackendPtr backend;
    MailboxPtr mailbox;
    bool connected = false;
    std::string key;           // from the last successful connect
    std::wstring blockedText;  // what blockedMessage last answered
};

}  // namespace host
