/*
 * Builds the data and the stage for entry store tests. The free functions make reproducible bytes,
 * buffers, entry infos and item names. SetUp stacks three layers, the scripted backend, then the
 * client in its raw block, then the store on that client, and TearDown takes them down in reverse.
 * Tests seed the backend through the put methods and then call run, which drives frames until the
 * store and the client are both idle.
 */
#include "store_harness.h"

#include "base/encoding.h"

namespace sk::storetest {

// A linear congruential generator whose top byte becomes each output byte, so equal arguments give
// equal bytes. Seed 0 starts x at 1, the first step makes it 1015568748, and the first byte is 60.
std::vector<uint8_t> pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

ByteBuffer* bufferOf(const std::vector<uint8_t>& bytes) {
    ByteBuffer* buffer = newByteBuffer(static_cast<int32_t>(bytes.size()));
    if (!bytes.empty())
        std::memcpy(buffer->data, bytes.data(), bytes.size());
    buffer->length = static_cast<int32_t>(bytes.size());
    return buffer;
}

EntryInfo info(const char* text1, const char* text2, const char* text3) {
    EntryInfo i;
    i.text1 = text1;
    i.text2 = text2;
    i.text3 = text3;
    i.flagA = 3;
    i.flagB = 1;
    i.kind = 4;
    i.number = -12345;
    return i;
}

void StoreFixture::SetUp() {
    host::setDeliveryMode(GetParam());
    host::ScriptedBackend::installForTesting(&backend);
    // The client is constructed inside clientBlock, so TearDown must run its destructor by hand
    // and never delete it.
    client = new (clientBlock) host::HostClient();
    ASSERT_EQ(client->connect(host::kProtocolVersion, host::kPluginSession, "test", ""), 0);
    store = new EntryStore(client);
}

void StoreFixture::TearDown() {
    // The store goes first because it was built on the client. If connect failed in SetUp, store
    // is still null and delete does nothing.
    delete store;
    client->~HostClient();
    host::ScriptedBackend::installForTesting(nullptr);
    host::setDeliveryMode(host::DeliveryMode::kQueued);
}

void StoreFixture::frame() {
    client->dispatch();
    store->pump();
}

void StoreFixture::run(int rounds) {
    for (int i = 0; i < rounds; ++i) {
        frame();
        // Idle transfers alone are not enough: a callback still pending in the client needs
        // another dispatch.
        if (store->runningReads() == 0 && store->runningWrites() == 0 && store->runningRemovals() == 0 &&
            client->pendingCallbacks() == 0)
            return;
    }
}

void StoreFixture::expectNothingLocked() {
    for (int32_t g = 0; g < kGroupCount; ++g) {
        const EntryGroup* group = store->groupAt(g);
        for (int32_t s = 0; s < group->count(); ++s)
            EXPECT_EQ(group->at(s).useCount(), 0) << "group " << g << " slot " << s;
    }
}

void StoreFixture::putEntryItem(int32_t group, int32_t slot, const EntryInfo& values,
                                const std::vector<uint8_t>& bytes) {
    Entry entry(group, slot);
    entry.info = values;
    setTimestampNow(entry);
    // The name is written after the info and the timestamp are set, since nameText is what gets
    // stored with the item.
    writeName(entry);
    const RefString wide = utf8ToUtf16(entry.nameText);
    backend.putItem(kStorageArea, entryId(group, slot), reinterpret_cast<const wchar_t*>(wide.data()),
                    bytes.data(), static_cast<uint32_t>(bytes.size()));
}

RefString extendedItemName(uint32_t id, int32_t group, const EntryInfo& values) {
    // Only the slot comes from the id; the group is the caller's choice.
    Entry entry(group, slotOfEntryId(id));
    entry.info = values;
    setTimestampNow(entry);
    writeName(entry);
    RefString name(kListPrefix);
    name.append(kFieldSeparator, 1);
    name.append(entry.nameText);
    return name;
}

void StoreFixture::putExtendedItem(uint32_t id, int32_t group, const EntryInfo& values,
                                   const std::vector<uint8_t>& bytes) {
    const RefString wide = utf8ToUtf16(extendedItemName(id, group, values));
    backend.putItem(kStorageArea, id, reinterpret_cast<const wchar_t*>(wide.data()), bytes.data(),
                    static_cast<uint32_t>(bytes.size()));
}

}  // namespace sk::storetest
