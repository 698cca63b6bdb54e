// The scripted backend: an in-memory store that logs every request and
// answers chosen ones with scripted faults (host_client_testing.h).
//
// Handles are kept by the store until it is destroyed, even after they are
// closed, so that a call on a closed handle is counted as misuse instead of
// touching freed memory.
#include "host_client/backend.h"
#include "host_client/host_client_testing.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

namespace host {

namespace {

bool isUsual(int32_t value) { return value == kUsualAnswer; }

class ScriptedStore;

class ScriptedReadHandle final : public ReadHandle {
public:
    ScriptedReadHandle(ScriptedStore& store, MailboxPtr mailbox, int32_t area, uint32_t id,
                       std::vector<uint8_t> bytes)
        : store_(store),
          mailbox_(std::move(mailbox)),
          area_(area),
          id_(id),
          bytes_(std::move(bytes)) {}
    ~ScriptedReadHandle() = default;

    void readChunk(int32_t requestId, ReadChunkCallback* callback, uint32_t offset,
                   void* destination, uint32_t length) override;
    void closeRead() override;

    ScriptedStore& store_;
    MailboxPtr mailbox_;
    int32_t area_;
    uint32_t id_;
    std::vector<uint8_t> bytes_;  // the content as it was at open
    bool closed_ = false;
};

class ScriptedWriteHandle final : public WriteHandle {
public:
    ScriptedWriteHandle(ScriptedStore& store, MailboxPtr mailbox, int32_t area, uint32_t id)
        : store_(store), mailbox_(std::move(mailbox)), area_(area), id_(id) {}
    ~ScriptedWriteHandle() = default;

    void setItemName(const wchar_t* name) override;
    void writeChunk(int32_t requestId, WriteChunkCallback* callback, const void* source,
                    uint32_t length) override;
    int32_t closeWrite(int32_t commit) override;

    ScriptedStore& store_;
    MailboxPtr mailbox_;
    int32_t area_;
    uint32_t id_;
    std::wstring name_;           // pending name
    std::vector<uint8_t> bytes_;  // pending content
    bool closed_ = false;
};

struct ScriptedItem {
    std::wstring name;
    std::vector<uint8_t> bytes;
    bool sizeOverridden = false;
    uint32_t listedSize = 0;
};

using ItemKey = std::pair<int32_t, uint32_t>;

class ScriptedStore final : public Backend {
public:
    // -- Backend --
    int32_t isBlocked() override {
        std::lock_guard<std::mutex> hold(lock_);
        return blocked_;
    }
    std::wstring blockedMessage(const std::string& key) override {
        return L"Service refused to \"" + widen(key.c_str()) + L"\" (scripted).";
    }
    int32_t connect(const std::string&) override {
        std::lock_guard<std::mutex> hold(lock_);
        return connectAnswer_;
    }
    std::wstring description() override { return L"scripted backend"; }

    void listItems(const MailboxPtr& mailbox, int32_t requestId, ListCallback* callback,
                   int32_t storageArea) override {
        std::vector<ItemRecord> items;
        int32_t status;
        Fault fault;
        {
            std::lock_guard<std::mutex> hold(lock_);
            logLocked({RequestKind::kList, requestId, storageArea, 0, 0, 0, 0});
            fault = takeFaultLocked(RequestKind::kList);
            status = isValidArea(storageArea) ? kStatusOk : kStatusRefused;
            if (!isUsual(fault.status))
                status = fault.status;
            if (status == kStatusOk) {
                for (auto it = items_.lower_bound({storageArea, 0});
                     it != items_.end() && it->first.first == storageArea; ++it) {
                    const ScriptedItem& item = it->second;
                    items.push_back(ItemRecord{it->first.second,
                                               item.sizeOverridden
                                                   ? item.listedSize
                                                   : static_cast<uint32_t>(item.bytes.size()),
                                               item.name});
                }
            }
        }
        send(mailbox, listDelivery(callback, status, std::move(items)), fault.delivery);
    }

    void openRead(const MailboxPtr& mailbox, int32_t requestId, ReadOpenCallback* callback,
                  int32_t storageArea, uint32_t itemId) override {
        ScriptedReadHandle* handle = nullptr;
        int32_t status;
        Fault fault;
        {
            std::lock_guard<std::mutex> hold(lock_);
            logLocked({RequestKind::kOpenRead, requestId, storageArea, itemId, 0, 0, 0});
            fault = takeFaultLocked(RequestKind::kOpenRead);
            const auto found = items_.find({storageArea, itemId});
            status = !isValidArea(storageArea) || itemId == 0 ? kStatusRefused
                     : found == items_.end()                  ? kStatusNotFound
                                                              : kStatusOk;
            if (!isUsual(fault.status) && fault.status != kStatusOk) {
                status = fault.status;
            } else {
                if (status == kStatusOk && fault.nullHandle == 0) {
                    reads_.push_back(std::make_unique<ScriptedReadHandle>(
                        *this, mailbox, storageArea, itemId, found->second.bytes));
                    handle = reads_.back().get();
                }
                if (!isUsual(fault.status))
                    status = kStatusOk;
            }
        }
        Delivery delivery =
            readOpenedDelivery(callback, requestId + fault.requestIdDelta, status, handle);
        delivery.drop = [this, handle] { forget(handle); };
        send(mailbox, std::move(delivery), fault.delivery);
    }

    void openWrite(const MailboxPtr& mailbox, int32_t requestId, WriteOpenCallback* callback,
                   int32_t storageArea, uint32_t itemId, uint8_t create) override {
        ScriptedWriteHandle* handle = nullptr;
        int32_t status;
        Fault fault;
        {
            std::lock_guard<std::mutex> hold(lock_);
            logLocked({RequestKind::kOpenWrite, requestId, storageArea, itemId, 0, 0, create});
            fault = takeFaultLocked(RequestKind::kOpenWrite);
            status = !isValidArea(storageArea) || itemId == 0 || create != 1 ? kStatusRefused
                                                                             : kStatusOk;
            if (!isUsual(fault.status) && fault.status != kStatusOk) {
                status = fault.status;
            } else {
                if (status == kStatusOk && fault.nullHandle == 0) {
                    writes_.push_back(
                        std::make_unique<ScriptedWriteHandle>(*this, mailbox, storageArea, itemId));
                    handle = writes_.back().get();
                }
                if (!isUsual(fault.status))
                    status = kStatusOk;
            }
        }
        Delivery delivery =
            writeOpenedDelivery(callback, requestId + fault.requestIdDelta, status, handle);
        delivery.drop = [this, handle] { forget(handle); };
        send(mailbox, std::move(delivery), fault.delivery);
    }

    void removeItem(const MailboxPtr& mailbox, int32_t requestId, RemoveCallback* callback,
                    int32_t storageArea, uint32_t itemId) override {
        int32_t status;
        Fault fault;
        {
            std::lock_guard<std::mutex> hold(lock_);
            logLocked({RequestKind::kRemove, requestId, storageArea, itemId, 0, 0, 0});
            fault = takeFaultLocked(RequestKind::kRemove);
            if (!isUsual(fault.status) && fault.status != kStatusOk) {
                status = fault.status;
            } else {
                status = !isValidArea(storageArea) || itemId == 0   ? kStatusRefused
                         : items_.erase({storageArea, itemId}) == 0 ? kStatusNotFound
                                                                    : kStatusOk;
                if (!isUsual(fault.status))
                    status = kStatusOk;
            }
        }
        send(mailbox, removedDelivery(callback, requestId + fault.requestIdDelta, status),
             fault.delivery);
    }

    // -- handle requests --
    void readChunk(ScriptedReadHandle& handle, int32_t requestId, ReadChunkCallback* callback,
                   uint32_t offset, void* destination, uint32_t length) {
        uint32_t reported;
        Fault fault;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (misusedLocked(handle.closed_))
                return;
            logLocked(
                {RequestKind::kReadChunk, requestId, handle.area_, handle.id_, offset, length, 0});
            fault = takeFaultLocked(RequestKind::kReadChunk);
            if (callback == nullptr)
                return;
            const auto size = static_cast<uint32_t>(handle.bytes_.size());
            uint32_t available = offset < size ? std::min(length, size - offset) : 0;
            if (destination == nullptr)
                available = 0;
            reported =
                isUsual(fault.chunkBytes) ? available : static_cast<uint32_t>(fault.chunkBytes);
            const uint32_t moved = std::min(reported, available);
            if (moved > 0)
                std::memcpy(destination, handle.bytes_.data() + offset, moved);
        }
        send(handle.mailbox_,
             readChunkDelivery(callback, requestId + fault.requestIdDelta, reported),
             fault.delivery);
    }

    void closeRead(ScriptedReadHandle& handle) {
        std::lock_guard<std::mutex> hold(lock_);
        if (misusedLocked(handle.closed_))
            return;
        logLocked({RequestKind::kCloseRead, 0, handle.area_, handle.id_, 0, 0, 0});
        handle.closed_ = true;
    }

    void setItemName(ScriptedWriteHandle& handle, const wchar_t* name) {
        std::lock_guard<std::mutex> hold(lock_);
        if (misusedLocked(handle.closed_))
            return;
        handle.name_ = name != nullptr ? name : L"";
        logLocked({RequestKind::kSetItemName, 0, handle.area_, handle.id_, 0,
                   static_cast<uint32_t>(handle.name_.size()), 0});
    }

    void writeChunk(ScriptedWriteHandle& handle, int32_t requestId, WriteChunkCallback* callback,
                    const void* source, uint32_t length) {
        uint32_t reported;
        Fault fault;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (misusedLocked(handle.closed_))
                return;
            logLocked({RequestKind::kWriteChunk, requestId, handle.area_, handle.id_, 0, length, 0});
            fault = takeFaultLocked(RequestKind::kWriteChunk);
            if (callback == nullptr)
                return;
            const uint32_t available = source != nullptr ? length : 0;
            reported =
                isUsual(fault.chunkBytes) ? available : static_cast<uint32_t>(fault.chunkBytes);
            const uint32_t moved = std::min(reported, available);
            const auto* bytes = static_cast<const uint8_t*>(source);
            if (moved > 0)
                handle.bytes_.insert(handle.bytes_.end(), bytes, bytes + moved);
        }
        send(handle.mailbox_,
             writeChunkDelivery(callback, requestId + fault.requestIdDelta, reported),
             fault.delivery);
    }

    int32_t closeWrite(ScriptedWriteHandle& handle, int32_t commit) {
        std::lock_guard<std::mutex> hold(lock_);
        if (misusedLocked(handle.closed_))
            return kStatusRefused;
        logLocked({RequestKind::kCloseWrite, 0, handle.area_, handle.id_, 0, 0, commit});
        const Fault fault = takeFaultLocked(RequestKind::kCloseWrite);
        handle.closed_ = true;
        int32_t status = commit == 0 || commit == 1 ? kStatusOk : kStatusRefused;
        if (!isUsual(fault.status))
            status = fault.status;
        if (status == kStatusOk && commit == 1) {
            ScriptedItem& item = items_[{handle.area_, handle.id_}];
            item.name = std::move(handle.name_);
            item.bytes = std::move(handle.bytes_);
            item.sizeOverridden = false;
        }
        return status;
    }

    // -- scripting (the exported class forwards here) --
    void putItem(int32_t area, uint32_t id, const wchar_t* name, const void* bytes, uint32_t size) {
        ScriptedItem item;
        item.name = name != nullptr ? name : L"";
        const auto* first = static_cast<const uint8_t*>(bytes);
        if (first != nullptr)
            item.bytes.assign(first, first + size);
        std::lock_guard<std::mutex> hold(lock_);
        items_[{area, id}] = std::move(item);
    }
    void setListedSize(int32_t area, uint32_t id, uint32_t size) {
        std::lock_guard<std::mutex> hold(lock_);
        const auto found = items_.find({area, id});
        if (found == items_.end())
            return;
        found->second.sizeOverridden = true;
        found->second.listedSize = size;
    }
    void eraseItem(int32_t area, uint32_t id) {
        std::lock_guard<std::mutex> hold(lock_);
        items_.erase({area, id});
    }
    bool hasItem(int32_t area, uint32_t id) const {
        std::lock_guard<std::mutex> hold(lock_);
        return items_.count({area, id}) != 0;
    }
    int32_t itemCount(int32_t area) const {
        std::lock_guard<std::mutex> hold(lock_);
        int32_t n = 0;
        for (auto it = items_.lower_bound({area, 0}); it != items_.end() && it->first.first == area;
             ++it)
            ++n;
        return n;
    }
    uint32_t copyItemBytes(int32_t area, uint32_t id, void* out, uint32_t capacity) const {
        std::lock_guard<std::mutex> hold(lock_);
        const auto found = items_.find({area, id});
        if (found == items_.end())
            return 0;
        const std::vector<uint8_t>& bytes = found->second.bytes;
        const size_t n = std::min<size_t>(bytes.size(), capacity);
        if (out != nullptr && n > 0)
            std::memcpy(out, bytes.data(), n);
        return static_cast<uint32_t>(bytes.size());
    }
    uint32_t copyItemName(int32_t area, uint32_t id, wchar_t* out, uint32_t capacity) const {
        std::lock_guard<std::mutex> hold(lock_);
        const auto found = items_.find({area, id});
        const std::wstring empty;
        const std::wstring& name = found != items_.end() ? found->second.name : empty;
        if (out != nullptr && capacity > 0) {
            const size_t n = std::min<size_t>(name.size(), capacity - 1);
            std::copy_n(name.data(), n, out);
            out[n] = L'\0';
        }
        return static_cast<uint32_t>(name.size());
    }
    void setBlocked(int32_t blocked) {
        std::lock_guard<std::mutex> hold(lock_);
        blocked_ = blocked;
    }
    void setConnectAnswer(uint8_t answer) {
        std::lock_guard<std::mutex> hold(lock_);
        connectAnswer_ = answer;
    }
    void scriptFault(RequestKind kind, const Fault& fault) {
        const auto index = static_cast<int32_t>(kind);
        if (index < 0 || index >= kRequestKinds)
            return;
        std::lock_guard<std::mutex> hold(lock_);
        faults_[index].push_back(fault);
    }
    int32_t faultsLeft() const {
        std::lock_guard<std::mutex> hold(lock_);
        size_t n = 0;
        for (const auto& queue : faults_)
            n += queue.size();
        return static_cast<int32_t>(n);
    }
    int32_t heldCount() const {
        std::lock_guard<std::mutex> hold(lock_);
        return static_cast<int32_t>(held_.size());
    }
    void releaseHeld(bool newestFirst) {
        std::deque<Held> released;
        {
            std::lock_guard<std::mutex> hold(lock_);
            released.swap(held_);
        }
        if (newestFirst)
            std::reverse(released.begin(), released.end());
        for (Held& h : released)
            release(h);
    }
    bool releaseHeldAt(int32_t index) {
        Held one;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (index < 0 || index >= static_cast<int32_t>(held_.size()))
                return false;
            one = std::move(held_[static_cast<size_t>(index)]);
            held_.erase(held_.begin() + index);
        }
        release(one);
        return true;
    }
    void dropHeld() {
        std::deque<Held> dropped;
        {
            std::lock_guard<std::mutex> hold(lock_);
            dropped.swap(held_);
        }
        for (Held& h : dropped)
            if (h.delivery.drop)
                h.delivery.drop();
    }
    int32_t requestCount() const {
        std::lock_guard<std::mutex> hold(lock_);
        return static_cast<int32_t>(log_.size());
    }
    RequestRecord request(int32_t index) const {
        std::lock_guard<std::mutex> hold(lock_);
        if (index < 0 || index >= static_cast<int32_t>(log_.size()))
            return RequestRecord{};
        return log_[static_cast<size_t>(index)];
    }
    int32_t countRequests(RequestKind kind) const {
        std::lock_guard<std::mutex> hold(lock_);
        return static_cast<int32_t>(std::count_if(
            log_.begin(), log_.end(), [kind](const RequestRecord& r) { return r.kind == kind; }));
    }
    void clearRequests() {
        std::lock_guard<std::mutex> hold(lock_);
        log_.clear();
    }
    int32_t openHandleCount() const {
        std::lock_guard<std::mutex> hold(lock_);
        int32_t n = 0;
        for (const auto& h : reads_)
            n += h->closed_ ? 0 : 1;
        for (const auto& h : writes_)
            n += h->closed_ ? 0 : 1;
        return n;
    }
    int32_t misuseCount() const {
        std::lock_guard<std::mutex> hold(lock_);
        return misuse_;
    }

private:
    struct Held {
        std::weak_ptr<Mailbox> mailbox;
        Delivery delivery;
    };

    void logLocked(const RequestRecord& record) { log_.push_back(record); }

    Fault takeFaultLocked(RequestKind kind) {
        std::deque<Fault>& queue = faults_[static_cast<int32_t>(kind)];
        if (queue.empty())
            return Fault{};
        const Fault fault = queue.front();
        queue.pop_front();
        return fault;
    }

    bool misusedLocked(bool closed) {
        if (closed)
            ++misuse_;
        return closed;
    }

    // A handle whose open callback was never delivered: closed unseen, not
    // logged (nobody sent the close).
    template <typename Handle>
    void forget(Handle* handle) {
        if (handle == nullptr)
            return;
        std::lock_guard<std::mutex> hold(lock_);
        handle->closed_ = true;
    }

    // Called without the lock: a posted delivery may run at once.
    void send(const MailboxPtr& mailbox, Delivery delivery, FaultDelivery how) {
        switch (how) {
        case FaultDelivery::kDrop:
            if (delivery.drop)
                delivery.drop();
            return;
        case FaultDelivery::kHold: {
            std::lock_guard<std::mutex> hold(lock_);
            held_.push_back(Held{mailbox, std::move(delivery)});
            return;
        }
        case FaultDelivery::kDuplicate: {
            Delivery copy = delivery;
            copy.drop = nullptr;  // the original owns what the callback carries
            {
                std::lock_guard<std::mutex> hold(lock_);
                held_.push_back(Held{mailbox, std::move(copy)});
            }
            mailbox->post(std::move(delivery));
            return;
        }
        case FaultDelivery::kNormal:
        default:
            mailbox->post(std::move(delivery));
            return;
        }
    }

    static void release(Held& held) {
        if (MailboxPtr mailbox = held.mailbox.lock())
            mailbox->post(std::move(held.delivery));
        else if (held.delivery.drop)
            held.delivery.drop();
    }

    mutable std::mutex lock_;  // guards everything below; never held while posting
    std::map<ItemKey, ScriptedItem> items_;
    int32_t blocked_ = 0;
    uint8_t connectAnswer_ = 0;
    std::deque<Fault> faults_[kRequestKinds];
    std::deque<Held> held_;
    std::vector<RequestRecord> log_;
    std::vector<std::unique_ptr<ScriptedReadHandle>> reads_;  // every handle ever opened
    std::vector<std::unique_ptr<ScriptedWriteHandle>> writes_;
    int32_t misuse_ = 0;
};

void ScriptedReadHandle::readChunk(int32_t requestId, ReadChunkCallback* callback, uint32_t offset,
                                   void* destination, uint32_t length) {
    store_.readChunk(*this, requestId, callback, offset, destination, length);
}
void ScriptedReadHandle::closeRead() { store_.closeRead(*this); }
void ScriptedWriteHandle::setItemName(const wchar_t* name) { store_.setItemName(*this, name); }
void ScriptedWriteHandle::writeChunk(int32_t requestId, WriteChunkCallback* callback,
                                     const void* source, uint32_t length) {
    store_.writeChunk(*this, requestId, callback, source, length);
}
int32_t ScriptedWriteHandle::closeWrite(int32_t commit) { return store_.closeWrite(*this, commit); }

}  // namespace

struct ScriptedState {
    std::shared_ptr<ScriptedStore> store = std::make_shared<ScriptedStore>();
};

ScriptedBackend::ScriptedBackend() : state_(std::make_unique<ScriptedState>()) {}

ScriptedBackend::~ScriptedBackend() {
    if (isInstalledBackend(state_->store.get()))
        installBackend(nullptr);
}

void ScriptedBackend::putItem(int32_t storageArea, uint32_t itemId, const wchar_t* name,
                              const void* bytes, uint32_t size) {
    state_->store->putItem(storageArea, itemId, name, bytes, size);
}
void ScriptedBackend::setListedSize(int32_t storageArea, uint32_t itemId, uint32_t size) {
    state_->store->setListedSize(storageArea, itemId, size);
}
void ScriptedBackend::eraseItem(int32_t storageArea, uint32_t itemId) {
    state_->store->eraseItem(storageArea, itemId);
}
bool ScriptedBackend::hasItem(int32_t storageArea, uint32_t itemId) const {
    return state_->store->hasItem(storageArea, itemId);
}
int32_t ScriptedBackend::itemCount(int32_t storageArea) const {
    return state_->store->itemCount(storageArea);
}
uint32_t ScriptedBackend::copyItemBytes(int32_t storageArea, uint32_t itemId, void* out,
                                        uint32_t capacity) const {
    return state_->store->copyItemBytes(storageArea, itemId, out, capacity);
}
uint32_t ScriptedBackend::copyItemName(int32_t storageArea, uint32_t itemId, wchar_t* out,
                                       uint32_t capacity) const {
    return state_->store->copyItemName(storageArea, itemId, out, capacity);
}
void ScriptedBackend::setBlocked(int32_t blocked) { state_->store->setBlocked(blocked); }
void ScriptedBackend::setConnectAnswer(uint8_t answer) { state_->store->setConnectAnswer(answer); }
void ScriptedBackend::scriptFault(RequestKind kind, const Fault& fault) {
    state_->store->scriptFault(kind, fault);
}
int32_t ScriptedBackend::faultsLeft() const { return state_->store->faultsLeft(); }
int32_t ScriptedBackend::heldCount() const { return state_->store->heldCount(); }
void ScriptedBackend::releaseHeld() { state_->store->releaseHeld(false); }
void ScriptedBackend::releaseHeldReversed() { state_->store->releaseHeld(true); }
bool ScriptedBackend::releaseHeldAt(int32_t index) { return state_->store->releaseHeldAt(index); }
void ScriptedBackend::dropHeld() { state_->store->dropHeld(); }
int32_t ScriptedBackend::requestCount() const { return state_->store->requestCount(); }
RequestRecord ScriptedBackend::request(int32_t index) const {
    return state_->store->request(index);
}
int32_t ScriptedBackend::countRequests(RequestKind kind) const {
    return state_->store->countRequests(kind);
}
void ScriptedBackend::clearRequests() { state_->store->clearRequests(); }
int32_t ScriptedBackend::openHandleCount() const { return state_->store->openHandleCount(); }
int32_t ScriptedBackend::misuseCount() const { return state_->store->misuseCount(); }

void ScriptedBackend::installForTesting(ScriptedBackend* backend) {
    installBackend(backend != nullptr ? BackendPtr(backend->state_->store) : nullptr);
}

}  // namespace host
