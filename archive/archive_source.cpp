#include "archive/archive_source.h"

#include "archive/deflate_stream.h"
#include "archive/header_cipher.h"
#include "archive/keyed_reader.h"
#include "archive/window_stream.h"
#include "archive/zip_records.h"
#include "async/page_mapper.h"
#include "base/wildcard.h"
#include "memory/large_block.h"

#include <zlib.h>

#include <algorithm>

namespace sk {

namespace {

// Folds ASCII letters only and ignores the locale; bytes outside A to Z must match exactly in a
// pattern.
char foldedChar(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool isSeparator(char c) noexcept { return c == '/' || c == '\\'; }

// Seeks to the entry's local header and reads it through the cipher.
ErrorCode skipLocalHeader(StatusStream& stream, const ArchiveEntry& entry, const RefString& key) {
    const ErrorCode status = stream.seek(static_cast<int32_t>(entry.localHeaderOffset), kSeekFromStart);
    if (status != kStreamOk)
        return status;
    // The keys are made from the key text and the header's own offset, so a header can be read
    // without the ones before it. An empty key text turns the cipher off.
    KeyedReader reader(&stream, initCipherKeys(key, entry.localHeaderOffset), !key.isEmpty());
    // On success the stream stands on the first byte of the entry's data. Both callers take
    // position() as the window's start, so nothing may move the stream in between. The header has
    // to be read because its length varies.
    return readLocalHeader(reader);
}

void destroyStreamResult(void* result) { destroyStream(static_cast<StatusStream*>(result)); }

// Reads a whole entry into memory on the executor's thread.
class ArchiveReadJob final : public WorkItem {
public:
    ArchiveReadJob(int32_t callerValue, Completion* completion, StatusStream* stream, const ArchiveEntry& entry,
                   const RefString& key)
        : callerValue_(callerValue), completion_(completion), stream_(stream), entry_(entry), key_(key) {
        completion_->retain();
    }
    ~ArchiveReadJob() override {
        // Dropped unrun (its executor stopped): the waiter still hears.
        completion_->complete(nullptr, kErrorNotAvailable);
        // The release comes last because the completion may not outlive this job's reference.
        completion_->release();
    }

    void execute() override {
        MemoryBlockStream* memory = nullptr;
        const ErrorCode status = read(memory);
        if (status != kStreamOk) {
            destroyStream(memory);
            memory = nullptr;
        }
        completion_->complete(memory, status, destroyStreamResult);
    }

    int32_t callerValue() const noexcept { return callerValue_; }

private:
    ErrorCode read(MemoryBlockStream*& memory) {
        ErrorCode status = skipLocalHeader(*stream_, entry_, key_);
        WindowStream window;
        if (status == kStreamOk)
            status = window.open(stream_, /*ownsInner=*/false, static_cast<uint32_t>(stream_->position()),
                                 entry_.compressedSize);
        if (status != kStreamOk)
            return status;
        const auto size = static_cast<int32_t>(entry_.uncompressedSize);
        DeflateStream inflating;
        if (entry_.deflated) {
            status = inflating.open(&window, /*compress=*/false, /*ownsInner=*/false, size);
            if (status != kStreamOk)
                return status;
            inflating.verifyAgainst(entry_.crc32);
        }
        StatusStream& from = entry_.deflated ? static_cast<StatusStream&>(inflating) : window;
        // Never more than the entry states is unpacked or reserved, and a
        // block the address space cannot give answers kErrorOutOfMemory:
        // an entry is outside input, and its reader never stops the process.
        memory = makeStream<MemoryBlockStream>();
        if (entry_.uncompressedSize <= kTrustedRatio * static_cast<uint64_t>(entry_.compressedSize) + kReadPiece) {
            // A size the data in the archive can plausibly give: one block
            // of it, filled in place.
            status = memory->setCapacity(size);
            if (status == kStreamOk)
                status = memory->setSize(size);
            if (status == kStreamOk)
                status = fillChecked(from, memory->data(), size);
        } else {
            // A claim far beyond what the data usually gives (possible, for
            // very repetitive data, but also what a damaged record says):
            // the memory grows with the bytes that really arrive, so a
            // small damaged archive cannot make it reserve the claim.
            status = memory->setCapacity(std::min(size, kFirstReadCapacity));
            if (status == kStreamOk)
                status = copyChecked(from, *memory, size);
        }
        if (entry_.deflated) {
            const ErrorCode closed = inflating.close();
            if (status == kStreamOk)
                status = closed;
        }
        return status;
    }

    // Reads exactly `size` bytes into `to`, a fresh block. The inflating
    // stream checks its own CRC-32 as it goes; stored bytes are checked
    // here, piece by piece while each is still in the cache. A large block
    // is read in pieces behind a PageMapper, which takes the first touch of
    // its pages off this thread.
    ErrorCode fillChecked(StatusStream& from, uint8_t* to, int32_t size) {
        PageMapper mapper(to, static_cast<uint32_t>(size));
        const bool mapping = static_cast<uint32_t>(size) >= PageMapper::kWorthFrom && mapper.start();
        uint32_t crc = 0;
        for (int32_t done = 0; done < size;) {
            // Deflated data in one read unless a mapper runs ahead: then in
            // pieces that double up to kMappedPiece, so that the first ones,
            // which this thread may have to claim before the mapper runs,
            // leave the mapper the rest.
            const int32_t piece = !entry_.deflated ? kStoredPiece
                                  : mapping        ? std::clamp(done, kStoredPiece, kMappedPiece)
                                                   : size;
            const int32_t n = std::min(size - done, piece);
            if (mapping)
                mapper.claim(static_cast<uint32_t>(done + n));
            const ErrorCode status = from.read(to + done, n, nullptr);
            if (status != kStreamOk)
                return status;
            if (!entry_.deflated)
                crc = static_cast<uint32_t>(::crc32(crc, to + done, static_cast<uInt>(n)));
            done += n;
        }
        return (entry_.deflated && size > 0) || crc == entry_.crc32 ? kStreamOk : kErrorFileRead;
    }

    // Copies exactly `size` bytes in pieces and compares their CRC-32. The
    // block doubles as the bytes arrive, never past `size`.
    ErrorCode copyChecked(StatusStream& from, MemoryBlockStream& to, int32_t size) {
        uint8_t piece[kReadPiece];
        uint32_t crc = 0;
        for (int32_t left = size; left > 0;) {
            const int32_t n = std::min(left, kReadPiece);
            ErrorCode status = from.read(piece, n, nullptr);
            if (status == kStreamOk && to.size() + n > to.capacity()) {
                const int64_t doubled = std::max<int64_t>(2 * static_cast<int64_t>(to.capacity()), to.size() + n);
                status = to.setCapacity(static_cast<int32_t>(std::min<int64_t>(size, doubled)));
            }
            if (status == kStreamOk)
                status = to.write(piece, n, nullptr);
            if (status != kStreamOk)
                return status;
            crc = static_cast<uint32_t>(::crc32(crc, piece, static_cast<uInt>(n)));
            left -= n;
        }
        return crc == entry_.crc32 ? kStreamOk : kErrorFileRead;
    }

    // A block the mapper sees is a fresh region of its own, zero and
    // untouched, as the mapper needs.
    static_assert(PageMapper::kWorthFrom >= kLargeBlockThreshold, "mapped blocks come from tryAllocateLarge");

    static constexpr int32_t kFirstReadCapacity = 64 * 1024;
    static constexpr int32_t kReadPiece = 16 * 1024;
    static constexpr int32_t kStoredPiece = 64 * 1024;
    // The largest piece read behind a PageMapper: the claim before each is
    // a compare while the mapper stays ahead.
    static constexpr int32_t kMappedPiece = 1024 * 1024;
    // Deflate rarely gives more than this many bytes for each it stores
    // (text about 3 to 5); above it a record's size is not reserved.
    static constexpr uint64_t kTrustedRatio = 16;

    int32_t callerValue_;      // kept for the caller
    Completion* completion_;   // one reference held
    StatusStream* stream_;     // the source's archive stream, not owned
    ArchiveEntry entry_;
    RefString key_;
};

}  // namespace

// The fields are packed as year, month, day in 7, 4 and 5 bits and hour, minute, half-seconds in
// 5, 6 and 5. A time of 0x6C50 gives hour 13, minute 34 and 16 half-seconds, so second 32; a year
// field of 20 means 2000.
DateTime dateTimeFromDos(uint32_t dosDateTime) noexcept {
    const uint32_t date = dosDateTime >> 16;
    const uint32_t time = dosDateTime & 0xFFFFu;
    return DateTime(static_cast<int32_t>((date >> 9) + 1980), static_cast<int32_t>((date >> 5) & 0xF),
                    static_cast<int32_t>(date & 0x1F), static_cast<int32_t>(time >> 11),
                    static_cast<int32_t>((time >> 5) & 0x3F), static_cast<int32_t>(2 * (time & 0x1F)));
}

ArchiveSource::~ArchiveSource() { closeStream(); }

void ArchiveSource::closeStream() noexcept {
    // The flag matters during destruction too: a MemoryArchiveSource's memory_ member is already
    // gone when the base destructor gets here, so a stream that is not owned must not be touched.
    if (stream_ != nullptr && ownsStream_ != 0) {
        (void)stream_->close();
        destroyStream(stream_);
    }
    stream_ = nullptr;
    ownsStream_ = 0;
}

ErrorCode ArchiveSource::openArchive(StatusStream* stream, bool ownsStream, const RefString& key) {
    // Refused before anything is closed, so an archive that is already open stays usable.
    if (stream == nullptr)
        return kErrorInvalidArgument;
    closeStream();
    entries_.clear();
    // Ownership is taken before the first step that can fail. After a failed open the source still
    // holds the stream and releases it on the next open or on destruction, so the caller must not
    // destroy an owned stream.
    stream_ = stream;
    ownsStream_ = ownsStream ? 1 : 0;
    key_ = key;
    const bool scramble = !key.isEmpty();

    ErrorCode status = findEndRecord(*stream);
    if (status != kStreamOk)
        return status;
    EndRecord end{};
    {
        // findEndRecord leaves the stream at the end record, and that position also seeds its
        // keys. It has to be taken before the reader consumes any bytes.
        const auto start = static_cast<uint32_t>(stream->position());
        KeyedReader reader(stream, initCipherKeys(key, start), scramble);
        status = readEndRecord(reader, end);
    }
    if (status == kStreamOk)
        status = stream->seek(static_cast<int32_t>(end.centralOffset), kSeekFromStart);
    if (status != kStreamOk)
        return status;
    // One keystream runs through the whole directory.
    KeyedReader reader(stream, initCipherKeys(key, end.centralOffset), scramble);
    // The reader's key state carries over from record to record, so they must be read in order
    // with none skipped; a new reader inside the loop would restart the keystream.
    for (int32_t i = 0; i < end.entryCount; ++i) {
        ArchiveEntry entry{};
        status = readCentralRecord(reader, entry);
        if (status != kStreamOk)
            return status;
        entries_.insert(entry);
    }
    return kStreamOk;
}

ErrorCode ArchiveSource::checkEntry(StringSpan path) const noexcept {
    return entryExists(path) ? kStreamOk : kErrorNoSuchEntry;
}

ErrorCode ArchiveSource::entryInfo(StringSpan path, EntryAttributes& out) const noexcept {
    const ArchiveEntry* entry = entries_.find(path);
    if (entry == nullptr)
        return kErrorNoSuchEntry;
    out = EntryAttributes{entry->uncompressedSize, dateTimeFromDos(entry->dosDateTime), FILE_ATTRIBUTE_NORMAL};
    return kStreamOk;
}

ErrorCode ArchiveSource::listEntries(RefStringList& out, StringSpan directory, StringSpan pattern, bool recursive,
                                     bool includeDirectories, bool includeFiles, bool fullPaths) const {
    if (includeDirectories)
        return kErrorNotSupported;
    RefString prefix(directory);
    if (!prefix.isEmpty() && !isSeparator(prefix[prefix.length() - 1]))
        prefix.append("\\", 1);
    const int32_t prefixLength = prefix.length();
    entries_.forEach([&](const ArchiveEntry& entry) {
        const StringSpan path = entry.path.span();
        if (path.length > 0 && path.data[path.length - 1] == '/')
            return;  // a directory entry
        if (!includeFiles || path.length < prefixLength ||
            !archivePathsEqual(StringSpan(path.data, prefixLength), prefix.span()))
            return;
        const StringSpan rest(path.data + prefixLength, path.length - prefixLength);
        int32_t lastElement = 0;
        for (int32_t i = 0; i < rest.length; ++i)
            if (isSeparator(rest.data[i]))
                lastElement = i + 1;
        if (lastElement > 0 && !recursive)
            return;
        const bool matches = wildcardWalk(rest.data + lastElement, rest.length - lastElement, pattern.data,
                                          pattern.length, [](char c) { return foldedChar(c); });
        if (matches)
            out.push_back(fullPaths ? RefString(path) : RefString(rest));
    });
    return kStreamOk;
}

StatusStream* ArchiveSource::openEntry(StringSpan path) {
    const ArchiveEntry* entry = entries_.find(path);
    if (executor_ == nullptr || entry == nullptr)
        return nullptr;
    StatusStream* reader = newReader();
    if (reader == nullptr)
        return nullptr;
    if (skipLocalHeader(*reader, *entry, key_) != kStreamOk) {
        destroyStream(reader);
        return nullptr;
    }
    auto* window = makeStream<WindowStream>();
    // From here the window owns the reader, and later the inflating stream owns the window, so
    // destroying the outermost stream frees the chain. After a failed open the inner stream still
    // belongs to this method and is destroyed separately.
    if (window->open(reader, /*ownsInner=*/true, static_cast<uint32_t>(reader->position()), entry->compressedSize) !=
        kStreamOk) {
        destroyStream(window);
        destroyStream(reader);
        return nullptr;
    }
    if (!entry->deflated) {
        // open left the reader where the header ended: the window's start.
        window->verifyAgainst(entry->crc32);
        return window;
    }
    auto* inflating = makeStream<DeflateStream>();
    if (inflating->open(window, /*compress=*/false, /*ownsInner=*/true,
                        static_cast<int32_t>(entry->uncompressedSize)) != kStreamOk) {
        // When inflating, DeflateStream::open stores its inner stream only after its last failing
        // step, so the window has no owner yet and needs its own destroy.
        destroyStream(inflating);
        destroyStream(window);
        return nullptr;
    }
    inflating->verifyAgainst(entry->crc32);
    return inflating;
}

Completion* ArchiveSource::openEntryAsync(StringSpan path, int32_t callerValue) {
    if (executor_ == nullptr)
        return nullptr;
    Completion* completion = Completion::create();
    // The completion is made before the lookup so that a missing path or an unopened archive is
    // reported through it, while a null answer is left to mean that there is no executor.
    const ArchiveEntry* entry = entries_.find(path);
    if (entry == nullptr || stream_ == nullptr) {
        completion->complete(nullptr, kErrorNoSuchEntry);
        return completion;
    }
    // The job copies the entry and the key and takes its own reference to the completion, so the
    // caller may release its reference before the job runs. The stream is passed as a bare
    // pointer.
    executor_->post(makeWorkItem<ArchiveReadJob>(callerValue, completion, stream_, *entry, key_));
    return completion;
}

ErrorCode FileArchiveSource::open(const RefString& key) {
    auto* file = makeStream<ArchiveFileStream>();
    const ErrorCode status = file->openRead(path_.c_str());
    if (status != kStreamOk) {
        destroyStream(file);
        return status;
    }
    // The file belongs to the source from this call on, even when it fails, so there is no
    // destroyStream here as there is above.
    return openArchive(file, /*ownsStream=*/true, key);
}

StatusStream* FileArchiveSource::newReader() {
    auto* file = makeStream<ArchiveFileStream>();
    if (file->openRead(path_.c_str()) != kStreamOk) {
        destroyStream(file);
        return nullptr;
    }
    return file;
}

}  // namespace sk
