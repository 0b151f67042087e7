// The right margin measured from the lines of a paragraph as they end: whether a line wrapped
// (a soft line end), whether the one before it did, and how wide it was.
#include <memory>

#include <gtest/gtest.h>

#include "ws/ws_filter.h"

namespace ruzur {
namespace {

TEST(WrapMargin, FollowsTheShapeOfTheParagraph) {
    const struct {
        bool wrapped, prevWrapped;
        int16_t width, margin, right;
        int16_t expected;
    } cases[] = {
        // A middle line: the widest counts, up to the right margin.
        {true, true, 58, 60, 65, 60},
        {true, true, 62, 60, 65, 62},
        {true, true, 70, 60, 65, 65},
        {true, true, 0, 60, 65, 60},
        // The first wrapped line sets it, unless it is empty; the right margin still bounds it.
        {true, false, 40, 60, 65, 40},
        {true, false, 0, 60, 65, 60},
        {true, false, 0, 70, 65, 65},
        {true, false, 72, 60, 65, 65},
        // A paragraph of one line has the full width, unless it is wider than that.
        {false, false, 30, 40, 50, kTextColumns},
        {false, false, kTextColumns, 40, 50, kTextColumns},
        {false, false, 66, 40, 50, 40},
        // The last line of a wrapped paragraph leaves the measure as it is.
        {false, true, 30, 58, 65, 58},
        {false, true, 0, 58, 65, 58},
    };
    auto proc = std::make_unique<WsProc>();
    for (const auto &c : cases) {
        proc->save.softEnd = c.wrapped ? 1 : 0;
        proc->save.prevSoftEnd = c.prevWrapped ? 1 : 0;
        proc->save.wrapMargin = c.margin;
        proc->save.rightMargin = c.right;
        ws_set_margins(c.width, proc.get());
        EXPECT_EQ(proc->save.wrapMargin, c.expected)
            << "wrapped " << c.wrapped << " after wrapped " << c.prevWrapped << ", width "
            << c.width << ", margin " << c.margin << ", right " << c.right;
    }
}

} // namespace
} // namespace ruzur
