/*
 * Lets tests drive the callback-based host client as if its calls blocked, with small file helpers
 * that call Win32 directly. Each Driver request hands the recorder over as the callback, then
 * takes one event through next(), which dispatches the client only when no recorded event is
 * waiting. Events are matched by arrival order alone, so one left untaken reaches the next helper
 * and fails its kind check. The whole transfers, write() and read(), are loops over the open and
 * chunk helpers.
 */
#include "client_harness.h"

#include <algorithm>

namespace hctest {

bool fileExists(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool writeFileBytes(const std::wstring& path, const std::vector<uint8_t>& bytes) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // Empty content skips WriteFile, and written stays 0, which still equals the size;
    // CREATE_ALWAYS has already emptied an existing file.
    const BOOL ok =
        bytes.empty() ||
        ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
    return ok && written == bytes.size();
}

// An empty result stands for a missing file, a failed or short read, or a file of no bytes;
// fileExists() tells the first from the last.
std::vector<uint8_t> readFileBytes(const std::wstring& path) {
    std::vector<uint8_t> bytes;
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    LARGE_INTEGER size;
    if (::GetFileSizeEx(file, &size)) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        DWORD read = 0;
        if (!bytes.empty() &&
            (!::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
             read != bytes.size()))
            bytes.clear();
    }
    ::CloseHandle(file);
    return bytes;
}

std::vector<std::wstring> filesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            names.push_back(found.cFileName);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    // FindNextFileW promises no order, so sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<uint8_t> patternBytes(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    // A xorshift state of 0 would stay 0 for good; the + 1 keeps seed 0 away from it. Seed 0
    // starts at x = 1, becomes 0x2001, then 0x42021, and gives 0x21 as the first byte.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<uint8_t>(x);
    }
    return bytes;
}

// Dispatches at most once. If that records several events, the rest wait for later calls. The
// position is an index and the event is returned by value, so both outlast a reallocation of the
// recorder's vector.
Event Driver::next() {
    if (taken_ == recorder_.events.size())
        client_.dispatch();
    if (taken_ == recorder_.events.size())
        return Event{};
    return recorder_.events[taken_++];
}

bool Driver::idle() { return taken_ == recorder_.events.size() && client_.pendingCallbacks() == 0; }

// The list callback carries no request id, so only the kind can be checked here.
std::vector<ListedItem> Driver::list(int32_t area, int32_t* status) {
    client_.listItems(client_.newRequestId(), recorder_.list(), area);
    const Event e = next();
    EXPECT_EQ(e.kind, EventKind::kList);
    if (status != nullptr)
        *status = e.status;
    return e.items;
}

// If no callback arrives, the empty event gives a null handle with status 0 and the kind check
// fails the test; callers therefore test the handle, not the status.
host::WriteHandle* Driver::openWrite(int32_t area, uint32_t id, int32_t* status) {
    const int32_t request = client_.newRequestId();
    client_.openWrite(request, recorder_.writeOpen(), area, id, 1);
    const Event e = next();
    EXPECT_EQ(e.kind, EventKind::kWriteOpened);
    EXPECT_EQ(e.requestId, request);
    if (status != nullptr)
        *status = e.status;
    EXPECT_EQ(e.writeHandle != nullptr, e.status == host::kStatusOk);
    return e.writeHandle;
}

host::ReadHandle* Driver::openRead(int32_t area, uint32_t id, int32_t* status) {
    const int32_t request = client_.newRequestId();
    client_.openRead(request, recorder_.readOpen(), area, id);
    const Event e = next();
    EXPECT_EQ(e.kind, EventKind::kReadOpened);
    EXPECT_EQ(e.requestId, request);
    if (status != nullptr)
        *status = e.status;
    EXPECT_EQ(e.readHandle != nullptr, e.status == host::kStatusOk);
    return e.readHandle;
}

uint32_t Driver::writeChunk(host::WriteHandle* handle, const void* bytes, uint32_t length) {
    const int32_t request = client_.newRequestId();
    handle->writeChunk(request, recorder_.writeChunk(), bytes, length);
    const Event e = next();
    EXPECT_EQ(e.kind, EventKind::kWriteChunk);
    EXPECT_EQ(e.requestId, request);
    return e.bytes;
}

uint32_t Driver::readChunk(host::ReadHandle* handle, uint32_t offset, void* out, uint32_t length) {
    const int32_t request = client_.newRequestId();
    handle->readChunk(request, recorder_.readChunk(), offset, out, length);
    const Event e = next();
    EXPECT_EQ(e.kind, EventKind::kReadChunk);
    EXPECT_EQ(e.requestId, request);
    return e.bytes;
}

// Advances by what the callback accepted, not by what was offered. Ten bytes in chunks of 4 go out
// as 4, 4 and 2 when all are accepted; empty content opens and closes without a chunk.
int32_t Driver::write(int32_t area, uint32_t id, const std::wstring& name,
                      const std::vector<uint8_t>& bytes, uint32_t chunk) {
    int32_t status = -1;
    host::WriteHandle* handle = openWrite(area, id, &status);
    if (handle == nullptr)
        return status;
    handle->setItemName(name.c_str());
    size_t done = 0;
    while (done < bytes.size()) {
        const auto length = static_cast<uint32_t>(std::min<size_t>(chunk, bytes.size() - done));
        const uint32_t accepted = writeChunk(handle, bytes.data() + done, length);
        if (accepted == 0) {
            // The close result is dropped so that the refused chunk is what the caller sees.
            static_cast<void>(handle->closeWrite(0));
            return host::kStatusFailed;
        }
        done += accepted;
    }
    return handle->closeWrite(1);
}

// The offset is the size gathered so far, and only a chunk of 0 bytes ends the loop. Ten bytes in
// chunks of 4 are asked for at offsets 0, 4, 8 and 10. The status is the open's, so a transfer cut
// short shows only in the length of out.
int32_t Driver::read(int32_t area, uint32_t id, std::vector<uint8_t>& out, uint32_t chunk) {
    out.clear();
    int32_t status = -1;
    host::ReadHandle* handle = openRead(area, id, &status);
    if (handle == nullptr)
        return status;
    std::vector<uint8_t> buffer(chunk);
    for (;;) {
        const uint32_t got =
            readChunk(handle, static_cast<uint32_t>(out.size()), buffer.data(), chunk);
        if (got == 0)
            break;
        EXPECT_LE(got, chunk);
        // EXPECT_LE does not stop the test, so the count is clamped to keep the copy inside
        // buffer.
        out.insert(out.end(), buffer.begin(), buffer.begin() + std::min(got, chunk));
    }
    handle->closeRead();
    return status;
}

int32_t Driver::remove(int32_t area, uint32_t id) {
    const int32_t request = client_.newRequestId();
    client_.removeItem(request, recorder_.remove(), area, id);
    const Event e = next();
    EXPECT_EQ(e.kind, EventKind::kRemoved);
    EXPECT_EQ(e.requestId, request);
    return e.status;
}

}  // namespace hctest
