// Test harness for the host client library: a recorder implementing the six
// callback interfaces, a client constructed in place the way a plug-in does
// it, a temporary folder, and blocking helpers that drive whole transfers.
#pragma once

#include "host/host_client.h"
#include "host_client/host_client_testing.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace hctest {

struct ListedItem {
    uint32_t id;
    std::wstring name;
    uint32_t size;
    bool operator==(const ListedItem&) const = default;
};

enum class EventKind { kNone, kList, kReadOpened, kReadChunk, kWriteOpened, kWriteChunk, kRemoved };

struct Event {
    EventKind kind = EventKind::kNone;
    int32_t requestId = 0;
    int32_t status = 0;
    uint32_t bytes = 0;
    host::ReadHandle* readHandle = nullptr;
    host::WriteHandle* writeHandle = nullptr;
    std::vector<ListedItem> items;
};

// Records every callback in arrival order.
class Recorder : public host::ListCallback,
                 public host::ReadOpenCallback,
                 public host::ReadChunkCallback,
                 public host::WriteOpenCallback,
                 public host::WriteChunkCallback,
                 public host::RemoveCallback {
public:
    void onList(int32_t status, const host::HostItem* items, int32_t count) override {
        Event e;
        e.kind = EventKind::kList;
        e.status = status;
        for (int32_t i = 0; i < count; ++i)
            e.items.push_back({items[i].itemId(), items[i].itemName(), items[i].itemSize()});
        events.push_back(std::move(e));
    }
    void onReadOpened(int32_t requestId, int32_t status, host::ReadHandle* handle) override {
        Event e;
        e.kind = EventKind::kReadOpened;
        e.requestId = requestId;
        e.status = status;
        e.readHandle = handle;
        events.push_back(std::move(e));
    }
    void onReadChunk(int32_t requestId, uint32_t bytes) override {
        Event e;
        e.kind = EventKind::kReadChunk;
        e.requestId = requestId;
        e.bytes = bytes;
        events.push_back(std::move(e));
    }
    void onWriteOpened(int32_t requestId, int32_t status, host::WriteHandle* handle) override {
        Event e;
        e.kind = EventKind::kWriteOpened;
        e.requestId = requestId;
        e.status = status;
        e.writeHandle = handle;
        events.push_back(std::move(e));
    }
    void onWriteChunk(int32_t requestId, uint32_t bytes) override {
        Event e;
        e.kind = EventKind::kWriteChunk;
        e.requestId = requestId;
        e.bytes = bytes;
        events.push_back(std::move(e));
    }
    void onRemoved(int32_t requestId, int32_t status) override {
        Event e;
        e.kind = EventKind::kRemoved;
        e.requestId = requestId;
        e.status = status;
        events.push_back(std::move(e));
    }

    host::ListCallback* list() { return this; }
    host::ReadOpenCallback* readOpen() { return this; }
    host::ReadChunkCallback* readChunk() { return this; }
    host::WriteOpenCallback* writeOpen() { return this; }
    host::WriteChunkCallback* writeChunk() { return this; }
    host::RemoveCallback* remove() { return this; }

    std::vector<Event> events;
};

// A client on a 4-byte block, constructed and destroyed in place.
class ClientBox {
public:
    ClientBox() { client_ = new (&block_) host::HostClient(); }
    ~ClientBox() { destroy(); }
    ClientBox(const ClientBox&) = delete;
    ClientBox& operator=(const ClientBox&) = delete;

    host::HostClient& operator*() { return *client_; }
    host::HostClient* operator->() { return client_; }
    void destroy() {
        if (client_ != nullptr)
            client_->~HostClient();
        client_ = nullptr;
    }
    bool connect() {
        return client_->connect(host::kProtocolVersion, host::kPluginSession, "tests", "") == 0;
    }

private:
    alignas(4) unsigned char block_[4];
    host::HostClient* client_;
};

using sk::testsupport::removeTree;
using sk::testsupport::TempFolder;

bool fileExists(const std::wstring& path);
bool writeFileBytes(const std::wstring& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readFileBytes(const std::wstring& path);
// The names of the files directly in `folder`, sorted.
std::vector<std::wstring> filesIn(const std::wstring& folder);

// Bytes that differ from item to item and from position to position.
std::vector<uint8_t> patternBytes(size_t size, uint32_t seed);

// The next event: one already recorded and not yet taken, else whatever one
// dispatch delivers. EventKind::kNone when nothing arrives.
class Driver {
public:
    // Events already recorded are not this driver's.
    Driver(host::HostClient& client, Recorder& recorder)
        : client_(client), recorder_(recorder), taken_(recorder.events.size()) {}

    Event next();
    // Nothing recorded and nothing deliverable.
    bool idle();

    // Whole transfers; each checks its callbacks on the way (gtest failures).
    std::vector<ListedItem> list(int32_t area, int32_t* status = nullptr);
    int32_t write(int32_t area, uint32_t id, const std::wstring& name,
                  const std::vector<uint8_t>& bytes, uint32_t chunk);
    // The status of the open; on 0 `out` has the content read in `chunk`s.
    int32_t read(int32_t area, uint32_t id, std::vector<uint8_t>& out, uint32_t chunk);
    int32_t remove(int32_t area, uint32_t id);
    host::WriteHandle* openWrite(int32_t area, uint32_t id, int32_t* status = nullptr);
    host::ReadHandle* openRead(int32_t area, uint32_t id, int32_t* status = nullptr);
    // Appends through `handle`; answers the bytes the callback reported.
    uint32_t writeChunk(host::WriteHandle* handle, const void* bytes, uint32_t length);
    uint32_t readChunk(host::ReadHandle* handle, uint32_t offset, void* out, uint32_t length);

private:
    host::HostClient& client_;
    Recorder& recorder_;
    size_t taken_;
};

}  // namespace hctest
