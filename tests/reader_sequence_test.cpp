// Extended sequences of WordStar 5 to 7: the format level, fonts, notes with their numbers,
// type-9 tabs, indents and alignment, and the skip past every other sequence.
#include <string>

#include <gtest/gtest.h>

#include "reader_support.h"

namespace ruzur::test {
namespace {

const Trace kBreak = {"SoEmitBreak 1 0"};
const Trace kAbort = {"SoAbort 2"};
const Trace kNoteBegin = {"SoEmitBreak 6 0"};
const Trace kNoteEnd = {"SoEmitBreak 7 0"};

Trace note_info(int kind, int value) {
    return {"SoNoteInfo " + std::to_string(kind) + " " + std::to_string(value)};
}

TEST(ReaderSequence, VersionSequenceSetsTheFormatLevel) {
    // Every release from 0x60 on has the latest measurement units; WordStar 7 writes 0x70.
    const struct {
        int release;
        int level;
    } cases[] = {{0x55, 2}, {0x60, 3}, {0x50, 1}, {0x70, 3}, {0x61, 3},
                 {0xFF, 3}, {0x5F, 1}, {0x00, 1}, {0x56, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.release);
        // Nothing is reported, and a '.' right after the sequence still makes a dot line.
        Session session(sequence(0, b({c.release})) + text(".LS 2") + kHard);
        EXPECT_EQ(strip_chunk_start(session.read()), Trace{"SoSetLineSpacing 3 480 0 0"} + kAbort);
        EXPECT_EQ(session.save().formatLevel, c.level);
    }
}

TEST(ReaderSequence, WordStar7ReleaseKeepsTheUnitsOfMeasurements) {
    EXPECT_EQ(body(sequence(0, b({0x70})) + text(".LH 12p") + kHard),
              Trace{"SoSetLineSpacing 3 240 0 0"} + kAbort);
}

TEST(ReaderSequence, FontSequenceSetsFontAndSize) {
    // w1 = 150, w2 = 280; bit 15 of w3 chooses w2 / 10 over w1 x 2 / 15.
    const Bytes sizes = b({0x96, 0x00, 0x18, 0x01});
    Session plain(sequence(2, sizes + b({0x05, 0x00})) + text("a"));
    EXPECT_EQ(strip_chunk_start(plain.read()),
              (Trace{"SoSetFont 5", "SoSetFontSize 20"} + chars("a") + kAbort));
    EXPECT_EQ(plain.save().fontSize, 20);

    Session tenths(sequence(2, sizes + b({0x07, 0x80}), 0x9D) + text("a"));
    EXPECT_EQ(strip_chunk_start(tenths.read()),
              (Trace{"SoSetFont 7", "SoSetFontSize 28"} + chars("a") + kAbort));
    EXPECT_EQ(tenths.save().fontId, 7);
}

// The note's text is read as the next line of the paragraph that holds its reference; the
// main text after the note goes on as a further line of it, and keeps its margins: the
// note's short line does not narrow them.
Trace note_paragraph(const Trace &info, const Trace &before = {}, const Trace &after = {}) {
    return before + chars("ab") + kNoteBegin + info + kBreak + chars("Hi") + kNoteEnd +
           chars("cd") + after + kBreak + kAbort;
}

TEST(ReaderSequence, NotesAreReadInLineWithTheirNumbers) {
    const Bytes hi = text("Hi");
    const struct {
        const char *name;
        Bytes noteBytes;
        Trace info;
    } cases[] = {
        {"no number record", note(3, hi), note_info(3, 1)},
        {"number record", note(4, number_record(7) + hi), note_info(3, 7)},
        {"record without its flags", note(5, number_record(7, 0x10) + hi), note_info(3, 1)},
        {"type 6", note(6, number_record(7) + hi), note_info(4, 4)},
        {"note inside the note", note(3, text("H") + note(3, text("zz")) + text("i")),
         note_info(3, 1)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(body(text("ab") + c.noteBytes + text("cd") + kHard), note_paragraph(c.info));
    }
}

TEST(ReaderSequence, NoteHasAttributesOfItsOwn) {
    Session session(b({0x02}) + text("ab") + note(3, text("Hi")) + text("cd") + b({0x02}) + kHard);
    EXPECT_EQ(strip_chunk_start(session.read()),
              note_paragraph(note_info(3, 1), {"SoSetAttribute 2 1"}, {"SoSetAttribute 2 0"}));
    EXPECT_EQ(session.save().attrFlags, 0);
    EXPECT_EQ(session.save().inNote, 0);
}

TEST(ReaderSequence, NoteBytesAreCountedByEveryLineEndAndSequence) {
    // 0x0D and 0x8D put back the byte after them unless it belongs to the line end; a type-9
    // sequence is counted by its skip.
    const Bytes noteText = text("a") + b({0x0D}) + text("b") + kSoft + text("c") + b({0x8D}) +
                           text("d") + kHard + text("e") + tab9(' ', 2) + text("f");
    Session session(note(3, noteText) + text("g"));
    session.recorder.paragraph_answer = [](const host::EventRecorder &) { return 1; };
    const int16_t before = static_cast<int16_t>(noteText.size() + 3); // and the trailer
    const struct {
        Trace events;
        int16_t left;
    } calls[] = {
        {kNoteBegin + note_info(3, 1) + kBreak, before},
        {chars("a") + kBreak, static_cast<int16_t>(before - 2)},
        {chars("b c") + Trace{"SoSetIndents 0 9216 0"} + kBreak, static_cast<int16_t>(before - 7)},
        {chars("d") + Trace{"SoSetIndents 0 0 0"} + kBreak, static_cast<int16_t>(before - 10)},
        {chars("e") + Trace{"SoEmitSpecial 1 1"} + chars("f") + kNoteEnd + chars("g") + kAbort, 0},
    };
    for (const auto &call : calls) {
        EXPECT_EQ(strip_chunk_start(session.read()), call.events);
        EXPECT_EQ(session.save().noteBytesLeft, call.left);
    }
    EXPECT_EQ(session.save().inNote, 0);
}

TEST(ReaderSequence, TrailerByteInTheNoteTextIsText) {
    // Length 65 ('A'): 56 bytes of text. An 'A' early in the text and an 'A' at the trailer's
    // place with the wrong byte after it are text; the next 'A' 0x00 ends the note.
    const std::string noteText = "A" + std::string(55, 'x') + "AB";
    const Bytes document = text("ab") + b({0x1D, 'A', 0x00, 0x03, 0, 0, 0, 0, 0}) + text(noteText) +
                           b({'A', 0x00, 0x1D}) + text("cd") + kHard;
    EXPECT_EQ(body(document), chars("ab") + kNoteBegin + note_info(3, 1) + kBreak +
                                  chars(noteText) + kNoteEnd + chars("cd") + kBreak + kAbort);
}

TEST(ReaderSequence, TypeNineIsIndentTabOrAlignment) {
    // Blank columns at a paragraph's start indent it: count 4, and 0 counting as 1.
    EXPECT_EQ(body(tab9(0xA0, 4) + text("x") + kHard),
              chars("x") + Trace{"SoSetIndents 576 0 576"} + kBreak + kAbort);
    EXPECT_EQ(body(tab9(0xA0, 0) + text("x") + kHard),
              chars("x") + Trace{"SoSetIndents 144 0 144"} + kBreak + kAbort);

    // After text it is a tab of n columns (a wrapped line of width 5 shows the count).
    EXPECT_EQ(
        body(text("x") + kHard + text("a") + tab9(' ', 3) + text("b") + kSoft + text("z") + kHard),
        chars("x") + kBreak + chars("a") + Trace{"SoEmitSpecial 1 1"} + chars("b z") +
            Trace{"SoSetIndents 0 8640 0"} + kBreak + kAbort);

    // '!' asks for alignment 3 until the paragraph ends.
    EXPECT_EQ(
        body(text("a") + tab9('!', 1) + text("b") + kSoft + text("c") + kHard + text("d") + kHard),
        chars("a") + Trace{"SoSetAlignment 3"} + chars("b c") + kBreak + Trace{"SoSetAlignment 1"} +
            chars("d") + kBreak + kAbort);
}

TEST(ReaderSequence, OtherTypesAreSkippedByOneSeek) {
    // A type-7 sequence of length 20 whose end lies in the next block of the file.
    const Bytes skipped =
        b({0x1D, 0x14, 0x00, 0x07}) + text("SKIPPED SKIPPED.") + b({0x14, 0x00, 0x1D});
    const Bytes document = repeat('p', 2040) + text("a") + skipped + text("b");
    const Trace expected = chars(std::string(2040, 'p')) + chars("a") + chars("b") + kAbort;

    Session session(document);
    session.file.reset_calls();
    EXPECT_EQ(strip_chunk_start(session.read()), expected);
    EXPECT_EQ(session.file.calls().seek, 1);

    Session failing(document);
    failing.file.set_fail_seeks(true);
    EXPECT_EQ(strip_chunk_start(failing.read()),
              chars(std::string(2040, 'p')) + chars("a") + Trace{"SoAbort 1"});
}

} // namespace
} // namespace ruzur::test
