// Dot lines read through the whole reader: what each command reports, that the line's own
// text never shows, and that chunked reads with save and restore see the same thing.
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ruzur/event_recorder.h"
#include "ruzur/filter_instance.h"
#include "ruzur/memory_block_file.h"
#include "trace_support.h"
#include "ws/ws_proc.h"

namespace ruzur {
namespace {

using test::b;
using test::Bytes;
using test::operator+;
using test::ReadOptions;
using test::text;
using test::Trace;

// The format level comes from a version sequence; here it is put into the state record the
// way a host restores one.
ReadOptions at_format_level(int level) {
    ReadOptions options;
    if (level >= 0)
        options.prepare = [level](host::FilterInstance &instance) {
            host::SavedState state = instance.save();
            state[offsetof(WsSave, formatLevel)] = static_cast<uint8_t>(level);
            instance.restore(state);
        };
    return options;
}

Trace tabs(std::initializer_list<const char *> stops) {
    Trace t = {"SoBeginTabStops"};
    for (const char *stop : stops)
        t.push_back(std::string("SoAddTabStop ") + stop);
    t.push_back("SoEndTabStops");
    return t;
}

Trace every_five_columns(int first, int last) {
    Trace t = {"SoBeginTabStops"};
    for (int column = first; column <= last; column += 5)
        t.push_back("SoAddTabStop 1 0 " + std::to_string(column * 144));
    t.push_back("SoEndTabStops");
    return t;
}

Trace operator+(Trace left, const Trace &right) {
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

// Every document below ends with the one-line paragraph "Hi".
const Bytes kHi = text("Hi\r\n");
const Trace kHiRead = {"SoEmitChar 72", "SoEmitChar 105", "SoEmitBreak 1 0", "SoAbort 2"};
const Trace kHiReindented = {"SoEmitChar 72", "SoEmitChar 105", "SoSetIndents 0 0 0",
                             "SoEmitBreak 1 0", "SoAbort 2"};

struct DotDocument {
    const char *name;
    Bytes dotLine;   // ended by its own line end
    int formatLevel; // -1: as opened
    Trace events;    // after the chunk-start reports
};

std::vector<DotDocument> documents() {
    std::string many = ".TB";
    for (int n = 120; n >= 1; --n)
        many += " " + std::to_string(n);
    Trace manyStops = {"SoBeginTabStops"};
    for (int n = 22; n <= 120; ++n)
        manyStops.push_back("SoAddTabStop 1 0 " + std::to_string((n - 1) * 144));
    manyStops.push_back("SoEndTabStops");

    return {
        {".ls 2", text(".ls 2\r\n"), -1, Trace{"SoSetLineSpacing 3 480 0 0"} + kHiRead},
        {".LS alone", text(".LS\r\n"), -1, Trace{"SoSetLineSpacing 3 0 0 0"} + kHiRead},
        {".LS soft space 2", text(".LS") + b({0xA0}) + text("2\r\n"), -1,
         Trace{"SoSetLineSpacing 3 0 0 0"} + kHiRead},
        {".LH 12p level 3", text(".LH 12p\r\n"), 3, Trace{"SoSetLineSpacing 3 240 0 0"} + kHiRead},
        {".LH 12p level 0", text(".LH 12p\r\n"), 0, Trace{"SoSetLineSpacing 3 360 0 0"} + kHiRead},
        {".LH a", text(".LH a\r\n"), 3, Trace{"SoSetLineSpacing 2 240 0 0"} + kHiRead},
        {".LH 2-5", text(".LH 2-5\r\n"), 3, Trace{"SoSetLineSpacing 2 240 0 0"} + kHiRead},
        {".TB 5 10 #15", text(".TB 5 10 #15\r\n"), -1,
         tabs({"1 0 576", "1 0 1296", "4 46 2016"}) + kHiRead},
        {".TB #5 10", text(".TB #5 10\r\n"), -1, tabs({"4 46 576", "1 0 1296"}) + kHiRead},
        {".TB 10,5", text(".TB 10,5\r\n"), -1, tabs({"1 0 576", "1 0 1296"}) + kHiRead},
        {".TB 5 5", text(".TB 5 5\r\n"), -1, tabs({"1 0 576"}) + kHiRead},
        {".TB alone", text(".TB , \r\n"), -1, tabs({}) + kHiRead},
        {".TB 120 numbers", text(many) + text("\r\n"), -1, manyStops + kHiRead},
        {".TB soft space", text(".TB 5") + b({0xA0}) + text("10\r\n"), -1,
         tabs({"1 0 576"}) + kHiRead},
        // A ruler that moves the margins reports them right after its line.
        {".RR 1", text(".RR 1\r\n"), 1,
         every_five_columns(10, 55) + Trace{"SoSetIndents 720 0 0"} + kHiReindented},
        {".RR 7", text(".RR 7\r\n"), 1, every_five_columns(5, 55) + kHiRead},
        {".RR ruler text at level 0", text(".RR L--!--R\r\n"), 0,
         tabs({"1 0 1008"}) + Trace{"SoSetIndents 576 7920 0", "SoEmitChar 72", "SoEmitChar 105",
                                    "SoSetIndents 0 7920 0", "SoEmitBreak 1 0", "SoAbort 2"}},
        {".RR ruler text", text(".RR  --#--R\r\n"), 3,
         tabs({"4 46 1008"}) + Trace{"SoSetIndents 0 7920 0"} + kHiRead},
        {".RR alone", text(".RR\r\n"), 3, tabs({}) + kHiRead},
        {".--!---R", text(".--!---R\r\n"), -1,
         tabs({"1 0 432"}) + Trace{"SoSetIndents 0 8352 0"} + kHiRead},
        {".RR without a blank", text(".RR--!----!----R\r\n"), 0,
         tabs({"1 0 720", "1 0 1440"}) + Trace{"SoSetIndents 0 7200 0"} + kHiRead},
        {"ruler in a comment line", text("..!--!----R\r\n"), -1,
         tabs({"1 0 720"}) + Trace{"SoSetIndents 0 7920 0"} + kHiRead},
        {"ruler that keeps the margins", text(".RR ----!") + Bytes(60, '-') + text("R\r\n"), 0,
         tabs({"1 0 1152"}) + kHiRead},
        {".FO text", text(".FO text\r\n"), -1, kHiRead},
        {".PA", text(".PA --!--R\r\n"), -1, kHiRead},
        {".X alone", text(".X\r\n"), -1, kHiRead},
        // An attribute byte inside the dot line is reported; the line gives the flags back
        // at its end and says so.
        {"bold in a dot line", text(".LS 2 ") + b({0x02}) + text("x\r\n"), -1,
         Trace{"SoSetLineSpacing 3 480 0 0", "SoSetAttribute 2 1", "SoSetAttribute 2 0"} + kHiRead},
        // Only the first 1024 units are collected, but the reader still reads the whole line.
        {"5000-byte dot line", text(".LS") + Bytes(5000, ' ') + text("2\r\n"), -1,
         Trace{"SoSetLineSpacing 3 0 0 0"} + kHiRead},
        {"soft line end", text(".LS 2") + b({0x8D, 0x0A}), -1,
         Trace{"SoSetLineSpacing 3 480 0 0"} + kHiRead},
    };
}

TEST(DotTrace, WholeDocuments) {
    for (const DotDocument &d : documents()) {
        SCOPED_TRACE(d.name);
        const Bytes document = d.dotLine + kHi;
        const ReadOptions options = at_format_level(d.formatLevel);
        const Trace straight = test::read_straight(document, options);
        EXPECT_EQ(test::strip_chunk_start(straight), d.events);
        for (auto chunking : {test::Chunking::SaveRestore, test::Chunking::FreshInstance,
                              test::Chunking::ReReadTwice})
            EXPECT_EQ(test::join_chunks(test::read_chunks(document, chunking, options)), d.events);
        for (size_t limit : {size_t{1}, size_t{7}})
            EXPECT_EQ(test::read_straight(document,
                                          [&] {
                                              ReadOptions o = options;
                                              o.readLimit = limit;
                                              return o;
                                          }()),
                      straight);
    }
}

// Dot lines between paragraphs: what they set is re-reported at the start of every later
// chunk, and a chunked read with save and restore sees the same events as a straight one.
TEST(DotTrace, ChunkedReadsCarryTheDotCommandState) {
    const Bytes document = text(".LS 2\r\nOne\r\n.TB 5 #10\r\nTwo\tx\r\n") + Bytes(2030, 'y') +
                           text("\r\n.LH 12p\r\n.--!----R\r\nThree\r\n.RR 1\r\nFour\r\n");
    const ReadOptions options = at_format_level(3);
    const Trace straight = test::strip_chunk_start(test::read_straight(document, options));
    for (auto chunking : {test::Chunking::Plain, test::Chunking::SaveRestore,
                          test::Chunking::ReReadTwice, test::Chunking::FreshInstance}) {
        const auto calls = test::read_chunks(document, chunking, options);
        ASSERT_EQ(calls.size(), 6u);
        EXPECT_EQ(test::join_chunks(calls), straight);
        // The third call starts after .TB: its tab report and the double spacing hold.
        const Trace &third = calls[2];
        ASSERT_GE(third.size(), 10u);
        EXPECT_EQ(Trace(third.begin() + 5, third.begin() + 9), tabs({"1 0 576", "4 46 1296"}));
        EXPECT_EQ(third[12], "SoSetLineSpacing 3 480 0 0");
        // The fifth call follows .LH 12p and the ruler: one stop at column 3 and the right
        // margin at column 8.
        const Trace &fifth = calls[4];
        ASSERT_GE(fifth.size(), 12u);
        EXPECT_EQ(Trace(fifth.begin() + 5, fifth.begin() + 8), tabs({"1 0 432"}));
        EXPECT_EQ(fifth[9], "SoSetIndents 0 8208 0");
        EXPECT_EQ(fifth[11], "SoSetLineSpacing 3 480 0 0");
    }
}

// A host may put back a record whose tab count lies outside the table: the chunk start
// reports at most the whole table, and .TB clears no further than the table goes.
TEST(DotTrace, RestoredTabCountOutsideTheTable) {
    for (int16_t count : {int16_t{101}, int16_t{32767}, int16_t{-1}, int16_t{-32768}}) {
        SCOPED_TRACE(count);
        ReadOptions options;
        options.prepare = [count](host::FilterInstance &instance) {
            host::SavedState state = instance.save();
            const auto raw = static_cast<uint16_t>(count);
            state[offsetof(WsSave, tabCount)] = static_cast<uint8_t>(raw & 0xFF);
            state[offsetof(WsSave, tabCount) + 1] = static_cast<uint8_t>(raw >> 8);
            instance.restore(state);
        };
        const Trace trace = test::read_straight(text(".TB 5 #10\r\n") + kHi, options);
        const size_t reported = count > 0 ? 100 : 0;
        ASSERT_GE(trace.size(), reported + 7);
        EXPECT_EQ(trace[5 + reported + 1], "SoEndTabStops");
        EXPECT_EQ(test::strip_chunk_start(trace), tabs({"1 0 576", "4 46 1296"}) + kHiRead);
    }
}

// A dot line's attribute bytes are reported as they toggle from no attributes; at the line's
// end the attributes in force before it are back, and the host hears of each that it last
// heard otherwise.
TEST(DotTrace, AttributesAreRestatedAtTheEndOfTheDotLine) {
    const Trace boldA = {"SoSetAttribute 2 1", "SoEmitChar 97", "SoEmitBreak 1 0"};
    const Trace b = {"SoEmitChar 98", "SoEmitBreak 1 0", "SoAbort 2"};
    const struct {
        const char *name;
        Bytes dotLine;
        Trace events; // between the bold paragraph "a" and the paragraph "b"
    } cases[] = {
        {"bold and underline",
         text(".. ") + test::b({0x02, 0x13}) + text("\r\n"),
         {"SoSetAttribute 2 1", "SoSetAttribute 4 1", "SoSetAttribute 4 0"}},
        {"bold on and off",
         text(".PA") + test::b({0x02, 0x02}) + text("\r\n"),
         {"SoSetAttribute 2 1", "SoSetAttribute 2 0", "SoSetAttribute 2 1"}},
        {"no attribute bytes", text(".PA\r\n"), {}},
        // No interpreter on a line of the dot and one character: its toggle holds.
        {"one command character",
         text(".") + test::b({0x13}) + text("\r\n"),
         {"SoSetAttribute 4 1"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes document = test::b({0x02}) + text("a\r\n") + c.dotLine + text("b\r\n");
        const Trace events = test::strip_chunk_start(test::read_straight(document));
        EXPECT_EQ(events, boldA + c.events + b);
        EXPECT_EQ(test::join_chunks(test::read_chunks(document, test::Chunking::SaveRestore)),
                  events);
    }
}

// An ignored command leaves the working line as the last collecting command left it.
TEST(DotTrace, IgnoredCommandLeavesTheWorkingLine) {
    host::MemoryBlockFile file(text(".TB 5\r\n.PA 77\r\nHi\r\n"));
    host::EventRecorder recorder;
    host::FilterInstance instance(test::static_rtns(), file.handle(), recorder);
    instance.open(VW_TYPE_WS4);
    instance.read();
    const WsProc &proc = *instance.proc();
    ASSERT_EQ(proc.lineLen, 3);
    EXPECT_EQ(proc.lineBuf[0], ' ');
    EXPECT_EQ(proc.lineBuf[1], '5');
    EXPECT_EQ(proc.lineBuf[2], 0);
}

} // namespace
} // namespace ruzur
