// The page styles of the flow formats' sections: a command that comes after a section's text
// has begun goes with the section or with the next one, by the pages it would print wrongly.
#include <gtest/gtest.h>

#include "../host/render/page_flow.h"
#include "render_support.h"

namespace ruzur::test {
namespace {

using host::kTwipsPerColumn;
using host::kTwipsPerLine;
using host::PageCommand;
using host::PageCommandKind;
using host::render::PageFlow;

// `lines` one-line paragraphs; `commands[i]` before paragraph i. The default page holds
// 55 lines.
std::vector<PageFlow::Section> sections_of(size_t lines,
                                           const std::map<size_t, std::vector<PageCommand>> &at) {
    PageFlow flow(true);
    for (size_t i = 0; i < lines; ++i) {
        Paragraph p = para({run("line")});
        if (auto found = at.find(i); found != at.end())
            p.pageCommands = found->second;
        flow.next(p);
    }
    return flow.all_sections();
}

const PageCommand kBreak{PageCommandKind::NewPage, 0, {}};
const PageCommand kOmit{PageCommandKind::OmitPageNumbers, 0, {}};
const PageCommand kHeader{PageCommandKind::Header, 1, "Head"};
const PageCommand kFooter{PageCommandKind::Footer, 1, "Foot"};

TEST(PageFlow, ACommandAfterTheTextGoesWhereItPrintsRightOnMorePages) {
    struct Case {
        const char *what;
        size_t lines;
        std::map<size_t, std::vector<PageCommand>> commands;
        // Per section: a header, page numbers, a footer.
        std::vector<std::array<bool, 3>> expected;
    };
    const std::vector<Case> cases = {
        // On a page of its own: a footer or .OP counts on that page, a header from the next.
        // (its .PA then changes nothing: no second section)
        {"one page, .OP then .PA", 30, {{10, {kOmit}}, {20, {kBreak}}}, {{false, false, false}}},
        {"one page, .HE then .PA",
         30,
         {{10, {kHeader}}, {20, {kBreak}}},
         {{false, true, false}, {true, true, false}}},
        {"one page, .FO, no break", 30, {{10, {kFooter}}}, {{false, true, true}}},
        {"one page, .HE, no break", 30, {{10, {kHeader}}}, {{false, true, false}}},
        // Four pages: on the first the change goes with the section, on the third not (two
        // pages wrong either way: the section keeps what it began with), on the last not.
        {".HE on page 1 of 4", 220, {{20, {kHeader}}}, {{true, true, false}}},
        {".OP on page 2 of 4", 220, {{60, {kOmit}}}, {{false, false, false}}},
        {".OP on page 3 of 4",
         220,
         {{120, {kOmit}}, {219, {kBreak}}},
         {{false, true, false}, {false, false, false}}},
        {".HE on page 4 of 4",
         220,
         {{170, {kHeader}}, {219, {kBreak}}},
         {{false, true, false}, {true, true, false}}},
        // The pages before a .PA that changed nothing count: on the second of two pages, a
        // footer would be wrong on one page either way.
        {".FO on page 2 of 2 after a .PA",
         60,
         {{10, {kBreak}}, {20, {kFooter}}},
         {{false, true, false}}},
        {".FO in the only page of a new section",
         60,
         {{10, {kHeader, kBreak}}, {20, {kFooter}}},
         {{false, true, false}, {true, true, true}}},
        // Before a later section's text, a command is the section's own.
        {".HE before a later text",
         60,
         {{10, {kBreak, kHeader}}, {20, {kOmit}}},
         {{false, true, false}, {true, false, false}}},
    };
    for (const Case &c : cases) {
        const std::vector<PageFlow::Section> sections = sections_of(c.lines, c.commands);
        ASSERT_EQ(sections.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < sections.size(); ++i) {
            const host::PageSetup &setup = sections[i].setup;
            EXPECT_EQ(setup.has_header(), c.expected[i][0]) << c.what << ", section " << i;
            EXPECT_EQ(sections[i].numbered(), c.expected[i][1]) << c.what << ", section " << i;
            EXPECT_EQ(setup.has_footer(), c.expected[i][2]) << c.what << ", section " << i;
        }
    }
}

// A .PN after the text numbers a page to come: it restarts the next section.
TEST(PageFlow, APageNumberAfterTheTextRestartsTheNextSection) {
    const std::vector<PageFlow::Section> sections =
        sections_of(30, {{5, {{PageCommandKind::PageNumber, 9, {}}}}, {20, {kBreak}}});
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].start, std::nullopt);
    EXPECT_EQ(sections[1].start, 9);
}

// Lines as the reader wraps them, 65 columns wide: at blanks, a word wider than the line
// broken at its edge, tabs to every 8 columns, the first line at its own indent.
TEST(PageFlow, EstimatesTheLinesAsTheReaderWrapsThem) {
    const std::string word = "abcdefghi"; // nine columns, ten with its blank
    auto words = [&](int n) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += (i ? " " : "") + word;
        return text;
    };
    struct Case {
        const char *what;
        std::vector<Inline> content;
        int32_t firstLine, left;
        int32_t lines;
    };
    const std::vector<Case> cases = {
        {"empty", {}, 0, 0, 1},
        {"65 columns", {run(std::string(65, 'x'))}, 0, 0, 1},
        {"thirteen words: six a line", {run(words(13))}, 0, 0, 3},
        {"a word of 140 columns", {run(std::string(140, 'x'))}, 0, 0, 3},
        {"tabs",
         {item(InlineKind::Tab), run(std::string(50, 'x')), item(InlineKind::Tab)},
         0,
         0,
         1},
        {"past the last tab",
         {run(std::string(60, 'x')), item(InlineKind::Tab), run("yy")},
         0,
         0,
         2},
        {"first line indented 20 columns", {run(words(12))}, 20 * kTwipsPerColumn, 0, 3},
        {"the others indented 20 columns", {run(words(12))}, 0, 20 * kTwipsPerColumn, 3},
    };
    for (const Case &c : cases) {
        Paragraph p;
        p.content = c.content;
        p.format.areaLeft = 0;
        p.format.areaRight = 65 * kTwipsPerColumn;
        p.format.firstLine = c.firstLine;
        p.format.left = c.left;
        EXPECT_EQ(host::render::estimated_lines(p), c.lines) << c.what;
    }
}

// A .CP asks for lines of height: under double spacing, half as many paragraphs are kept
// together as under single spacing.
TEST(PageFlow, KeepsTheConditionalPagesLinesAtTheirSpacing) {
    for (const int32_t spacing : {kTwipsPerLine, 2 * kTwipsPerLine}) {
        PageFlow flow(true);
        int kept = 0;
        for (int i = 0; i < 8; ++i) {
            Paragraph p = para({run("line")});
            p.format.areaRight = 65 * kTwipsPerColumn;
            p.format.spacing.height = spacing;
            if (i == 0)
                p.pageCommands = {{PageCommandKind::ConditionalPage, 6 * kTwipsPerLine, {}}};
            kept += flow.next(p).keepWithNext ? 1 : 0;
        }
        EXPECT_EQ(kept, spacing == kTwipsPerLine ? 5 : 2) << spacing;
    }
}

} // namespace
} // namespace ruzur::test
