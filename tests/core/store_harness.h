// Test harness for the entry store: a scripted host backend, a client made
// in place as the plug-in makes it, recording listeners, and a driver that
// runs the host's loop (dispatch, then pump) until the transfers end.
#pragma once

#include "core/entry_name.h"
#include "core/entry_store.h"
#include "host/host_client.h"
#include "host_client/host_client_testing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace sk::storetest {

struct ReadOutcome {
    Entry* entry;
    std::vector<uint8_t> bytes;
    int32_t state;
};

class RecordingReadListener : public ReadListener {
public:
    void finished(Entry* entry, ByteBuffer* buffer, int32_t state) override {
        std::vector<uint8_t> bytes;
        if (buffer != nullptr && buffer->length > 0)
            bytes.assign(buffer->data, buffer->data + buffer->length);
        outcomes.push_back({entry, std::move(bytes), state});
    }
    void progress(float fraction) override { fractions.push_back(fraction); }

    std::vector<ReadOutcome> outcomes;
    std::vector<float> fractions;
};

class RecordingWriteListener : public WriteListener {
public:
    void finished(Entry* entry, int32_t state) override { outcomes.push_back({entry, state}); }

    struct Outcome {
        Entry* entry;
        int32_t state;
    };
    std::vector<Outcome> outcomes;
};

class CountingTableListener : public TableListener {
public:
    void entriesChanged() override { ++calls; }
    int calls = 0;
};

std::vector<uint8_t> pattern(size_t size, uint32_t seed = 1);

// A ByteBuffer from newByteBuffer holding `bytes`.
ByteBuffer* bufferOf(const std::vector<uint8_t>& bytes);

EntryInfo info(const char* text1, const char* text2 = "second", const char* text3 = "third");

// The name another host gives an item of the extended area: kListPrefix, a
// separator, then an ordinary name of (group, the id's slot).
RefString extendedItemName(uint32_t id, int32_t group, const EntryInfo& values);

// The backend, a connected client bound to it, and a store on the client.
class StoreFixture : public ::testing::TestWithParam<host::DeliveryMode> {
protected:
    void SetUp() override;
    void TearDown() override;

    // dispatch + pump until no transfer or removal runs, or `rounds` passes.
    void run(int rounds = 1000);
    // One host frame.
    void frame();
    // Every entry of the table is not busy.
    void expectNothingLocked();
    // Stores an item under (group, slot) whose name carries `info`, as a
    // write by the plug-in would have.
    void putEntryItem(int32_t group, int32_t slot, const EntryInfo& info, const std::vector<uint8_t>& bytes);
    // Stores an item of the extended area, as another host names it: item
    // `id` shows in slot (id - 1) & 63 of `group`.
    void putExtendedItem(uint32_t id, int32_t group, const EntryInfo& info, const std::vector<uint8_t>& bytes);

    host::ScriptedBackend backend;
    alignas(4) unsigned char clientBlock[sizeof(host::HostClient)];
    host::HostClient* client = nullptr;
    EntryStore* store = nullptr;
};

}  // namespace sk::storetest
