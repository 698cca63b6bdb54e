// Entries through the directory store against plain file copies, in one
// run: 512 entries of 64 KiB written and read back through the entry store
// (the table's 128 slots, four rounds), and the same bytes copied file to
// file with CopyFile (512 copies out, 512 back). Prints both and the ratio
// (CopyFile time / our time: above 1 means we are faster).
#include "core/entry_store.h"
#include "fs/path_tree.h"
#include "tools/host_client/host_client.h"

#include "timing.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr int32_t kEntries = 512;
constexpr int32_t kSize = 64 * 1024;


struct Counter : sk::ReadListener, sk::WriteListener {
    void finished(sk::Entry*, sk::ByteBuffer* buffer, int32_t state) override {
        ok += state == sk::kReadCompleted && buffer->length == kSize ? 1 : 0;
        ++done;
    }
    void progress(float) override {}
    void finished(sk::Entry*, int32_t state) override {
        ok += state == sk::kWriteCompleted ? 1 : 0;
        ++done;
    }
    int done = 0;
    int ok = 0;
};

}  // namespace

int main() {
    char temp[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    const std::string root = std::string(temp) + "entry_store_bench";
    (void)sk::deleteTree(root.c_str(), /*force=*/true);
    ::CreateDirectoryA(root.c_str(), nullptr);
    const std::string storeFolder = root + "\\store";
    const std::wstring wideStore(storeFolder.begin(), storeFolder.end());
    host::setStoreRoot(wideStore.c_str());

    std::vector<uint8_t> bytes(kSize);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 131 + 7);

    alignas(4) unsigned char block[sizeof(host::HostClient)];
    auto* client = new (block) host::HostClient();
    if (client->connect(host::kProtocolVersion, host::kPluginSession, "bench", "") != 0) {
        std::fprintf(stderr, "bench: the directory store refused the connection\n");
        return 1;
    }
    auto* store = new sk::EntryStore(client);
    Counter counter;
    sk::EntryInfo info;
    info.text1 = "bench entry";

    const auto drain = [&] {
        while (store->runningReads() + store->runningWrites() > 0 || client->pendingCallbacks() > 0) {
            client->dispatch();
            store->pump();
        }
    };
    int32_t slots = 0;
    for (int32_t g = 0; g < sk::kGroupCount; ++g)
        slots += sk::capacityTable[g];

    const double start = seconds();
    for (int32_t n = 0; n < kEntries;) {
        // One round: every slot written, then every slot read back.
        const int32_t round = kEntries - n < slots ? kEntries - n : slots;
        int32_t k = 0;
        for (int32_t g = 0; g < sk::kGroupCount && k < round; ++g) {
            for (int32_t s = 0; s < sk::capacityTable[g] && k < round; ++s, ++k) {
                sk::ByteBuffer* buffer = sk::newByteBuffer(kSize);
                std::memcpy(buffer->data, bytes.data(), kSize);
                buffer->length = kSize;
                store->writeEntry(g, s, info, buffer, &counter);
            }
        }
        drain();
        k = 0;
        for (int32_t g = 0; g < sk::kGroupCount && k < round; ++g) {
            for (int32_t s = 0; s < sk::capacityTable[g] && k < round; ++s, ++k)
                store->readEntry(g, s, &counter);
        }
        drain();
        n += round;
    }
    const double ours = seconds() - start;

    const std::string source = root + "\\source.bin";
    {
        HANDLE f = ::CreateFileA(source.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        ::WriteFile(f, bytes.data(), kSize, &written, nullptr);
        ::CloseHandle(f);
    }
    const std::string copies = root + "\\copies";
    ::CreateDirectoryA(copies.c_str(), nullptr);
    int copied = 0;
    const double copyStart = seconds();
    for (int32_t i = 0; i < kEntries; ++i) {
        const std::string out = copies + "\\" + std::to_string(i % slots) + ".bin";
        const std::string back = copies + "\\" + std::to_string(i % slots) + ".back";
        copied += ::CopyFileA(source.c_str(), out.c_str(), FALSE) ? 1 : 0;
        copied += ::CopyFileA(out.c_str(), back.c_str(), FALSE) ? 1 : 0;
    }
    const double theirs = seconds() - copyStart;

    delete store;
    client->~HostClient();
    (void)sk::deleteTree(root.c_str(), /*force=*/true);

    std::printf("512 entries of 64 KiB, written and read back\n");
    std::printf("  entry store, directory store  %8.1f ms   (%d of %d transfers completed)\n", ours * 1e3,
                counter.ok, 2 * kEntries);
    std::printf("  CopyFile out and back         %8.1f ms   (%d of %d copies)\n", theirs * 1e3, copied,
                2 * kEntries);
    std::printf("  ratio %.2f\n", theirs / ours);
    return counter.ok == 2 * kEntries && copied == 2 * kEntries ? 0 : 1;
}
