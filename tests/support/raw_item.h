// Items written straight through the host client library, under any id and
// any name: how another host's items, which the plug-in would never write,
// come to be in a store.
#pragma once

#include "host/host_client.h"

#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace sk::testing {

// One write on a client the caller connected, driven to its end through
// the client's dispatch. Answers what closeWrite answered, or kStatusFailed
// when the open or a chunk failed.
class RawItemWriter : private host::WriteOpenCallback, private host::WriteChunkCallback {
public:
    int32_t write(host::HostClient& client, int32_t area, uint32_t id, const std::wstring& name,
                  const std::vector<uint8_t>& bytes) {
        handle_ = nullptr;
        answered_ = false;
        client.openWrite(client.newRequestId(), this, area, id, 1);
        while (!answered_ && client.dispatch() > 0) {
        }
        if (handle_ == nullptr)
            return host::kStatusFailed;
        handle_->setItemName(name.c_str());
        accepted_ = 0;
        if (!bytes.empty()) {
            answered_ = false;
            handle_->writeChunk(client.newRequestId(), this, bytes.data(), static_cast<uint32_t>(bytes.size()));
            while (!answered_ && client.dispatch() > 0) {
            }
        }
        const bool whole = accepted_ == bytes.size();
        const int32_t closed = handle_->closeWrite(whole ? 1 : 0);
        return whole ? closed : host::kStatusFailed;
    }

private:
    void onWriteOpened(int32_t, int32_t, host::WriteHandle* handle) override {
        handle_ = handle;
        answered_ = true;
    }
    void onWriteChunk(int32_t, uint32_t bytes) override {
        accepted_ = bytes;
        answered_ = true;
    }

    host::WriteHandle* handle_ = nullptr;
    uint32_t accepted_ = 0;
    bool answered_ = false;
};

// Writes one item into the directory store under `root` with a client of
// its own, as a separate host would. Answers as RawItemWriter::write, or
// kStatusRefused when the client could not connect.
inline int32_t writeRawItem(const std::wstring& root, int32_t area, uint32_t id, const std::wstring& name,
                            const std::vector<uint8_t>& bytes) {
    host::setStoreRoot(root.c_str());
    alignas(4) unsigned char block[sizeof(host::HostClient)];
    auto* client = new (block) host::HostClient();
    int32_t status = host::kStatusRefused;
    if (client->connect(host::kProtocolVersion, host::kPluginSession, "another host", "") == 0)
        status = RawItemWriter().write(*client, area, id, name, bytes);
    client->~HostClient();
    host::setStoreRoot(nullptr);
    return status;
}

}  // namespace sk::testing
