// The plain-text layout: wrapping at the paragraph's margins (no narrower than 20 columns),
// indents, centring, tabs to ordinary and decimal stops, soft hyphens, and the notes after
// the text.
#include <gtest/gtest.h>

#include "package_support.h"
#include "render_support.h"

namespace ruzur::test {
namespace {

Paragraph with(Paragraph p, int32_t left, int32_t right, int32_t firstLine,
               host::Alignment alignment = host::Alignment::Normal) {
    p.format.left = left;
    p.format.right = right;
    p.format.firstLine = firstLine;
    p.format.alignment = alignment;
    return p;
}

std::string text_of(std::vector<Paragraph> paragraphs, std::vector<Note> notes = {}) {
    Document doc;
    doc.paragraphs = std::move(paragraphs);
    doc.notes = std::move(notes);
    return render(doc, "text");
}

const std::string kLong = "The quick brown fox jumps over the lazy dog and runs far away into "
                          "the wood by the river";

TEST(TextLayout, WrapsAtTheMarginsWithTheIndents) {
    // 65 columns less 20 on the right: lines of at most 45 columns, the first at 10.
    EXPECT_EQ(text_of({with(para({run(kLong)}), 0, 20 * 144, 10 * 144)}),
              "          The quick brown fox jumps over the\n"
              "lazy dog and runs far away into the wood by\n"
              "the river\n");
    // A hanging indent: the first line at the edge, the others 4 columns in.
    EXPECT_EQ(text_of({with(para({run(kLong)}), 4 * 144, 25 * 144, 0)}),
              "The quick brown fox jumps over the lazy\n"
              "    dog and runs far away into the wood\n"
              "    by the river\n");
    // Short enough for one line of an 80-column printer and laid out by hand (lined up with
    // blanks, or one word such as a rule): kept whole past the margin. Prose may have
    // wrapped in the source, so it wraps at the margin; a word too wide for the line from its
    // indent starts further left, and one wider than the whole line is broken.
    const struct {
        std::string text, expected;
        int32_t indent = 0, right = 40 * 144;
    } cases[] = {
        {"Item     Code     Price of the oak", "Item     Code     Price of the oak\n"},
        {std::string(45, '-'), std::string(45, '-') + "\n"},
        {"a line of forty-five columns, past the margin",
         "a line of forty-five\ncolumns, past the margin\n"},
        {"a " + std::string(40, '=') + " b",
         "          a\n     " + std::string(40, '=') + "\n          b\n", 10 * 144, 20 * 144},
        {"a " + std::string(90, '=') + " b",
         "a\n" + std::string(25, '=') + "\n" + std::string(25, '=') + "\n" + std::string(25, '=') +
             "\n" + std::string(15, '=') + " b\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(text_of({with(para({run(c.text)}), c.indent, c.right, c.indent)}), c.expected)
            << c.text;
}

TEST(TextLayout, WrapsNoNarrowerThanTwentyColumns) {
    // A right indent that leaves 12 columns (measured from a short heading line) is not
    // wrapped at; 20 columns are.
    EXPECT_EQ(text_of({with(para({run(kLong)}), 0, 53 * 144, 0)}),
              "The quick brown fox jumps over the lazy dog and runs far away\n"
              "into the wood by the river\n");
    EXPECT_EQ(text_of({with(para({run(kLong)}), 5 * 144, 40 * 144, 5 * 144)}),
              "     The quick brown fox\n"
              "     jumps over the lazy\n"
              "     dog and runs far\n"
              "     away into the wood\n"
              "     by the river\n");
    // The other formats keep the indent only where they would wrap at it.
    Document doc;
    doc.paragraphs = {with(para({run("x")}), 0, 53 * 144, 0),
                      with(para({run("y")}), 0, 45 * 144, 0)};
    std::string html = render(doc, "html"), rtf = render(doc, "rtf");
    EXPECT_EQ(html.find("margin-right:"), html.find("margin-right:320.4pt;")); // 3.6pt of slack
    EXPECT_EQ(rtf.find("\\ri"), rtf.find("\\ri6480"));
    EXPECT_EQ(rtf.find("\\ri", rtf.find("\\ri") + 1), std::string::npos);
    const struct {
        const char *format, *part, *indent, *kept;
    } packages[] = {
        {"docx", "word/document.xml", "<w:ind ", "<w:ind w:left=\"0\" w:right=\"6480\""},
        {"odt", "content.xml", "fo:margin-right=", "fo:margin-right=\"324pt\""}};
    for (const auto &pkg : packages) {
        std::string xml;
        for (const Member &m : read_zip(render(doc, pkg.format)))
            if (m.name == pkg.part)
                xml = m.data;
        EXPECT_NE(xml.find(pkg.kept), std::string::npos) << pkg.format;
        EXPECT_EQ(xml.find(pkg.indent), xml.find(pkg.kept)) << pkg.format;
        EXPECT_EQ(xml.find(pkg.indent, xml.find(pkg.indent) + 1), std::string::npos) << pkg.format;
    }
}

TEST(TextLayout, EveryCodeComesOutWhereverItStandsInTheParagraph) {
    // Codes outside printable ASCII (cp437 0x82 and 0xE1) before, at and after the sixteenth
    // byte of a run, in a line that wraps, and blanks at the same places.
    const std::string a16(16, 'a');
    const struct {
        std::string codes, expected;
    } cases[] = {
        {a16 + "\x82" + "bc", a16 + "\u00e9bc\n"},
        {"\xe1" + a16 + a16, "\u00df" + a16 + a16 + "\n"},
        {std::string(15, 'b') + "\x82" + a16, std::string(15, 'b') + "\u00e9" + a16 + "\n"},
        {a16 + " " + a16 + " x", a16 + " " + a16 + " x\n"},
        {a16 + " " + a16 + " " + a16 + " " + a16 + " " + a16 + " caf\x82",
         a16 + " " + a16 + " " + a16 + "\n" + a16 + " " + a16 + " caf\u00e9\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(text_of({para({run(c.codes)})}), c.expected) << c.codes;
}

TEST(TextLayout, CentresBetweenTheMargins) {
    EXPECT_EQ(text_of({with(para({run("  Title  ")}), 0, 0, 0, host::Alignment::Centre), para({}),
                       para({run("  kept blanks")})}),
              std::string(30, ' ') + "Title\n\n  kept blanks\n");
}

TEST(TextLayout, TabsGoToTheStopsAndDecimalStopsAlignThePoint) {
    Paragraph p = para({run("Item"), item(InlineKind::Tab), run("x"), item(InlineKind::Tab),
                        run("12.50"), item(InlineKind::Tab), run("end")});
    p.format.tabs = {{host::TabKind::Ordinary, 0, 10 * 144},
                     {host::TabKind::Decimal, '.', 30 * 144}};
    // After the last stop a tab goes to the next multiple of 8 columns.
    EXPECT_EQ(text_of({p}), "Item      x                 12.50       end\n");
}

TEST(TextLayout, SoftHyphensBreakWordsOnlyAtALineEnd) {
    std::string head(60, 'a');
    Paragraph p = para({run(head + " hy"), item(InlineKind::SoftHyphen), run("phenation and "),
                        run("in"), item(InlineKind::SoftHyphen), run("side")});
    EXPECT_EQ(text_of({p}), head + " hy-\nphenation and inside\n");
    // Without a fitting break the word moves to the next line whole.
    Paragraph q =
        para({run(head + " xyzz"), item(InlineKind::SoftHyphen), run("y and on past eighty")});
    EXPECT_EQ(text_of({q}), head + "\nxyzzy and on past eighty\n");
}

TEST(TextLayout, NotesFollowTheTextWithTheirMarks) {
    Note other;
    other.kind = NoteKind::Other;
    other.number = 4;
    other.paragraphs = {para({run("A remark.")})};
    EXPECT_EQ(text_of({para({run("Text"), note_ref(0), run(" and"), note_ref(1), run(".")})},
                      {numbered_note(3, {para({run("First.")}), para({run("More.")})}), other}),
              "Text[3] and[*1].\n"
              "\n"
              "[3] First.\n"
              "More.\n"
              "[*1] A remark.\n");
}

} // namespace
} // namespace ruzur::test
