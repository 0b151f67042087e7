// The dot-command interpreter called the way the reader calls it: with the stream right
// after the two command characters, which it must leave where it found it.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ruzur/event_recorder.h"
#include "ruzur/filter_instance.h"
#include "ruzur/memory_block_file.h"
#include "trace_support.h"
#include "ws/ws_filter.h"

namespace ruzur {
namespace {

using test::b;
using test::operator+;
using test::Bytes;
using test::text;
using test::Trace;
using Stops = std::vector<std::pair<int32_t, int>>;

// An opened document whose bytes start with a dot line's command characters (the '.'
// already taken by the reader).
struct DotLine {
    // Members are initialised in declaration order, and the instance takes the file's handle and
    // the recorder in its constructor, so both must stay declared above it; they are also
    // destroyed after it.
    host::MemoryBlockFile file;
    host::EventRecorder recorder;
    host::FilterInstance instance;

    // The skip count steps over leading bytes, so a test can place the command characters at a
    // chosen offset in the document.
    explicit DotLine(Bytes bytes, size_t skip = 0)
        : file(std::move(bytes)), instance(test::static_rtns(), file.handle(), recorder) {
        instance.open(VW_TYPE_WS4);
        for (size_t i = 0; i < skip; ++i)
            vw_char_next(instance.stream());
        // Anything reported while opening is dropped, so run() returns just what the command
        // itself caused.
        recorder.events.clear();
    }

    // Both accessors return references into the live instance block: a test sets the starting
    // state by writing through them before run() and reads the result through them afterwards.
    WsSave &save() { return instance.proc()->save; }
    WsProc &proc() { return *instance.proc(); }

    // Takes the two command characters and hands the line over; the events it reported.
    Trace run() {
        CharFile *stream = instance.stream();
        // A braced list is evaluated left to right, so the two reads keep their order; as
        // arguments of a single function call they would not have to.
        const uint8_t chars[2] = {static_cast<uint8_t>(vw_char_next(stream)),
                                  static_cast<uint8_t>(vw_char_next(stream))};
        // Taken after the two command characters, because that is the position the interpreter has
        // to restore once it has looked ahead.
        const uint32_t before = VwCharTell(stream);
        ProcessDotCommand(stream, chars, instance.proc());
        EXPECT_EQ(VwCharTell(stream), before);
        return recorder.lines();
    }

    // Walks tabCount entries, so a comparison with an expected list checks the count as well as
    // the entries.
    Stops stops() {
        Stops out;
        for (int i = 0; i < save().tabCount; ++i)
            out.emplace_back(save().tabs[i].position, save().tabs[i].kind);
        return out;
    }
};

// Builds the expected events from table entries. Positions are hundredths of a column and a column
// is 144 output units, so 400 becomes 576. The division truncates: 1016 gives 1463. Kind '.' turns
// into type 4 with 46, the code of the dot, as its fill character.
Trace tab_report(const Stops &stops) {
    Trace t = {"SoBeginTabStops"};
    for (const auto &[position, kind] : stops)
        t.push_back(kind == '.' ? "SoAddTabStop 4 46 " + std::to_string(position * 144 / 100)
                                : "SoAddTabStop 1 0 " + std::to_string(position * 144 / 100));
    t.push_back("SoEndTabStops");
    return t;
}

// The reported distance is spacing times height: LS 2 at height 240 gives 480 with type 3. Without
// a positive height, 240 stands in per line and the type becomes 2, which is why "LH 2-5" stores
// -90 yet reports 240. The 'K' 0xB7 row shows that different byte pairs can select the same
// command.
TEST(DotCommand, LineSpacingAndHeight) {
    const struct {
        const char *name;
        Bytes line;
        // Decides how an LH number is read: 12p gives 240 at level 3, while at level 0 the p has
        // no effect and each unit counts 30, so 12 gives 360 and 8 gives 240.
        uint8_t formatLevel;
        uint16_t spacing;
        int32_t height;
        uint16_t spacingAfter;
        int32_t heightAfter;
        const char *report;
    } cases[] = {
        {"ls 2", text("ls 2\r\n"), 0, 1, 240, 2, 240, "SoSetLineSpacing 3 480 0 0"},
        {"LS alone", text("LS\r\n"), 0, 1, 240, 0, 240, "SoSetLineSpacing 3 0 0 0"},
        {"lS mixed case", text("lS3\r\n"), 0, 1, 240, 3, 240, "SoSetLineSpacing 3 720 0 0"},
        {"same key as LS", b({'K', 0xB7}) + text(" 2\r\n"), 0, 1, 240, 2, 240,
         "SoSetLineSpacing 3 480 0 0"},
        {"soft space before the number", text("LS") + b({0xA0, '2', 0x0D, 0x0A}), 0, 1, 240, 0, 240,
         "SoSetLineSpacing 3 0 0 0"},
        {"LS without height", text("LS 2\r\n"), 0, 1, 0, 2, 0, "SoSetLineSpacing 2 480 0 0"},
        {"LH 12p", text("LH 12p\r\n"), 3, 1, 0, 1, 240, "SoSetLineSpacing 3 240 0 0"},
        {"LH 12p at level 0", text("LH 12p\r\n"), 0, 1, 0, 1, 360, "SoSetLineSpacing 3 360 0 0"},
        {"lh 8", text("lh 8\r\n"), 0, 2, 0, 2, 240, "SoSetLineSpacing 3 480 0 0"},
        {"LH a", text("LH a\r\n"), 3, 2, 240, 2, 0, "SoSetLineSpacing 2 480 0 0"},
        {"LH alone", text("LH\r\n"), 3, 2, 240, 2, 0, "SoSetLineSpacing 2 480 0 0"},
        {"LH 2-5", text("LH 2-5\r\n"), 3, 1, 240, 1, -90, "SoSetLineSpacing 2 240 0 0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DotLine dot(c.line);
        // The state is written before run(), since an LS line reports with the height already
        // stored and an LH line with the spacing already stored.
        dot.save().formatLevel = c.formatLevel;
        dot.save().lineSpacing = c.spacing;
        dot.save().lineHeight = c.height;
        EXPECT_EQ(dot.run(), Trace{c.report});
        EXPECT_EQ(dot.save().lineSpacing, c.spacingAfter);
        EXPECT_EQ(dot.save().lineHeight, c.heightAfter);
    }
}

// In ruler text a mark's column is its index in the collected text plus 3, for the dot and the two
// command characters. In "--!---R" the '!' is the first collected unit, so it lands at 300, and
// the R at index 4 sets the right margin to 7. TB numbers count from one instead: 5 is stored as
// 400.
TEST(DotCommand, TabStopsAndRulers) {
    // The numbers run downwards so that the case covers both sorting and overflow: the stops must
    // come out ascending although they are read in reverse.
    std::string many = "TB";
    for (int n = 120; n >= 1; --n)
        many += " " + std::to_string(n);
    // The first 99 numbers read, 120 down to 22, are kept and the rest dropped, as the last of the
    // 100 table entries is needed for the end mark. Column 22 is stored as 2100.
    Stops manyStops;
    for (int n = 22; n <= 120; ++n)
        manyStops.emplace_back((n - 1) * 100, 1);
    // RR 1 also moves the left margin to 5, so its stops begin at column 10; RR 7 leaves the
    // margin at 0 and begins at column 5.
    Stops rr1, rr7;
    for (int p = 1000; p < 6000; p += 500)
        rr1.emplace_back(p, 1);
    for (int p = 500; p < 6000; p += 500)
        rr7.emplace_back(p, 1);

    const struct {
        const char *name;
        Bytes line;
        uint8_t formatLevel;
        Stops stops;
        int16_t left, right; // -1: unchanged from the defaults 0, 65
    } cases[] = {
        {"TB 5 10 #15", text("TB 5 10 #15\r\n"), 0, {{400, 1}, {900, 1}, {1400, '.'}}, 0, 65},
        {"TB #5 10", text("TB #5 10\r\n"), 0, {{400, '.'}, {900, 1}}, 0, 65},
        {"TB 10,5", text("TB 10,5\r\n"), 0, {{400, 1}, {900, 1}}, 0, 65},
        {"TB 5 5", text("TB 5 5\r\n"), 0, {{400, 1}}, 0, 65},
        {"TB alone", text("TB\r\n"), 0, {}, 0, 65},
        {"TB separators only", text("tb , ,\r\n"), 0, {}, 0, 65},
        {"TB trailing separator", text("TB 5, \r\n"), 0, {{400, 1}}, 0, 65},
        {"TB trailing #", text("TB 5 #\r\n"), 0, {{400, 1}}, 0, 65},
        {"TB units", text("TB 1i,2.54c 12p\r\n"), 3, {{0, 1}, {1000, 1}, {1016, 1}}, 0, 65},
        {"TB soft space", text("TB 5") + b({0xA0}) + text("10\r\n"), 0, {{400, 1}}, 0, 65},
        {"TB 120 numbers", text(many) + text("\r\n"), 0, manyStops, 0, 65},
        {"RR 1", text("RR 1\r\n"), 1, rr1, 5, 65},
        {"RR 2", text("RR2\r\n"), 3, rr1, 5, 65},
        {"RR 7", text("RR 7\r\n"), 1, rr7, 0, 65},
        {"RR text at level 0", text("RR 1--!--R\r\n"), 0, {{700, 1}}, 0, 10},
        {"RR text", text("RR  L--#--R\r\n"), 3, {{800, '.'}}, 5, 11},
        {"RR alone", text("RR\r\n"), 3, {}, 0, 65},
        {"ruler line", text("--!---R\r\n"), 0, {{300, 1}}, 0, 7},
        {"FO ruler", text("FO --R\r\n"), 0, {}, 0, 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DotLine dot(c.line);
        dot.save().formatLevel = c.formatLevel;
        dot.save().wrapMargin = 40;
        EXPECT_EQ(dot.run(), tab_report(c.stops));
        EXPECT_EQ(dot.stops(), c.stops);
        // The entry right behind the last stop is the end mark, position -1 and kind 0; with 99
        // stops it fills the final table entry.
        EXPECT_EQ(dot.save().tabs[dot.save().tabCount].position, -1);
        EXPECT_EQ(dot.save().tabs[dot.save().tabCount].kind, 0);
        EXPECT_EQ(dot.save().leftMargin, c.left);
        EXPECT_EQ(dot.save().rightMargin, c.right);
    }
}

// Both fields get nonzero values first, so a ruler command that reset them along with the left and
// right margins would be noticed.
TEST(DotCommand, RulerNumberKeepsTheWrapMargin) {
    DotLine dot(text("RR 1\r\n"));
    dot.save().formatLevel = 1;
    dot.save().wrapMargin = 40;
    dot.save().paraIndent = 3;
    dot.run();
    EXPECT_EQ(dot.save().wrapMargin, 40);
    EXPECT_EQ(dot.save().paraIndent, 3);
}

// Ignored commands collect nothing; other unknown commands collect and change nothing
// unless their text is a ruler.
TEST(DotCommand, IgnoredAndUnknownCommands) {
    // A length that no line below can produce; finding it afterwards shows that the collecting
    // step never ran.
    constexpr int16_t kUntouched = 999;
    const struct {
        const char *name;
        Bytes line;
        // Collected units plus the terminator: " text" after FO is 5 + 1 = 6, and " --R" is 4 + 1
        // = 5.
        int16_t lineLen;
        bool ruler;
    } cases[] = {
        {"PA", text("PA --!--R\r\n"), kUntouched, false},
        {"pa", text("pa\r\n"), kUntouched, false},
        {"E#", text("E# --R\r\n"), kUntouched, false},
        {"xx", text("xx 1\r\n"), kUntouched, false},
        {"FO text", text("FO text\r\n"), 6, false},
        {"not a ruler", text("ZZ --x--R\r\n"), 8, false},
        // 0xD0 'A' is not PA: bit 7 stays in the key.
        {"high bit kept", b({0xD0, 'A'}) + text(" --R\r\n"), 5, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DotLine dot(c.line);
        dot.proc().lineLen = kUntouched;
        dot.proc().lineBuf[0] = 'q';
        // Copied before the run and compared byte for byte, so a change to any field of the record
        // fails the case. Ruler rows skip this check because they do move the right margin.
        const WsSave before = dot.save();
        const Trace events = dot.run();
        EXPECT_EQ(dot.proc().lineLen, c.lineLen);
        if (c.lineLen == kUntouched) {
            EXPECT_EQ(dot.proc().lineBuf[0], 'q');
        }
        if (c.ruler) {
            EXPECT_EQ(events, tab_report({}));
        } else {
            EXPECT_TRUE(events.empty());
            EXPECT_EQ(std::memcmp(&before, &dot.save(), sizeof before), 0);
        }
    }
}

// A record put back by the host may carry a tab count outside the table.
TEST(DotCommand, RestoredTabCountOutsideTheTable) {
    // The counts cover one just above the table size, a far larger one, and negatives down to the
    // smallest 16-bit value.
    for (int16_t count : {int16_t{101}, int16_t{30000}, int16_t{-5}, int16_t{-32768}}) {
        SCOPED_TRACE(count);
        DotLine dot(text("TB 5 10\r\n"));
        dot.save().tabCount = count;
        // Serves as a witness in the instance block: a clearing loop that trusted the bad count
        // and ran over this field would change it.
        const uint32_t user1 = dot.proc().userData1;
        EXPECT_EQ(dot.run(), tab_report({{400, 1}, {900, 1}}));
        EXPECT_EQ(dot.stops(), (Stops{{400, 1}, {900, 1}}));
        EXPECT_EQ(dot.proc().userData1, user1);
    }
    // PA is ignored and so leaves the bad count in place, which lets the direct call to PutTabstop
    // below meet it. The report must stop after 100 entries.
    DotLine dot(text("PA\r\n"));
    dot.save().tabCount = 30000;
    dot.run();
    PutTabstop(&dot.proc());
    EXPECT_EQ(dot.recorder.lines().size(), 102u); // begin, the whole table, end
}

// The look-ahead reads past the current buffer; the stream still comes back.
TEST(DotCommand, StreamPositionKeptAcrossBufferBoundaries) {
    // Each command starts at offset 2040, and the 30 blanks after it carry the line past the
    // 2048-byte block boundary. PA collects nothing and stands for the path without look-ahead.
    const Bytes lines[] = {text("LS 2"), text("LH 12p"),  text("TB 5 10 #15"),
                           text("RR 1"), text("--!---R"), text("PA 3")};
    for (size_t readLimit : {size_t{0}, size_t{7}}) {
        for (const Bytes &line : lines) {
            SCOPED_TRACE(std::string(line.begin(), line.end()) + " read limit " +
                         std::to_string(readLimit));
            Bytes document = Bytes(2040, 'x') + line + Bytes(30, ' ') + text("\r\nnext");
            DotLine dot(document, 2040);
            // Set after the constructor has already stepped over the first 2040 bytes, so the
            // limit bears on the reads made from here on.
            dot.file.set_read_limit(readLimit);
            dot.run();
            // Starts at 2 because run() took the command characters. Reading the bytes again
            // proves that the buffer contents came back too, which a matching position alone would
            // not.
            for (size_t i = 2; i < line.size(); ++i)
                ASSERT_EQ(vw_char_next(dot.instance.stream()), line[i]);
        }
    }
}

} // namespace
} // namespace ruzur
