// Every byte value, and the end of input, falls in exactly one class of the reader's table.
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "ws/byte_class.h"

namespace ruzur {
namespace {

// Spells out by hand which values belong to each ByteClass and holds classify to that list for the
// 257 inputs from -1 to 255. The rows are turned into a map first, so a value listed twice or left
// out shows up as a mistake in the list before classify is called.
std::vector<int> range(int first, int last) {
    std::vector<int> values;
    // Both ends are included. The int counter can pass 0xFF and end the loop, where a byte would
    // wrap to 0.
    for (int v = first; v <= last; ++v)
        values.push_back(v);
    return values;
}

TEST(ReaderByteClass, EveryValueFallsInTheRowOfItsClass) {
    std::vector<int> text = range(0x20, 0x7F);
    // Starts at 0xA1 because 0xA0 is the soft space; the row holds 96 + 95 = 191 values.
    for (int v : range(0xA1, 0xFF))
        text.push_back(v);
    const struct {
        ByteClass cls;
        std::vector<int> values;
    } rows[] = {
        {ByteClass::kEndOfInput, {-1}},
        {ByteClass::kBold, {0x02, 0x82}},
        {ByteClass::kBlankBreaker, {0x06, 0x07, 0x86, 0x87}},
        {ByteClass::kTab, {0x09, 0x89}},
        {ByteClass::kHardReturn, {0x0D}},
        {ByteClass::kSoftReturn, {0x8D}},
        {ByteClass::kBindingSpace, {0x0F}},
        {ByteClass::kUnderline, {0x13, 0x93}},
        {ByteClass::kSuperscript, {0x14, 0x94}},
        {ByteClass::kSubscript, {0x16, 0x96}},
        {ByteClass::kItalic, {0x19, 0x99}},
        {ByteClass::kEndOfDocument, {0x1A}},
        {ByteClass::kEscape, {0x1B, 0x9B}},
        {ByteClass::kSequence, {0x1D, 0x9D}},
        {ByteClass::kSoftHyphen, {0x1E, 0x1F, 0x9E, 0x9F}},
        {ByteClass::kSoftSpace, {0xA0}},
        {ByteClass::kText, text},
        {ByteClass::kIgnored,
         {0x00, 0x01, 0x03, 0x04, 0x05, 0x08, 0x0A, 0x0B, 0x0C, 0x0E, 0x10, 0x11,
          0x12, 0x15, 0x17, 0x18, 0x1C, 0x80, 0x81, 0x83, 0x84, 0x85, 0x88, 0x8A,
          0x8B, 0x8C, 0x8E, 0x8F, 0x90, 0x91, 0x92, 0x95, 0x97, 0x98, 0x9A, 0x9C}},
    };

    std::map<int, ByteClass> expected;
    for (const auto &row : rows)
        for (int v : row.values)
            EXPECT_TRUE(expected.emplace(v, row.cls).second) << "value " << v << " in two rows";
    // Stops the test on a gap, since expected.at below throws for a missing value.
    ASSERT_EQ(expected.size(), 257u) << "every value and the end of input, once";

    for (int v = -1; v <= 255; ++v)
        EXPECT_EQ(classify(v), expected.at(v)) << "value 0x" << std::hex << v;
}

} // namespace
} // namespace ruzur
