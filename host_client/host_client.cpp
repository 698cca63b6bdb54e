// The client object, listed items, the mailbox and the process-wide
// settings of the host client library.
#include "host_client/backend.h"

#include <windows.h>

#include <atomic>
#include <new>
#include <utility>

namespace host {

namespace {

std::atomic<int32_t> g_deliveryMode{static_cast<int32_t>(DeliveryMode::kQueued)};
std::atomic<int32_t> g_lastRequestId{0};

std::mutex g_noticeLock;             // guards the two fields below
NoticeHandler g_noticeHandler = nullptr;  // null: the debugger output
void* g_noticeUser = nullptr;

std::mutex g_backendLock;       // guards the two backends below
BackendPtr g_installedBackend;  // a test's backend, or null
BackendPtr g_directoryStore;    // made on first use

// Leaves the dispatching state however the dispatch ends.
class DispatchGuard {
public:
    DispatchGuard(std::mutex& lock, bool& flag) : lock_(lock), flag_(flag) {}
    ~DispatchGuard() {
        std::lock_guard<std::mutex> hold(lock_);
        flag_ = false;
    }
    DispatchGuard(const DispatchGuard&) = delete;
    DispatchGuard& operator=(const DispatchGuard&) = delete;

private:
    std::mutex& lock_;
    bool& flag_;
};

void runDrop(Delivery& delivery) {
    if (delivery.drop)
        delivery.drop();
}

}  // namespace

// ---- mailbox -----------------------------------------------------------------

void Mailbox::post(Delivery delivery) {
    bool closed;
    bool queued = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        closed = closed_;
        if (!closed && deliveryMode() == DeliveryMode::kQueued) {
            queue_.push_back(Queued{nextSequence_++, std::move(delivery)});
            queued = true;
        }
    }
    if (queued)
        return;
    if (closed)
        runDrop(delivery);
    else
        delivery.deliver();
}

bool Mailbox::popBefore(uint64_t end, Delivery& out) {
    std::lock_guard<std::mutex> hold(lock_);
    if (queue_.empty() || queue_.front().sequence >= end)
        return false;
    out = std::move(queue_.front().delivery);
    queue_.pop_front();
    return true;
}

int32_t Mailbox::dispatch() {
    uint64_t end;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (dispatching_)
            return 0;
        dispatching_ = true;
        end = nextSequence_;
    }
    DispatchGuard guard(lock_, dispatching_);
    int32_t delivered = 0;
    Delivery next;
    while (popBefore(end, next)) {
        ++delivered;
        next.deliver();
    }
    return delivered;
}

int32_t Mailbox::pending() const {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<int32_t>(queue_.size());
}

int32_t Mailbox::discard(const void* target) {
    std::deque<Queued> dropped;
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (auto it = queue_.begin(); it != queue_.end();) {
            if (it->delivery.target == target) {
                dropped.push_back(std::move(*it));
                it = queue_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Queued& q : dropped)
        runDrop(q.delivery);
    return static_cast<int32_t>(dropped.size());
}

void Mailbox::close() {
    std::deque<Queued> dropped;
    {
        std::lock_guard<std::mutex> hold(lock_);
        closed_ = true;
        dropped.swap(queue_);
    }
    for (Queued& q : dropped)
        runDrop(q.delivery);
}

// ---- typed deliveries ----------------------------------------------------------

Delivery listDelivery(ListCallback* callback, int32_t status, std::vector<ItemRecord> items) {
    // The HostItem array is built at delivery time so that it points into
    // the records this delivery owns, wherever the delivery was moved to.
    auto records = std::make_shared<std::vector<ItemRecord>>(std::move(items));
    return Delivery{callback,
                    [callback, status, records] {
                        std::vector<HostItem> view;
                        view.reserve(records->size());
                        for (const ItemRecord& r : *records)
                            view.emplace_back(&r);
                        callback->onList(status, view.empty() ? nullptr : view.data(),
                                         static_cast<int32_t>(view.size()));
                    },
                    nullptr};
}

namespace {

// The system's error behind a failed answer, read as the answer is made,
// right after the call that failed; 0 for a success and for a refusal,
// which no system call caused.
uint32_t errorBehind(bool failed) noexcept { return failed ? ::GetLastError() : 0; }

uint32_t errorBehindStatus(int32_t status) noexcept {
    return errorBehind(status != kStatusOk && status != kStatusRefused);
}

}  // namespace

Delivery readOpenedDelivery(ReadOpenCallback* callback, int32_t requestId, int32_t status,
                            ReadHandle* handle) {
    const uint32_t error = errorBehindStatus(status);
    return Delivery{callback,
                    [=] {
                        ::SetLastError(error);
                        callback->onReadOpened(requestId, status, handle);
                    },
                    [handle] {
                        if (handle != nullptr)
                            handle->closeRead();
                    }};
}

Delivery readChunkDelivery(ReadChunkCallback* callback, int32_t requestId, uint32_t bytes) {
    const uint32_t error = errorBehind(bytes == 0);
    return Delivery{callback,
                    [=] {
                        ::SetLastError(error);
                        callback->onReadChunk(requestId, bytes);
                    },
                    nullptr};
}

Delivery writeOpenedDelivery(WriteOpenCallback* callback, int32_t requestId, int32_t status,
                             WriteHandle* handle) {
    const uint32_t error = errorBehindStatus(status);
    return Delivery{callback,
                    [=] {
                        ::SetLastError(error);
                        callback->onWriteOpened(requestId, status, handle);
                    },
                    [handle] {
                        if (handle != nullptr)
                            static_cast<void>(handle->closeWrite(0));
                    }};
}

Delivery writeChunkDelivery(WriteChunkCallback* callback, int32_t requestId, uint32_t bytes) {
    const uint32_t error = errorBehind(bytes == 0);
    return Delivery{callback,
                    [=] {
                        ::SetLastError(error);
                        callback->onWriteChunk(requestId, bytes);
                    },
                    nullptr};
}

Delivery removedDelivery(RemoveCallback* callback, int32_t requestId, int32_t status) {
    const uint32_t error = errorBehindStatus(status);
    return Delivery{callback,
                    [=] {
                        ::SetLastError(error);
                        callback->onRemoved(requestId, status);
                    },
                    nullptr};
}

// ---- backend selection -----------------------------------------------------------

BackendPtr currentBackend() {
    std::lock_guard<std::mutex> hold(g_backendLock);
    if (g_installedBackend)
        return g_installedBackend;
    if (!g_directoryStore)
        g_directoryStore = makeDirectoryStore();
    return g_directoryStore;
}

void installBackend(BackendPtr backend) {
    std::lock_guard<std::mutex> hold(g_backendLock);
    g_installedBackend = std::move(backend);
}

bool isInstalledBackend(const Backend* backend) {
    std::lock_guard<std::mutex> hold(g_backendLock);
    return backend != nullptr && g_installedBackend.get() == backend;
}

std::wstring widen(const char* text) {
    if (text == nullptr || *text == '\0')
        return std::wstring();
    for (UINT codePage : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
        const DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
        const int n = ::MultiByteToWideChar(codePage, flags, text, -1, nullptr, 0);
        if (n <= 0)
            continue;
        std::wstring out(static_cast<size_t>(n), L'\0');
        ::MultiByteToWideChar(codePage, flags, text, -1, out.data(), n);
        out.resize(static_cast<size_t>(n - 1));
        return out;
    }
    return std::wstring();
}

// ---- listed items ------------------------------------------------------------------

uint32_t HostItem::itemId() const noexcept { return record_ != nullptr ? record_->id : 0; }

const wchar_t* HostItem::itemName() const noexcept {
    return record_ != nullptr ? record_->name.c_str() : L"";
}

uint32_t HostItem::itemSize() const noexcept { return record_ != nullptr ? record_->size : 0; }

// ---- the client ----------------------------------------------------------------------

int32_t libraryVersion() noexcept { return kInterfaceVersion; }

HostClient::HostClient() noexcept {
    try {
        auto core = std::make_unique<ClientCore>();
        core->backend = currentBackend();
        core->mailbox = std::make_shared<Mailbox>();
        core_ = std::move(core);
    } catch (...) {
        // No memory for the library's own state: the client stays blocked.
        core_.reset();
    }
}

HostClient::~HostClient() {
    if (core_ == nullptr)
        return;
    core_->mailbox->close();
    core_.reset();
}

int32_t HostClient::isBlocked() const noexcept {
    if (core_ == nullptr)
        return 1;
    return core_->backend->isBlocked();
}

const wchar_t* HostClient::blockedMessage(const char* key) noexcept {
    static const wchar_t kNoMemory[] = L"The storage service could not start: out of memory.";
    if (core_ == nullptr)
        return kNoMemory;
    try {
        core_->blockedText = core_->backend->blockedMessage(key != nullptr ? key : "");
    } catch (...) {
        return kNoMemory;
    }
    return core_->blockedText.c_str();
}

uint8_t HostClient::connect(int32_t protocol, int32_t session, const char* key,
                            const char*) noexcept {
    if (core_ == nullptr)
        return kStatusFailed;
    core_->connected = false;
    if (core_->backend->isBlocked() != 0)
        return kStatusRefused;
    if (protocol != kProtocolVersion || session != kPluginSession || key == nullptr || *key == '\0')
        return kStatusRefused;
    try {
        const int32_t status = core_->backend->connect(key);
        if (status == kStatusOk) {
            core_->key = key;
            core_->connected = true;
        }
        return static_cast<uint8_t>(status);
    } catch (...) {
        return kStatusFailed;
    }
}

int32_t HostClient::newRequestId() noexcept {
    int32_t last = g_lastRequestId.load();
    int32_t next;
    do {
        next = last == INT32_MAX ? 1 : last + 1;
    } while (!g_lastRequestId.compare_exchange_weak(last, next));
    return next;
}

void HostClient::registerPlugin(int32_t, sk::PluginInterface* plugin) {
    if (plugin == nullptr || core_ == nullptr)
        return;
    const std::wstring store = core_->backend->description();
    plugin->setHostInfo(0, core_->key.c_str(), store.c_str(), "host client library 1");
}

void HostClient::listItems(int32_t requestId, ListCallback* callback, int32_t storageArea) {
    static_cast<void>(requestId);  // a listing's answer carries no request id
    if (callback == nullptr || core_ == nullptr)
        return;
    if (!core_->connected) {
        core_->mailbox->post(listDelivery(callback, kStatusRefused, {}));
        return;
    }
    core_->backend->listItems(core_->mailbox, requestId, callback, storageArea);
}

void HostClient::openRead(int32_t requestId, ReadOpenCallback* callback, int32_t storageArea,
                          uint32_t itemId) {
    if (callback == nullptr || core_ == nullptr)
        return;
    if (!core_->connected) {
        core_->mailbox->post(readOpenedDelivery(callback, requestId, kStatusRefused, nullptr));
        return;
    }
    core_->backend->openRead(core_->mailbox, requestId, callback, storageArea, itemId);
}

void HostClient::openWrite(int32_t requestId, WriteOpenCallback* callback, int32_t storageArea,
                           uint32_t itemId, uint8_t create) {
    if (callback == nullptr || core_ == nullptr)
        return;
    if (!core_->connected) {
        core_->mailbox->post(writeOpenedDelivery(callback, requestId, kStatusRefused, nullptr));
        return;
    }
    core_->backend->openWrite(core_->mailbox, requestId, callback, storageArea, itemId, create);
}

void HostClient::removeItem(int32_t requestId, RemoveCallback* callback, int32_t storageArea,
                            uint32_t itemId) {
    if (callback == nullptr || core_ == nullptr)
        return;
    if (!core_->connected) {
        core_->mailbox->post(removedDelivery(callback, requestId, kStatusRefused));
        return;
    }
    core_->backend->removeItem(core_->mailbox, requestId, callback, storageArea, itemId);
}

int32_t HostClient::dispatch() { return core_ != nullptr ? core_->mailbox->dispatch() : 0; }

int32_t HostClient::pendingCallbacks() const noexcept {
    return core_ != nullptr ? core_->mailbox->pending() : 0;
}

int32_t HostClient::discardCallbacks(const void* callbackObject) noexcept {
    if (core_ == nullptr || callbackObject == nullptr)
        return 0;
    return core_->mailbox->discard(callbackObject);
}

// ---- settings ------------------------------------------------------------------------

void setNoticeHandler(NoticeHandler handler, void* user) noexcept {
    std::lock_guard<std::mutex> hold(g_noticeLock);
    g_noticeHandler = handler;
    g_noticeUser = user;
}

void deliverNotice(const std::wstring& text) {
    NoticeHandler handler;
    void* user;
    {
        std::lock_guard<std::mutex> hold(g_noticeLock);
        handler = g_noticeHandler;
        user = g_noticeUser;
    }
    // Called outside the lock: a handler may set another handler.
    if (handler != nullptr)
        handler(user, text.c_str());
    else
        ::OutputDebugStringW((text + L"\n").c_str());
}

void setDeliveryMode(DeliveryMode mode) noexcept {
    g_deliveryMode.store(static_cast<int32_t>(mode));
}

DeliveryMode deliveryMode() noexcept { return static_cast<DeliveryMode>(g_deliveryMode.load()); }

}  // namespace host
