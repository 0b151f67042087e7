// Ruler lines, the tab table they build, and the ordered insertion of single stops.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ws/ws_filter.h"

namespace ruzur {
namespace {

// Puts text into the working line the way the collector leaves it.
void load(WsProc &proc, const std::string &chars) {
    int n = 0;
    // Characters go in as unsigned values, so the \xAD in a test case is stored as 0xAD and not as
    // a negative number.
    for (unsigned char c : chars)
        proc.lineBuf[n++] = static_cast<int16_t>(c);
    // The zero bounds the text, since what an earlier, longer load wrote beyond it is still in the
    // buffer. lineLen counts it: "----" gives 5.
    proc.lineBuf[n] = 0;
    proc.lineLen = static_cast<int16_t>(n + 1);
}

std::vector<std::pair<int32_t, int>> stops(const WsProc &proc) {
    std::vector<std::pair<int32_t, int>> out;
    for (int i = 0; i < proc.save.tabCount; ++i)
        out.emplace_back(proc.save.tabs[i].position, proc.save.tabs[i].kind);
    return out;
}

// A repeated margin letter, in either case, disqualifies a line, as does a foreign character. The
// last case passes its length of 6 because a plain literal would end at the embedded zero.
TEST(Ruler, RecognisesRulerLines) {
    const struct {
        std::string text;
        int result;
    } cases[] = {
        {"----!----!----R", 1},
        {"L---!---#---R", 1},
        {"  l--!--r", 1},
        {"-PpR", 1},
        {"----", 0},
        {"R", 0},
        {"L--l--R", 0},
        {"--R--r", 0},
        {"--x--R", 0},
        {"", 0},
        {"--5--R", 0},
        {"--\xAD--R", 0},
        {std::string("--\0--R", 6), 0},
    };
    auto proc = std::make_unique<WsProc>();
    for (const auto &c : cases) {
        load(*proc, c.text);
        EXPECT_EQ(ruler(proc->lineBuf, proc.get()), c.result) << '"' << c.text << '"';
    }
}

// A character's column is its index plus 3, and a stop's position is that column times 100. In
// "L----!----#----R" the ! at index 5 gives 800, the # at index 10 gives 1300, and the R at index
// 15 gives margin 18. An R at index 70 leaves the default 65.
TEST(EvaluateRuler, SetsMarginsAndStops) {
    const struct {
        std::string text;
        int16_t left, right;
        std::vector<std::pair<int32_t, int>> stops;
    } cases[] = {
        {"L----!----#----R", 3, 18, {{800, 1}, {1300, '.'}}},
        {"!---R", 0, 7, {{300, 1}}},
        {"", 0, 65, {}},
        {"  l--!--r", 5, 11, {{800, 1}}},
        {"L--R--R", 3, 9, {}}, // the last margin letter wins
        {std::string(70, '-') + "R", 0, 65, {}},
    };
    // The cases share one proc, so the empty ruler, run after a case that left the right margin at
    // 7, shows that the defaults are written again.
    auto proc = std::make_unique<WsProc>();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        proc->save.paraIndent = 7;
        proc->save.tabCount = 12;
        load(*proc, c.text);
        evaluate_ruler(proc->lineBuf, proc.get());
        EXPECT_EQ(proc->save.leftMargin, c.left);
        EXPECT_EQ(proc->save.rightMargin, c.right);
        EXPECT_EQ(proc->save.wrapMargin, c.right);
        EXPECT_EQ(stops(*proc), c.stops);
        // The entry after the last stop ends the table, even when there are no stops.
        EXPECT_EQ(proc->save.tabs[proc->save.tabCount].position, -1);
        EXPECT_EQ(proc->save.tabs[proc->save.tabCount].kind, 0);
        EXPECT_EQ(proc->save.paraIndent, 7);
    }
}

TEST(EvaluateRuler, StoresAtMost99Stops) {
    auto proc = std::make_unique<WsProc>();
    // The 99th stop, at index 98, lands at 10100; entry 99 is kept for the end mark.
    load(*proc, std::string(120, '!') + "R");
    evaluate_ruler(proc->lineBuf, proc.get());
    ASSERT_EQ(proc->save.tabCount, 99);
    for (int i = 0; i < 99; ++i)
        ASSERT_EQ(proc->save.tabs[i].position, (i + 3) * 100);
    EXPECT_EQ(proc->save.tabs[99].position, -1);
    EXPECT_EQ(proc->save.rightMargin, 65); // the R was never reached
}

TEST(FindPosition, InsertsInOrder) {
    const struct {
        int32_t position;
        uint16_t decimal;
        std::vector<std::pair<int32_t, int>> after;
    } cases[] = {
        {600, 0, {{400, 1}, {600, 1}, {900, 1}}},     {900, 1, {{400, 1}, {900, 1}}},
        {1400, 1, {{400, 1}, {900, 1}, {1400, '.'}}}, {100, 0, {{100, 1}, {400, 1}, {900, 1}}},
        {-5, 0, {{-5, 1}, {400, 1}, {900, 1}}},
    };
    auto proc = std::make_unique<WsProc>();
    for (const auto &c : cases) {
        proc->save.tabs[0] = {400, 1};
        proc->save.tabs[1] = {900, 1};
        proc->save.tabCount = 2;
        // The count grows through the pointer. A position already present, such as 900, adds
        // nothing and keeps its kind even with the decimal flag set.
        FindPosition(c.position, &proc->save.tabCount, c.decimal, proc.get());
        EXPECT_EQ(stops(*proc), c.after) << c.position;
    }
}

// A count restored from outside the filter is read as the table's bounds.
TEST(FindPosition, CountOutsideTheTable) {
    auto proc = std::make_unique<WsProc>();
    const int16_t counts[] = {-1, -32768, 100, 101, 32767};
    for (int16_t count : counts) {
        SCOPED_TRACE(count);
        // Position 5 belongs between the first two entries, 0 and 10, so an insertion there would
        // shift the rest.
        for (int i = 0; i < kTabTableSize; ++i)
            proc->save.tabs[i] = {i * 10, 1};
        const TabStop last = proc->save.tabs[kTabTableSize - 1];
        proc->save.tabCount = count;
        proc->lineLen = 0x5A5A;
        FindPosition(5, &proc->save.tabCount, 1, proc.get());
        EXPECT_EQ(proc->lineLen, 0x5A5A); // the word after the table
        // A negative count acts as an empty table, so the stop goes in first; a count of 100 or
        // more leaves the count and the last entry alone.
        if (count < 0) {
            EXPECT_EQ(proc->save.tabCount, 1);
            EXPECT_EQ(proc->save.tabs[0].position, 5);
        } else {
            EXPECT_EQ(proc->save.tabCount, count);
            EXPECT_EQ(proc->save.tabs[kTabTableSize - 1].position, last.position);
        }
    }
}

} // namespace
} // namespace ruzur
