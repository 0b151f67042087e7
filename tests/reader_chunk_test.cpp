// Reading in chunks gives what a straight read gives: stopping at every paragraph end, saving
// and restoring the state between calls, reading a chunk twice, short host reads, a built
// WordStar 7 document, and the real documents of the corpus.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "reader_support.h"

namespace ruzur::test {
namespace {

const Chunking kChunkings[] = {Chunking::Plain, Chunking::SaveRestore, Chunking::ReReadTwice,
                               Chunking::FreshInstance};
const size_t kShortReads[] = {1, 7, 2047, 2048, 2049};

const char *name(Chunking chunking) {
    switch (chunking) {
    case Chunking::Plain:
        return "plain";
    case Chunking::SaveRestore:
        return "save and restore";
    case Chunking::ReReadTwice:
        return "each chunk read twice";
    case Chunking::FreshInstance:
        return "fresh instance per chunk";
    }
    return "?";
}

// The part of the WordStar 7 document that can repeat: every construct the reader knows.
Bytes ws7_body() {
    return sequence(2, b({0x96, 0x00, 0x18, 0x01, 0x07, 0x00})) // font 7, 20 half points
           + text(".LH 12p") + kHard                            // 240 twips at level 3
           + tab9('!', 1) + text("A Title") + kHard             // an alignment request
           + tab9(0xA0, 5) + text("The first line of a paragraph that is long enough to wrap") +
           kSoft + text("onto a second line with a footnote") +
           note(3, number_record(7) + b({0x02}) + text("The note's own text,") + kSoft +
                       text("wrapped") + kHard + text("and a second paragraph of it.")) +
           text(" after it.") + kHard                                                  //
           + text("Col") + tab9(' ', 4) + text("a") + tab9(' ', 4) + text("b") + kHard //
           + b({0x02}) + text("bold") + b({0x02, 0x19}) + text("italic") + b({0x19}) + kHard +
           sequence(2, b({0x00, 0x00, 0xF0, 0x00, 0x05, 0x80})) // font 5, 24 half points
           + text(".TB 5 10 #15") + kHard                       //
           + text("x") + b({0x09}) + text("1.5") + kHard        //
           + sequence(7, text("skipped unread")) + text("after a skip") + kHard + text("endnote") +
           note(6, text("An endnote.")) + kHard //
           + text(".RR 1") + kHard              //
           + b({0x13}) + text("underlined") + b({0x13}) + kHard;
}

Bytes ws7_document() {
    return sequence(0, b({0x70})) + ws7_body() + b({0x1A});
}

// Long enough for sequences and notes to straddle the 2048-byte blocks at many offsets.
Bytes long_document() {
    Bytes document = sequence(0, b({0x70}));
    for (int i = 0; i < 25; ++i)
        document = document + repeat('p', static_cast<size_t>(i * 13 % 50)) + kHard + ws7_body();
    return document;
}

// The main text is underlined; the note's text is bold and holds a paragraph end, where a
// chunk ends inside the note.
Bytes note_across_chunks() {
    return b({0x13}) + text("a") +
           note(3, b({0x02}) + text("H") + kHard + text("i") + kSoft + text("j")) + text("b") +
           kHard;
}

struct Document {
    const char *name;
    Bytes bytes;
};

std::vector<Document> documents() {
    return {
        {"paragraphs", text("x") + kHard + repeat('a', 48) + kSoft + repeat('b', 50) + kSoft +
                           text("end") + kHard + repeat(0xA0, 5) + text("indented") + kSoft +
                           repeat(0xA0, 5) + text("lines") + kHard + kHard + text("last")},
        {"bytes", text("He") + b({0x02, 0xEC, 0x02, 0x1B, 0x81, 0x1C, 0x0F, 0x1E, 0x09}) +
                      text("o") + b({0x0D, 0x8A}) + b({0xA0, 0x0D, 0x8A}) + text("t") + b({0x8D}) +
                      text("u") + b({0x0D}) + text("v") + kHard},
        {"dot lines", text(".LS 2") + kHard + text("a") + kHard + text(".lh 10") + b({0x02}) +
                          kHard + text("b") + kHard + text(".TB 4 8") + kHard + text(".X") + kHard +
                          text("c") + kHard},
        {"note across chunks", note_across_chunks()},
        // The main text is bold; the note's own dot line underlines and gives it back.
        {"dot line in a note",
         b({0x02}) + text("a") +
             note(3, text("H") + kHard + text(".PA") + b({0x13}) + kHard + text("i")) + text("b") +
             kHard},
        {"WordStar 7", ws7_document()},
        {"long", long_document()},
    };
}

void expect_chunked_equals_straight(const Bytes &document, const ReadOptions &options = {}) {
    const Trace straight = body(document, options);
    for (Chunking chunking : kChunkings) {
        SCOPED_TRACE(name(chunking));
        const std::vector<Trace> calls = read_chunks(document, chunking, options);
        for (size_t i = 0; i + 1 < calls.size(); ++i)
            ASSERT_EQ(calls[i].back(), "SoEmitBreak 1 0") << "call " << i;
        EXPECT_EQ(join_chunks(calls), straight);
    }
}

TEST(ReaderChunks, EveryChunkingGivesTheStraightReadsEvents) {
    for (const Document &document : documents()) {
        SCOPED_TRACE(document.name);
        EXPECT_GT(read_chunks(document.bytes, Chunking::Plain).size(), 2u);
        expect_chunked_equals_straight(document.bytes);
    }
}

TEST(ReaderChunks, ShortHostReadsChangeNothing) {
    for (const Document &document : documents()) {
        SCOPED_TRACE(document.name);
        const Trace whole = read_straight(document.bytes);
        for (size_t limit : kShortReads) {
            SCOPED_TRACE(limit);
            ReadOptions options;
            options.readLimit = limit;
            EXPECT_EQ(read_straight(document.bytes, options), whole);
            EXPECT_EQ(join_chunks(read_chunks(document.bytes, Chunking::SaveRestore, options)),
                      strip_chunk_start(whole));
        }
    }
}

TEST(ReaderChunks, WordStar7DocumentReadsEndToEnd) {
    ReadOptions ws7;
    ws7.fileType = VW_TYPE_WS7;
    const Trace events = body(ws7_document(), ws7);
    const auto has = [&](const std::string &line) {
        return std::find(events.begin(), events.end(), line) != events.end();
    };
    for (const char *line :
         {"SoSetFont 7", "SoSetFontSize 20", "SoSetLineSpacing 3 240 0 0", "SoSetAlignment 3",
          "SoEmitSpecial 1 1", "SoNoteInfo 3 7", "SoEmitBreak 7 0", "SoNoteInfo 4 4", "SoSetFont 5",
          "SoSetFontSize 24", "SoAddTabStop 4 46 2016"})
        EXPECT_TRUE(has(line)) << line;
    EXPECT_EQ(events.back(), "SoEmitBreak 2 0");
    expect_chunked_equals_straight(ws7_document(), ws7);
}

TEST(ReaderChunks, NoteReadsOnAcrossAChunkBoundary) {
    const std::vector<Trace> calls = read_chunks(note_across_chunks(), Chunking::SaveRestore);
    ASSERT_EQ(calls.size(), 4u);
    // The reference's line, then the note's first paragraph: the note starts with no
    // attributes of the main text.
    const Trace reference = Trace{"SoSetAttribute 4 1"} + chars("a") +
                            Trace{"SoEmitBreak 6 0", "SoNoteInfo 3 1", "SoEmitBreak 1 0"};
    EXPECT_EQ(strip_chunk_start(calls[0]), reference);
    EXPECT_EQ(calls[1].front(), "SoSetAttribute 2 0");
    EXPECT_EQ(calls[1][2], "SoSetAttribute 4 0");
    // Restored inside the note: its own bold, and the trailer still found.
    EXPECT_EQ(calls[2].front(), "SoSetAttribute 2 1");
    // The note's unfinished last paragraph leaves the main text's margins alone.
    const Trace noteEnd =
        chars("i j") + Trace{"SoEmitBreak 7 0"} + chars("b") + Trace{"SoEmitBreak 1 0"};
    EXPECT_EQ(strip_chunk_start(calls[2]), noteEnd);
    // After the note the main text's underline is back.
    EXPECT_EQ(calls[3].front(), "SoSetAttribute 2 0");
    EXPECT_EQ(calls[3][2], "SoSetAttribute 4 1");
    EXPECT_EQ(join_chunks(calls), body(note_across_chunks()));
}

// A host may put back any 840 bytes; whatever they hold, the read stays in bounds and ends.
TEST(ReaderChunks, RestoredRecordsOutOfRangeAreReadSafely) {
    std::mt19937 random(840);
    std::vector<host::SavedState> records;
    for (uint8_t fill : {0x00, 0x7F, 0x80, 0xFF}) {
        host::SavedState state;
        state.fill(fill);
        records.push_back(state);
    }
    for (int i = 0; i < 40; ++i) {
        host::SavedState state;
        for (uint8_t &byte : state)
            byte = static_cast<uint8_t>(random());
        records.push_back(state);
    }
    const Bytes document = long_document();
    for (host::SavedState &state : records) {
        std::fill_n(state.begin(), 4, 0); // read from the start of the file
        Session session(document);
        session.instance.restore(state);
        int calls = 0;
        while (session.instance.read() == host::ReadEnd::Paragraph)
            ASSERT_LT(++calls, 100000);
    }
}

Bytes read_file(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ReaderChunks, CorpusDocumentsReadTheSameStraightAndChunked) {
    const std::filesystem::path corpus = RUZUR_CORPUS_DIR;
    if (!std::filesystem::is_directory(corpus))
        GTEST_SKIP() << "no corpus at " << corpus;
    int files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(corpus)) {
        if (!entry.is_regular_file())
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        const Bytes bytes = read_file(entry.path());
        expect_chunked_equals_straight(bytes);
        ReadOptions shortReads;
        shortReads.readLimit = 7;
        EXPECT_EQ(read_straight(bytes, shortReads), read_straight(bytes));
        ++files;
    }
    EXPECT_GT(files, 0);
}

} // namespace
} // namespace ruzur::test
