// The model builder fed with output routine calls as the filter makes them, file type
// detection, and a session reading built documents straight and in chunks.
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ruzur/document.h"
#include "ruzur/model_builder.h"
#include "ruzur/session.h"
#include "trace_support.h"

namespace ruzur::host {
namespace {

using test::b;
using test::operator+;
using test::Bytes;
using test::text;

// Feeds a builder the way the filter calls it.
struct Feed {
    // The collector is declared ahead of the builder because members are constructed in that order
    // and the builder is given the collector.
    DocumentCollector collector;
    ModelBuilder builder{collector, &WsInit};

    Feed &chars(std::string_view s) {
        // The cast keeps bytes above 0x7F from reaching the builder as negative values where char
        // is signed.
        for (char c : s)
            builder.on_char(static_cast<uint8_t>(c));
        return *this;
    }
    // What every read call starts with, here the defaults with the given attributes on.
    Feed &chunk_start(bool bold = false) {
        // Bold is restated too, and is off unless asked for. Calling this with no argument in the
        // middle of bold text therefore ends the bold.
        builder.on_attribute(SO_ATTR_BOLD, bold);
        for (int a : {SO_ATTR_ITALIC, SO_ATTR_UNDERLINE, SO_ATTR_SUPERSCRIPT, SO_ATTR_SUBSCRIPT})
            builder.on_attribute(a, 0);
        builder.on_begin_tab_stops();
        // Positions are in twips, 1440 to the inch: the one stop stands at half an inch, and the
        // text area below is 6.5 inches wide.
        builder.on_add_tab_stop({SO_TAB_ORDINARY, 0, 0, 0, 720});
        builder.on_end_tab_stops();
        builder.on_text_area(0, 9360);
        builder.on_indents(0, 0, 0);
        builder.on_alignment(1);
        builder.on_line_spacing(3, 240);
        builder.on_font(5);
        builder.on_font_size(24);
        return *this;
    }
    Feed &para_end() {
        builder.on_break(SO_BREAK_PARAGRAPH);
        return *this;
    }
    // The result refers to the collector inside this Feed, so the Feed has to outlive it. No more
    // calls should be fed afterwards, since the builder has been finished.
    const Document &done() {
        builder.finish();
        return collector.document;
    }
};

// Flattens a paragraph so that one comparison checks both its content and where it is split. A
// note shows its index in the document's notes, not its printed number, and any other inline
// becomes "<item>".
std::vector<std::string> texts(const Paragraph &p) {
    std::vector<std::string> out;
    for (const Inline &i : p.content)
        out.push_back(i.kind == InlineKind::Text      ? i.text
                      : i.kind == InlineKind::NoteRef ? "<note " + std::to_string(i.note) + ">"
                                                      : "<item>");
    return out;
}

TEST(ModelBuilder, RunsSplitOnlyWhereTheFormatChangesAndChunkStartsAddNothing) {
    Feed f;
    f.chunk_start().chars("Hi ");
    f.builder.on_attribute(SO_ATTR_BOLD, 1);
    f.chars("there");
    f.builder.on_attribute(SO_ATTR_BOLD, 0);
    // Bold went off after the last character, so there is no text in the new format, and the
    // paragraph must not gain an empty third run.
    f.para_end();
    // A chunk boundary: everything re-stated, then more text in the same format.
    f.chunk_start().chars("one");
    // This restatement falls in the middle of a paragraph with unchanged values. The text on both
    // sides has to stay one run, "one two".
    f.chunk_start().chars(" two");
    f.builder.on_special(SO_SPECIAL_TAB, 1);
    // The last chunk start follows a paragraph end and brings no text, so it must not open a third
    // paragraph.
    f.chars("x").para_end().chunk_start();
    const Document &doc = f.done();

    ASSERT_EQ(doc.paragraphs.size(), 2u);
    EXPECT_EQ(texts(doc.paragraphs[0]), (std::vector<std::string>{"Hi ", "there"}));
    EXPECT_TRUE(doc.paragraphs[0].content[1].format.bold);
    EXPECT_EQ(doc.paragraphs[0].content[1].format.fontName, "Tms Rmn");
    EXPECT_EQ(texts(doc.paragraphs[1]), (std::vector<std::string>{"one two", "<item>", "x"}));
    // Neither an abort nor a document break was fed, and finishing the builder alone counts as
    // running out of input.
    EXPECT_EQ(doc.end, DocumentEnd::EndOfInput);
}

TEST(ModelBuilder, AParagraphTakesTheFormatReportedBeforeItsEnd) {
    Feed f;
    f.chunk_start().chars("Indented");
    // These reports come after the text but before the paragraph's end. The builder has to take
    // the format when the break arrives, not when the first character does.
    f.builder.on_alignment(SO_ALIGN_CENTRE);
    f.builder.on_indents(720, 1440, 0);
    f.para_end();
    f.builder.on_alignment(SO_ALIGN_NORMAL); // the next line starts
    f.chars("Plain").para_end();
    const Document &doc = f.done();
    ASSERT_EQ(doc.paragraphs.size(), 2u);
    const ParagraphFormat &first = doc.paragraphs[0].format;
    EXPECT_EQ(first.alignment, Alignment::Centre);
    EXPECT_EQ(first.left, 720);
    EXPECT_EQ(first.right, 1440);
    ASSERT_EQ(first.tabs.size(), 1u);
    EXPECT_EQ(first.tabs[0].position, 720);
    EXPECT_EQ(doc.paragraphs[1].format.alignment, Alignment::Normal);
    EXPECT_EQ(doc.paragraphs[1].format.left, 720); // indents hold until reported again
}

TEST(ModelBuilder, ANoteIsCutOutOfItsParagraphWithItsOwnParagraphsAndAttributes) {
    Feed f;
    f.chunk_start();
    f.builder.on_attribute(SO_ATTR_BOLD, 1);
    f.chars("Main");
    // The note begins: its reference, its number, then the end of the reference's line.
    f.builder.on_break(SO_BREAK_NOTE_BEGIN);
    // The printed number 7 differs on purpose from the note's index 0, so mixing up the two would
    // show in the checks below.
    f.builder.on_note_info(SO_NOTE_NUMBERED, 7);
    f.builder.on_indents(0, 0, 0);
    // This first paragraph end after the note begins closes the reference's line. It belongs to
    // neither the note nor the main text, which is why the note ends up with two paragraphs and
    // not three.
    f.para_end();
    // The restated attributes turn bold off inside the note. The bold of "Main" must be remembered
    // separately from whatever is reported here.
    f.chunk_start(); // a chunk may stop right there
    f.chars("Note one").para_end().chars("Note two");
    f.builder.on_break(SO_BREAK_NOTE_END); // bold again, silently
    f.chars(" goes on").para_end();
    // Nothing was typed since the last paragraph end, so the second reference stands alone in a
    // new paragraph.
    f.builder.on_break(SO_BREAK_NOTE_BEGIN);
    f.builder.on_note_info(SO_NOTE_OTHER, 4);
    f.para_end();
    f.chars("x").para_end();
    // The text "x" was already closed, so ending the note must not add an empty paragraph after
    // it.
    f.builder.on_break(SO_BREAK_NOTE_END); // the note ended with a paragraph end
    // No paragraph end follows the second reference. The document break itself has to close the
    // paragraph holding it, or the reference would be lost.
    f.builder.on_break(SO_BREAK_DOCUMENT);
    const Document &doc = f.done();

    ASSERT_EQ(doc.paragraphs.size(), 2u);
    EXPECT_EQ(texts(doc.paragraphs[0]), (std::vector<std::string>{"Main", "<note 0>", " goes on"}));
    // Bold was reported off within the note and never on again, so this holds only if the end of
    // the note brings back the attributes in force where it began.
    EXPECT_TRUE(doc.paragraphs[0].content[2].format.bold);
    EXPECT_EQ(texts(doc.paragraphs[1]), (std::vector<std::string>{"<note 1>"}));
    ASSERT_EQ(doc.notes.size(), 2u);
    EXPECT_EQ(doc.notes[0].kind, NoteKind::Numbered);
    EXPECT_EQ(doc.notes[0].number, 7);
    ASSERT_EQ(doc.notes[0].paragraphs.size(), 2u);
    EXPECT_EQ(texts(doc.notes[0].paragraphs[0]), (std::vector<std::string>{"Note one"}));
    EXPECT_EQ(texts(doc.notes[0].paragraphs[1]), (std::vector<std::string>{"Note two"}));
    EXPECT_FALSE(doc.notes[0].paragraphs[0].content[0].format.bold);
    EXPECT_EQ(doc.notes[1].kind, NoteKind::Other);
    EXPECT_EQ(doc.notes[1].paragraphs.size(), 1u);
    EXPECT_EQ(doc.end, DocumentEnd::EndMark);
}

TEST(ModelBuilder, InputThatStopsShortKeepsTheUnfinishedText) {
    {
        Feed f;
        f.chunk_start().chars("done").para_end().chars("cut off");
        // The abort arrives with "cut off" still open. The text is kept as a paragraph, and its
        // ended flag stays false to tell it from a complete one.
        f.builder.on_abort(SO_ABORT_END_OF_INPUT);
        const Document &doc = f.done();
        ASSERT_EQ(doc.paragraphs.size(), 2u);
        EXPECT_TRUE(doc.paragraphs[0].ended);
        EXPECT_FALSE(doc.paragraphs[1].ended);
        EXPECT_EQ(doc.end, DocumentEnd::EndOfInput);
    }
    {
        Feed f;
        f.chunk_start().chars("ref");
        f.builder.on_break(SO_BREAK_NOTE_BEGIN);
        f.builder.on_note_info(SO_NOTE_NUMBERED, 1);
        f.para_end().chars("the note never ends");
        // Stopping inside a note leaves three things open: the note, its current paragraph and the
        // main paragraph holding the reference. Each is kept and marked as not ended.
        f.builder.on_abort(SO_ABORT_SEEK);
        const Document &doc = f.done();
        ASSERT_EQ(doc.notes.size(), 1u);
        EXPECT_FALSE(doc.notes[0].ended);
        ASSERT_EQ(doc.notes[0].paragraphs.size(), 1u);
        EXPECT_FALSE(doc.notes[0].paragraphs[0].ended);
        ASSERT_EQ(doc.paragraphs.size(), 1u);
        EXPECT_FALSE(doc.paragraphs[0].ended);
        EXPECT_EQ(doc.end, DocumentEnd::SeekFailed);
    }
}

TEST(ModelBuilder, FontNamesComeFromTheFilterTable) {
    Feed f;
    // Number 99 is the last with a name here. Beyond it, and for a negative number, the name is
    // empty while the number itself is still passed on.
    const std::pair<int32_t, const char *> cases[] = {
        {0, "LinePrinter"}, {5, "Tms Rmn"}, {15, "Garamond"}, {99, "Vintage"},
        {100, ""},          {255, ""},      {-1, ""}};
    for (const auto &[number, name] : cases) {
        f.builder.on_font(number);
        f.chars("x").para_end();
    }
    const Document &doc = f.done();
    ASSERT_EQ(doc.paragraphs.size(), std::size(cases));
    // Every case was fed as a paragraph of its own, so paragraph i belongs to case i.
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(doc.paragraphs[i].content[0].format.font, cases[i].first);
        EXPECT_EQ(doc.paragraphs[i].content[0].format.fontName, cases[i].second);
    }
}

// A font change: font 5 at 24 half points.
const Bytes kFontChange =
    b({0x1D, 0x0A, 0x00, 0x02, 0xB4, 0x00, 0xF0, 0x00, 0x05, 0x00, 0x0A, 0x00, 0x1D});

// With a header, the fifth byte decides, and the cases sit on the borders: 0x70 is version 7, 0x6F
// and 0x60 are 6, 0x55 and 0x50 are 5, and 0x4F falls back to 4. The first byte may have its high
// bit set, so 0x9D serves as well as 0x1D. A header giving an old version also wins over a font
// change later in the text.
TEST(FileType, DetectedFromTheVersionHeader) {
    const struct {
        Bytes head;
        int16_t type;
    } cases[] = {
        {b({0x1D, 0x7D, 0x00, 0x00, 0x70}), VW_TYPE_WS7},
        {b({0x9D, 0x7D, 0x00, 0x00, 0xFF}), VW_TYPE_WS7},
        {b({0x1D, 0x7D, 0x00, 0x00, 0x6F}), VW_TYPE_WS6},
        {b({0x1D, 0x7D, 0x00, 0x00, 0x60}), VW_TYPE_WS6},
        {b({0x1D, 0x05, 0x00, 0x00, 0x55}), VW_TYPE_WS5},
        {b({0x1D, 0x05, 0x00, 0x00, 0x50}), VW_TYPE_WS5},
        {b({0x1D, 0x05, 0x00, 0x00, 0x4F}), VW_TYPE_WS4},
        {b({0x1D, 0x05, 0x00, 0x02, 0x70}), VW_TYPE_WS4}, // a font change, not a header
        {b({0x1D, 0x7D, 0x00, 0x00}), VW_TYPE_WS4},       // too short
        {text("Dear Sir"), VW_TYPE_WS4},
        {{}, VW_TYPE_WS4},
        // No header, but an extended sequence framed whole: WordStar 5 or later.
        {text("Dear") + kFontChange, VW_TYPE_WS5},
        {text("Dear") + b({0x9D, 0x04, 0x00, 0x07, 0x04, 0x00, 0x9D}), VW_TYPE_WS5},
        {text("Dear") + Bytes(kFontChange.begin(), kFontChange.end() - 1), VW_TYPE_WS4},
        {text("Dear") + b({0x1D, 0x0A, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0x0B, 0x00, 0x1D}),
         VW_TYPE_WS4}, // the length at the end differs
        {text("Dear") + b({0x1D, 0x0A, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0x0A, 0x00, 0x9D}),
         VW_TYPE_WS4}, // so does the sequence byte
        {text("Dear") + b({0x1D, 0x03, 0x00, 0x03, 0x00, 0x1D, 0x1D}), VW_TYPE_WS4}, // too short
        {b({0x1D, 0x05, 0x00, 0x00, 0x4F, 0x05, 0x00, 0x1D}) + kFontChange, VW_TYPE_WS4},
    };
    // A sequence counts only when both ends agree. The length covers what follows its own two
    // bytes: for the font change it is 0x0A, ten bytes from the type 0x02 to the closing 0x1D, and
    // the same length stands again just before that last byte. Four is the least possible: type,
    // repeated length and closing byte.
    for (const auto &c : cases)
        EXPECT_EQ(detect_file_type(c.head), c.type) << ::testing::PrintToString(c.head);
}

// Another format's signature: not a WordStar document, unless the type is forced; text that
// merely starts like one (or WordStar's own header) still reads.
TEST(FileType, OtherFormatsAreRefusedUnlessForced) {
    const std::pair<Bytes, const char *> foreign[] = {
        {b({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0}), "a PNG image"},
        {text("%PDF-1.7\n"), "a PDF document"},
        {b({'P', 'K', 3, 4, 20, 0}), "a ZIP archive (DOCX, ODT, ...)"},
        {b({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}),
         "an OLE2 compound file (Word 97, Excel, ...)"},
        {b({0xEF, 0xBB, 0xBF, 'H', 'i'}), "UTF-8 text with a byte-order mark"},
        {b({0x7F, 'E', 'L', 'F', 2}), "an ELF executable"},
    };
    for (const auto &[head, what] : foreign) {
        try {
            // Construction alone must throw, before any read is asked for.
            Session session(test::static_rtns(), &WsInit, Input::from_bytes(head), {});
            ADD_FAILURE() << "read " << what;
        } catch (const InputError &e) {
            EXPECT_EQ(e.what(), "not a WordStar document (" + std::string(what) + ")");
        }
        // Naming a type skips the signature check, so the same bytes that were just refused are
        // now accepted.
        SessionOptions forced;
        forced.fileType = VW_TYPE_WS4;
        EXPECT_EQ(
            Session(test::static_rtns(), &WsInit, Input::from_bytes(head), forced).type_name(),
            "WordStar 4 and Below");
    }
    // A signature has to match in full: "PK" followed by a space is plain text, since the
    // archive's mark goes on with the bytes 3 and 4. Empty input is accepted too.
    for (const Bytes &head : {text("PK and GIF89 are names\r\n"), text("{rtf}\r\n"), Bytes{},
                              b({0x1D, 0x7D, 0x00, 0x00, 0x70})})
        EXPECT_NO_THROW(Session(test::static_rtns(), &WsInit, Input::from_bytes(head), {}));
}

// The guess looks at the first 16 KB.
TEST(FileType, ExtendedSequenceInTheFirstSixteenKilobytes) {
    // The sequence is 13 bytes long. At the first offset its closing byte is the last one
    // examined; one byte later that closing byte falls outside, the sequence is no longer whole,
    // and the guess drops to version 4.
    for (const auto &[offset, name] :
         {std::pair{kDetectBytes - kFontChange.size(), "WordStar 5"},
          std::pair{kDetectBytes - kFontChange.size() + 1, "WordStar 4 and Below"}}) {
        const Bytes doc = Bytes(offset, 'x') + kFontChange + text("\r\n");
        Session session(test::static_rtns(), &WsInit, Input::from_bytes(doc), {});
        EXPECT_EQ(session.type_name(), name) << offset;
    }
}

// A type can be given by numeric id, by full name in either case, or by bare version with or
// without "ws". Version 3 shares the type of version 4.
TEST(FileType, NamedByIdNameOrVersion) {
    const std::pair<const char *, int16_t> cases[] = {
        {"1003", VW_TYPE_WS4}, {"1067", VW_TYPE_WS7}, {"WordStar 4 and Below", 1003},
        {"wordstar 5", 1002},  {"WORDSTAR 6", 1050},  {"WordStar 7", 1067},
        {"ws4", VW_TYPE_WS4},  {"7", VW_TYPE_WS7},    {"3", VW_TYPE_WS4}};
    for (const auto &[name, id] : cases)
        EXPECT_EQ(parse_file_type(name), id) << name;
    // Near misses must throw rather than settle for the closest type: an unused id, a version too
    // high, the start of a name, and nothing at all.
    for (const char *bad : {"", "1051", "WordStar 8", "8", "word"})
        EXPECT_THROW(parse_file_type(bad), UnknownFileType) << bad;
}

// Leaving the type empty lets the session detect it. The document is returned by value because the
// collector ends with this call, and callers compare two results whole.
Document read_bytes(const Bytes &bytes, ReadMode mode, std::optional<int16_t> type = {}) {
    SessionOptions options;
    options.mode = mode;
    options.fileType = type;
    Session session(test::static_rtns(), &WsInit, Input::from_bytes(bytes), options);
    DocumentCollector collector;
    session.read(collector);
    return collector.document;
}

TEST(Session, ChunkedReadsGiveTheStraightDocument) {
    // The inner sequence carries the note's number, 2, and the note's text follows it. The line
    // end inside the text is what gives the note two paragraphs.
    const Bytes note = b({0x1D, 0x09, 0x00, 0x03, 0x00, 0x00, 0x02, 0x00, 0x30, 0x09, 0x00, 0x1D}) +
                       text("In the note.") + b({0x0D, 0x0A}) + text("Second");
    Bytes noteSeq = b({0x1D, 0, 0, 0x03, 0, 0, 0, 0, 0}) + note;
    // The total size happens to be the right length: the first three bytes are not counted, but
    // the three of the trailer still to be added are. Here 9 + 32 = 41 bytes, so the length is 41,
    // or 0x29 0x00.
    const size_t length = noteSeq.size(); // from the type byte on, the trailer included
    noteSeq[1] = static_cast<uint8_t>(length & 0xFF);
    noteSeq[2] = static_cast<uint8_t>(length >> 8);
    noteSeq = noteSeq + b({static_cast<int>(length & 0xFF), static_cast<int>(length >> 8), 0x1D});
    Bytes header = b({0x1D, 0x05, 0x00, 0x00, 0x70, 0x05, 0x00, 0x1D});
    // The dot line sets double spacing and yields no paragraph, so two remain. Spacing of 2
    // becomes 2 × 240 = 480, and the two 0xA0 soft spaces become a left indent of 2 × 144 = 288
    // twips. The final 0x1A is what makes the document end with a mark.
    const Bytes doc = header + text(".LS 2") + b({0x0D, 0x0A}) + b({0x02}) + text("Bold") +
                      b({0x02}) + text(" text") + noteSeq + text(" after") + b({0x0D, 0x0A}) +
                      b({0xA0, 0xA0}) + text("indented") + b({0x0D, 0x0A, 0x1A});

    const Document straight = read_bytes(doc, ReadMode::Straight);
    EXPECT_EQ(read_bytes(doc, ReadMode::Chunked), straight);
    ASSERT_EQ(straight.paragraphs.size(), 2u);
    EXPECT_EQ(texts(straight.paragraphs[0]),
              (std::vector<std::string>{"Bold", " text", "<note 0>", " after"}));
    EXPECT_EQ(straight.paragraphs[0].format.spacing.height, 480);
    EXPECT_EQ(straight.paragraphs[1].format.left, 288);
    ASSERT_EQ(straight.notes.size(), 1u);
    EXPECT_EQ(straight.notes[0].number, 2);
    EXPECT_EQ(straight.notes[0].paragraphs.size(), 2u);
    EXPECT_EQ(straight.end, DocumentEnd::EndMark);
    EXPECT_EQ(straight.info.fileType, VW_TYPE_WS7);
    EXPECT_EQ(straight.info.typeName, "WordStar 7");
    // A type passed by the caller outranks the header, which says version 7.
    EXPECT_EQ(read_bytes(doc, ReadMode::Straight, VW_TYPE_WS4).info.typeName,
              "WordStar 4 and Below");
}

// WordStar 3 and 4 wrote the tab bytes a document keeps at stops every 8 columns; where such
// a document sets stops of its own (a ruler line, .RR, .TB), and in later versions, the stops
// reported stand.
TEST(Session, TabBytesOfWordStar4DocumentsWithoutStopsGoToEveryEighthColumn) {
    // One column is 144 twips, so every eighth column gives 1152, 2304 and 3456. Columns in .TB
    // count from 1: 3 and 12 become 2 × 144 = 288 and 11 × 144 = 1584. In the ruler line the dot
    // is column 0, which puts the two marks at 4 × 144 = 576 and 9 × 144 = 1296.
    const Bytes tabbed = text("a") + b({0x09}) + text("b") + b({0x09}) + text("c\r\n");
    const struct {
        const char *name;
        Bytes document;
        int16_t type;
        std::vector<int32_t> stops; // the first three, twips
    } cases[] = {
        {"no stops set", tabbed, VW_TYPE_WS4, {1152, 2304, 3456}},
        {"no stops set, chunked", tabbed, VW_TYPE_WS4, {1152, 2304, 3456}},
        {".TB", text(".TB 3,12\r\n") + tabbed, VW_TYPE_WS4, {288, 1584}},
        {"ruler line", text(".L--!----!------R\r\n") + tabbed, VW_TYPE_WS4, {576, 1296}},
        // Once a document has set stops, the defaults it goes back to are its own too.
        {"stops set, then the defaults",
         text(".TB 3,12\r\nx\r\n.TB 6,11,16,21,26,31,36,41,46,51,56,61\r\n") + tabbed,
         VW_TYPE_WS4,
         {720, 1440, 2160}},
        {"WordStar 7",
         b({0x1D, 0x05, 0x00, 0x00, 0x70, 0x05, 0x00, 0x1D}) + tabbed,
         VW_TYPE_WS7,
         {720, 1440, 2160}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Document doc = read_bytes(
            c.document,
            std::string_view(c.name).ends_with("chunked") ? ReadMode::Chunked : ReadMode::Straight,
            c.type);
        ASSERT_FALSE(doc.paragraphs.empty());
        std::vector<int32_t> stops;
        // The tabbed line is last in each document, so its stops are the ones checked. Only as
        // many are collected as the case lists; a paragraph with fewer stops still fails the
        // comparison.
        for (const TabStop &t : doc.paragraphs.back().format.tabs)
            if (stops.size() < c.stops.size())
                stops.push_back(t.position);
        EXPECT_EQ(stops, c.stops);
    }
}

// Documents made of words, blanks, soft spaces, line ends, attribute bytes and dot lines:
// rulers (after .RR, or as the argument of a command that is none), ruler numbers, and lines
// full of attribute bytes. Whatever a dot line changes, the host learns it from a straight
// read where a chunked read tells it at the next chunk start.
Bytes generated_document(std::mt19937 &random) {
    // Gives 0 to n - 1, so n must not be 0. The numbers come straight from the engine, whose
    // sequence the C++ standard fixes, and not from a library distribution, which may differ
    // between implementations.
    const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    static const uint8_t kAttributes[] = {0x02, 0x13, 0x19, 0x14, 0x16};
    const auto attributes = [&] {
        Bytes out;
        for (size_t n = 1 + pick(4); n > 0; --n)
            out.push_back(kAttributes[pick(std::size(kAttributes))]);
        return out;
    };
    // Builds up to three blanks, then half the time a left part ending in "L", then one to six
    // stops, and always a closing "R". About two stops in three are "!", the others "#".
    const auto ruler = [&] {
        std::string out(pick(4), ' ');
        if (pick(2))
            out += std::string(pick(6), '-') + "L";
        for (size_t n = 1 + pick(6); n > 0; --n)
            out += std::string(1 + pick(9), '-') + (pick(3) ? "!" : "#");
        return out + std::string(1 + pick(20), '-') + "R";
    };
    const Bytes hard = {0x0D, 0x0A};
    Bytes doc;
    // Without this header the document contains no 0x1D or 0x9D at all, so it is detected as
    // version 4. Both kinds of reading get exercised.
    if (pick(2))
        doc = b({0x1D, 0x05, 0x00, 0x00, 0x70, 0x05, 0x00, 0x1D}); // a release with ruler numbers
    for (size_t pieces = 20 + pick(60); pieces > 0; --pieces) {
        // Values 9 to 11 all fall to the default, which makes plain text three times as likely as
        // any other piece.
        switch (pick(12)) {
        case 0:
            doc = doc + text(".RR") + text(ruler()) + hard;
            break;
        case 1:
            doc = doc + text("..") + text(ruler()) + hard;
            break;
        case 2:
            doc = doc + text(".RR ") + text(std::to_string(pick(10))) + hard;
            break;
        case 3:
            doc = doc + text(".PA ") + attributes() + text("x") + attributes() + hard;
            break;
        case 4:
            // Half of these lines end in 0x8D instead of 0x0D, the same byte with its high bit
            // set, to cover dot lines closed by a soft line end.
            doc = doc + text("..") + attributes() + (pick(2) ? b({0x8D, 0x0A}) : hard);
            break;
        case 5:
            // No line end is added, so the attributes can carry over into whatever piece comes
            // next, a dot line included.
            doc = doc + attributes();
            break;
        case 6:
            doc = doc + hard;
            break;
        case 7:
            // A soft line end followed by zero to five soft spaces, the same byte that made the
            // indent in the hand-built document above.
            doc = doc + b({0x8D, 0x0A}) + Bytes(pick(6), 0xA0);
            break;
        case 8:
            doc = doc + Bytes(1 + pick(2), pick(2) ? 0xA0 : 0x20);
            break;
        default:
            doc = doc + text(std::string(1 + pick(40), static_cast<char>('a' + pick(26))));
            break;
        }
    }
    // The closing line end makes sure that the last piece, even a dot line, is complete.
    return doc + hard;
}

TEST(Session, ChunkedReadsOfDotLinesWithRulersAndAttributesGiveTheStraightDocument) {
    // The seed is fixed, so a failure comes back on the next run. One engine serves the whole
    // loop, which makes each document continue the sequence instead of repeating the first.
    std::mt19937 random(1212);
    for (int i = 0; i < 300; ++i) {
        const Bytes doc = generated_document(random);
        // The bytes exist nowhere else, so this trace is what allows a failing document to be
        // rebuilt by hand.
        SCOPED_TRACE(::testing::PrintToString(doc));
        ASSERT_EQ(read_bytes(doc, ReadMode::Chunked), read_bytes(doc, ReadMode::Straight));
    }
}

TEST(Session, InputErrorsSayWhy) {
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("ruzur-input-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path big = dir / "big.ws";
    // The comma expression first creates the file, which resize_file needs to exist, and then
    // yields its path. One byte over the limit is the smallest size that must be refused:
    // 1073741824 + 1.
    fs::resize_file((std::ofstream(big), big), kMaxInputBytes + 1); // sparse: costs no space
    const std::pair<fs::path, std::string> cases[] = {
        {dir / "missing.ws", "No such file or directory"},
        {dir, "is a directory"},
        {"/dev/null", "not a regular file"},
        {big, "too large (1073741825 bytes; the limit is 1 GiB)"},
    };
    for (const auto &[path, reason] : cases) {
        try {
            Input::open_file(path);
            // Reached only when opening did not throw. The reason has to come from open_file
            // itself, before any session exists.
            ADD_FAILURE() << path << " opened";
        } catch (const InputError &e) {
            EXPECT_EQ(e.what(), reason) << path;
        }
    }
    fs::remove_all(dir);
}

} // namespace
} // namespace ruzur::host
