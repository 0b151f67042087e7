// Collecting a dot line's argument text into the working line, and putting the stream back.
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "ruzur/memory_block_file.h"
#include "trace_support.h"
#include "ws/ws_filter.h"

namespace ruzur {
namespace {

using test::b;
using test::operator+;
using test::Bytes;
using test::text;

using Stream = test::MemoryStream;

std::vector<int16_t> collected(const WsProc &proc) {
    return std::vector<int16_t>(proc.lineBuf, proc.lineBuf + proc.lineLen);
}

struct CollectCase {
    const char *name;
    Bytes input;                // the bytes after the two command characters
    std::vector<int16_t> units; // the collected units, terminator included
};

TEST(DotCollect, CollectsTheArgumentTextAndPutsTheStreamBack) {
    const CollectCase cases[] = {
        {"empty argument", b({0x0D, 0x0A, 'x'}), {0}},
        {"blank and digit", text(" 2") + b({0x0D, 0x0A}), {0x20, 0x32, 0}},
        {"soft return ends it", text("ab") + b({0x8D, 0x0A}) + text("cd"), {'a', 'b', 0}},
        {"two carriage returns", b({0x0D, 0x0D, 0x0A, 'x'}), {0}},
        {"lone carriage return dropped", text("a\rx\r\n"), {'a', 'x', 0}},
        {"carriage return then 0x8A", b({'a', 0x0D, 0x8A, 'b'}), {'a', 0}},
        {"carriage return at the end", text("a\r"), {'a', 0}},
        {"bare line feed goes on", text("1\n2\r\n"), {'1', 0x0A, '2', 0}},
        {"high bit cleared, A0 0B 8B kept",
         b({0xB5, 0xA0, 0x0B, 0x8B, 0xC1, 0x0D, 0x0A}),
         {0x35, 0xA0, 0x0B, 0x8B, 0x41, 0}},
        {"end-of-document mark", b({'a', 0x1A, 'b'}), {'a', 0}},
        {"0x8A ends it", b({'a', 0x8A, 'b'}), {'a', 0}},
        {"0x8C ends it", b({'a', 0x8C, 'b'}), {'a', 0}},
        {"end of input", text("ab"), {'a', 'b', 0}},
        {"sequence copied blind",
         b({0x1D, 0x03, 0x00, 0x0D, 0x0A, 0x41, 'B', 0x0D, 0x0A}),
         {0x1D, 0x03, 0x00, 0x0D, 0x0A, 0x41, 'B', 0}},
        {"0x9D stored as 0x1D", b({0x9D, 0x01, 0x00, 0x9A, 0x0D, 0x0A}), {0x1D, 1, 0, 0x9A, 0}},
        {"negative count copies nothing",
         b({0x1D, 0xFF, 0xFF, 0xC1, 0x0D, 0x0A}),
         {0x1D, 0xFF, 0xFF, 0x41, 0}},
        {"end of input inside a sequence",
         b({0x1D, 0x04, 0x00, 'a'}),
         {0x1D, 4, 0, 'a', -1, -1, -1, 0}},
    };
    for (const CollectCase &c : cases) {
        SCOPED_TRACE(c.name);
        Stream s(text(".LS") + c.input);
        for (int i = 0; i < 3; ++i)
            vw_char_next(s.stream);
        auto proc = std::make_unique<WsProc>();
        fill_dot_buffer(s.stream, proc.get());
        EXPECT_EQ(collected(*proc), c.units);
        EXPECT_EQ(VwCharTell(s.stream), 3u);
        EXPECT_EQ(vw_char_next(s.stream), c.input[0]);
    }
}

// The working line holds 1024 units and the terminator; whatever follows must not spill
// into the output routine table behind it.
TEST(DotCollect, LongLinesStopStoringAtCapacity) {
    struct Long {
        const char *name;
        Bytes argument;
        Bytes stored; // the first 1024 units
    };
    const Bytes ones(5000, '1');
    const Bytes prefix(1000, '2');
    const Bytes inside(300, 'q'); // the sequence's counted part runs past the buffer
    const Long cases[] = {
        {"5000-byte line", ones, Bytes(ones.begin(), ones.begin() + 1024)},
        {"sequence past the end", prefix + b({0x1D, 0x2C, 0x01}) + inside + text("77"),
         prefix + b({0x1D, 0x2C, 0x01}) + Bytes(21, 'q')},
    };
    for (const Long &c : cases) {
        SCOPED_TRACE(c.name);
        Stream s(c.argument + text("\r\nZ"));
        auto proc = std::make_unique<WsProc>();
        std::memset(proc->soRtnTable, 0xA5, sizeof(proc->soRtnTable));
        proc->userData1 = 0x12345678;
        fill_dot_buffer(s.stream, proc.get());
        ASSERT_EQ(proc->lineLen, 1025);
        EXPECT_EQ(proc->lineBuf[1024], 0);
        EXPECT_EQ(std::vector<int16_t>(proc->lineBuf, proc->lineBuf + 1024),
                  std::vector<int16_t>(c.stored.begin(), c.stored.end()));
        for (size_t i = 0; i < sizeof(proc->soRtnTable); ++i)
            ASSERT_EQ(reinterpret_cast<const uint8_t *>(proc->soRtnTable)[i], 0xA5);
        EXPECT_EQ(proc->userData1, 0x12345678u);
        EXPECT_EQ(VwCharTell(s.stream), 0u);
        EXPECT_EQ(vw_char_next(s.stream), c.argument[0]);
    }
}

// A count that runs past the end of the file: every missing byte is stored as -1 up to
// the capacity, and the stream still comes back.
TEST(DotCollect, SequenceCountPastTheEndOfTheFile) {
    Stream s(text("x") + b({0x1D, 0xFF, 0x7F, 'a'}));
    vw_char_next(s.stream);
    auto proc = std::make_unique<WsProc>();
    fill_dot_buffer(s.stream, proc.get());
    ASSERT_EQ(proc->lineLen, 1025);
    std::vector<int16_t> expected = {0x1D, 0xFF, 0x7F, 'a'};
    expected.resize(1024, -1);
    expected.push_back(0);
    EXPECT_EQ(collected(*proc), expected);
    EXPECT_EQ(VwCharTell(s.stream), 1u);
    EXPECT_EQ(vw_char_next(s.stream), 0x1D);
}

// A look-ahead that runs into the next 2048-byte block still comes back to its start.
TEST(DotCollect, ComesBackAcrossABufferBoundary) {
    Bytes document(2040, 'x');
    document = document + text(".LS") + Bytes(100, '5') + text("\r\nend");
    Stream s(document);
    for (int i = 0; i < 2043; ++i)
        vw_char_next(s.stream);
    auto proc = std::make_unique<WsProc>();
    fill_dot_buffer(s.stream, proc.get());
    EXPECT_EQ(proc->lineLen, 101);
    EXPECT_EQ(VwCharTell(s.stream), 2043u);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(vw_char_next(s.stream), '5') << i;
    EXPECT_EQ(vw_char_next(s.stream), '\r');
}

} // namespace
} // namespace ruzur
