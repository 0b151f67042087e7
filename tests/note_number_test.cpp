// Looking ahead in a note's text for the record that carries its number.
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "ruzur/memory_block_file.h"
#include "trace_support.h"
#include "ws/ws_filter.h"

namespace ruzur {
namespace {

using test::b;
using test::Bytes;
using test::operator+;
using test::text;

using Stream = test::MemoryStream;

// A note number record: sequence byte, L = 9, type, two unused bytes, the number, the
// flags, and the sequence's trailer.
Bytes record(int number, int flags = 0x30, int start = 0x1D, int type = 3) {
    return b(
        {start, 0x09, 0x00, type, 0x00, 0x00, number & 0xFF, number >> 8, flags, 0x09, 0x00, 0x1D});
}

// The record's first nine bytes: all the look-ahead reads of it.
Bytes head(int number, int flags) {
    Bytes r = record(number, flags);
    return Bytes(r.begin(), r.begin() + 9);
}

TEST(NoteNumber, ScansTheNoteTextWithinItsBudget) {
    const Bytes ab = text("Ab");
    const Bytes font = b({0x1D, 0x0A, 0x00, 0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9}); // L = 10
    const struct {
        const char *name;
        Bytes note;
        int16_t budget;
        int result;
        uint16_t number;
    } cases[] = {
        {"number 7", ab + record(7), 20, 1, 7},
        {"16-bit number", record(0x1234), 2, 1, 0x1234},
        {"flags 0x10 only", ab + record(7, 0x10), 20, 0, 0},
        {"flags 0x20 only", ab + record(7, 0x20), 20, 0, 0},
        {"other flag bits too", ab + record(7, 0xFF), 20, 1, 7},
        // A record without the flags costs no budget: 4 - 2 still reaches the next one.
        {"flags record costs nothing", ab + head(5, 0x10) + record(8), 4, 1, 8},
        {"0x9D", ab + record(7, 0x30, 0x9D), 20, 1, 7},
        {"type 6", ab + record(7, 0x30, 0x1D, 6), 20, 1, 7},
        {"type 7 is not a note", record(7, 0x30, 0x1D, 7) + record(9), 20, 1, 9},
        {"note header with L = 12 first",
         b({0x1D, 0x0C, 0x00, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) + record(7), 20, 0, 0},
        // A passed-over sequence costs len - 4 = 5.
        {"font sequence passed over", font + record(7), 7, 1, 7},
        {"font sequence uses up the budget", font + record(7), 6, 0, 0},
        {"budget 3", ab + record(7), 3, 0, 0},
        {"budget 2", text("A") + record(7), 2, 0, 0},
        {"budget 1", record(7), 1, 0, 0},
        {"budget 0", record(7), 0, 0, 0},
        {"negative budget", record(7), -3, 0, 0},
        {"end of input", text("Abc"), 20, 0, 0},
        {"empty", Bytes{}, 20, 0, 0},
        // Missing bytes read as -1: 0xFF for the number, every flag bit set.
        {"end of input inside the record", b({0x1D, 0x09, 0x00, 0x03, 0x00, 0x00}), 20, 1, 0xFFFF},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Stream s(text("xyz") + c.note);
        for (int i = 0; i < 3; ++i)
            vw_char_next(s.stream);
        auto proc = std::make_unique<WsProc>();
        proc->save.noteBytesLeft = c.budget;
        proc->save.inNote = 1;
        const WsSave before = proc->save;
        uint16_t number = 0xBEEF;
        EXPECT_EQ(get_note_number(s.stream, c.budget, &number, proc.get()), c.result);
        EXPECT_EQ(number, c.result ? c.number : 0xBEEF);
        EXPECT_EQ(std::memcmp(&before, &proc->save, sizeof before), 0);
        EXPECT_EQ(VwCharTell(s.stream), 3u);
        EXPECT_EQ(vw_char_next(s.stream), c.note.empty() ? -1 : c.note[0]);
    }
}

TEST(NoteNumber, SmallBudgetReadsNothing) {
    for (int16_t budget : {int16_t{1}, int16_t{0}}) {
        Stream s(text("Ab") + record(7));
        uint16_t number = 0;
        auto proc = std::make_unique<WsProc>();
        EXPECT_EQ(get_note_number(s.stream, budget, &number, proc.get()), 0);
        EXPECT_EQ(s.file.calls().read, 0);
        EXPECT_EQ(VwCharTell(s.stream), 0u);
    }
}

TEST(NoteNumber, ComesBackAcrossABufferBoundary) {
    Stream s(Bytes(2040, 'x') + text("Abcdefgh") + record(42) + text("tail"));
    for (int i = 0; i < 2040; ++i)
        vw_char_next(s.stream);
    uint16_t number = 0;
    auto proc = std::make_unique<WsProc>();
    EXPECT_EQ(get_note_number(s.stream, 100, &number, proc.get()), 1);
    EXPECT_EQ(number, 42);
    EXPECT_EQ(VwCharTell(s.stream), 2040u);
    EXPECT_EQ(vw_char_next(s.stream), 'A');
    EXPECT_EQ(vw_char_next(s.stream), 'b');
}

} // namespace
} // namespace ruzur
