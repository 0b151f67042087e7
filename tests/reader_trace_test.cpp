// Whole-document traces of the read loop: chunk start, bytes and characters, line ends,
// paragraph ends with the margins measured from the text, dot lines, and the ways a read
// call ends.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "reader_support.h"

namespace ruzur::test {
namespace {

// Feeds short byte strings to the filter and compares the events it reports, in order, with a
// trace written out by hand. Where the chunk-start reports are not the subject, body or
// strip_chunk_start drops them; a Session is used where a test makes several read calls or looks
// at the saved state. In a paragraph's trace the characters come first, then SoSetIndents if the
// margins changed, then the paragraph break, and SoAbort closes the trace at the end of input.
const Trace kBreak = {"SoEmitBreak 1 0"};
// The ordinary finish, reported when the input runs out; a failed seek gives SoAbort 1 instead.
const Trace kAbort = {"SoAbort 2"};

// Takes columns and gives the event in units of 144 to a column. The right value is the distance
// from column 65, not a position: indents(0, 50, 0) is "SoSetIndents 0 2160 0", from 15 x 144.
std::string indents(int left, int right, int first) {
    return "SoSetIndents " + std::to_string(left * 144) + " " + std::to_string((65 - right) * 144) +
           " " + std::to_string(first * 144);
}

// Gives each reported field a value of its own before the read, so that a field left out or
// reported out of turn changes the trace. It compares the whole straight read, because body would
// strip the very events under test.
TEST(ReaderTrace, ChunkStartRestatesTheWholeStateInItsFixedOrder) {
    ReadOptions options;
    options.prepare = [](host::FilterInstance &instance) {
        WsSave &s = instance.proc()->save;
        s.attrFlags = kAttrBold | kAttrItalic;
        s.tabCount = 2;
        s.tabs[0] = {99, kTabOrdinary};
        s.tabs[1] = {550, kTabDecimal};
        s.leftMargin = 5;
        s.rightMargin = 60;
        s.paraIndent = 3;
        s.alignment = 3; // reported as 1 whatever it holds
        s.softEnd = 1;
        s.lineHeight = 0;
        s.lineSpacing = 2;
        s.fontId = 7;
        s.fontSize = 20;
    };
    // All five attributes are reported, the cleared ones too. Tab positions are scaled by 1.44 and
    // lose their fraction: 99 gives 142.56, so 142, and 550 gives 792. The margins follow as 5 x
    // 144 = 720 on the left, (65 - 60) x 144 = 720 on the right and 3 x 144 = 432 for the first
    // line.
    const Trace expected = {"SoSetAttribute 2 1",
                            "SoSetAttribute 3 1",
                            "SoSetAttribute 4 0",
                            "SoSetAttribute 11 0",
                            "SoSetAttribute 10 0",
                            "SoBeginTabStops",
                            "SoAddTabStop 1 0 142",
                            "SoAddTabStop 4 46 792",
                            "SoEndTabStops",
                            "SoSetTextArea 0 9360",
                            "SoSetIndents 720 720 432",
                            "SoSetAlignment 1",
                            "SoSetLineSpacing 2 480 0 0",
                            "SoSetFont 7",
                            "SoSetFontSize 20",
                            "SoAbort 2"};
    EXPECT_EQ(read_straight({}, options), expected);
}

TEST(ReaderTrace, EmptyDocumentGivesTheChunkStartAndTheEndOfInput) {
    EXPECT_EQ(read_straight({}), default_chunk_start() + kAbort);
}

// Paragraph ends come from line-end bytes alone; running out of input does not supply one.
TEST(ReaderTrace, LastLineWithoutLineEndHasNoParagraphEnd) {
    EXPECT_EQ(body(text("Hi")), chars("Hi") + kAbort);
}

// The mark is consumed, so the second call starts at the byte after it. A further call at the end
// of input is allowed and repeats the chunk start and the abort.
TEST(ReaderTrace, EndOfDocumentMarkEndsTheCallAndTheNextCallReadsOn) {
    Session session(text("ab") + b({0x1A}) + text("cd"));
    EXPECT_EQ(strip_chunk_start(session.read()), chars("ab") + Trace{"SoEmitBreak 2 0"});
    EXPECT_EQ(strip_chunk_start(session.read()), chars("cd") + kAbort);
    EXPECT_EQ(session.read(), default_chunk_start() + kAbort);
}

// A line of content between a finished first line and the last line of its paragraph: the
// content wraps, so its width becomes the paragraph's right margin. The last line starts with
// a blank, so no word boundary is added at the wrap.
TEST(ReaderTrace, BytesAreReportedAndCountedByTheirClass) {
    // width is the columns the content takes, which can differ from the characters reported. A tab
    // adds a flat 8 columns wherever it stands, so "a" with a tab is 1 + 8 = 9 either way round. A
    // leading soft space takes a column without a character, and an escaped 0xFF gives neither.
    const struct {
        const char *name;
        Bytes content;
        Trace events;
        int width;
        int firstIndent;
    } cases[] = {
        {"text", text("Hi"), chars("Hi"), 2, 0},
        {"high bit dropped", b({0xE9}), chars("i"), 1, 0},
        {"0x7F and 0xFF", b({0x7F, 0xFF}), {"SoEmitChar 127", "SoEmitChar 127"}, 2, 0},
        {"blank at the line start is text", text(" a"), chars(" a"), 2, 0},
        {"soft space at the line start indents", b({0xA0}) + text("a"), chars("a"), 2, 1},
        {"soft space between words", text("ab") + b({0xA0}) + text("c"), chars("ab c"), 4, 0},
        {"ignored", b({0x8F, 0x9A, 0x0C, 0x0A, 0x00}) + text("a"), chars("a"), 1, 0},
        {"escape", b({0x1B, 0x81, 0x1C}), {"SoEmitChar 129"}, 1, 0},
        {"escaped 0xFF", b({0x1B, 0xFF, 0x1C}) + text("a"), chars("a"), 1, 0},
        {"tab at the line start", b({0x09}) + text("a"), Trace{"SoEmitSpecial 1 1"} + chars("a"), 9,
         0},
        {"high-bit tab", text("a") + b({0x89}), chars("a") + Trace{"SoEmitSpecial 1 1"}, 9, 0},
        // (Text after them: a line that wraps at a soft hyphen takes no blank from the next.)
        {"soft hyphens", b({0x1E, 0x1F, 0x9E, 0x9F}) + text("a"),
         Trace{"SoEmitSpecial 3 1", "SoEmitSpecial 3 1", "SoEmitSpecial 3 1", "SoEmitSpecial 3 1"} +
             chars("a"),
         5, 0},
        {"binding space", text("a") + b({0x0F}) + text("b"), chars("a b"), 3, 0},
        {"leading-blank breakers", b({0x06, 0x07, 0x86, 0x87}) + text("a"), chars("a"), 1, 0},
        {"attribute toggles take no column", b({0x02}) + text("x") + b({0x02}),
         Trace{"SoSetAttribute 2 1"} + chars("x") + Trace{"SoSetAttribute 2 0"}, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The opening "x" paragraph is needed: a wrapped line that begins the document leaves the
        // right margin alone, as the "0x8D 0x8A" case of LineEndsAndTheByteAfterThem shows, and
        // the width would then go unreported.
        const Bytes document = text("x") + kHard + c.content + kSoft + text(" z") + kHard;
        const Trace expected = chars("x") + kBreak + c.events + chars(" z") +
                               Trace{indents(0, c.width, c.firstIndent)} + kBreak + kAbort;
        EXPECT_EQ(body(document), expected);
    }
}

TEST(ReaderTrace, AttributeBytesToggleTheirAttribute) {
    const struct {
        uint8_t byte;
        int number;
        uint8_t bit;
    } cases[] = {{0x02, 2, kAttrBold},         {0x82, 2, kAttrBold},
                 {0x13, 4, kAttrUnderline},    {0x93, 4, kAttrUnderline},
                 {0x19, 3, kAttrItalic},       {0x99, 3, kAttrItalic},
                 {0x14, 11, kAttrSuperscript}, {0x94, 11, kAttrSuperscript},
                 {0x16, 10, kAttrSubscript},   {0x96, 10, kAttrSubscript}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.byte);
        const std::string n = std::to_string(c.number);
        EXPECT_EQ(body(b({c.byte}) + text("x") + b({c.byte})),
                  Trace{"SoSetAttribute " + n + " 1"} + chars("x") +
                      Trace{"SoSetAttribute " + n + " 0"} + kAbort);
        // The attribute stays on at the end of input, so the saved flags must hold its bit and no
        // other.
        Session session(b({c.byte}) + text("x"));
        session.read();
        EXPECT_EQ(session.save().attrFlags, c.bit);
    }
}

// The right margin is the widest line that wrapped; the last line does not count, since it ended
// by itself. The left margin comes from the soft spaces before the later lines and the first-line
// indent from those before the first. SoSetIndents appears only when the result differs from the
// margins in force.
TEST(ReaderTrace, ParagraphMarginsComeFromItsWrappedLines) {
    const auto run = [](char c, size_t n) { return Bytes(n, static_cast<uint8_t>(c)); };
    const auto shown = [](char c, size_t n) { return chars(std::string(n, c)); };
    // Leading soft spaces are not reported as characters but do count towards the width: 5 of them
    // and 60 letters make 65 columns, which keeps the full right margin.
    const Bytes softSpaces = repeat(0xA0, 5);
    const Trace wrap = chars(" "); // each wrapped line broke at a word boundary

    // Widths 48 and 50 wrapped, then 10: the widest wrapped line; a one-line paragraph after
    // it goes back to the full width.
    EXPECT_EQ(body(text("x") + kHard + run('a', 48) + kSoft + run('b', 50) + kSoft + run('c', 10) +
                   kHard + run('d', 30) + kHard),
              chars("x") + kBreak + shown('a', 48) + wrap + shown('b', 50) + wrap + shown('c', 10) +
                  Trace{indents(0, 50, 0)} + kBreak + shown('d', 30) + Trace{indents(0, 65, 0)} +
                  kBreak + kAbort);

    // Five soft spaces before the first line only: a first-line indent.
    EXPECT_EQ(body(text("x") + kHard + softSpaces + run('a', 60) + kSoft + run('b', 65) + kSoft +
                   text("end") + kHard),
              chars("x") + kBreak + shown('a', 60) + wrap + shown('b', 65) + wrap + chars("end") +
                  Trace{indents(0, 65, 5)} + kBreak + kAbort);

    // Five before every later line: a left indent.
    EXPECT_EQ(body(text("x") + kHard + run('a', 65) + kSoft + softSpaces + run('b', 60) + kSoft +
                   softSpaces + text("end") + kHard),
              chars("x") + kBreak + shown('a', 65) + wrap + shown('b', 60) + wrap + chars("end") +
                  Trace{indents(5, 65, 0)} + kBreak + kAbort);

    // An empty line after an indented paragraph resets the margins but keeps the first-line
    // indent.
    EXPECT_EQ(body(text("x") + kHard + softSpaces + run('a', 60) + kSoft + softSpaces +
                   text("end") + kHard + kHard),
              chars("x") + kBreak + shown('a', 60) + wrap + chars("end") +
                  Trace{indents(5, 65, 5)} + kBreak + Trace{indents(0, 65, 5)} + kBreak + kAbort);

    // Wrapped lines wider than the margin in force keep it: nothing to report.
    EXPECT_EQ(
        body(text("x") + kHard + run('a', 70) + kSoft + run('b', 70) + kSoft + text("e") + kHard),
        chars("x") + kBreak + shown('a', 70) + wrap + shown('b', 70) + wrap + chars("e") + kBreak +
            kAbort);
}

// A lone 0x0D ends the paragraph, and a text byte after it is kept for the next line. 0x0D 0x8A
// gives SoEmitSpecial 4 0: after text a paragraph end follows, while after soft spaces only the
// paragraph goes on and their 2 columns become its first-line indent. 0x8D wraps with a blank when
// 0x8A follows, but ends the paragraph when a text byte does.
TEST(ReaderTrace, LineEndsAndTheByteAfterThem) {
    const struct {
        const char *name;
        Bytes document;
        Trace expected;
    } cases[] = {
        {"0x0D then a text byte", text("a") + b({0x0D}) + text("A") + kHard,
         chars("a") + kBreak + chars("A") + kBreak + kAbort},
        {"0x0D 0x8A after text", text("a") + b({0x0D, 0x8A}) + text("b") + kHard,
         chars("a") + Trace{"SoEmitSpecial 4 0"} + kBreak + chars("b") + kBreak + kAbort},
        {"0x0D 0x8A after soft spaces only", b({0xA0, 0xA0, 0x0D, 0x8A}) + text("y") + kHard,
         Trace{"SoEmitSpecial 4 0"} + chars("y") + Trace{indents(0, 65, 2)} + kBreak + kAbort},
        {"0x0D 0x8C", text("a") + b({0x0D, 0x8C}) + text("b") + kHard,
         chars("a") + kBreak + chars("b") + kBreak + kAbort},
        {"empty line", kHard, kBreak + kAbort},
        {"0x8D 0x8A", text("a") + b({0x8D, 0x8A}) + text("b") + kHard,
         chars("a b") + kBreak + kAbort},
        {"0x8D then a text byte", text("a") + b({0x8D}) + text("b") + kHard,
         chars("a") + kBreak + chars("b") + kBreak + kAbort},
        {"line end at the end of input", text("a") + b({0x0D}), chars("a") + kBreak + kAbort},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(body(c.document), c.expected);
    }
}

// The saved record begins with the file position, four bytes in the machine's own order. They are
// copied out because a byte array need not be aligned for a uint32_t.
uint32_t saved_position(const host::SavedState &state) {
    uint32_t position = 0;
    std::memcpy(&position, state.data(), sizeof position);
    return position;
}

TEST(ReaderTrace, ParagraphEndAnsweredWithOneEndsTheCall) {
    Session session(text("ab") + kHard + text("c") + b({0x0D}) + text("d"));
    // The host's answer to a paragraph end decides whether the read call returns there.
    session.recorder.paragraph_answer = [](const host::EventRecorder &) { return 1; };
    EXPECT_EQ(session.read(), default_chunk_start() + chars("ab") + kBreak);
    // "ab", 0x0D and 0x0A are 4 bytes. The second line adds "c" and 0x0D, which makes 6: the "d"
    // looked at after 0x0D is given back, or the third call would miss it.
    EXPECT_EQ(saved_position(session.instance.save()), 4u) << "after the line feed";
    EXPECT_EQ(session.read(), default_chunk_start() + chars("c") + kBreak);
    EXPECT_EQ(saved_position(session.instance.save()), 6u) << "at the byte after 0x0D";
    EXPECT_EQ(session.read(), default_chunk_start() + chars("d") + kAbort);

    // Answer 1 alone ends the call; 2 stands for other nonzero answers and reads on just as 0
    // does.
    for (int answer : {0, 2}) {
        Session onward(text("ab") + kHard + text("c") + kHard);
        onward.recorder.paragraph_answer = [answer](const host::EventRecorder &) { return answer; };
        EXPECT_EQ(strip_chunk_start(onward.read()),
                  chars("ab") + kBreak + chars("c") + kBreak + kAbort);
    }
}

// A dot line gives no characters and no paragraph end, only the effect of its command. The dot
// must come first on its line: a soft space or an attribute byte before it turns the line into
// text, while a version sequence does not.
TEST(ReaderTrace, DotLinesAreHandedToTheInterpreterAndNotReported) {
    // Line spacing 2 is reported as 2 x 240 = 480.
    const Trace spacing2 = {"SoSetLineSpacing 3 480 0 0"};
    const struct {
        const char *name;
        Bytes document;
        Trace expected;
    } cases[] = {
        {"dot line", text(".LS 2") + kHard + text("x") + kHard,
         spacing2 + chars("x") + kBreak + kAbort},
        {"lower-case command", text(".ls 2") + kHard, spacing2 + kAbort},
        {"one command character", text(".X") + kHard + text("x") + kHard,
         chars("x") + kBreak + kAbort},
        {"soft space before the dot", b({0xA0}) + text(".LS 2") + kHard,
         chars(".LS 2") + Trace{"SoSetIndents 144 0 144"} + kBreak + kAbort},
        {"attribute before the dot", b({0x02}) + text(".LS 2") + b({0x02}) + kHard,
         Trace{"SoSetAttribute 2 1"} + chars(".LS 2") + Trace{"SoSetAttribute 2 0"} + kBreak +
             kAbort},
        {"version sequence before the dot", sequence(0, {0x55}) + text(".LS 2") + kHard,
         spacing2 + kAbort},
        // The line's own toggle is reported; at its end the attributes are as before it, and
        // the host is told so. The next toggle switches bold on again.
        {"attribute inside a dot line", text(".LS 2") + b({0x02}) + kHard + b({0x02}) + text("x"),
         spacing2 + Trace{"SoSetAttribute 2 1", "SoSetAttribute 2 0", "SoSetAttribute 2 1"} +
             chars("x") + kAbort},
        {"dot line with text after it", text(".PA") + kSoft + text(".XX ruler-less") + kHard,
         kAbort},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(body(c.document), c.expected);
    }
}

} // namespace
} // namespace ruzur::test
