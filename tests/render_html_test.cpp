// The HTML renderer: the document around the text, paragraph styles, inline markup, notes
// linked both ways, well-formedness (xmllint) and pandoc reading it back.
#include <gtest/gtest.h>

#include "render_support.h"

namespace ruzur::test {
namespace {

// The body's lines between <body> and </body>.
std::string body_of(const std::string &html) {
    size_t from = html.find("<body>\n"), to = html.find("</body>");
    return from == std::string::npos || to == std::string::npos
               ? std::string()
               : html.substr(from + 7, to - from - 7);
}

std::string html_of(const Paragraph &p) {
    Document doc;
    doc.paragraphs.push_back(p);
    return body_of(render(doc, "html"));
}

TEST(HtmlRenderer, WritesAStandaloneDocumentWithATitle) {
    Document doc;
    doc.info.source = "dir/a&b.ws";
    std::string html = render(doc, "html");
    EXPECT_EQ(html.substr(0, 66), "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\"/>\n"
                                  "<title>dir/a");
    EXPECT_NE(html.find("<title>dir/a&amp;b.ws</title>"), std::string::npos);
    EXPECT_TRUE(html.ends_with("<body>\n</body>\n</html>\n"));

    host::RenderOptions named;
    named.title = "Letter <1>";
    EXPECT_NE(render(doc, "html", named).find("<title>Letter &lt;1&gt;</title>"),
              std::string::npos);
    doc.info.source.clear();
    EXPECT_NE(render(doc, "html").find("<title>Document</title>"), std::string::npos);
}

TEST(HtmlRenderer, StatesParagraphFormatAsCss) {
    struct Case {
        std::function<void(Paragraph &)> set;
        const char *style;
    } const cases[] = {
        {[](Paragraph &) {}, "line-height:12pt;font-family:'Tms Rmn',serif;font-size:12pt;"},
        {[](Paragraph &p) {
             p.format.left = 720;
             p.format.right = 1440;
             p.format.firstLine = 1440;
         },
         "margin-left:36pt;margin-right:72pt;text-indent:36pt;line-height:12pt;"
         "font-family:'Tms Rmn',serif;font-size:12pt;"},
        // The first-line indent counts from the text area's edge: this one hangs.
        {[](Paragraph &p) { p.format.left = 1008; },
         "margin-left:50.4pt;text-indent:-50.4pt;line-height:12pt;"
         "font-family:'Tms Rmn',serif;font-size:12pt;"},
        {[](Paragraph &p) { p.format.alignment = host::Alignment::Centre; },
         "text-align:center;line-height:12pt;font-family:'Tms Rmn',serif;font-size:12pt;"},
        {[](Paragraph &p) {
             p.format.spacing = {host::SpacingKind::Multiple, 480};
         },
         "line-height:2;font-family:'Tms Rmn',serif;font-size:12pt;"},
        {[](Paragraph &p) {
             p.format.spacing = {host::SpacingKind::Exact, 360};
         },
         "line-height:18pt;font-family:'Tms Rmn',serif;font-size:12pt;"},
        {[](Paragraph &p) {
             p.format.spacing = {host::SpacingKind::Exact, 0};
         },
         "font-family:'Tms Rmn',serif;font-size:12pt;"},
        {[](Paragraph &p) { p.content = {run("x", fmt(0, 3, "Courier", 21))}; },
         "line-height:12pt;font-family:'Courier',monospace;font-size:10.5pt;"},
        {[](Paragraph &p) { p.content = {run("x", fmt(0, 4, "Helv", 24))}; },
         "line-height:12pt;font-family:'Helv',sans-serif;font-size:12pt;"},
        {[](Paragraph &p) { p.content = {run("x", fmt(0, 120, "", 24))}; },
         "line-height:12pt;font-size:12pt;"},
        {[](Paragraph &p) { p.content.push_back(item(InlineKind::PageBreak)); },
         "line-height:12pt;font-family:'Tms Rmn',serif;font-size:12pt;break-after:page;"},
    };
    for (const Case &c : cases) {
        Paragraph p = para({run("x")});
        c.set(p);
        EXPECT_EQ(html_of(p), "<p style=\"" + std::string(c.style) + "\">x</p>\n");
    }
}

TEST(HtmlRenderer, WritesInlineMarkupWellNested) {
    host::Paragraph p = para(
        {run("<a & 'b' \"c\">"), item(InlineKind::Tab), run("d"), item(InlineKind::SoftHyphen),
         run("e ", fmt(B)), run("f", fmt(B | I)), run("g", fmt(I)), run("h", fmt(SUP | U)),
         run("i", fmt(0, 3, "Courier", 20)), run("j", fmt(B, 3, "Courier", 20)), run("\x82\xB0")});
    p.format.spacing.height = 0;
    EXPECT_EQ(html_of(p),
              "<p style=\"font-family:'Tms Rmn',serif;font-size:12pt;\">"
              "&lt;a &amp; &#39;b&#39; &quot;c&quot;&gt;<span class=\"tab\">\t</span>d&#173;"
              "<strong>e <em>f</em></strong><em>g</em><u><sup>h</sup></u>"
              "<span style=\"font-family:'Courier',monospace;font-size:10pt;\">i<strong>j</strong>"
              "</span>\xC3\xA9\xE2\x96\x91</p>\n");
}

TEST(HtmlRenderer, LinksNotesBothWays) {
    Document doc;
    doc.paragraphs = {
        para({run("A"), note_ref(0), run(" b"), note_ref(1), run(" c"), note_ref(2)})};
    Note other;
    other.kind = NoteKind::Other;
    other.number = 4;
    other.paragraphs = {para({run("Remark.")})};
    doc.notes = {numbered_note(5, {para({run("Five.")}), para({run("More.")})}), other,
                 numbered_note(6, {})};
    for (Paragraph &p : doc.paragraphs)
        p.format.spacing.height = 0;
    for (Note &n : doc.notes)
        for (Paragraph &p : n.paragraphs)
            p.format.spacing.height = 0;
    const std::string style = " style=\"font-family:'Tms Rmn',serif;font-size:12pt;\"";
    EXPECT_EQ(body_of(render(doc, "html")),
              "<p" + style +
                  ">A<a href=\"#fn1\" id=\"fnref1\"><sup>5</sup></a> b"
                  "<a href=\"#fn2\" id=\"fnref2\"><sup>*1</sup></a> c"
                  "<a href=\"#fn3\" id=\"fnref3\"><sup>6</sup></a></p>\n"
                  "<section class=\"footnotes\">\n"
                  "<div class=\"footnote\" id=\"fn1\">\n"
                  "<p" +
                  style + "><a href=\"#fnref1\">[5]</a> Five.</p>\n<p" + style +
                  ">More.</p>\n"
                  "</div>\n"
                  "<div class=\"footnote\" id=\"fn2\">\n"
                  "<p" +
                  style +
                  "><a href=\"#fnref2\">[*1]</a> Remark.</p>\n"
                  "</div>\n"
                  "<div class=\"footnote\" id=\"fn3\">\n"
                  "<p><a href=\"#fnref3\">[6]</a> </p>\n"
                  "</div>\n"
                  "</section>\n");
}

// Every code of every code page, every attribute mix, and the sample document.
Document stress_document(const host::CodePage *&page, std::string_view name) {
    page = host::CodePage::find(name);
    Document doc = sample_document();
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    doc.paragraphs.push_back(para({run(all)}));
    for (Paragraph &p : attribute_mix(true))
        doc.paragraphs.push_back(p);
    return doc;
}

TEST(HtmlRenderer, IsWellFormedForXmllint) {
    if (!have_tool("xmllint"))
        GTEST_SKIP() << "xmllint is not installed";
    for (std::string_view name : host::CodePage::names()) {
        const host::CodePage *page = nullptr;
        Document doc = stress_document(page, name);
        host::RenderOptions options;
        options.codepage = page;
        ToolResult r = run_tool("xmllint --noout \"$1\"", render(doc, "html", options));
        EXPECT_EQ(r.status, 0) << name;
        EXPECT_EQ(r.err, "") << name;
    }
}

TEST(HtmlRenderer, PandocReadsBackTheTextAndTheNotes) {
    if (!have_pandoc())
        GTEST_SKIP() << "pandoc is not installed";
    Document doc = sample_document();
    ToolResult r = pandoc_plain("html", render(doc, "html"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Whitespace normalised: paragraphs at blank lines, blanks collapsed, empty ones out.
    // The notes are ours: the reference's superscript label reads as its text, and the
    // note begins with "[label]".
    EXPECT_EQ(plain_paragraphs(r.out), expected_paragraphs(doc, label_marks()));
}

TEST(HtmlRenderer, PandocSeesEveryAttributeWhereTheModelHasIt) {
    if (!have_pandoc())
        GTEST_SKIP() << "pandoc is not installed";
    Document doc;
    doc.paragraphs = attribute_mix(true);
    ToolResult r = pandoc("-f html -t html --wrap=none", render(doc, "html"));
    ASSERT_EQ(r.status, 0) << r.err;
    auto seen = styled_paragraphs_of_html(r.out);
    auto expected = styled_paragraphs(doc.paragraphs);
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i)
        ASSERT_EQ(seen[i], expected[i]) << "paragraph " << i;
}

} // namespace
} // namespace ruzur::test
