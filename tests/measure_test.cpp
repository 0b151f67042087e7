// Plain numbers and measurements in dot-command arguments.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ws/ws_filter.h"

namespace ruzur {
namespace {

// The text as the collector leaves it: one unit per byte, then the terminator.
std::vector<int16_t> units(const std::string &chars) {
    std::vector<int16_t> out;
    for (unsigned char c : chars)
        out.push_back(static_cast<int16_t>(c));
    out.push_back(0);
    return out;
}

TEST(GetNum, ReadsAWholeNumberAfterBlanks) {
    const struct {
        const char *text;
        int32_t value;
    } cases[] = {{"  12", 12},
                 {"1.5", 1},
                 {"-2", 0},
                 {"", 0},
                 {"7x3", 7},
                 {"\xA0"
                  "2",
                  0},
                 {"4294967297", 1}, // wraps in 32 bits
                 {"\t5", 0}};
    for (const auto &c : cases) {
        const auto t = units(c.text);
        EXPECT_EQ(GetNum(t.data()), c.value) << '"' << c.text << '"';
    }
}

struct Measure {
    const char *text;
    int16_t mode;
    int16_t base;
    uint8_t formatLevel;
    int32_t value;
};

TEST(Asc2Twips, ConvertsMeasurements) {
    constexpr int16_t C = kColumnMode, T = kTwipsMode;
    const Measure cases[] = {
        // Column mode from base column 1, as .TB uses it.
        {"5", C, 1, 3, 400},
        {"5.5", C, 1, 3, 450},
        {"1", C, 1, 3, 0},
        {"0", C, 1, 3, 0},
        {"", C, 1, 3, 0},
        {"x", C, 1, 3, 0},
        {"1i", C, 1, 3, 1000},
        {"1I", C, 1, 3, 1000},
        {"1\"", C, 1, 3, 1000},
        {"1\"", C, 1, 0, 1000},
        {"2.54c", C, 1, 3, 1016},
        {"12p", C, 1, 3, 0},
        {"2.54c", C, 1, 0, 154},
        {"12p", C, 1, 0, 1100},
        {"1i", C, 1, 2, 0}, // unit letters need format level 3
        {"1 i", C, 1, 3, 0},
        {"2*3", C, 1, 3, 500},
        {"1.234", C, 0, 3, 123},
        // Twips mode from base column 0, as .LH uses it.
        {"8", T, 0, 3, 240},
        {"12p", T, 0, 3, 240},
        {"1c", T, 0, 3, 570},
        {"0,5c", T, 0, 3, 285},
        {"1.5i", T, 0, 3, 2250},
        {"1i", T, 0, 3, 15},
        {"8.5", T, 0, 3, 25500},
        {"12p", T, 0, 0, 360},
        {"1c", T, 0, 0, 30},
        {"a", T, 0, 3, 0},
        {"2-5", T, 0, 3, -90},
        {"0,5", C, 0, 3, 0}, // a comma is a decimal mark in twips mode only
        // Expressions: left to right, decimals counted for the whole expression.
        {"1+2*3", C, 0, 3, 900},
        {"1.5+1", C, 0, 3, 151},
        {"1.5*2.0", C, 0, 3, 30000},
        {"10/0", C, 0, 3, 1000},
        {"3/2", C, 0, 3, 100},
        {"3.00/2", C, 0, 3, 150},
        {"2-5", C, 0, 3, -300},
        {"-5", C, 0, 3, 500},
        {"+ -5", C, 0, 3, 500},
        {"5.", C, 0, 3, 500},
        {"1.999", C, 0, 3, 199},
        {"1 + 2", C, 0, 3, 100},
        {"2-5/2", C, 0, 3, -200}, // the negative difference divides as unsigned
        {"5+", C, 0, 3, 500},
        {"4294967296", C, 0, 3, 0}, // wraps in 32 bits
        {"100000000", T, 0, 3, -1294967296},
    };
    auto proc = std::make_unique<WsProc>();
    for (const Measure &c : cases) {
        proc->save.formatLevel = c.formatLevel;
        const auto t = units(c.text);
        EXPECT_EQ(asc2twips(t.data(), static_cast<int16_t>(t.size()), c.base, c.mode, proc.get()),
                  c.value)
            << '"' << c.text << "\" mode " << c.mode << " base " << c.base << " level "
            << int{c.formatLevel};
    }
}

// Only the units within the given length count; the ones after read as the end.
TEST(Asc2Twips, StopsAtTheLength) {
    auto proc = std::make_unique<WsProc>();
    proc->save.formatLevel = 3;
    const auto t = units("12+3i");
    EXPECT_EQ(asc2twips(t.data(), 1, 0, kColumnMode, proc.get()), 100);
    EXPECT_EQ(asc2twips(t.data(), 3, 0, kColumnMode, proc.get()), 1200);
    EXPECT_EQ(asc2twips(t.data(), 4, 0, kColumnMode, proc.get()), 1500);
    EXPECT_EQ(asc2twips(t.data(), 5, 0, kColumnMode, proc.get()), 15000);
    EXPECT_EQ(asc2twips(t.data(), 0, 0, kColumnMode, proc.get()), 0);
}

} // namespace
} // namespace ruzur
