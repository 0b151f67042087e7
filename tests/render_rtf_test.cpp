// The RTF renderer: the header and font table, paragraph properties, characters and
// attributes, notes as footnotes, and pandoc opening the result.
#include <gtest/gtest.h>

#include "render_support.h"

namespace ruzur::test {
namespace {

// WordStar's default page: the text area 0.8 inch from the paper's edge (and half a column
// of room for rounding), 3 and 8 lines of margin, the page number two lines below the text.
const char *const kPageSetup =
    "\\paperw12240\\paperh15840\\margl1152\\margr1656\\margt720\\margb1920\n"
    "\\sectd\\headery240\\footery1440\n{\\footer \\pard\\plain\\sl-240\\slmult0 \\qc\\chpgn\\par "
    "}\n";

// The body: what follows the page setup, without the closing brace.
std::string body_of(const std::string &rtf) {
    size_t from = rtf.find(kPageSetup);
    if (from == std::string::npos || !rtf.ends_with("}\n"))
        return {};
    from += std::string_view(kPageSetup).size();
    return rtf.substr(from, rtf.size() - 2 - from);
}

std::string rtf_of(const Paragraph &p) {
    Document doc;
    doc.paragraphs.push_back(p);
    return body_of(render(doc, "rtf"));
}

TEST(RtfRenderer, BuildsTheFontTableFromTheFontsUsed) {
    Document doc;
    doc.paragraphs = {para({run("a", fmt(0, 3, "Courier", 20)), run("b")}),
                      para({run("c", fmt(0, 120, "", 24)), run("d", fmt(0, 4, "Helv", 24)),
                            run("e", fmt(0, 3, "Courier", 24))})};
    std::string rtf = render(doc, "rtf");
    EXPECT_EQ(
        rtf.substr(0, rtf.find(kPageSetup)),
        "{\\rtf1\\ansi\\deff0\\uc1\n"
        "{\\fonttbl{\\f0\\fmodern\\fcharset0 Courier;}{\\f1\\fnil\\fprq1\\fcharset0 Courier New;}"
        "{\\f2\\fswiss\\fcharset0 Helv;}}\n");
    // A font the table has no name for is written in the default font.
    EXPECT_EQ(body_of(rtf), "\\pard\\plain\\ql\\sl-240\\slmult0\\f0\\fs20 a\\f1\\fs24 b\\par\n"
                            "\\pard\\plain\\ql\\sl-240\\slmult0\\f0 c\\f2 d\\f0 e\\par\n");

    // The filter's default font (5) as it names it, when asked.
    host::RenderOptions named;
    named.keepDefaultFont = true;
    rtf = render(doc, "rtf", named);
    EXPECT_NE(rtf.find("{\\f1\\froman\\fcharset0 Tms Rmn;}"), std::string::npos);

    EXPECT_EQ(render({}, "rtf"), "{\\rtf1\\ansi\\deff0\\uc1\n"
                                 "{\\fonttbl{\\f0\\froman\\fcharset0 ;}}\n" +
                                     std::string(kPageSetup) + "}\n");
}

TEST(RtfRenderer, WritesParagraphProperties) {
    struct Case {
        std::function<void(Paragraph &)> set;
        const char *controls;
    } const cases[] = {
        {[](Paragraph &) {}, "\\pard\\plain\\ql\\sl-240\\slmult0"},
        {[](Paragraph &p) {
             p.format.left = 720;
             p.format.right = 1440;
             p.format.firstLine = 1440;
         },
         "\\pard\\plain\\li720\\ri1440\\fi720\\ql\\sl-240\\slmult0"},
        // The first-line indent counts from the text area's edge, \fi from \li.
        {[](Paragraph &p) { p.format.left = 1008; },
         "\\pard\\plain\\li1008\\fi-1008\\ql\\sl-240\\slmult0"},
        {[](Paragraph &p) { p.format.alignment = host::Alignment::Centre; },
         "\\pard\\plain\\qc\\sl-240\\slmult0"},
        {[](Paragraph &p) {
             p.format.spacing = {host::SpacingKind::Multiple, 480};
         },
         "\\pard\\plain\\ql\\sl480\\slmult1"},
        {[](Paragraph &p) {
             p.format.spacing = {host::SpacingKind::Exact, 360};
         },
         "\\pard\\plain\\ql\\sl-360\\slmult0"},
        {[](Paragraph &p) {
             p.format.spacing = {host::SpacingKind::Exact, 0};
         },
         "\\pard\\plain\\ql"},
        {[](Paragraph &p) {
             p.format.tabs = {{host::TabKind::Ordinary, 0, 720},
                              {host::TabKind::Decimal, '.', 2880},
                              {host::TabKind::Ordinary, 0, 4320}};
         },
         "\\pard\\plain\\ql\\sl-240\\slmult0\\tx720\\tqdec\\tx2880\\tx4320"},
    };
    for (const Case &c : cases) {
        Paragraph p = para({run("x")});
        c.set(p);
        EXPECT_EQ(rtf_of(p), std::string(c.controls) + "\\f0 x\\par\n");
    }
}

TEST(RtfRenderer, EscapesCharactersAndWritesAttributes) {
    Paragraph p = para({run("\\{a}"), item(InlineKind::Tab), run("b"), item(InlineKind::SoftHyphen),
                        run("c ", fmt(B)), run("d", fmt(B | I | U)), run("2", fmt(SUP)),
                        run("3", fmt(SUB)), run("4"), run("\x82\xB0")});
    p.format.spacing.height = 0;
    EXPECT_EQ(rtf_of(p), "\\pard\\plain\\ql\\f0\\\\\\{a\\}\\tab b\\-\\b c \\i\\ul d\\b0\\i0\\ulnone"
                         "{\\super 2}{\\sub 3}4\\u233 ?\\u9617 ?\\par\n");

    // \u takes a signed 16-bit number: U+FFFD is -3.
    host::RenderOptions cp1252;
    cp1252.codepage = host::CodePage::find("cp1252");
    Document doc;
    doc.paragraphs = {para({run("\x81\x80")})};
    EXPECT_NE(render(doc, "rtf", cp1252).find("\\u-3 ?\\u8364 ?"), std::string::npos);
}

TEST(RtfRenderer, WritesNotesAsFootnotesWhereTheyAreReferred) {
    Document doc;
    doc.paragraphs = {para({run("A", fmt(B)), note_ref(0), run("b", fmt(B))})};
    doc.notes = {numbered_note(3, {para({run("One", fmt(I))}), para({run("Two")})})};
    doc.paragraphs[0].format.spacing.height = 0;
    for (Paragraph &p : doc.notes[0].paragraphs)
        p.format.spacing.height = 0;
    // The note's group keeps its formatting to itself; the text after it goes on in bold.
    // The reference mark's group holds the footnote, as word processors write it.
    EXPECT_EQ(body_of(render(doc, "rtf")),
              "\\pard\\plain\\ql\\f0\\b A{\\super\\chftn{\\footnote\\pard\\plain\\ql"
              "{\\super\\chftn} \\f0\\i One\\par\\pard\\plain\\ql\\f0 Two}}b\\par\n");
}

// An annotation is no footnote: the word processor shows it as a comment and numbers only
// the footnotes, their marks raised.
Document notes_and_a_comment() {
    Document doc;
    doc.paragraphs = {para({run("Main"), note_ref(0), run(" then"), note_ref(1), run(" more"),
                            note_ref(2), run(" end.")})};
    Note comment;
    comment.kind = NoteKind::Other;
    comment.number = 4;
    comment.paragraphs = {para({run("A comment here.")})};
    doc.notes = {numbered_note(1, {para({run("First note.")})}), comment,
                 numbered_note(2, {para({run("Second note.")})})};
    return doc;
}

TEST(RtfRenderer, WritesAnnotationsAsAnnotations) {
    EXPECT_EQ(body_of(render(notes_and_a_comment(), "rtf")),
              "\\pard\\plain\\ql\\sl-240\\slmult0\\f0 Main{\\super\\chftn{\\footnote\\pard\\plain"
              "\\ql\\sl-240\\slmult0{\\super\\chftn} \\f0 First note.}} then{\\*\\atnid }"
              "{\\*\\atnauthor }\\chatn{\\*\\annotation\\pard\\plain\\ql\\sl-240\\slmult0\\f0 A "
              "comment here.} more{\\super\\chftn{\\footnote\\pard\\plain\\ql\\sl-240\\slmult0"
              "{\\super\\chftn} \\f0 Second note.}} end.\\par\n");
}

TEST(RtfRenderer, LibreOfficeShowsAnnotationsAsCommentsAndRaisesFootnoteMarks) {
    if (!have_tool("soffice"))
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    ToolResult r =
        run_tool("{ d=$(mktemp -d) && timeout 300 soffice -env:UserInstallation=file://$d/p "
                 "--headless --convert-to html --outdir \"$d\" \"$1\" >/dev/null 2>&1; "
                 "cat \"$d\"/*.html; rm -rf \"$d\"; }",
                 render(notes_and_a_comment(), "rtf"), ".rtf");
    ASSERT_NE(r.out.find("<body"), std::string::npos) << r.err;
    // LibreOffice exports comments as HTML comments, footnote anchors as raised links.
    EXPECT_NE(r.out.find("<!-- A comment here. -->"), std::string::npos) << r.out;
    for (const char *anchor : {"name=\"sdfootnote1anc\"", "name=\"sdfootnote2anc\""}) {
        const size_t at = r.out.find(anchor);
        ASSERT_NE(at, std::string::npos) << anchor << "\n" << r.out;
        // Inside a <sup> of its own: more opened than closed before it.
        const std::string before = r.out.substr(0, at);
        size_t opened = 0, closed = 0;
        for (size_t k = 0; (k = before.find("<sup>", k)) != std::string::npos; ++k)
            ++opened;
        for (size_t k = 0; (k = before.find("</sup>", k)) != std::string::npos; ++k)
            ++closed;
        EXPECT_GT(opened, closed) << anchor << "\n" << r.out;
    }
    EXPECT_EQ(r.out.find("sdfootnote3"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("A comment here.</"), std::string::npos) << "a comment as a footnote";
}

// The page as the document sets it: a new page where it breaks one (\page), the paper length
// and margins, the header with the page number, numbering from .PN; and a short line typed
// with a hard return (66 columns here) on one line, past the margin as far as it needs.
TEST(RtfRenderer, WritesTheDocumentsPageAndItsBreaks) {
    using host::PageCommand;
    using host::PageCommandKind;
    Document doc;
    doc.paragraphs = {para({run(std::string(66, '-'))}), para({run("second page")}),
                      para({run(std::string(200, 'w'))})};
    doc.paragraphs[0].pageCommands = {{PageCommandKind::PaperLength, 14400, {}},
                                      {PageCommandKind::TopMargin, 1200, {}},
                                      {PageCommandKind::PageOffset, 1728, {}},
                                      {PageCommandKind::Header, 1, "Head #"},
                                      {PageCommandKind::PageNumber, 5, {}}};
    doc.paragraphs[1].pageCommands = {{PageCommandKind::NewPage, 0, {}}};
    const std::string rtf = render(doc, "rtf");
    EXPECT_NE(rtf.find("\\paperw12240\\paperh14400\\margl1728\\margr"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("\\margt1200"), std::string::npos);
    EXPECT_NE(rtf.find("{\\header \\pard\\plain\\sl-240\\slmult0 \\ri-720 Head \\chpgn \\par }"),
              std::string::npos);
    EXPECT_NE(rtf.find("\\pgnstarts5\\pgnrestart"), std::string::npos);
    EXPECT_NE(rtf.find("\\page\n\\pard\\plain"), std::string::npos);
    EXPECT_EQ(rtf.find("\\page"),
              rtf.find("\\page\n\\pard\\plain\\ql\\sl-240\\slmult0\\f0 second"));
    // The 66-column line reaches past the right margin by a column and a half (and half a
    // column of the margin is the text area's already); the wrapped paragraph keeps its width.
    EXPECT_NE(rtf.find("\\margr1080"), std::string::npos);
    EXPECT_NE(rtf.find("\\pard\\plain\\ri-216\\ql"), std::string::npos) << rtf;
    EXPECT_EQ(rtf.find("\\ri", rtf.find("second page")), std::string::npos);
}

// The page style changed at a .PA begins a section (\sect\sectd) with its own header and
// footer, the number gone under .OP, numbering restarted at a .PN; a .PA that changes
// nothing is a \page.
TEST(RtfRenderer, APageStyleChangedAtABreakBeginsASection) {
    const Document doc = sectioned_document();
    const std::string rtf = render(doc, "rtf");
    const size_t b = rtf.find(" b\\par"), c = rtf.find(" c\\par"), d = rtf.find(" d\\par");
    ASSERT_NE(d, std::string::npos) << rtf;
    EXPECT_LT(rtf.find("\\page\n"), b);
    EXPECT_EQ(rtf.find("\\page\n", b), std::string::npos) << rtf;
    const std::string second = rtf.substr(b, c - b), third = rtf.substr(c, d - c);
    const std::string sect = "\\sect\\sectd\\pgwsxn12240\\pghsxn15840\\marglsxn1152"
                             "\\margrsxn1656\\margtsxn720\\margbsxn1920\\headery240\\footery1440";
    EXPECT_NE(second.find(sect +
                          "\n{\\header \\pard\\plain\\sl-240\\slmult0 \\ri-1296 Head \\par }\n"
                          "{\\footer \\pard\\plain\\par }\n"),
              std::string::npos)
        << second;
    EXPECT_NE(third.find(sect + "\\pgnstarts9\\pgnrestart\n{\\header \\pard\\plain\\par }\n"
                                "{\\footer \\pard\\plain\\sl-240\\slmult0 \\qc\\chpgn\\par }\n"),
              std::string::npos)
        << third;
    // The first section's, in the document's header, numbered from 5.
    EXPECT_LT(rtf.find("\\sectd\\headery240\\footery1440\\pgnstarts5\\pgnrestart\n"
                       "{\\header \\pard\\plain\\sl-240\\slmult0 \\ri-1296 Head \\chpgn \\par }\n"),
              rtf.find(" a\\par"));
    EXPECT_EQ(rtf.find("\\sect\\"), rtf.find("\\sect\\", b));
}

TEST(RtfRenderer, IsAsciiAndOpensInPandocWithoutWarnings) {
    if (!have_pandoc())
        GTEST_SKIP() << "pandoc is not installed";
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    for (std::string_view name : host::CodePage::names()) {
        Document doc = sample_document();
        doc.paragraphs.push_back(para({run(all)}));
        host::RenderOptions options;
        options.codepage = host::CodePage::find(name);
        std::string rtf = render(doc, "rtf", options);
        for (char c : rtf)
            ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << name << ": " << int(c);
        ToolResult r = pandoc("-f rtf -t native", rtf);
        EXPECT_EQ(r.status, 0) << name;
        EXPECT_EQ(r.err, "") << name;
        // Every code reads back as the page's character.
        ToolResult text = pandoc_plain("rtf", rtf);
        std::string expected = options.codepage->to_utf8(all.substr(0x21));
        EXPECT_NE(text.out.find(expected), std::string::npos) << name;
    }
}

TEST(RtfRenderer, PandocReadsBackTheTextAndTheNotes) {
    if (!have_pandoc())
        GTEST_SKIP() << "pandoc is not installed";
    Document doc = sample_document();
    ToolResult r = pandoc_plain("rtf", render(doc, "rtf"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Whitespace normalised: paragraphs at blank lines, blanks collapsed, empty ones out.
    // pandoc leaves annotations out; the footnotes are numbered among themselves.
    Document footnotes = doc;
    std::vector<size_t> moved(doc.notes.size());
    footnotes.notes.clear();
    for (size_t i = 0; i < doc.notes.size(); ++i)
        if (doc.notes[i].kind == NoteKind::Numbered) {
            moved[i] = footnotes.notes.size();
            footnotes.notes.push_back(doc.notes[i]);
        }
    for (Paragraph &p : footnotes.paragraphs)
        std::erase_if(p.content, [&](Inline &item) {
            if (item.kind != InlineKind::NoteRef)
                return false;
            if (doc.notes[item.note].kind != NoteKind::Numbered)
                return true;
            item.note = moved[item.note];
            return false;
        });
    EXPECT_EQ(plain_paragraphs(r.out), expected_paragraphs(footnotes, ordinal_marks()));
}

TEST(RtfRenderer, PandocSeesEveryAttributeWhereTheModelHasIt) {
    if (!have_pandoc())
        GTEST_SKIP() << "pandoc is not installed";
    Document doc;
    doc.paragraphs = attribute_mix(false); // RTF has no text both raised and lowered
    ToolResult r = pandoc("-f rtf -t html --wrap=none", render(doc, "rtf"));
    ASSERT_EQ(r.status, 0) << r.err;
    auto seen = styled_paragraphs_of_html(r.out);
    auto expected = styled_paragraphs(doc.paragraphs);
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i)
        ASSERT_EQ(seen[i], expected[i]) << "paragraph " << i;
}

} // namespace
} // namespace ruzur::test
