// The Markdown renderer: escaping, emphasis delimiters, footnotes, and pandoc reading the
// output back in two dialects.
#include <gtest/gtest.h>

#include "render_support.h"

namespace ruzur::test {
namespace {

std::string markdown_of(std::vector<Inline> content) {
    Document doc;
    Paragraph p;
    p.content = std::move(content);
    doc.paragraphs.push_back(p);
    std::string md = render(doc, "markdown");
    if (!md.empty() && md.back() == '\n')
        md.pop_back();
    return md;
}

TEST(MarkdownRenderer, EscapesTextThatWouldBeMarkup) {
    struct Case {
        const char *text, *markdown;
    } const cases[] = {
        // Markup anywhere in a line, in CommonMark or pandoc's dialect.
        {"a*b_c`d", "a\\*b\\_c\\`d"},
        {"[x](y) <b> &amp; \\ {z}", "\\[x\\](y) \\<b\\> \\&amp; \\\\ \\{z\\}"},
        {"^up^ ~down~ $m$ @cite |t|", "\\^up\\^ \\~down\\~ \\$m\\$ \\@cite \\|t\\|"},
        {"12:30 :smile: a:b", "12:30 \\:smile: a:b"},
        // Block markup at the start of a line only.
        {"# head", "\\# head"},
        {"a # b - c + d", "a # b - c + d"},
        {"- x", "\\- x"},
        {"+ x", "\\+ x"},
        {"=== x", "\\=== x"},
        {"> q", "\\> q"},
        {": d", "\\: d"},
        {"%title", "\\%title"},
        {"(a) b", "\\(a) b"},
        {"1. x", "1\\. x"},
        {"12) x", "12\\) x"},
        {"b. x", "b\\. x"},
        {"iv. x", "iv\\. x"},
        {"1.", "1\\."},
        {"1.5 x", "1.5 x"},
        {"Hello. x", "Hello. x"},
        // Blanks that would indent a code block; quotes and dashes stay as typed.
        {"  lead and trail  ", "lead and trail"},
        {"it's \"so\" -- ...", "it's \"so\" -- ..."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(markdown_of({run(c.text)}), c.markdown) << "text: " << c.text;
    EXPECT_EQ(markdown_of({item(InlineKind::Tab), run("a"), item(InlineKind::Tab), run("b")}),
              "a\tb");
}

TEST(MarkdownRenderer, WritesDelimitersThatReadBackAsEmphasis) {
    struct Case {
        std::vector<Inline> content;
        const char *markdown;
    } const cases[] = {
        {{run("a ", fmt(B)), run("b")}, "**a** b"},
        {{run("a"), run(" b", fmt(B))}, "a **b**"},
        {{run("a", fmt(B | I))}, "***a***"},
        {{run("a ", fmt(B)), run("b", fmt(B | I)), run(" c", fmt(B))}, "**a *b* c**"},
        {{run("ab", fmt(B | U))}, "**<u>ab</u>**"},
        {{run("a", fmt(SUP)), run("b", fmt(SUB))}, "<sup>a</sup><sub>b</sub>"},
        // A closing * run right before an opening one would pair up by counting.
        {{run("a", fmt(B)), run("b", fmt(I))}, "**a**<em>b</em>"},
        // Punctuation inside, a letter outside: CommonMark would not see emphasis.
        {{run("a"), run("\"b\"", fmt(B)), run("c")}, "a<strong>\"b\"</strong>c"},
        {{run("x "), run("\"b\"", fmt(B)), run(" c")}, "x **\"b\"** c"},
        // Letters of the code page are letters; a box-drawing character may be punctuation.
        {{run("\x82t\x82", fmt(I))}, "*\xC3\xA9t\xC3\xA9*"},
        {{run("\xC9", fmt(I))}, "<em>\xE2\x95\x94</em>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(markdown_of(c.content), c.markdown);
}

TEST(MarkdownRenderer, ListsNotesAsFootnoteDefinitionsAtTheEnd) {
    Document doc;
    doc.paragraphs = {para({run("Text"), note_ref(0), run(" and"), note_ref(1), run(": more")}),
                      para({}), para({run("End.")})};
    doc.notes = {numbered_note(7, {para({run("First.")}), para({}), para({run("- Second.")})}),
                 numbered_note(8, {})};
    EXPECT_EQ(render(doc, "markdown"), "Text[^1] and[^2]\\: more\n"
                                       "\n"
                                       "End.\n"
                                       "\n"
                                       "[^1]: First.\n"
                                       "\n"
                                       "    \\- Second.\n"
                                       "\n"
                                       "[^2]:\n");
}

// Comments take no footnote number: "[*1]" where they stand and their text after the main
// text, the footnotes numbered among themselves.
TEST(MarkdownRenderer, KeepsCommentsOutOfTheFootnoteNumbering) {
    Document doc;
    doc.paragraphs = {para({run("A"), note_ref(0), run(" b"), note_ref(1), run(" c"), note_ref(2),
                            run(" d"), note_ref(3)})};
    Note comment;
    comment.kind = NoteKind::Other;
    comment.number = 4;
    comment.paragraphs = {para({run("Check this.")}), para({run("Twice.")})};
    Note empty = comment;
    empty.paragraphs.clear();
    doc.notes = {comment, numbered_note(1, {para({run("One.")})}), empty,
                 numbered_note(2, {para({run("Two.")})})};
    EXPECT_EQ(render(doc, "markdown"), "A\\[\\*1\\] b[^1] c\\[\\*2\\] d[^2]\n"
                                       "\n"
                                       "\\[\\*1\\] Check this.\n"
                                       "\n"
                                       "Twice.\n"
                                       "\n"
                                       "\\[\\*2\\]\n"
                                       "\n"
                                       "[^1]: One.\n"
                                       "\n"
                                       "[^2]: Two.\n");
}

// Paragraphs of tab-separated cells: "\t" in a row text is a tab.
Document rows(std::initializer_list<std::string> texts) {
    Document doc;
    for (const std::string &text : texts) {
        Paragraph p;
        size_t from = 0;
        for (size_t tab; (tab = text.find('\t', from)) != std::string::npos; from = tab + 1) {
            if (tab > from)
                p.content.push_back(run(text.substr(from, tab - from)));
            p.content.push_back(item(InlineKind::Tab));
        }
        if (from < text.size())
            p.content.push_back(run(text.substr(from)));
        doc.paragraphs.push_back(p);
    }
    return doc;
}

TEST(MarkdownRenderer, WritesRowsOfTabbedCellsAsATable) {
    struct Case {
        Document doc;
        const char *markdown;
    } const cases[] = {
        {rows({"Item\tCode\tPrice", "Hinges\tH-12\t12.50", "Dowels\tD-7\t3.25"}),
         "| Item | Code | Price |\n| --- | --- | --- |\n| Hinges | H-12 | 12.50 |\n"
         "| Dowels | D-7 | 3.25 |\n"},
        // Cells stand in the column of the stop they are at (every 8 columns here): as many
        // tabs as it takes to reach one, blanks around them, tabs at the ends.
        {rows({"Name\t\tCount", "Longer name\t 12\t"}),
         "| Name | Count |\n| --- | --- |\n| Longer name | 12 |\n"},
        // Empty and missing cells are empty cells of the table.
        {rows({"Day\tFrom\tTo", "Mon\t\t5", "Tue\t9", "\t10\t6"}),
         "| Day | From | To |\n| --- | --- | --- |\n| Mon | | 5 |\n| Tue | 9 | |\n"
         "| | 10 | 6 |\n"},
        // No heading row (nothing set apart, no column of figures under a name): an empty one.
        {rows({"a\tb", "c\td\te", "f"}),
         "| | | |\n| --- | --- | --- |\n| a | b | |\n| c | d | e |\n\nf\n"},
        // A row alone and indenting tabs stay paragraphs.
        {rows({"a\tb"}), "a\tb\n"},
        {rows({"\tindented", "\tindented"}), "indented\n\nindented\n"},
        // Rows that keep to no common columns: a code block, each piece at its stop.
        {rows({"0100\tJP 0200 to the start", "0103\tLD A,(HL)\t; the byte", "the rest"}),
         "```\n0100    JP 0200 to the start\n0103    LD A,(HL)       ; the byte\n```\n\n"
         "the rest\n"},
        // Cells are escaped like any text.
        {rows({"x|y\t*z*", "1.\t#"}), "| x\\|y | \\*z\\* |\n| --- | --- |\n| 1\\. | \\# |\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(render(c.doc, "markdown"), c.markdown);
}

TEST(MarkdownRenderer, PandocReadsTheTableCells) {
    if (!have_pandoc())
        GTEST_SKIP() << "pandoc is not installed";
    Document headed = rows({"Item\tCode\tPrice", "Hinges\tH-12\t12.50", "Dowels\tD-7\t3.25"});
    headed.paragraphs[1].content[0].format.bold = true;
    // No heading, an empty and a missing cell; rows on no common columns.
    const Document plain = rows({"a\tb", "c\t\te", "f\tg"});
    const Document code = rows({"0100\tJP 0200 to the start", "0103\tLD A,(HL)\t; the byte"});
    const struct {
        const Document &doc;
        std::vector<std::string> cells; // th and td in order, "pre:" and a code block's text
    } cases[] = {
        {headed,
         {"th:Item", "th:Code", "th:Price", "td:<strong>Hinges</strong>", "td:H-12", "td:12.50",
          "td:Dowels", "td:D-7", "td:3.25"}},
        {plain,
         // pandoc reads an empty heading as none
         {"td:a", "td:b", "td:", "td:c", "td:", "td:e", "td:f", "td:g", "td:"}},
        {code, {"pre:0100    JP 0200 to the start\n0103    LD A,(HL)       ; the byte"}},
    };
    for (const auto &c : cases)
        for (const char *dialect : {"markdown-smart", "gfm", "commonmark_x"}) {
            ToolResult r = pandoc(std::string("-f ") + dialect + " -t html --wrap=none",
                                  render(c.doc, "markdown"));
            ASSERT_EQ(r.status, 0) << dialect << ": " << r.err;
            std::vector<std::string> cells;
            for (size_t at = 0; (at = r.out.find('<', at)) != std::string::npos; ++at) {
                const std::string tag = r.out.substr(at + 1, 3);
                if (tag == "th>" || tag == "td>" || tag == "th " || tag == "td ") {
                    size_t from = r.out.find('>', at) + 1;
                    cells.push_back(tag.substr(0, 2) + ":" +
                                    r.out.substr(from, r.out.find("</t", from) - from));
                } else if (r.out.compare(at, 11, "<pre><code>") == 0) {
                    const size_t from = at + 11;
                    cells.push_back("pre:" +
                                    r.out.substr(from, r.out.find("</code>", from) - from));
                }
            }
            EXPECT_EQ(cells, c.cells) << dialect << ":\n" << r.out;
        }
}

TEST(MarkdownRenderer, MapsCodesThroughTheCodePage) {
    Document doc;
    doc.paragraphs = {para({run("\x9B\xD5")})};
    host::RenderOptions cp850;
    cp850.codepage = host::CodePage::find("cp850");
    EXPECT_EQ(render(doc, "markdown"), "\xC2\xA2\xE2\x95\x92\n");    // U+00A2 U+2552
    EXPECT_EQ(render(doc, "markdown", cp850), "\xC3\xB8\xC4\xB1\n"); // U+00F8 U+0131
}

// pandoc's Markdown with its smart punctuation off: typographic quotes are not markup, and
// turning them on would change the text, not its structure.
const char *const kDialects[] = {"markdown-smart", "commonmark_x-smart"};

// The document as pandoc reads our Markdown back: the main text, the comments as paragraphs
// marked "[*1]", "[*2]" ..., then the footnotes numbered [1], [2] ... among themselves.
std::vector<std::string> markdown_paragraphs(Document doc) {
    std::vector<size_t> order, moved(doc.notes.size());
    for (NoteKind kind : {NoteKind::Other, NoteKind::Numbered})
        for (size_t i = 0; i < doc.notes.size(); ++i)
            if (doc.notes[i].kind == kind)
                moved[i] = order.size(), order.push_back(i);
    std::vector<Note> notes;
    for (size_t i : order)
        notes.push_back(doc.notes[i]);
    doc.notes = notes;
    for (Paragraph &p : doc.paragraphs)
        for (Inline &item : p.content)
            if (item.kind == InlineKind::NoteRef)
                item.note = moved[item.note];
    auto mark = [](const Document &d, size_t i) {
        size_t ordinal = 0;
        for (size_t k = 0; k <= i; ++k)
            ordinal += d.notes[k].kind == d.notes[i].kind;
        return std::string(d.notes[i].kind == NoteKind::Other ? "[*" : "[") +
               std::to_string(ordinal) + "]";
    };
    return expected_paragraphs(doc, {mark, mark});
}

TEST(MarkdownRenderer, PandocReadsBackTheTextAndTheNotes) {
    if (!have_pandoc())
        GTEST_SKIP() << "pandoc is not installed";
    Document doc = sample_document();
    std::string md = render(doc, "markdown");
    for (const char *dialect : kDialects) {
        ToolResult r = pandoc_plain(dialect, md);
        ASSERT_EQ(r.status, 0) << dialect << ": " << r.err;
        EXPECT_EQ(r.err, "") << dialect;
        // Whitespace normalised: paragraphs at blank lines, blanks collapsed, empty ones out.
        EXPECT_EQ(plain_paragraphs(r.out), markdown_paragraphs(doc)) << dialect;
    }
}

// Every code of every code page, and every ASCII character at a line's start, alone and
// before a word: pandoc reads back the very text.
TEST(MarkdownRenderer, PandocReadsEveryCharacterAsText) {
    if (!have_pandoc())
        GTEST_SKIP() << "pandoc is not installed";
    for (std::string_view name : host::CodePage::names()) {
        Document doc;
        std::string all;
        for (int c = 0; c < 256; ++c)
            all += static_cast<char>(c);
        doc.paragraphs.push_back(para({run(all)}));
        for (char c = 0x21; c < 0x7F; ++c) {
            doc.paragraphs.push_back(para({run(std::string(1, c))}));
            doc.paragraphs.push_back(para({run(std::string(1, c) + " x")}));
            doc.paragraphs.push_back(para({run(std::string(3, c) + "y" + std::string(3, c))}));
        }
        host::RenderOptions options;
        options.codepage = host::CodePage::find(name);
        std::string md = render(doc, "markdown", options);
        for (const char *dialect : kDialects) {
            ToolResult r = pandoc_plain(dialect, md);
            ASSERT_EQ(r.status, 0) << dialect << ": " << r.err;
            EXPECT_EQ(plain_paragraphs(r.out),
                      expected_paragraphs(doc, ordinal_marks(), *options.codepage))
                << name << " in " << dialect;
        }
    }
}

TEST(MarkdownRenderer, PandocSeesEveryAttributeWhereTheModelHasIt) {
    if (!have_pandoc())
        GTEST_SKIP() << "pandoc is not installed";
    Document doc;
    doc.paragraphs = attribute_mix(true);
    std::string md = render(doc, "markdown");
    for (const char *dialect : kDialects) {
        ToolResult r = pandoc(std::string("-f ") + dialect + " -t html --wrap=none", md);
        ASSERT_EQ(r.status, 0) << dialect << ": " << r.err;
        auto seen = styled_paragraphs_of_html(r.out);
        auto expected = styled_paragraphs(doc.paragraphs);
        ASSERT_EQ(seen.size(), expected.size()) << dialect;
        for (size_t i = 0; i < seen.size(); ++i)
            ASSERT_EQ(seen[i], expected[i])
                << dialect << ", paragraph " << i << ": " << markdown_of(doc.paragraphs[i].content);
    }
}

} // namespace
} // namespace ruzur::test
