// The directory store's read and write handles: see store_handles.h.
#include "host_client/store_handles.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <vector>

namespace host {

namespace store_files {

// The content is checked by the chunk that completes it rather than at
// open: checking at open would read every item twice (a large one once to
// check, once to deliver) and hold the open's answer until all of it was
// read. A reader learns of damage before it can take the content as whole,
// since the completing chunk then answers 0 bytes, which fails its read. The
// bytes of a sequential read are summed as they pass; a reader that jumped
// about gets the whole content summed again when it reaches the end.
class DirectoryReadHandle final : public ReadHandle {
public:
    DirectoryReadHandle(OpenHandlesPtr owner, MailboxPtr mailbox, FileHandle file, const ItemHead& head,
                        ItemPlace place)
        : owner_(std::move(owner)),
          mailbox_(std::move(mailbox)),
          file_(std::move(file)),
          contentSize_(head.record.size),
          verified_(head.version == kItemFormatVersion1),
          expectedCrc_(head.contentCrc),
          place_(std::move(place)) {}

    void readChunk(int32_t requestId, ReadChunkCallback* callback, uint32_t offset,
                   void* destination, uint32_t length) override {
        if (callback == nullptr)
            return;
        mailbox_->post(readChunkDelivery(callback, requestId, read(offset, destination, length)));
    }

    void closeRead() override {
        const OpenHandlesPtr owner = owner_;  // the member goes with this handle
        owner->drop(this);
    }

    ~DirectoryReadHandle() = default;

private:
    uint32_t read(uint32_t offset, void* destination, uint32_t length) {
        if (failed_ || length == 0 || offset >= contentSize_)
            return 0;
        if (destination == nullptr) {
            failed_ = true;
            return 0;
        }
        const uint32_t wanted = std::min(length, contentSize_ - offset);
        auto* bytes = static_cast<uint8_t*>(destination);
        const uint32_t done = readSome(file_.get(), offset, bytes, wanted);
        // What arrived is at the destination; the rest never will.
        if (done < wanted)
            failed_ = true;
        if (verified_ || done == 0)
            return done;
        switch (check(bytes, offset, done)) {
        case Check::kPending:
        case Check::kMatches:
            return done;
        case Check::kUnverifiable:
            // Not known to be damaged, so not set aside; not known to be
            // whole either, so not handed out as complete.
            failed_ = true;
            reportUnusable(place_.storageArea, place_.areaFolder, place_.path, file_.get(),
                           place_.itemId, HeadState::kUnreadable,
                           L"its content could not be read again to check it: " +
                               systemText(::GetLastError()));
            return 0;
        case Check::kDiffers:
            failed_ = true;
            reportUnusable(place_.storageArea, place_.areaFolder, place_.path, file_.get(),
                           place_.itemId, HeadState::kDamaged,
                           L"its content does not match the checksum stored with it");
            return 0;
        }
        return 0;
    }

    enum class Check { kPending, kMatches, kDiffers, kUnverifiable };

    // Sums the bytes just read into [offset, offset + size) where they carry
    // the sequential sum on; when they complete the content, compares the
    // whole content's sum with the stored one.
    Check check(const uint8_t* bytes, uint32_t offset, uint32_t size) {
        if (offset <= summedTo_ && offset + size > summedTo_) {
            const uint32_t skip = summedTo_ - offset;
            runningCrc_ = contentChecksum(runningCrc_, bytes + skip, size - skip);
            summedTo_ = offset + size;
        }
        if (offset + size != contentSize_)
            return Check::kPending;
        uint32_t crc = runningCrc_;
        if (summedTo_ != contentSize_ && !sumWholeContent(crc))
            return Check::kUnverifiable;
        if (crc != expectedCrc_)
            return Check::kDiffers;
        verified_ = true;
        return Check::kMatches;
    }

    // The content's checksum read afresh from the file into `crc`.
    bool sumWholeContent(uint32_t& crc) {
        std::vector<uint8_t> block(64 * 1024);
        crc = 0;
        for (uint32_t at = 0; at < contentSize_;) {
            const uint32_t n =
                std::min<uint32_t>(static_cast<uint32_t>(block.size()), contentSize_ - at);
            if (!readAt(file_.get(), at, block.data(), n))
                return false;
            crc = contentChecksum(crc, block.data(), n);
            at += n;
        }
        return true;
    }

    OpenHandlesPtr owner_;
    MailboxPtr mailbox_;
    FileHandle file_;
    uint32_t contentSize_;  // as the footer said at open
    bool verified_;  // nothing left to check: the content matched, or a version 1 file has no sum
    uint32_t expectedCrc_;  // from the footer
    uint32_t runningCrc_ = 0;  // of the content [0, summedTo_)
    uint32_t summedTo_ = 0;
    ItemPlace place_;
    bool failed_ = false;   // a read went wrong: nothing more is read
};

class DirectoryWriteHandle final : public WriteHandle {
public:
    DirectoryWriteHandle(OpenHandlesPtr owner, MailboxPtr mailbox, FileHandle file, std::wstring partialPath,
                         std::wstring itemPath, uint32_t itemId)
        : owner_(std::move(owner)),
          mailbox_(std::move(mailbox)),
          file_(std::move(file)),
          partialPath_(std::move(partialPath)),
          itemPath_(std::move(itemPath)),
          itemId_(itemId) {}

    void setItemName(const wchar_t* name) override {
        if (name == nullptr) {
            name_.clear();
            return;
        }
        const size_t units = std::wcslen(name);
        if (units > kMaxNameUnits) {
            failed_ = true;
            return;
        }
        name_.assign(name, units);
    }

    void writeChunk(int32_t requestId, WriteChunkCallback* callback, const void* source,
                    uint32_t length) override {
        if (callback == nullptr)
            return;
        mailbox_->post(writeChunkDelivery(callback, requestId, append(source, length)));
    }

    int32_t closeWrite(int32_t commit) override {
        const int32_t status =
            commit == 1 ? commitItem() : (commit == 0 ? kStatusOk : kStatusRefused);
        // Why a commit failed reaches the caller as the thread's last error.
        const DWORD error = status == kStatusFailed ? ::GetLastError() : 0;
        file_.reset();
        if (status != kStatusOk || commit != 1)
            ::DeleteFileW(partialPath_.c_str());
        const OpenHandlesPtr owner = owner_;  // the member goes with this handle
        owner->drop(this);
        ::SetLastError(error);
        return status;
    }

    ~DirectoryWriteHandle() = default;

private:
    uint32_t append(const void* source, uint32_t length) {
        if (failed_ || length == 0)
            return 0;
        // The content size is stored as uint32 beside the name and footer.
        const uint64_t limit = UINT32_MAX;
        if (source == nullptr || contentSize_ + length > limit ||
            !writeAll(file_.get(), source, length)) {
            failed_ = true;
            return 0;
        }
        contentSize_ += length;
        contentCrc_ = contentChecksum(contentCrc_, source, length);
        return length;
    }

    int32_t commitItem() {
        if (failed_)
            return kStatusFailed;
        const auto units = static_cast<uint32_t>(name_.size());
        const ItemFooter footer = makeItemFooter(itemId_, static_cast<uint32_t>(contentSize_),
                                                 contentCrc_, name_.c_str(), units);
        // Name and footer in one call.
        const uint32_t nameBytes = units * static_cast<uint32_t>(sizeof(wchar_t));
        std::vector<uint8_t> tail(nameBytes + sizeof footer);
        std::memcpy(tail.data(), name_.data(), nameBytes);
        std::memcpy(tail.data() + nameBytes, &footer, sizeof footer);
        const bool durable = g_durableCommits.load();
        if (!writeAll(file_.get(), tail.data(), static_cast<uint32_t>(tail.size())) ||
            (durable && !::FlushFileBuffers(file_.get())))
            return kStatusFailed;
        // The partial file was opened without sharing: a rename by path needs
        // it closed first.
        if (durable)
            file_.reset();
        const bool replaced = replaceItem(file_.get(), partialPath_, itemPath_, durable);
        file_.reset();
        return replaced ? kStatusOk : kStatusFailed;
    }

    OpenHandlesPtr owner_;
    MailboxPtr mailbox_;
    FileHandle file_;  // the partial file, open until close
    std::wstring partialPath_;
    std::wstring itemPath_;  // what a commit replaces
    uint32_t itemId_;
    std::wstring name_;         // from setItemName
    uint64_t contentSize_ = 0;  // bytes appended so far
    uint32_t contentCrc_ = 0;   // their checksum, for the footer
    bool failed_ = false;       // a chunk or the name failed: no commit
};

OpenHandles::OpenHandles() = default;
OpenHandles::~OpenHandles() = default;

template <>
std::vector<std::unique_ptr<DirectoryReadHandle>>& OpenHandles::listOf<DirectoryReadHandle>() noexcept {
    return reads_;
}
template <>
std::vector<std::unique_ptr<DirectoryWriteHandle>>& OpenHandles::listOf<DirectoryWriteHandle>() noexcept {
    return writes_;
}

template <class Handle>
Handle* OpenHandles::adopt(std::unique_ptr<Handle> handle) {
    Handle* const raw = handle.get();
    const std::lock_guard<std::mutex> lock(mutex_);
    listOf<Handle>().push_back(std::move(handle));
    return raw;
}

template <class Handle>
void OpenHandles::drop(Handle* handle) noexcept {
    std::unique_ptr<Handle> gone;  // destroyed after the lock is left
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        auto& list = listOf<Handle>();
        const auto at = std::find_if(list.begin(), list.end(),
                                     [handle](const std::unique_ptr<Handle>& held) { return held.get() == handle; });
        if (at == list.end())
            return;
        gone = std::move(*at);
        *at = std::move(list.back());
        list.pop_back();
    }
}

ReadHandle* makeDirectoryReadHandle(const OpenHandlesPtr& owner, MailboxPtr mailbox, FileHandle file,
                                    const ItemHead& head, ItemPlace place) {
    return owner->adopt(
        std::make_unique<DirectoryReadHandle>(owner, std::move(mailbox), std::move(file), head, std::move(place)));
}

WriteHandle* makeDirectoryWriteHandle(const OpenHandlesPtr& owner, MailboxPtr mailbox, FileHandle file,
                                      std::wstring partialPath, std::wstring itemPath, uint32_t itemId) {
    return owner->adopt(std::make_unique<DirectoryWriteHandle>(owner, std::move(mailbox), std::move(file),
                                                                std::move(partialPath), std::move(itemPath), itemId));
}

}  // namespace store_files

}  // namespace host
