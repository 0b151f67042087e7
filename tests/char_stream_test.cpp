// The buffered stream: what it asks of the host, and where it stands after each operation.
#include <vector>

#include <gtest/gtest.h>

#include <ruzur_ar/char_file.h>

#include "ruzur/memory_block_file.h"
#include "trace_support.h"

using ruzur::host::MemoryBlockFile;

namespace {

// Byte i holds i * 7 modulo 256, so neighbouring offsets differ and a take that is off by one
// shows. Offset 90, for example, gives 630 - 512 = 118. The values repeat after 256 bytes.
std::vector<uint8_t> counting_bytes(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7);
    return bytes;
}

using Stream = ruzur::test::MemoryStream;

// Stepping back after an end of input undoes that take and nothing more, so the offset stays at 0
// instead of dropping below the start.
TEST(CharStream, EmptyFileGivesEndOfInputAlsoAfterAStepBack) {
    Stream s({});
    EXPECT_EQ(vw_char_next(s.stream), -1);
    vw_char_back(s.stream);
    EXPECT_EQ(vw_char_next(s.stream), -1);
    vw_char_back(s.stream);
    EXPECT_EQ(VwCharTell(s.stream), 0u);
}

// 70000 takes go past 65535, where a 16-bit count moved by each take would wrap. The single step
// back then leaves the offset at 1: it undoes an end of input and does not give 'a' back.
TEST(CharStream, EndOfInputHoldsHoweverOftenItIsAskedFor) {
    Stream s({'a'});
    EXPECT_EQ(vw_char_next(s.stream), 'a');
    for (int i = 0; i < 70000; ++i)
        ASSERT_EQ(vw_char_next(s.stream), -1) << "take " << i;
    vw_char_back(s.stream);
    EXPECT_EQ(VwCharTell(s.stream), 1u);
}

// One read delivers all 2048 bytes, but a full block does not tell that the file is over. The end
// is found by a second read that gets nothing.
TEST(CharStream, A2048ByteFileTakesOneReadAndOneEmptyRead) {
    Stream s(counting_bytes(2048));
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ(vw_char_next(s.stream), static_cast<uint8_t>(i * 7));
    EXPECT_EQ(s.file.calls().read, 1);
    EXPECT_EQ(vw_char_next(s.stream), -1);
    EXPECT_EQ(s.file.calls().read, 2);
    EXPECT_EQ(s.file.calls().seek, 0); // the host file never moved behind the stream
    vw_char_back(s.stream);
    EXPECT_EQ(VwCharTell(s.stream), 2048u);
}

// The first takes load offsets 0 to 2047. The counters are cleared after that, so the total of 0
// covers just the seeks, takes and step back that follow, up to the last buffered byte.
TEST(CharStream, SeeksInsideTheBufferCallNoHostRoutine) {
    Stream s(counting_bytes(5000));
    for (int i = 0; i < 10; ++i)
        vw_char_next(s.stream);
    EXPECT_EQ(VwCharTell(s.stream), 10u);
    s.file.reset_calls();

    EXPECT_EQ(VwCharSeek(s.stream, 3, VW_CHAR_SEEK_SET), 0);
    EXPECT_EQ(vw_char_next(s.stream), 3 * 7);
    EXPECT_EQ(VwCharSeek(s.stream, 0, VW_CHAR_SEEK_CUR), 0);
    EXPECT_EQ(VwCharTell(s.stream), 4u);
    EXPECT_EQ(VwCharSeek(s.stream, 2047, VW_CHAR_SEEK_SET), 0);
    EXPECT_EQ(vw_char_next(s.stream), static_cast<uint8_t>(2047 * 7));
    vw_char_back(s.stream);
    EXPECT_EQ(vw_char_next(s.stream), static_cast<uint8_t>(2047 * 7));
    EXPECT_EQ(s.file.calls().total(), 0);

    // One past the buffer goes to the host.
    EXPECT_EQ(VwCharSeek(s.stream, 2048, VW_CHAR_SEEK_SET), 0);
    // The host is repositioned during VwCharSeek itself, before any byte is taken.
    EXPECT_EQ(s.file.calls().seek, 1);
    EXPECT_EQ(vw_char_next(s.stream), static_cast<uint8_t>(2048 * 7));
}

TEST(CharStream, SeekFromTheEnd) {
    Stream s(counting_bytes(100));
    // The cast turns -10 into 4294967286; added to the size 100 in 32 bits it wraps round to 90.
    EXPECT_EQ(VwCharSeek(s.stream, static_cast<uint32_t>(-10), VW_CHAR_SEEK_END), 0);
    EXPECT_EQ(VwCharTell(s.stream), 90u);
    EXPECT_EQ(vw_char_next(s.stream), static_cast<uint8_t>(90 * 7));
}

// The seek to 2047 and its take are served from the buffer, so the moved host file does not matter
// yet. The next take needs offset 2048 and has to seek first; a read from position 17 would give
// 119 instead of 0.
TEST(CharStream, RefillPutsAMovedHostFileBack) {
    Stream s(counting_bytes(3000));
    vw_char_next(s.stream);
    s.file.set_position(17); // someone else moved the file
    EXPECT_EQ(VwCharSeek(s.stream, 2047, VW_CHAR_SEEK_SET), 0);
    vw_char_next(s.stream);
    s.file.reset_calls();
    EXPECT_EQ(vw_char_next(s.stream), static_cast<uint8_t>(2048 * 7));
    EXPECT_EQ(s.file.calls().seek, 1);
}

// Offset 4000 lies outside the buffered block, so the host has to seek. The failure is returned,
// yet the requested offset is kept, and the later take delivers its byte, 28000 modulo 256 = 96.
TEST(CharStream, FailedSeekLeavesTheStreamEmptyAtTheRequestedOffset) {
    Stream s(counting_bytes(5000));
    vw_char_next(s.stream);
    s.file.set_fail_seeks(true);
    EXPECT_EQ(VwCharSeek(s.stream, 4000, VW_CHAR_SEEK_SET), -1);
    EXPECT_EQ(VwCharTell(s.stream), 4000u);
    s.file.set_fail_seeks(false);
    // The next take tries the repositioning again before it reads.
    EXPECT_EQ(vw_char_next(s.stream), static_cast<uint8_t>(4000 * 7));
}

TEST(CharStream, FailedReadLooksLikeTheEnd) {
    Stream s(counting_bytes(10));
    s.file.set_fail_reads(true);
    EXPECT_EQ(vw_char_next(s.stream), -1);
    s.file.set_fail_reads(false);
    // The failure is not remembered: the next take reads again and gets offset 0, whose value
    // happens to be 0.
    EXPECT_EQ(vw_char_next(s.stream), 0);
}

// The file is stored without "dir/", so it opens through the retry with the bare name. The first
// stream is empty, which means the 'n' can come from the new one alone.
TEST(CharStream, StreamOpenedBesideAnother) {
    Stream s({});
    s.file.add_file("notes.ws", {'n'});
    CharFile *other = VwCharBlockOpen(s.stream, "dir/notes.ws", 0);
    ASSERT_NE(other, VW_CHAR_FAILED);
    EXPECT_EQ(vw_char_next(other), 'n');
    EXPECT_EQ(VwCharBlockClose(other), 0);
    EXPECT_EQ(VwCharBlockOpen(s.stream, "missing.ws", 0), VW_CHAR_FAILED);
}

} // namespace
