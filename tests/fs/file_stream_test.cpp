/*
 * Checks file streams against real files in a temporary folder: opening, sharing, reading,
 * writing, seeking, cutting and closing. The fixture supplies the files and paths, and thrownBy
 * runs a call and hands back the exception it caught, so that type, text and path can be examined.
 * Files are read back by name after the stream on them has been closed, by close() or by the end
 * of a block, because an open stream can refuse other opens. The skip and removeBytes operations
 * of Stream are also run on small in-memory streams, which show what the shared code asks of a
 * stream.
 */
#include "fs/file_stream.h"

#include "fs/file_errors.h"
#include "fs/stream.h"
#include "memory/allocator.h"
#include "tests/fs/folder_fixtures.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace sk {
namespace {

using fs_test::contains;
using fs_test::patternText;
using fs_test::thrownBy;

class FileStreamTest : public fs_test::TempFolderTest {
protected:
    // Reads from the current position to the end and leaves the stream there.
    std::string readAll(FileStream& stream) {
        std::string text;
        char buffer[1000];
        int32_t got;
        // Only a result of 0 or less ends the loop; a piece shorter than the buffer does not, as a
        // read may return less than was asked.
        while ((got = stream.read(buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(got));
        return text;
    }
};

// ---- opening ------------------------------------------------------------------------

struct RefusedOpen {
    const char* name;
    const char* relative;
    FileMode mode;
    FileAccess access;
    // Receives the open as a callable and checks how it fails. std::function hides the exception
    // type, so rows expecting different types fit into one array.
    std::function<void(const std::function<void()>&)> expect;
};

// Turns an exception type into a value that can be stored in a table row.
template <typename Error>
std::function<void(const std::function<void()>&)> refusedWith() {
    return [](const std::function<void()>& open) { EXPECT_TRUE(thrownBy<Error>(open)); };
}

TEST_F(FileStreamTest, RefusedOpensCreateNoFile) {
    mkdir("d");
    write("existing.txt", "keep");
    // Rows whose mode and access contradict each other expect InvalidArgumentError; the others
    // expect the error for what is on disk. The truncate row names an existing file, so a refusal
    // that came after the file was emptied would show in its content.
    const RefusedOpen cases[] = {
        {"append with read", "new1.txt", FileMode::kAppend, FileAccess::kReadWrite, refusedWith<InvalidArgumentError>()},
        {"append read-only", "new2.txt", FileMode::kAppend, FileAccess::kRead, refusedWith<InvalidArgumentError>()},
        {"create without write", "new3.txt", FileMode::kCreate, FileAccess::kRead, refusedWith<InvalidArgumentError>()},
        {"createNew without write", "new4.txt", FileMode::kCreateNew, FileAccess::kRead,
         refusedWith<InvalidArgumentError>()},
        {"truncate without write", "existing.txt", FileMode::kTruncate, FileAccess::kRead,
         refusedWith<InvalidArgumentError>()},
        {"missing for reading", "new5.txt", FileMode::kOpen, FileAccess::kRead, refusedWith<FileNotFoundError>()},
        {"missing to truncate", "new6.txt", FileMode::kTruncate, FileAccess::kReadWrite,
         refusedWith<FileNotFoundError>()},
        {"missing for writing", "new7.txt", FileMode::kOpen, FileAccess::kWrite, refusedWith<FileNotFoundError>()},
        {"missing directory", "nodir\\new8.txt", FileMode::kCreate, FileAccess::kReadWrite,
         refusedWith<DirectoryNotFoundError>()},
        {"a directory", "d", FileMode::kOpenOrCreate, FileAccess::kReadWrite, refusedWith<AccessDeniedError>()},
        {"createNew over a file", "existing.txt", FileMode::kCreateNew, FileAccess::kWrite, refusedWith<IoError>()},
    };
    for (const RefusedOpen& c : cases) {
        SCOPED_TRACE(c.name);
        // The stream is local to the lambda, so an open that wrongly succeeds is closed before the
        // next row.
        c.expect([&] { FileStream stream(path(c.relative), c.mode, c.access); });
    }
    // "nodir" stands for new8.txt: the missing directory must not have been made either.
    for (const char* name :
         {"new1.txt", "new2.txt", "new3.txt", "new4.txt", "new5.txt", "new6.txt", "new7.txt", "nodir"})
        EXPECT_FALSE(exists(name)) << name;
    EXPECT_EQ(read("existing.txt"), "keep");
    EXPECT_TRUE(isDir("d"));
}

TEST_F(FileStreamTest, RefusalsNameWhatWasWrong) {
    mkdir("d");
    // The path is given with a forward slash, while the text is compared with the form that at()
    // builds.
    const auto directory =
        thrownBy<AccessDeniedError>([&] { FileStream stream(RefString((root_ + "/d").c_str()), FileMode::kOpen); });
    ASSERT_TRUE(directory);
    EXPECT_TRUE(contains(directory->text(), at("d"))) << directory->text();  // the full path

    const auto noDirectory =
        thrownBy<DirectoryNotFoundError>([&] { FileStream stream(path("x\\y\\f.txt"), FileMode::kCreate); });
    ASSERT_TRUE(noDirectory);
    // path() holds the missing directory, x\y, without the file name that was to go into it.
    EXPECT_EQ(noDirectory->path(), path("x\\y"));

    const auto mode =
        thrownBy<InvalidArgumentError>([&] { FileStream stream(path("f"), FileMode::kAppend, FileAccess::kReadWrite); });
    ASSERT_TRUE(mode);
    EXPECT_STREQ(mode->text(), fileMessageDefault(FileMessage::kAppendWithRead));

    const auto missing = thrownBy<FileNotFoundError>([&] { openRead(path("m.txt")); });
    ASSERT_TRUE(missing);
    EXPECT_TRUE(contains(missing->text(), at("m.txt")));

    // A path of only a space and a newline counts as blank.
    EXPECT_TRUE(thrownBy<InvalidArgumentError>([] { FileStream stream(RefString(" \n"), FileMode::kCreate); }));
    // 300 characters after the folder's own path go well past MAX_PATH, which is 260.
    const RefString tooLong = path(std::string(300, 'x'));
    EXPECT_TRUE(thrownBy<PathTooLongError>([&] { FileStream stream(tooLong, FileMode::kCreate); }));
}

TEST_F(FileStreamTest, SharingDecidesWhoElseMayOpen) {
    write("f.txt", "content");
    {
        // Each block ends by closing its streams; without that, the handle held here would make
        // the opens in the next block fail.
        const auto held = openFile(path("f.txt"), FileMode::kOpen);  // sharing none
        const auto busy = thrownBy<IoError>([&] { openRead(path("f.txt")); });
        ASSERT_TRUE(busy);
        EXPECT_TRUE(contains(busy->text(), at("f.txt")));
    }
    {
        const auto reader = openRead(path("f.txt"));  // sharing read
        const auto second = openRead(path("f.txt"));
        EXPECT_EQ(readAll(*second), "content");
        // Sharing has to agree in both directions. This open would share everything, but the two
        // readers already there share only reading, so write access is refused.
        EXPECT_TRUE(thrownBy<IoError>(
            [&] { openFile(path("f.txt"), FileMode::kOpen, FileAccess::kWrite, FileShare::kReadWrite); }));
    }
    {
        // Write access alone shares nothing by default.
        FileStream writer(path("f.txt"), FileMode::kOpen, FileAccess::kWrite);
        EXPECT_TRUE(thrownBy<IoError>([&] { openRead(path("f.txt")); }));
    }
    {
        // No sharing is given: read access alone must share reading by default, or the next open
        // would fail.
        FileStream reader(path("f.txt"), FileMode::kOpen, FileAccess::kRead);
        FileStream other(path("f.txt"), FileMode::kOpen, FileAccess::kRead, FileShare::kRead);
        EXPECT_EQ(readAll(other), "content");
    }
}

TEST_F(FileStreamTest, ModesCreateOpenAndAppend) {
    {
        // kOpenOrCreate may make a file even with read access only, whereas kCreate with the same
        // access is refused.
        const auto created = openFile(path("new.txt"), FileMode::kOpenOrCreate, FileAccess::kRead, FileShare::kNone);
        EXPECT_EQ(created->length(), 0u);
        EXPECT_TRUE(created->canRead());
        EXPECT_FALSE(created->canWrite());
    }
    EXPECT_TRUE(exists("new.txt"));

    write("f.txt", "old content");
    {
        const auto stream = createFile(path("f.txt"));  // empties
        EXPECT_EQ(stream->length(), 0u);
        stream->write("abc", 3);
    }
    EXPECT_EQ(read("f.txt"), "abc");
    {
        FileStream appender(path("f.txt"), FileMode::kAppend);
        // Append mode without a stated access means write only; readWrite would be refused in this
        // mode.
        EXPECT_EQ(appender.access(), static_cast<int32_t>(FileAccess::kWrite));
        // The stream starts behind the three bytes "abc", so "def" lands after them.
        EXPECT_EQ(appender.position(), 3u);
        appender.write("def", 3);
    }
    EXPECT_EQ(read("f.txt"), "abcdef");
    {
        const auto stream = openFile(path("f.txt"), FileMode::kTruncate, FileAccess::kWrite);
        EXPECT_EQ(stream->length(), 0u);
    }
    {
        // openWrite is used on a file that does not exist yet and has to create it.
        const auto writer = openWrite(path("w.txt"));
        EXPECT_FALSE(writer->canRead());
        writer->write("w", 1);
    }
    EXPECT_EQ(read("w.txt"), "w");
    // An access value outside the enum counts as readWrite.
    FileStream odd(path("w.txt"), FileMode::kOpen, static_cast<FileAccess>(7));
    EXPECT_TRUE(odd.canRead());
    EXPECT_TRUE(odd.canWrite());
}

// ---- reading, writing, seeking ---------------------------------------------------------------

TEST_F(FileStreamTest, ReadWriteAndPositions) {
    const auto stream = createFile(path("f.bin"));
    EXPECT_EQ(stream->write("0123456789", 10), 10);
    EXPECT_EQ(stream->position(), 10u);
    EXPECT_EQ(stream->length(), 10u);
    EXPECT_EQ(stream->seek(2, SeekOrigin::kBegin), 2u);
    char buffer[4] = {};
    EXPECT_EQ(stream->read(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "234");
    EXPECT_EQ(stream->position(), 5u);
    // Reading three bytes from offset 2 ended at 5, and two back from there is 3.
    EXPECT_EQ(stream->seek(-2, SeekOrigin::kCurrent), 3u);
    EXPECT_EQ(stream->readByte(), '3');
    EXPECT_EQ(stream->seek(-1, SeekOrigin::kEnd), 9u);
    EXPECT_EQ(stream->readByte(), '9');
    // At the end readByte gives -1 and read gives 0, without an exception and without moving on
    // from 10.
    EXPECT_EQ(stream->readByte(), -1);
    EXPECT_EQ(stream->read(buffer, 4), 0);
    EXPECT_EQ(stream->position(), 10u);
    // Written at the end, offset 10, so the file grows from 10 bytes to 11.
    stream->writeByte(0xFF);
    EXPECT_EQ(stream->length(), 11u);
    stream->seek(10, SeekOrigin::kBegin);
    // A sign-extended 0xFF would be -1 and could not be told from the end of the stream.
    EXPECT_EQ(stream->readByte(), 0xFF);  // bytes come back unsigned
    EXPECT_EQ(stream->read(buffer, 0), 0);
    stream->flush();

    // A failed seek leaves the position alone.
    EXPECT_TRUE(thrownBy<IoError>([&] { stream->seek(-100, SeekOrigin::kBegin); }));
    // Still 11, where reading the byte at offset 10 had left it.
    EXPECT_EQ(stream->position(), 11u);
}

TEST_F(FileStreamTest, ArgumentAndCapabilityRefusals) {
    write("f.txt", "content");
    const auto reader = openRead(path("f.txt"));
    char buffer[8];
    const auto null = thrownBy<ArgumentNullError>([&] { reader->read(nullptr, 1); });
    ASSERT_TRUE(null);
    EXPECT_EQ(null->argumentName(), "buffer");
    EXPECT_TRUE(contains(null->text(), "buffer"));
    const auto negative = thrownBy<ArgumentRangeError>([&] { reader->read(buffer, -1); });
    ASSERT_TRUE(negative);
    EXPECT_EQ(negative->argumentName(), "count");
    // The buffer and count are valid here, so only the missing write access can be the reason.
    const auto noWrite = thrownBy<NotSupportedError>([&] { reader->write("x", 1); });
    ASSERT_TRUE(noWrite);
    EXPECT_STREQ(noWrite->text(), fileMessageDefault(FileMessage::kWriteNotSupported));
    EXPECT_TRUE(thrownBy<NotSupportedError>([&] { reader->setLength(1); }));
    EXPECT_TRUE(thrownBy<NotSupportedError>([&] { reader->removeBytes(1); }));
    // This stream cannot write either, so expecting ArgumentNullError fixes the order: the buffer
    // is tested before the capability.
    EXPECT_TRUE(thrownBy<ArgumentNullError>([&] { reader->write(nullptr, 1); }));
    // Nothing to write: a flush of a reading stream is no error.
    reader->flush();
    // None of the refused calls above moved the position.
    EXPECT_EQ(reader->position(), 0u);

    const auto writer = openFile(path("g.txt"), FileMode::kCreate, FileAccess::kWrite);
    const auto noRead = thrownBy<NotSupportedError>([&] { writer->read(buffer, 1); });
    ASSERT_TRUE(noRead);
    EXPECT_STREQ(noRead->text(), fileMessageDefault(FileMessage::kReadNotSupported));
    // removeBytes has to read the bytes it moves down, so write access alone is not enough.
    EXPECT_TRUE(thrownBy<NotSupportedError>([&] { writer->removeBytes(1); }));
}

TEST_F(FileStreamTest, SetLengthMovesThePositionOnlyWhenCut) {
    write("f.bin", "0123456789");
    const auto stream = openFile(path("f.bin"), FileMode::kOpen);
    stream->seek(8, SeekOrigin::kBegin);
    // The position, 8, would lie behind the new end and is pulled back to 5.
    stream->setLength(5);
    EXPECT_EQ(stream->length(), 5u);
    EXPECT_EQ(stream->position(), 5u);
    stream->seek(2, SeekOrigin::kBegin);
    // Growing the file leaves the position at 2.
    stream->setLength(20);
    EXPECT_EQ(stream->length(), 20u);
    EXPECT_EQ(stream->position(), 2u);
    // The position equals the new length, which is still allowed, so it stays.
    stream->setLength(2);
    EXPECT_EQ(stream->position(), 2u);
    stream->close();
    EXPECT_EQ(read("f.bin"), "01");
}

TEST_F(FileStreamTest, ClosedStreamRefusesEverything) {
    auto stream = createFile(path("f.txt"));
    stream->close();
    // Closing twice is allowed and does nothing more.
    stream->close();
    EXPECT_FALSE(stream->isOpen());
    EXPECT_FALSE(stream->canRead());
    EXPECT_FALSE(stream->canWrite());
    EXPECT_FALSE(stream->canSeek());
    // access() and the can... queries still answer after closing, with 0 and false; the operations
    // below throw.
    EXPECT_EQ(stream->access(), 0);
    char buffer[1];
    // The last entry passes a null buffer and still expects IoError, so being closed is tested
    // before the arguments.
    const std::function<void()> operations[] = {
        [&] { stream->length(); },
        [&] { stream->position(); },
        [&] { stream->read(buffer, 1); },
        [&] { stream->write("x", 1); },
        [&] { stream->seek(0, SeekOrigin::kBegin); },
        [&] { stream->setLength(0); },
        [&] { stream->flush(); },
        [&] { stream->removeBytes(1); },
        [&] { stream->readByte(); },
        [&] { stream->read(nullptr, 1); },
    };
    for (const auto& operation : operations) {
        const auto closed = thrownBy<IoError>(operation);
        ASSERT_TRUE(closed);
        // A closed stream keeps its path so that the error can name the file.
        EXPECT_EQ(closed->path(), path("f.txt"));
        EXPECT_TRUE(contains(closed->text(), at("f.txt")));
    }
}

// ---- removeBytes and skip ------------------------------------------------------------------------

TEST_F(FileStreamTest, RemoveBytesMovesTheRestDown) {
    write("f.bin", "0123456789");
    const auto stream = openFile(path("f.bin"), FileMode::kOpen);
    stream->seek(2, SeekOrigin::kBegin);
    // Takes out "234" at offsets 2 to 4: "56789" moves down to offset 2 and the length drops from
    // 10 to 7.
    stream->removeBytes(3);
    EXPECT_EQ(stream->length(), 7u);
    // The position ends at the new end instead of the place of the cut, so another cut at 2 needs
    // a seek first.
    EXPECT_EQ(stream->position(), 7u);
    // Removing nothing is accepted even at the end, where no byte follows.
    stream->removeBytes(0);
    // From 2, the cut of 5 tried next would reach exactly the length, 7.
    stream->seek(2, SeekOrigin::kBegin);
    // The cut must leave a byte after it.
    EXPECT_TRUE(thrownBy<ArgumentRangeError>([&] { stream->removeBytes(5); }));
    EXPECT_TRUE(thrownBy<ArgumentRangeError>([&] { stream->removeBytes(-1); }));
    stream->close();
    EXPECT_EQ(read("f.bin"), "0156789");

    write("g.bin", "0123456789");
    const auto other = openFile(path("g.bin"), FileMode::kOpen);
    other->seek(2, SeekOrigin::kBegin);
    // 2 + 8 is the length, 10, so nothing would follow the cut. The refusal comes before any byte
    // is changed.
    EXPECT_TRUE(thrownBy<ArgumentRangeError>([&] { other->removeBytes(8); }));
    other->close();
    EXPECT_EQ(read("g.bin"), "0123456789");
}

TEST_F(FileStreamTest, RemoveBytesAcrossSeveralChunks) {
    // After a cut of 77 at offset 100, two full chunks and 1057 bytes have to move, so the copying
    // must go round more than once and finish with a partial chunk.
    const std::string content = patternText(Stream::kRemoveChunkSize * 2 + 1234);
    write("big.bin", content);
    const auto stream = openFile(path("big.bin"), FileMode::kOpen);
    stream->seek(100, SeekOrigin::kBegin);
    stream->removeBytes(77);
    stream->close();
    // The second part starts at 177, which is 100 + 77.
    EXPECT_EQ(read("big.bin"), content.substr(0, 100) + content.substr(177));
}

// A stream over a text that cannot seek, recording the reads asked of it.
class TextStream final : public Stream {
public:
    // The three flags are only reported by the can... methods; read and seek work whatever they
    // say, so a test can tell which path the base class chose.
    TextStream(std::string text, bool readable, bool seekable, bool writable)
        : text_(std::move(text)), readable_(readable), seekable_(seekable), writable_(writable) {}

    void close() override {}
    bool canRead() const noexcept override { return readable_; }
    bool canWrite() const noexcept override { return writable_; }
    bool canSeek() const noexcept override { return seekable_; }
    uint64_t length() override { return text_.size(); }
    uint32_t position() override { return position_; }
    int32_t read(void* buffer, int32_t count) override {
        // Records the count asked for, before it is cut to what is left.
        reads.push_back(count);
        // Gives at most the rest of the text, and 0 at its end. position_ must not lie past the
        // text, as the unsigned subtraction would wrap.
        const auto n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(count), text_.size() - position_));
        std::memcpy(buffer, text_.data() + position_, static_cast<size_t>(n));
        position_ += static_cast<uint32_t>(n);
        return n;
    }
    int32_t write(const void*, int32_t) override { return 0; }
    // Takes the offset as relative to the current position, whatever the origin.
    uint32_t seek(int32_t offset, SeekOrigin) override { return position_ += static_cast<uint32_t>(offset); }
    void setLength(uint32_t) override {}

    // Public so that tests can compare the sizes of the reads in order.
    std::vector<int32_t> reads;

private:
    std::string text_;
    bool readable_, seekable_, writable_;
    uint32_t position_ = 0;
};

TEST(StreamSkip, WithoutSeekingReadsInChunks) {
    TextStream stream(patternText(10000), true, false, false);
    stream.skip(9000);
    // 9000 is 4096 + 4096 + 808: the last read asks only for what remains, so the stream stops
    // exactly there.
    EXPECT_EQ(stream.reads, (std::vector<int32_t>{4096, 4096, 808}));
    EXPECT_EQ(stream.position(), 9000u);
    stream.skip(0);
    EXPECT_EQ(stream.reads.size(), 3u);
    // 1000 of the 10000 bytes are left, so 1001 is one too many.
    EXPECT_TRUE(thrownBy<EndOfStreamError>([&] { stream.skip(1001); }));
    EXPECT_TRUE(thrownBy<ArgumentRangeError>([&] { stream.skip(-1); }));
}

TEST(StreamSkip, SeekingStreamsSeek) {
    TextStream stream(patternText(100), true, true, false);
    stream.skip(50);
    // No read at all means that skip went through seek.
    EXPECT_TRUE(stream.reads.empty());
    EXPECT_EQ(stream.position(), 50u);
}

TEST_F(FileStreamTest, SkipOnAFileSeeks) {
    write("f.txt", "0123456789");
    const auto stream = openRead(path("f.txt"));
    stream->skip(4);
    EXPECT_EQ(stream->readByte(), '4');
}

TEST(StreamRemoveBytes, CapabilitiesAreTestedInOrder) {
    // The first three rows add one capability at a time, which gives the order read, seek, write.
    // The last lacks only reading and must name it.
    const struct {
        bool readable, seekable, writable;
        FileMessage message;
    } cases[] = {
        {false, false, false, FileMessage::kReadNotSupported},
        {true, false, false, FileMessage::kSeekNotSupported},
        {true, true, false, FileMessage::kWriteNotSupported},
        {false, true, true, FileMessage::kReadNotSupported},
    };
    for (const auto& c : cases) {
        TextStream stream("0123456789", c.readable, c.seekable, c.writable);
        const auto refused = thrownBy<NotSupportedError>([&] { stream.removeBytes(1); });
        ASSERT_TRUE(refused);
        EXPECT_STREQ(refused->text(), fileMessageDefault(c.message));
    }
}

TEST(StreamRemoveBytes, AShortReadIsTheEndOfTheStream) {
    // Claims more bytes than it delivers.
    class Liar final : public Stream {
    public:
        void close() override {}
        bool canRead() const noexcept override { return true; }
        bool canWrite() const noexcept override { return true; }
        bool canSeek() const noexcept override { return true; }
        // With length 100 and position 0, a cut of 10 passes the range check, and the failure has
        // to come from the read.
        uint64_t length() override { return 100; }
        uint32_t position() override { return 0; }
        int32_t read(void*, int32_t) override { return 0; }
        int32_t write(const void*, int32_t count) override { return count; }
        uint32_t seek(int32_t offset, SeekOrigin) override { return static_cast<uint32_t>(offset); }
        // Shortening after a read that failed to deliver would drop bytes that had not been moved
        // down yet.
        void setLength(uint32_t) override { ADD_FAILURE() << "cut after a short read"; }
    };
    Liar stream;
    EXPECT_TRUE(thrownBy<EndOfStreamError>([&] { stream.removeBytes(10); }));
}

TEST(StreamMemory, StreamsComeFromTheAllocator) {
    Stream* stream = new TextStream("x", true, true, true);
    // A size above 0 shows that the allocator knows the block, although the stream was made with a
    // plain new expression.
    EXPECT_GT(blockSize(stream), 0u);
    delete stream;
}

}  // namespace
}  // namespace sk
