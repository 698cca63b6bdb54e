// Entries through the directory store against plain files, in one run: 512
// entries of 64 KiB written and read back through the entry store (the
// table's 128 slots, four rounds), and the same bytes written to 128 files
// with WriteFile and read back with ReadFile in the same rounds. Both sides
// compare every byte read back. Prints both, the ratio (raw time / our
// time: above 1 means we are faster), the goal and its verdict.
#include "async/win32_handles.h"
#include "core/entry_store.h"
#include "fs/path_tree.h"
#include "host/host_client.h"

#include "timing.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr int32_t kEntries = 512;
constexpr int32_t kSize = 64 * 1024;


// The store should move entries at no less than this share of the raw
// file calls' speed.
constexpr double kGoal = 0.8;

struct Counter : sk::ReadListener, sk::WriteListener {
    explicit Counter(const std::vector<uint8_t>& expected) : expected(expected) {}
    void finished(sk::Entry*, sk::ByteBuffer* buffer, int32_t state) override {
        ok += state == sk::kReadCompleted && buffer->length == kSize &&
                      std::memcmp(buffer->data, expected.data(), kSize) == 0
                  ? 1
                  : 0;
        ++done;
    }
    void progress(float) override {}
    void finished(sk::Entry*, int32_t state) override {
        ok += state == sk::kWriteCompleted ? 1 : 0;
        ++done;
    }
    const std::vector<uint8_t>& expected;
    int done = 0;
    int ok = 0;
};

bool writeWhole(const std::string& path, const std::vector<uint8_t>& bytes, bool flush) {
    sk::ScopedHandle f(
        ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f.valid())
        return false;
    DWORD written = 0;
    const bool ok = ::WriteFile(f.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size() && (!flush || ::FlushFileBuffers(f.get()));
    return f.close() && ok;
}

bool readWholeAndCompare(const std::string& path, std::vector<uint8_t>& into, const std::vector<uint8_t>& expected) {
    sk::ScopedHandle f(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f.valid())
        return false;
    DWORD read = 0;
    const bool ok = ::ReadFile(f.get(), into.data(), static_cast<DWORD>(into.size()), &read, nullptr) &&
                    read == expected.size() && std::memcmp(into.data(), expected.data(), expected.size()) == 0;
    return f.close() && ok;
}


// One pass of the workload through the entry store; false when a transfer
// failed or a byte read back differs.
double storePass(sk::EntryStore* store, host::HostClient* client, const std::vector<uint8_t>& bytes, int32_t slots,
                 bool& intact) {
    Counter counter(bytes);
    sk::EntryInfo info;
    info.text1 = "bench entry";
    const auto drain = [&] {
        while (store->runningReads() + store->runningWrites() > 0 || client->pendingCallbacks() > 0) {
            client->dispatch();
            store->pump();
        }
    };
    const double start = seconds();
    for (int32_t n = 0; n < kEntries;) {
        // One round: every slot written, then every slot read back.
        const int32_t round = kEntries - n < slots ? kEntries - n : slots;
        int32_t k = 0;
        for (int32_t g = 0; g < sk::kGroupCount && k < round; ++g) {
            for (int32_t s = 0; s < sk::kCapacityTable[g] && k < round; ++s, ++k) {
                sk::ByteBuffer* buffer = sk::newByteBuffer(kSize);
                std::memcpy(buffer->data, bytes.data(), kSize);
                buffer->length = kSize;
                store->writeEntry(g, s, info, buffer, &counter);
            }
        }
        drain();
        k = 0;
        for (int32_t g = 0; g < sk::kGroupCount && k < round; ++g) {
            for (int32_t s = 0; s < sk::kCapacityTable[g] && k < round; ++s, ++k)
                store->readEntry(g, s, &counter);
        }
        drain();
        n += round;
    }
    intact = counter.ok == 2 * kEntries;
    return seconds() - start;
}

// The same rounds with plain file calls; `flush` flushes each file written,
// as a durable commit does.
double rawPass(const std::string& files, const std::vector<uint8_t>& bytes, int32_t slots, bool flush, bool& intact) {
    std::vector<uint8_t> readBack(kSize);
    int moved = 0;
    const double start = seconds();
    for (int32_t n = 0; n < kEntries;) {
        const int32_t round = kEntries - n < slots ? kEntries - n : slots;
        for (int32_t k = 0; k < round; ++k)
            moved += writeWhole(files + "\\" + std::to_string(k) + ".bin", bytes, flush) ? 1 : 0;
        for (int32_t k = 0; k < round; ++k)
            moved += readWholeAndCompare(files + "\\" + std::to_string(k) + ".bin", readBack, bytes) ? 1 : 0;
        n += round;
    }
    intact = moved == 2 * kEntries;
    return seconds() - start;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void verdictRow(const char* what, double ours, double theirs, double ratio, bool intact) {
    std::printf("  %-46s store %8.1f ms   raw %8.1f ms   ratio %.2f   goal %.2fx: %s%s\n", what, ours * 1e3,
                theirs * 1e3, ratio, kGoal, ratio >= kGoal ? "met" : "NOT met", intact ? "" : "   (BYTES DIFFER)");
}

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
    const std::string files = root + "\\files";
    ::CreateDirectoryA(files.c_str(), nullptr);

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
    int32_t slots = 0;
    for (int32_t g = 0; g < sk::kGroupCount; ++g)
        slots += sk::kCapacityTable[g];

    // The disk is shared with whatever else the machine does, so single
    // passes swing by a factor of two or more: each round runs all four
    // passes back to back, and the figures are medians over the rounds.
    constexpr int kRounds = 5;
    bool intact = true;
    std::vector<double> times[4];
    std::vector<double> ratios[2];
    for (int r = 0; r < kRounds; ++r) {
        bool ok[4];
        host::setDurableCommits(false);
        times[0].push_back(storePass(store, client, bytes, slots, ok[0]));
        times[1].push_back(rawPass(files, bytes, slots, /*flush=*/false, ok[1]));
        host::setDurableCommits(true);
        times[2].push_back(storePass(store, client, bytes, slots, ok[2]));
        times[3].push_back(rawPass(files, bytes, slots, /*flush=*/true, ok[3]));
        intact = intact && ok[0] && ok[1] && ok[2] && ok[3];
        ratios[0].push_back(times[1].back() / times[0].back());
        ratios[1].push_back(times[3].back() / times[2].back());
    }

    delete store;
    client->~HostClient();
    (void)sk::deleteTree(root.c_str(), /*force=*/true);

    std::printf("512 entries of 64 KiB written and read back, every byte compared; raw: WriteFile and ReadFile\n"
                "(medians of %d rounds; the ratio is the median of the rounds' ratios)\n",
                kRounds);
    verdictRow("commits not flushed / plain files", median(times[0]), median(times[1]), median(ratios[0]), intact);
    verdictRow("durable commits / files flushed once written", median(times[2]), median(times[3]),
               median(ratios[1]), intact);
    return intact ? 0 : 1;
}
