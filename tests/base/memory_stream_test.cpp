/*
 * Drives ByteBuffer and the streams over it, through the reader and writer types, and checks their
 * lengths, positions, bytes and error codes. A stream works on a window: memory given by the
 * caller, memory it allocates itself, or an attached ByteBuffer whose length follows the writes.
 * Failures are observed through programErrorOf, which turns a thrown ProgramError into a number to
 * compare with 0 or an expected code. Tests about ownership compare the allocator's byte count
 * before and after a scope, so the objects must be destroyed before the second reading.
 */
#include "base/memory_stream.h"

#include "base/exceptions.h"
#include "memory/allocator.h"

#include "support/vtable_slot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace sk {
namespace {

using testsupport::slotOf;

// Runs `body` and answers the code of the ProgramError it throws (0: none).
template <typename Body>
ErrorCode programErrorOf(Body body) {
    try {
        // Another exception type is not caught and fails the test through gtest. A caught error
        // must also carry empty texts, so each refusal tested here is told apart by its code
        // alone.
        body();
    } catch (const ProgramError& e) {
        EXPECT_STREQ(e.message(), "");
        EXPECT_STREQ(e.detail(), "");
        return e.code();
    }
    return 0;
}

// Takes length, not capacity, as the size, so embedded NULs stay in the text and unused room does
// not show up in it.
std::string textOf(const ByteBuffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.data), static_cast<size_t>(buffer.length));
}

// ---- ByteBuffer ---------------------------------------------------------------------

TEST(ByteBuffer, GrowsByTheRule) {
    // The new capacity is the larger of the need and the step, where the step is 32 for an empty
    // buffer and otherwise double the old capacity. So 32 with a need of 100 gives 100, since
    // doubling reaches just 64, while 100 with a need of 150 gives 200.
    const struct {
        int32_t capacity;
        int32_t needed;
        int32_t expected;
    } cases[] = {
        {0, 10, 32},    // empty: step 32
        {0, 0, 0},      // nothing needed
        {0, 100, 100},  // the need is larger than the step
        {32, 33, 64},   // doubling
        {32, 32, 32},   // enough already
        {32, 100, 100},
        {100, 150, 200},
    };
    for (const auto& c : cases) {
        ByteBuffer buffer(c.capacity);
        // The whole capacity counts as contents, so growth has to carry over each byte. The
        // pattern i * 7, cut to 8 bits, repeats after 256 bytes, so a shifted copy shows up too.
        buffer.length = c.capacity;
        for (int32_t i = 0; i < c.capacity; ++i)
            buffer.data[i] = static_cast<uint8_t>(i * 7);
        buffer.grow(c.needed);
        EXPECT_EQ(buffer.capacity, c.expected) << c.capacity << " -> " << c.needed;
        EXPECT_EQ(buffer.length, c.capacity);
        for (int32_t i = 0; i < c.capacity; ++i)
            ASSERT_EQ(buffer.data[i], static_cast<uint8_t>(i * 7)) << "byte " << i << " lost in growth";
    }
}

TEST(ByteBuffer, MovesAndReleasesItsMemory) {
    // Read before the inner scope opens and compared after it closes. By then the destructors of
    // all three buffers have run, so a block leaked, or released twice by a moved-from buffer,
    // would upset the balance.
    const int32_t before = currentBytes();
    {
        ByteBuffer a(64);
        a.length = 3;
        // An easily recognised value that must travel with the move, like the length and capacity.
        a.reserved = 100000;
        ByteBuffer b(std::move(a));
        EXPECT_EQ(a.data, nullptr);
        EXPECT_EQ(a.capacity, 0);
        EXPECT_EQ(b.capacity, 64);
        EXPECT_EQ(b.length, 3);
        EXPECT_EQ(b.reserved, 100000);
        ByteBuffer c;
        c = std::move(b);
        EXPECT_EQ(c.capacity, 64);
        // Exchanges the block that came by move for a larger one; the old 64 bytes have to be
        // released here for the final count to match.
        c.grow(1000);
    }
    EXPECT_EQ(currentBytes(), before);
}

// ---- MemoryStream -------------------------------------------------------------------

TEST(MemoryStream, VirtualOperationsAreInTheSharedOrder) {
    // Slots 0 and 1 are the two destructor entries.
    EXPECT_EQ(slotOf(&MemoryStream::read), 2);
    // The numbers depend on the declaration order of the virtual methods. Inserting one before
    // these, or swapping two, shifts the slots and fails here.
    EXPECT_EQ(slotOf(&MemoryStream::write), 3);
    EXPECT_EQ(slotOf(&MemoryStream::advance), 4);
    EXPECT_EQ(slotOf(&MemoryStream::isWriting), 5);
}

TEST(MemoryStream, AttachedWriterGrowsItsBuffer) {
    // No memory yet: the first write of 10 bytes brings the first step of 32. The next 22 bytes
    // fill it exactly (10 + 22 = 32) without growth, and the 33rd byte doubles it to 64.
    // Afterwards the stream's size is the capacity, 64, while position and length are 33.
    ByteBuffer buffer;
    MemoryWriter writer(kStreamFromStart, buffer);
    writer.write("0123456789", 10);
    EXPECT_EQ(buffer.capacity, 32);
    EXPECT_EQ(buffer.length, 10);
    const std::string more(22, 'x');
    writer.write(more.data(), 22);
    EXPECT_EQ(buffer.capacity, 32);
    writer.write("!", 1);
    EXPECT_EQ(buffer.capacity, 64);
    EXPECT_EQ(buffer.length, 33);
    EXPECT_EQ(writer.size(), 64);
    EXPECT_EQ(writer.position(), 33);
    EXPECT_EQ(textOf(buffer), "0123456789" + more + "!");
}

TEST(MemoryStream, AttachedWriterCanWriteFromItsOwnBufferWhileGrowing) {
    // Repeating bytes already written: the source lies in the memory the
    // growth replaces. Small and large buffers (large blocks go back to the
    // system when released).
    for (const int32_t size : {32, 4 << 20}) {
        ByteBuffer buffer(size);
        MemoryWriter writer(kStreamFromStart, buffer);
        std::string expected(static_cast<size_t>(size), '\0');
        for (int32_t i = 0; i < size; ++i)
            expected[static_cast<size_t>(i)] = static_cast<char>('a' + i % 26);
        // Fills the buffer to its last byte, so the following write cannot succeed without
        // growing.
        writer.write(expected.data(), size);
        ASSERT_EQ(buffer.capacity, size);
        // The source is the block about to be replaced, so its bytes must be copied before that
        // block is released, or the second half would come from freed memory.
        writer.write(buffer.data, size);
        expected += expected;
        EXPECT_GT(buffer.capacity, size);
        // Compared as a bool, so a mismatch reports the size instead of printing two texts of up
        // to 8 MB.
        EXPECT_TRUE(textOf(buffer) == expected) << size;
    }
}

TEST(MemoryStream, AttachedWindowIsCapacityForWritersAndLengthForReaders) {
    ByteBuffer buffer(64);
    buffer.length = 5;
    const MemoryReader reader(kStreamFromStart, buffer);
    EXPECT_EQ(reader.size(), 5);
    const MemoryWriter writer(kStreamFromStart, buffer);
    EXPECT_EQ(writer.size(), 64);
    // Attaching a writer in this mode leaves the length alone; the old contents still count until
    // something is written or rewound.
    EXPECT_EQ(buffer.length, 5);
}

TEST(MemoryStream, ModesChooseWhereAnAttachedStreamStarts) {
    ByteBuffer buffer(16);
    std::memcpy(buffer.data, "hello", 5);
    buffer.length = 5;
    {
        MemoryWriter append(kStreamAppend, buffer);
        // The window begins behind the five bytes present, so append's position 0 is byte 5 of the
        // buffer.
        EXPECT_EQ(append.cursor(), buffer.data + 5);
        append.write(" world", 6);
        EXPECT_EQ(textOf(buffer), "hello world");
        // Growth keeps the window after the data that was there before.
        append.write("................", 16);
        // The dots need 11 + 16 = 27 bytes, more than the capacity of 16, so the block may move.
        // The window's start must be worked out again from the new data pointer, still 5 bytes in.
        EXPECT_EQ(append.start(), buffer.data + 5);
        EXPECT_EQ(append.size(), buffer.capacity - 5);
        EXPECT_EQ(buffer.length, 27);
        append.rewind();  // append mode keeps the buffer's data
        EXPECT_EQ(buffer.length, 27);
        EXPECT_EQ(append.cursor(), buffer.data + 5);
    }
    {
        MemoryWriter overwrite(kStreamFromStart, buffer);
        overwrite.write("HE", 2);
        // Overwriting the start keeps the data after it.
        EXPECT_EQ(buffer.length, 27);
        EXPECT_EQ(textOf(buffer).substr(0, 11), "HEllo world");
        // In this mode a rewind drops the contents by setting the length to 0, unlike the append
        // mode above, where it stays 27.
        overwrite.rewind();
        EXPECT_EQ(buffer.length, 0);
    }
    // Gives the next mode a length to drop: kStreamStartEmpty sets it to 0 on construction, before
    // the first write.
    buffer.length = 5;
    {
        MemoryWriter empty(kStreamStartEmpty, buffer);
        EXPECT_EQ(buffer.length, 0);
        empty.write("ab", 2);
        EXPECT_EQ(textOf(buffer), "ab");
    }
    EXPECT_NE(buffer.data, nullptr);  // an attached buffer outlives its stream
}

TEST(MemoryStream, ReadTakesWhatThereIsThenThrows) {
    // The array has five bytes, but the window covers four, leaving the NUL outside.
    char source[] = "abcd";
    MemoryReader reader(kStreamFromStart, 4, source);
    char out[10];
    std::memset(out, 'Z', sizeof out);
    // A read that is too long still delivers the four bytes left before it throws. out[4] keeps
    // its 'Z', which shows that the copy stopped at the window's end.
    EXPECT_EQ(programErrorOf([&] { reader.read(out, 10); }), kErrorStreamPastEnd);
    EXPECT_EQ(std::string(out, 5), "abcdZ");
    EXPECT_EQ(reader.remaining(), 0);
    // At the end a count of zero is no error, but a single byte more is.
    EXPECT_EQ(programErrorOf([&] { reader.read(out, 0); }), 0);
    EXPECT_EQ(programErrorOf([&] { reader.read(out, 1); }), kErrorStreamPastEnd);
}

TEST(MemoryStream, ReadTextStopsAtEachNul) {
    char source[] = {'a', 'b', 0, 'c', 0, 'x', 'y'};
    MemoryReader reader(kStreamFromStart, sizeof source, source);
    EXPECT_STREQ(reader.readText(), "ab");
    EXPECT_STREQ(reader.readText(), "c");
    // "xy" has no NUL in the window: the cursor stops on the last byte.
    EXPECT_EQ(programErrorOf([&] { reader.readText(); }), kErrorStreamPastEnd);
    // The failed read began at position 5 and stopped at 6, on 'y', not at 7 behind it.
    EXPECT_EQ(reader.position(), 6);
}

TEST(MemoryStream, ReadTextWithoutNulThrows) {
    char source[] = {'n', 'o'};
    MemoryReader reader(kStreamFromStart, 2, source);
    EXPECT_EQ(programErrorOf([&] { reader.readText(); }), kErrorStreamPastEnd);
    EXPECT_EQ(reader.position(), 1);
    // An empty window has no last byte to stop on, so the search must throw without touching the
    // null pointer.
    MemoryReader empty(kStreamFromStart, 0, nullptr);
    EXPECT_EQ(programErrorOf([&] { empty.readText(); }), kErrorStreamPastEnd);
}

TEST(MemoryStream, ReadPointerAndAdvanceMoveWithinTheWindow) {
    char source[] = "0123456789";
    MemoryReader reader(kStreamFromStart, 10, source);
    // Hands out an address inside the window instead of copying, and moves past the bytes: 3 here
    // and 2 by advance make 5 for the next call.
    EXPECT_EQ(reader.readPointer(3), reinterpret_cast<uint8_t*>(source));
    reader.advance(2);
    EXPECT_EQ(reader.readPointer(1), reinterpret_cast<uint8_t*>(source + 5));
    EXPECT_EQ(programErrorOf([&] { reader.readPointer(10); }), kErrorStreamPastEnd);
    EXPECT_EQ(reader.remaining(), 0);
    reader.rewind();
    // As with a long read, a step too far throws but leaves the cursor at the end, so the position
    // is 10 and not 0.
    EXPECT_EQ(programErrorOf([&] { reader.advance(11); }), kErrorStreamPastEnd);
    EXPECT_EQ(reader.position(), 10);
    reader.advance(-3);  // negative counts do nothing
    EXPECT_EQ(reader.position(), 10);
}

TEST(MemoryStream, WriterAdvanceCountsIntoTheBuffersLength) {
    ByteBuffer buffer(8);
    MemoryWriter writer(kStreamStartEmpty, buffer);
    // The skipped bytes count as contents although nothing was written to them.
    writer.advance(3);
    EXPECT_EQ(buffer.length, 3);
    // Five bytes remain, so a step of 6 goes to the end and throws. Unlike write, advance does not
    // grow the attached buffer.
    EXPECT_EQ(programErrorOf([&] { writer.advance(6); }), kErrorStreamPastEnd);
    EXPECT_EQ(buffer.length, 8);
}

TEST(MemoryStream, FixedWindowsNeverGrowNorWriteOutside) {
    char area[16];
    std::memset(area, 'Z', sizeof area);
    // The window is area[4 .. 11]; the bytes around it must stay.
    MemoryWriter writer(kStreamFromStart, 8, area + 4);
    EXPECT_TRUE(writer.isExternal());
    writer.write("abcde", 5);
    // Three bytes are left, and the write of four is refused as a whole, where a read would have
    // taken a part. The following write of exactly three still fits.
    EXPECT_EQ(programErrorOf([&] { writer.write("fghi", 4); }), kErrorStreamOutside);
    EXPECT_EQ(writer.position(), 5);  // nothing of the refused write
    writer.write("fgh", 3);
    EXPECT_EQ(std::string(area, 16), "ZZZZabcdefghZZZZ");
    // Even an empty text needs one byte for its NUL, and the window is full.
    EXPECT_EQ(programErrorOf([&] { writer.writeText(""); }), kErrorStreamOutside);

    // A null pointer with a size makes the stream allocate its own memory, which is as fixed as an
    // external window.
    MemoryWriter own(kStreamFromStart, 4, nullptr);
    EXPECT_FALSE(own.isExternal());
    own.write("1234", 4);
    EXPECT_EQ(programErrorOf([&] { own.write("5", 1); }), kErrorStreamOutside);
    EXPECT_EQ(std::memcmp(own.start(), "1234", 4), 0);

    // A reader's attached window never grows either.
    ByteBuffer buffer(4);
    // The reader's window is the length, 2, so three bytes are refused although the capacity of 4
    // could hold them.
    buffer.length = 2;
    MemoryReader reader(kStreamFromStart, buffer);
    EXPECT_EQ(programErrorOf([&] { reader.write("abc", 3); }), kErrorStreamOutside);
    EXPECT_EQ(buffer.capacity, 4);
}

TEST(MemoryStream, NullPointersWithACountAreInvalidArguments) {
    ByteBuffer buffer;
    MemoryWriter writer(kStreamFromStart, buffer);
    // The arguments are checked before anything moves: length and position stay 0 after the error.
    EXPECT_EQ(programErrorOf([&] { writer.write(nullptr, 3); }), kErrorInvalidArgument);
    EXPECT_EQ(buffer.length, 0);
    char source[] = "abc";
    MemoryReader reader(kStreamFromStart, 3, source);
    EXPECT_EQ(programErrorOf([&] { reader.read(nullptr, 2); }), kErrorInvalidArgument);
    EXPECT_EQ(reader.position(), 0);
}

TEST(MemoryStream, WriteTextWritesTheNul) {
    ByteBuffer buffer;
    MemoryWriter writer(kStreamFromStart, buffer);
    writer.writeText("ab");
    // Null is written like an empty text, as a lone NUL. With the three bytes of "ab" that makes
    // 4.
    writer.writeText(nullptr);
    EXPECT_EQ(buffer.length, 4);
    EXPECT_EQ(std::memcmp(buffer.data, "ab\0\0", 4), 0);
    MemoryReader reader(kStreamFromStart, buffer);
    EXPECT_STREQ(reader.readText(), "ab");
    EXPECT_STREQ(reader.readText(), "");
}

struct Record {
    int32_t id;
    double weight;
    char name[8];
};

// One routine for saving and loading.
void serialise(MemoryStream& stream, Record& record) {
    // transfer writes on a writer and reads on a reader, so the order of these calls is the stored
    // layout for both directions. Going field by field keeps the struct's padding out of the
    // buffer.
    stream.transfer(&record.id, sizeof record.id);
    stream.transfer(&record.weight, sizeof record.weight);
    stream.transfer(record.name, sizeof record.name);
}

TEST(MemoryStream, TransferSavesAndLoadsWithOneRoutine) {
    ByteBuffer buffer;
    Record saved{42, 2.5, "entry"};
    {
        MemoryWriter writer(kStreamFromStart, buffer, /*tag=*/7);
        EXPECT_EQ(writer.tag(), 7);
        serialise(writer, saved);
    }
    EXPECT_EQ(buffer.length, static_cast<int32_t>(sizeof saved.id + sizeof saved.weight + sizeof saved.name));
    Record loaded{};
    MemoryReader reader(kStreamFromStart, buffer);
    serialise(reader, loaded);
    EXPECT_EQ(loaded.id, 42);
    EXPECT_EQ(loaded.weight, 2.5);
    EXPECT_STREQ(loaded.name, "entry");
    // The first load used up the window, so the first transfer of the second one already throws.
    EXPECT_EQ(programErrorOf([&] { serialise(reader, loaded); }), kErrorStreamPastEnd);
}

TEST(MemoryStream, DescriptorGivesTheWindow) {
    char area[6] = "abcde";
    // The descriptor's size of 5 leaves the array's NUL outside the window.
    MemoryReader reader(kStreamFromStart, MemoryDescriptor{area, 5});
    EXPECT_TRUE(reader.isExternal());
    EXPECT_EQ(reader.size(), 5);
    char out[5];
    reader.read(out, 5);
    EXPECT_EQ(std::memcmp(out, "abcde", 5), 0);
}

TEST(MemoryStream, OwnBufferIsFreedAndOthersAreNot) {
    const int32_t before = currentBytes();
    {
        MemoryWriter own(kStreamFromStart, 4096, nullptr);
        own.write("x", 1);
        // The stream's own memory is counted by the allocator while it lives and must be given
        // back by its destructor.
        EXPECT_GT(currentBytes(), before);
    }
    EXPECT_EQ(currentBytes(), before);

    char area[4] = "abc";
    { MemoryReader external(kStreamFromStart, 3, area); }
    EXPECT_STREQ(area, "abc");
}

}  // namespace
}  // namespace sk
