// The page-layout dot commands as the host reads them: their values, header and footer text,
// and where each lands in the model, the same whichever way the document is read.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ruzur/page_index.h"
#include "ruzur/page_layout.h"
#include "ruzur/paragraph_reader.h"
#include "ruzur/session.h"
#include "trace_support.h"

namespace ruzur::host {
namespace {

using K = PageCommandKind;

std::optional<PageCommand> parse(std::string_view line) {
    return parse_page_command({reinterpret_cast<const uint8_t *>(line.data()), line.size()});
}

TEST(PageLayout, CommandsReadTheirValuesInLinesColumnsOrMeasures) {
    const struct {
        const char *line;
        K kind;
        int32_t value;
    } cases[] = {
        {"PL 66", K::PaperLength, 15840},
        {"pl11\"", K::PaperLength, 15840},
        {"PL 72p", K::PaperLength, 1440},
        {"MT 0.5i", K::TopMargin, 720},
        {"MB 5", K::BottomMargin, 1200},
        {"HM 1", K::HeaderMargin, 240},
        {"FM 2.54c", K::FooterMargin, 1440},
        {"PO 12", K::PageOffset, 1728},
        {"POE 1.5\"", K::PageOffsetEven, 2160},
        {"POO 8", K::PageOffsetOdd, 1152},
        {"LM 5", K::LeftMargin, 576},
        {"LM 0.5i", K::LeftMargin, 720},
        {"RM 75", K::RightMargin, 10800},
        {"RM 7.70\"", K::RightMargin, 11088},
        {"PC 33", K::PageNumberColumn, 4608},
        {"PN 5", K::PageNumber, 5},
        {"CP 10", K::ConditionalPage, 2400},
        {"PA", K::NewPage, 0},
        {"pa", K::NewPage, 0},
        {"OP", K::OmitPageNumbers, 0},
        {"PG", K::PrintPageNumbers, 0},
        {"H2 x", K::Header, 2},
        {"F3 y", K::Footer, 3},
    };
    for (const auto &c : cases) {
        const std::optional<PageCommand> got = parse(c.line);
        ASSERT_TRUE(got) << c.line;
        EXPECT_EQ(got->kind, c.kind) << c.line;
        EXPECT_EQ(got->value, c.value) << c.line;
    }
    // A value that cannot be read keeps the setting in force: no command at all.
    for (const char *bad : {"PL", "PL x", "PN", "PN 0", "CP", "MT -3", "PL 0", "LS 2", "RR", "P"})
        EXPECT_FALSE(parse(bad)) << bad;
}

TEST(PageLayout, HeaderTextKeepsItsPlaceAndNumbersThePage) {
    const std::optional<PageCommand> he = parse("HE    Chapter 1\x02 \\# #  ");
    ASSERT_TRUE(he);
    EXPECT_EQ(he->text, "   Chapter 1\x02 \\# #"); // the separating blank and the trailing ones go
    EXPECT_EQ(header_text(he->text, 5), "   Chapter 1 # 5");
    EXPECT_EQ(header_text(he->text, std::nullopt), "   Chapter 1 # ");
    const std::vector<HeaderPiece> pieces = header_pieces("Page # of 3");
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_TRUE(pieces[1].pageNumber);
    EXPECT_EQ(pieces[2].text, " of 3");

    PageSetup setup;
    for (const char *line : {"HE top", "F2 foot #", "OP", "MT 6", "PO 1i"})
        setup.apply(*parse(line));
    EXPECT_EQ(setup.header[0], "top");
    EXPECT_EQ(setup.footer[1], "foot #");
    EXPECT_FALSE(setup.pageNumbers);
    EXPECT_EQ(setup.body(), 66 - 6 - 8);
    EXPECT_EQ(setup.offset(1), 1440);
    setup.apply(*parse("HE"));
    EXPECT_FALSE(setup.has_header());
}

// The formats whose reader lays out the page place the header and footer from the paper's
// edge: the header's last line .HM lines above the text, the footer's first .FM lines below
// it, a second or third line further out (a page number alone is one footer line).
TEST(PageLayout, HeaderAndFooterLinesStackAwayFromTheText) {
    const struct {
        std::vector<const char *> commands;
        int headerEdge, footerEdge; // lines
    } cases[] = {
        {{}, 1, 6},
        {{"HE top", "FO foot"}, 1, 6},
        {{"F1 one", "F2 two", "F3 three"}, 1, 4},
        {{"F3 only the third"}, 1, 4},
        {{"HE one", "H2 two", "MT 5"}, 2, 6},
        {{"H3 three", "MT 2", "HM 1", "MB 3", "F2 two", "FM 3"}, 0, 0},
    };
    for (const auto &c : cases) {
        PageSetup setup;
        for (const char *line : c.commands)
            setup.apply(*parse(line));
        EXPECT_EQ(setup.header_edge(), c.headerEdge * kTwipsPerLine) << "case " << (&c - cases);
        EXPECT_EQ(setup.footer_edge(), c.footerEdge * kTwipsPerLine) << "case " << (&c - cases);
    }
}

// Dot lines start with '.' or 0xAE at a line's start, wherever the pieces the scanner is
// given begin and end.
TEST(PageLayout, TheScanFindsDotLinesAtLineStartsOnly) {
    std::string bytes = ".PL 60\r\n"; // 0: the file's start
    bytes += "text. not here\r\n";    // a '.' inside a line
    const size_t afterHard = bytes.size();
    bytes += ".PA\r\n";
    bytes += std::string(40, 'x') + "\x8D\n"; // a soft return
    const size_t afterSoft = bytes.size();
    bytes += "\xAEHE\r"; // 0xAE, then a bare CR
    const size_t afterBare = bytes.size();
    bytes += ".OP\r\n\n.x\r\x8A"; // a LF of its own is no line end
    const size_t afterPageEnd = bytes.size();
    bytes += ".CP 2";
    const std::vector<uint64_t> expected = {0, afterHard, afterSoft, afterBare, afterPageEnd};
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.data());
    for (size_t piece : {bytes.size(), size_t{1}, size_t{7}, size_t{16}, size_t{17}}) {
        LayoutScanner scanner;
        for (size_t at = 0; at < bytes.size(); at += piece)
            scanner.scan({data + at, std::min(piece, bytes.size() - at)}, at);
        EXPECT_EQ(scanner.starts(), expected) << "pieces of " << piece;
    }
}

// ---- Places in the model ----

using test::b;
using test::operator+;
using test::Bytes;
using test::text;

const Bytes kHard = {0x0D, 0x0A};
const Bytes kSoft = {0x8D, 0x0A};

Bytes line(std::string_view s, const Bytes &end = kHard) {
    return text(s) + end;
}

Document read(const Bytes &bytes, ReadMode mode) {
    SessionOptions options;
    options.mode = mode;
    Session session(test::static_rtns(), &WsInit, Input::from_bytes(bytes), options);
    DocumentCollector collector;
    session.read(collector);
    return collector.document;
}

std::vector<std::string> kinds(const Paragraph &p) {
    std::vector<std::string> out;
    for (const PageCommand &c : p.pageCommands)
        out.emplace_back(page_command_name(c.kind));
    return out;
}

std::string words(const Paragraph &p) {
    std::string out;
    for (const Inline &i : p.content)
        if (i.kind == InlineKind::Text)
            out += i.text;
    return out;
}

TEST(PageLayout, EachCommandGoesBeforeTheParagraphItStandsBefore) {
    const Bytes doc = line(".PL 60") + line(".HE Head #") + line(".LS 1") + line("First.") +
                      line(".PA") + line(".CP 10") + line("Second.") + kHard +
                      line("Third ends", {0x0D, 0x8A}) + line(".PN 5") + line("Fourth.") +
                      line(".OP");
    const Document d = read(doc, ReadMode::Straight);
    ASSERT_EQ(d.paragraphs.size(), 5u);
    EXPECT_EQ(kinds(d.paragraphs[0]), (std::vector<std::string>{"PL", "HE"}));
    EXPECT_EQ(kinds(d.paragraphs[1]), (std::vector<std::string>{"PA", "CP"}));
    EXPECT_EQ(d.paragraphs[1].pageCommands[1].value, 2400);
    EXPECT_TRUE(d.paragraphs[2].pageCommands.empty());
    EXPECT_TRUE(d.paragraphs[3].pageCommands.empty());
    EXPECT_EQ(d.paragraphs[3].content.back().kind, InlineKind::PageBreak); // the stored end
    EXPECT_EQ(kinds(d.paragraphs[4]), (std::vector<std::string>{"PN"}));
    EXPECT_EQ(d.paragraphs[4].pageCommands[0].value, 5);
    // The .OP after the last paragraph has nothing to stand before.
}

// A .PA or .CP line after a line that ran on by a soft return ends the paragraph there; the
// other commands do not split it.
TEST(PageLayout, APageBreakInsideAWrappedParagraphEndsIt) {
    const Bytes doc = line("end of the", kSoft) + line("section.", kSoft) + line(".PA") +
                      line("II. INSTALLATION", kSoft) + line(".HE x") + line("goes on.") +
                      line("two", kSoft) + b({0x02}) + line("bold", kSoft) + line(".CP 3") +
                      b({0x02}) + line("done.");
    const Document d = read(doc, ReadMode::Straight);
    ASSERT_EQ(d.paragraphs.size(), 4u);
    EXPECT_EQ(words(d.paragraphs[0]), "end of the section.");
    EXPECT_EQ(words(d.paragraphs[1]), "II. INSTALLATION goes on.");
    EXPECT_EQ(kinds(d.paragraphs[1]), (std::vector<std::string>{"PA", "HE"}));
    EXPECT_EQ(words(d.paragraphs[2]), "two bold");
    EXPECT_EQ(words(d.paragraphs[3]), "done.");
    EXPECT_EQ(kinds(d.paragraphs[3]), (std::vector<std::string>{"CP"}));
    EXPECT_TRUE(d.paragraphs[2].content.back().format.bold);
    EXPECT_EQ(d.paragraphs[0].format, d.paragraphs[1].format);
}

// Documents with layout lines at every kind of place: at the start, between paragraphs, in
// runs, inside wrapped paragraphs, after notes, at the end; text, soft and hard returns,
// attributes and footnotes around them.
Bytes generated(std::mt19937 &random) {
    const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    static const char *const kLines[] = {".PA",   ".CP 4",      ".PL 40",  ".MT 2", ".MB 1i",
                                         ".PO 5", ".HE Page #", ".FO \\#", ".OP",   ".PG",
                                         ".PN 3", ".LM 3",      ".RM 50",  ".LS 2", ".pa"};
    const auto seq = [](uint8_t type, const Bytes &data) {
        const size_t n = data.size() + 4;
        const int lo = static_cast<int>(n & 0xFF), hi = static_cast<int>(n >> 8);
        return b({0x1D, lo, hi, type}) + data + b({lo, hi, 0x1D});
    };
    const auto note = [&] {
        const Bytes record =
            b({0x1D, 0x09, 0, 0x03, 0, 0, static_cast<int>(1 + pick(9)), 0, 0x30, 0x09, 0, 0x1D});
        return seq(3, Bytes(5, 0) + record + text("note") + (pick(2) ? kHard : Bytes{}) +
                          text("more"));
    };
    Bytes doc = pick(2) ? seq(0, b({0x70})) : Bytes{};
    for (size_t pieces = 10 + pick(40); pieces > 0; --pieces) {
        switch (pick(9)) {
        case 0:
        case 1:
            doc = doc + line(kLines[pick(std::size(kLines))]);
            break;
        case 2:
            doc = doc + kHard;
            break;
        case 3:
            doc = doc + kSoft;
            break;
        case 4:
            doc = doc + b({0x02});
            break;
        case 5:
            doc = doc + note();
            break;
        default:
            doc = doc + text(std::string(1 + pick(30), static_cast<char>('a' + pick(26)))) +
                  text(" ");
            break;
        }
    }
    return doc;
}

Document read_pulled(const Bytes &bytes) {
    ParagraphReader reader(test::static_rtns(), &WsInit, Input::from_bytes(bytes));
    Document d;
    d.info = reader.info();
    while (const Paragraph *p = reader.next())
        d.paragraphs.push_back(*p);
    d.notes = reader.notes();
    d.end = reader.end();
    return d;
}

TEST(PageLayout, StraightChunkedPulledAndTwoThreadReadsPlaceEveryLineAlike) {
    std::mt19937 random(2121);
    size_t placed = 0;
    for (int i = 0; i < 300; ++i) {
        const Bytes doc = generated(random);
        SCOPED_TRACE(::testing::PrintToString(doc));
        const Document straight = read(doc, ReadMode::Straight);
        ASSERT_EQ(read(doc, ReadMode::Chunked), straight);
        ASSERT_EQ(read_pulled(doc), straight);
        DocumentCollector two;
        Session session(test::static_rtns(), &WsInit, Input::from_bytes(doc));
        session.read_on_two_threads(two);
        ASSERT_EQ(two.document, straight);
        for (const Paragraph &p : straight.paragraphs)
            placed += p.pageCommands.size();
    }
    EXPECT_GT(placed, 500u); // the documents do hold commands
}

} // namespace
} // namespace ruzur::host
