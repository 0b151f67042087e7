// The HTML renderer: the document around the text, paragraph and run classes, tab cells,
// inline markup, notes linked both ways, well-formedness (xmllint) and pandoc reading it back.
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
    EXPECT_TRUE(html.ends_with("</style>\n</head>\n<body>\n</body>\n</html>\n"));

    host::RenderOptions named;
    named.title = "Letter <1>";
    EXPECT_NE(render(doc, "html", named).find("<title>Letter &lt;1&gt;</title>"),
              std::string::npos);
    doc.info.source.clear();
    EXPECT_NE(render(doc, "html").find("<title>Document</title>"), std::string::npos);
}

// The rule of a class in the document's <style>, without its braces.
std::string rule_of(const std::string &html, const std::string &cls) {
    size_t at = html.find("\n." + cls + " { ");
    if (at == std::string::npos || at > html.find("</style>"))
        return "(no rule)";
    at += cls.size() + 5;
    return html.substr(at, html.find(" }\n", at) - at);
}

constexpr const char *kFixed = "font-family:'Courier New','Liberation Mono',Cousine,monospace;";

TEST(HtmlRenderer, StatesParagraphFormatAsAClass) {
    const std::string fixed = kFixed;
    struct Case {
        std::function<void(Paragraph &)> set;
        std::string style;
    } const cases[] = {
        {[](Paragraph &) {}, "line-height:12pt;" + fixed + "font-size:12pt;"},
        {[](Paragraph &p) {
             p.format.left = 720;
             p.format.right = 1440;
             p.format.firstLine = 1440;
         },
         // Lines may reach half a column (3.6pt) past the right indent.
         "margin-left:36pt;margin-right:68.4pt;text-indent:36pt;line-height:12pt;" + fixed +
             "font-size:12pt;"},
        // The first-line indent counts from the text area's edge: this one hangs.
        {[](Paragraph &p) { p.format.left = 1008; },
         "margin-left:50.4pt;text-indent:-50.4pt;line-height:12pt;" + fixed + "font-size:12pt;"},
        {[](Paragraph &p) { p.format.alignment = host::Alignment::Centre; },
         "margin-right:0pt;text-align:center;line-height:12pt;" + fixed + "font-size:12pt;"},
        {[](Paragraph &p) {
             p.format.spacing = {host::SpacingKind::Multiple, 480};
         },
         "line-height:2;" + fixed + "font-size:12pt;"},
        {[](Paragraph &p) {
             p.format.spacing = {host::SpacingKind::Exact, 360};
         },
         "line-height:18pt;" + fixed + "font-size:12pt;"},
        {[](Paragraph &p) {
             p.format.spacing = {host::SpacingKind::Exact, 0};
         },
         fixed + "font-size:12pt;"},
        {[](Paragraph &p) { p.format.areaRight = 7200; },
         "width:360pt;line-height:12pt;" + fixed + "font-size:12pt;"},
        // Fonts the document chose keep their names.
        {[](Paragraph &p) { p.content = {run("x", fmt(0, 3, "Courier", 21))}; },
         "line-height:12pt;font-family:'Courier',monospace;font-size:10.5pt;"},
        {[](Paragraph &p) { p.content = {run("x", fmt(0, 4, "Helv", 24))}; },
         "line-height:12pt;font-family:'Helv',sans-serif;font-size:12pt;"},
        {[](Paragraph &p) { p.content = {run("x", fmt(0, 1, "Tms Rmn", 24))}; },
         "line-height:12pt;font-family:'Tms Rmn',serif;font-size:12pt;"},
        {[](Paragraph &p) { p.content = {run("x", fmt(0, 120, "", 24))}; },
         "line-height:12pt;font-size:12pt;"},
    };
    for (const Case &c : cases) {
        Document doc;
        doc.paragraphs.push_back(para({run("x")}));
        c.set(doc.paragraphs.back());
        std::string html = render(doc, "html");
        EXPECT_EQ(body_of(html), "<p class=\"p0\">x</p>\n");
        EXPECT_EQ(rule_of(html, "p0"), c.style);
    }
    // The filter's default font as it names it, when asked.
    Document doc;
    doc.paragraphs.push_back(para({run("x")}));
    host::RenderOptions named;
    named.keepDefaultFont = true;
    EXPECT_EQ(rule_of(render(doc, "html", named), "p0"),
              "line-height:12pt;font-family:'Tms Rmn',serif;font-size:12pt;");
}

TEST(HtmlRenderer, WritesOneRulePerStyleAndBreaksPagesBefore) {
    Document doc;
    Paragraph indented = para({run("b"), run("c", fmt(0, 4, "Helv", 20)), run("d")});
    indented.format.left = 720;
    // A .PA breaks the page before its paragraph; the editor's stored page ends do not.
    doc.paragraphs = {para({run("a"), item(InlineKind::PageBreak)}), indented,
                      para({run("e", fmt(0, 4, "Helv", 20)), item(InlineKind::PageBreak)}),
                      para({run("f")}), para({run("g", fmt(0, 4, "Helv", 20))})};
    const host::PageCommand newPage{host::PageCommandKind::NewPage, 0, {}};
    doc.paragraphs[1].pageCommands = {newPage};
    doc.paragraphs[3].pageCommands = {newPage};
    std::string html = render(doc, "html");
    EXPECT_EQ(body_of(html), "<p class=\"p0\">a</p>\n"
                             "<p class=\"p1 pb\">b<span class=\"r0\">c</span>d</p>\n"
                             "<p class=\"p2\">e</p>\n"
                             "<p class=\"p0 pb\">f</p>\n"
                             "<p class=\"p2\">g</p>\n");
    EXPECT_EQ(rule_of(html, "p2"),
              "line-height:12pt;font-family:'Helv',sans-serif;font-size:10pt;");
    EXPECT_EQ(rule_of(html, "r0"), "font-family:'Helv',sans-serif;font-size:10pt;");
    EXPECT_EQ(rule_of(html, "p3"), "(no rule)");
    EXPECT_EQ(rule_of(html, "r1"), "(no rule)");
    EXPECT_NE(html.find(".pb { break-before: page; }"), std::string::npos);
    EXPECT_NE(html.find("@page { size: 8.5in 11in; margin: 1in; }"), std::string::npos);
}

// A later section prints on a page style of its own: a named page with its header, footer
// and numbering, the margin boxes it has not set cleared; the first section keeps the
// document's unnamed page, and a break that changes nothing stays a page break.
TEST(HtmlRenderer, APageStyleChangedAtABreakPrintsOnANamedPage) {
    const std::string html = render(sectioned_document(), "html");
    const std::string first = "@page { size: 8.5in 11in; margin: 0.5in 1.15in 1.3333in 0.8in; "
                              "@top-left { content: \"Head \" counter(page);";
    EXPECT_NE(html.find(first), std::string::npos) << html;
    const size_t second = html.find("@page ps1 {"), third = html.find("@page ps2 {");
    ASSERT_NE(third, std::string::npos) << html;
    const std::string second_rule = html.substr(second, third - second);
    const std::string third_rule = html.substr(third, html.find('\n', third) - third);
    EXPECT_NE(second_rule.find("@top-left { content: \"Head \";"), std::string::npos);
    EXPECT_NE(second_rule.find("@bottom-center { content: none; }"), std::string::npos);
    EXPECT_EQ(second_rule.find("counter(page)"), std::string::npos) << second_rule;
    EXPECT_NE(third_rule.find("@top-left { content: none; }"), std::string::npos);
    EXPECT_NE(third_rule.find("@bottom-center { content: counter(page);"), std::string::npos);
    EXPECT_NE(html.find(".ps1 { page: ps1; }\n.ps2 { page: ps2; }\n"), std::string::npos);
    EXPECT_NE(html.find("html { counter-reset: page 4; }"), std::string::npos);
    // The empty paragraph after the .PA begins the new page, as printed.
    EXPECT_NE(html.find("<p class=\"p0\">a</p>\n<p class=\"p0 pb\">b</p>\n"
                        "<div class=\"ps1\">\n<p class=\"p1 pb\"></p>\n<p class=\"p0\">c</p>\n</div>\n"
                        "<div class=\"ps2\">\n<p class=\"p0 pb\">d</p>\n</div>\n</body>"),
              std::string::npos)
        << html;
}

TEST(HtmlRenderer, LaysTabbedLinesOutAsCellsBetweenTheStops) {
    using host::TabKind;
    Paragraph p = para({run("ab"), item(InlineKind::Tab), run("cd"), item(InlineKind::Tab),
                        run("e.f", fmt(B)), item(InlineKind::Tab), run("g")});
    p.format.spacing.height = 0;
    p.format.tabs = {{TabKind::Ordinary, 0, 1440}, {TabKind::Decimal, '.', 4320}};
    // Cells end where the next text is anchored; "ab" and "cd" are followed by free room
    // that the middle border splits. Past the last stop, a stop every 8 columns.
    EXPECT_EQ(html_of(p),
              "<p class=\"p0\"><span class=\"ts\">"
              "<span class=\"tc tl\" style=\"min-width:72pt\"><span>ab</span></span>"
              "<span class=\"tk\">\t</span>"
              "<span class=\"tc tl\" style=\"min-width:75.6pt\"><span>cd</span></span>"
              "<span class=\"tk\">\t</span>"
              "<span class=\"tc tr\" style=\"min-width:68.4pt\"><span><strong>e</strong>"
              "</span></span>"
              "<span class=\"tc tl\" style=\"min-width:72pt\"><span><strong>.f</strong>"
              "</span></span><span class=\"tk\">\t</span></span>g</p>\n");
    // Right and centre stops; a stop already passed sends the tab on to the next.
    p.content = {run(std::string(12, 'x')), item(InlineKind::Tab), run("r"), item(InlineKind::Tab),
                 run("mid")};
    p.format.tabs = {
        {TabKind::Ordinary, 0, 1440}, {TabKind::Right, 0, 2880}, {TabKind::Centre, 0, 4320}};
    EXPECT_EQ(html_of(p),
              "<p class=\"p0\"><span class=\"ts\">"
              "<span class=\"tc tl\" style=\"min-width:111.6pt\"><span>xxxxxxxxxxxx</span>"
              "</span><span class=\"tk\">\t</span>"
              "<span class=\"tc tr\" style=\"min-width:63pt;padding-right:30.6pt\"><span>r</span>"
              "</span>"
              "<span class=\"tk\">\t</span>"
              "<span class=\"tc tm\" style=\"min-width:82.8pt\"><span>mid</span></span>"
              "</span></p>\n");
    // A centred text whose room is wider on one side: padding keeps it centred on the stop.
    p.content = {run("a"), item(InlineKind::Tab), run("mid"), item(InlineKind::Tab), run("z")};
    p.format.tabs = {{TabKind::Centre, 0, 2880}, {TabKind::Ordinary, 0, 3312}};
    EXPECT_EQ(html_of(p), "<p class=\"p0\"><span class=\"ts\">"
                          "<span class=\"tc tl\" style=\"min-width:70.2pt\"><span>a</span></span>"
                          "<span class=\"tk\">\t</span>"
                          "<span class=\"tc tm\" style=\"min-width:95.4pt;padding-left:52.2pt\">"
                          "<span>mid</span></span><span class=\"tk\">\t</span></span>z</p>\n");
    // More than a line before the last tab: a tab on the first line is a blank as wide as
    // the stop makes it; past the first line the paragraph is reflowed, and a tab is a blank.
    p.content = {run("x"), item(InlineKind::Tab), run(std::string(70, 'y')), item(InlineKind::Tab),
                 run("z")};
    p.format.tabs = {};
    EXPECT_EQ(html_of(p), "<p class=\"p0\">x<span class=\"tab\" style=\"width:50.4pt\">\t</span>" +
                              std::string(70, 'y') + " z</p>\n");
}

TEST(HtmlRenderer, WritesInlineMarkupWellNested) {
    host::Paragraph p = para({run("<a & 'b' \"c\">"), run("d"), item(InlineKind::SoftHyphen),
                              run("e ", fmt(B)), run("f", fmt(B | I)), run("g", fmt(I)),
                              run("h", fmt(SUP | U)), run("i", fmt(0, 3, "Courier", 20)),
                              run("j", fmt(B, 3, "Courier", 20)), run("\x82\xB0")});
    p.format.spacing.height = 0;
    EXPECT_EQ(html_of(p), "<p class=\"p0\">"
                          "&lt;a &amp; &#39;b&#39; &quot;c&quot;&gt;d&#173;"
                          "<strong>e <em>f</em></strong><em>g</em><u><sup>h</sup></u>"
                          "<span class=\"r0\">i<strong>j</strong>"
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
    const std::string style = " class=\"p0\"";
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
