// The word-processor packages, DOCX and ODT: the parts of each package for
// the sample documents (goldens, one file per part), what every package must hold, the
// properties of paragraphs and runs, notes, and pandoc reading them back.
//
// To regenerate the goldens: RUZUR_UPDATE_GOLDENS=1 build/tests/ruzur_tests
//     --gtest_filter='Package*'
#include <gtest/gtest.h>

#include "example_reader.h"
#include "golden_support.h"
#include "package_support.h"
#include "render_support.h"
#include "ruzur/session.h"

namespace ruzur::test {
namespace {

namespace fs = std::filesystem;

const char *const kPackages[] = {"docx", "odt"};

// The part a package keeps its text in.
std::string main_part(std::string_view format) {
    return format == "docx" ? "word/document.xml" : "content.xml";
}

std::string part(const std::string &package, const std::string &name) {
    for (const Member &m : read_zip(package))
        if (m.name == name)
            return m.data;
    return {};
}

// ---- Whole packages ----

// The members each package has, in order, and how they are kept (s stored, d deflated).
TEST(PackageGolden, ExamplesPartByPart) {
    ASSERT_FALSE(example_documents().empty());
    for (const fs::path &example : example_documents()) {
        const Document doc = read_example(example);
        for (const char *format : kPackages) {
            std::string error;
            const std::vector<Member> members =
                read_zip(render(doc, format, titled(example)), &error);
            ASSERT_FALSE(members.empty()) << example << " as " << format << ": " << error;
            std::string list;
            for (const Member &m : members) {
                list += std::string(m.stored ? "s " : "d ") + m.name + "\n";
                if (m.name != "mimetype")
                    check_golden(example, std::string(format) + "/" + m.name, m.data);
            }
            check_golden(example, std::string(format) + ".members", list);
        }
    }
}

// Every code of every code page, a title that is not UTF-8, and text that is markup: each
// package is a valid zip (unzip -t) whose parts are all well-formed XML (xmllint), and the
// same input gives the same bytes.
TEST(PackageValid, EveryPartIsWellFormedAndTheZipTestsClean) {
    const bool tools = have_tool("xmllint") && have_tool("unzip");
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    for (std::string_view page : host::CodePage::names()) {
        Document doc = sample_document();
        doc.paragraphs.push_back(para({run(all), run(all, fmt(B, 7, "Bad\x01<Font>&\xFF", 0))}));
        host::RenderOptions options;
        options.codepage = host::CodePage::find(page);
        options.title = "Title \x01\x80\xFF<&>\" \xED\xA0\x80 end";
        for (const char *format : kPackages) {
            const std::string package = render(doc, format, options);
            EXPECT_EQ(render(doc, format, options), package) << format;
            std::string error;
            const std::vector<Member> members = read_zip(package, &error);
            ASSERT_FALSE(members.empty()) << format << ": " << error;
            if (!tools)
                continue;
            ToolResult unzip = run_tool("unzip -tq \"$1\"", package);
            EXPECT_EQ(unzip.status, 0) << format << " " << page << ": " << unzip.out << unzip.err;
            for (const Member &m : members) {
                if (m.name == "mimetype")
                    continue;
                ToolResult lint = run_tool("xmllint --noout \"$1\"", m.data);
                EXPECT_EQ(lint.status, 0)
                    << format << " " << page << " " << m.name << ": " << lint.err;
            }
        }
    }
    if (!tools)
        GTEST_SKIP() << "xmllint or unzip is not installed";
}

TEST(PackageValid, OdtStartsWithItsMimetypeStored) {
    const std::string odt = render(sample_document(), "odt");
    // The local header: signature, version 2.0, no flags, stored, name length 8, no extra field.
    ASSERT_GT(odt.size(), 80u);
    EXPECT_EQ(odt.substr(0, 10), std::string("PK\x03\x04\x14\x00\x00\x00\x00\x00", 10));
    EXPECT_EQ(odt.substr(26, 4), std::string("\x08\x00\x00\x00", 4));
    EXPECT_EQ(odt.substr(30, 47), "mimetypeapplication/vnd.oasis.opendocument.text");
}

TEST(PackageValid, PropertiesNameTheTitleAndTheProgramButNoTime) {
    host::RenderOptions options;
    options.title = "letter.ws";
    const std::string docx = render(sample_document(), "docx", options);
    EXPECT_NE(part(docx, "docProps/core.xml").find("<dc:title>letter.ws</dc:title>"),
              std::string::npos);
    EXPECT_NE(part(docx, "docProps/app.xml").find("<Application>ruzur</Application>"),
              std::string::npos);
    const std::string meta = part(render(sample_document(), "odt", options), "meta.xml");
    EXPECT_NE(meta.find("<dc:title>letter.ws</dc:title>"), std::string::npos);
    EXPECT_NE(meta.find("<meta:generator>ruzur/"), std::string::npos);
    for (const std::string &text : {part(docx, "docProps/core.xml"), meta})
        EXPECT_EQ(text.find("date"), std::string::npos) << text;
}

// ---- Paragraphs, runs and notes ----

// The XML of the first paragraph of the main part.
std::string first_paragraph(std::string_view format, const Paragraph &p) {
    Document doc;
    doc.paragraphs.push_back(p);
    const std::string xml = part(render(doc, format), main_part(format));
    const std::string open = format == "docx" ? "<w:p>" : "<text:p",
                      close = format == "docx" ? "</w:p>" : "</text:p>";
    const size_t from = xml.find(open), to = xml.find(close);
    return from == std::string::npos || to == std::string::npos
               ? std::string()
               : xml.substr(from, to + close.size() - from);
}

// The declaration of the paragraph style an ODT paragraph uses.
std::string odt_style(const Paragraph &p) {
    Document doc;
    doc.paragraphs.push_back(p);
    const std::string xml = part(render(doc, "odt"), "content.xml");
    const size_t from = xml.find("<style:paragraph-properties");
    return from == std::string::npos ? std::string()
                                     : xml.substr(from, xml.find("</style:style>", from) - from);
}

TEST(PackageParagraphs, IndentsAlignmentSpacingAndTabs) {
    struct Case {
        std::function<void(Paragraph &)> set;
        const char *docx; // the paragraph's properties
        const char *odt;  // its style's properties
    } const cases[] = {
        {[](Paragraph &) {}, "<w:pPr><w:spacing w:line=\"240\" w:lineRule=\"exact\"/></w:pPr>",
         "<style:paragraph-properties fo:line-height=\"12pt\"/>"},
        {[](Paragraph &p) {
             p.format.left = 720;
             p.format.right = 1440;
             p.format.firstLine = 1440;
             p.format.alignment = host::Alignment::Centre;
         },
         "<w:pPr><w:spacing w:line=\"240\" w:lineRule=\"exact\"/><w:ind w:left=\"720\" "
         "w:right=\"1440\" w:firstLine=\"720\"/><w:jc w:val=\"center\"/></w:pPr>",
         "<style:paragraph-properties fo:margin-left=\"36pt\" fo:margin-right=\"72pt\" "
         "fo:text-indent=\"36pt\" fo:text-align=\"center\" fo:line-height=\"12pt\"/>"},
        // The first-line indent counts from the text area's edge: a hanging indent.
        {[](Paragraph &p) {
             p.format.left = 1008;
             p.format.spacing = {host::SpacingKind::Multiple, 480};
         },
         "<w:pPr><w:spacing w:line=\"480\" w:lineRule=\"auto\"/><w:ind w:left=\"1008\" "
         "w:right=\"0\" w:hanging=\"1008\"/></w:pPr>",
         "<style:paragraph-properties fo:margin-left=\"50.4pt\" fo:text-indent=\"-50.4pt\" "
         "fo:line-height=\"200%\"/>"},
        {[](Paragraph &p) {
             p.format.spacing = {host::SpacingKind::Exact, 0};
             p.format.left = 720;
             p.format.firstLine = 720;
             p.format.tabs = {{host::TabKind::Ordinary, 0, 1440},
                              {host::TabKind::Decimal, '.', 2890}};
         },
         // DOCX: the stops in a style for the ruler (below).
         "<w:pPr><w:pStyle w:val=\"Ruler1\"/><w:ind w:left=\"720\" w:right=\"0\"/></w:pPr>",
         // ODF counts tab positions from the left indent.
         "<style:paragraph-properties fo:margin-left=\"36pt\"><style:tab-stops>"
         "<style:tab-stop style:position=\"36pt\"/><style:tab-stop style:position=\"108.5pt\" "
         "style:type=\"char\" style:char=\".\"/></style:tab-stops>"
         "</style:paragraph-properties>"},
        // A line laid out by hand, 67 columns typed: past the right margin by its 2 columns and
        // half a column of slack, so the reader keeps it on one line.
        {[](Paragraph &p) {
             p.content = {run("  *" + std::string(63, ' ') + "*")};
         },
         "<w:pPr><w:spacing w:line=\"240\" w:lineRule=\"exact\"/><w:ind w:left=\"0\" "
         "w:right=\"-360\"/></w:pPr>",
         "<style:paragraph-properties fo:margin-right=\"-18pt\" fo:line-height=\"12pt\"/>"},
        // Prose of the same width wraps at the margin.
        {[](Paragraph &p) {
             std::string words;
             while (words.size() < 67)
                 words += "word ";
             p.content = {run(words.substr(0, 67))};
         },
         "<w:pPr><w:spacing w:line=\"240\" w:lineRule=\"exact\"/></w:pPr>",
         "<style:paragraph-properties fo:line-height=\"12pt\"/>"},
    };
    for (const Case &c : cases) {
        Paragraph p = para({run("x")});
        c.set(p);
        const std::string docx = first_paragraph("docx", p);
        EXPECT_EQ(docx.substr(5, docx.find("</w:pPr>") + 8 - 5), c.docx);
        EXPECT_EQ(odt_style(p), c.odt);
    }
    Document doc;
    doc.paragraphs = {para({run("x")})};
    doc.paragraphs[0].format.tabs = {{host::TabKind::Ordinary, 0, 1440},
                                     {host::TabKind::Decimal, '.', 2890}};
    EXPECT_NE(part(render(doc, "docx"), "word/styles.xml")
                  .find("<w:style w:type=\"paragraph\" w:customStyle=\"1\" w:styleId=\"Ruler1\">"
                        "<w:name w:val=\"Ruler 1\"/><w:basedOn w:val=\"Normal\"/><w:pPr><w:tabs>"
                        "<w:tab w:val=\"left\" w:pos=\"1440\"/><w:tab w:val=\"decimal\" "
                        "w:pos=\"2890\"/></w:tabs></w:pPr></w:style>"),
              std::string::npos);
}

TEST(PackageParagraphs, RunsCharactersAndPageEnds) {
    Paragraph p = para({run("a  <&>", fmt(B | U)), item(InlineKind::Tab, fmt(B | U)),
                        run("b", fmt(I, 3, "Courier", 20)), item(InlineKind::SoftHyphen),
                        run("c", fmt(SUP)), item(InlineKind::PageBreak), run("d", fmt(SUB))});
    p.format.spacing.height = 0;
    EXPECT_EQ(first_paragraph("docx", p),
              "<w:p><w:pPr></w:pPr><w:r><w:rPr><w:b/><w:u w:val=\"single\"/></w:rPr>"
              "<w:t xml:space=\"preserve\">a  &lt;&amp;&gt;</w:t><w:tab/></w:r>"
              "<w:r><w:rPr><w:rFonts w:ascii=\"Courier\" w:hAnsi=\"Courier\" w:cs=\"Courier\"/>"
              "<w:i/><w:sz w:val=\"20\"/></w:rPr><w:t xml:space=\"preserve\">b</w:t></w:r>"
              "<w:r><w:softHyphen/></w:r><w:r><w:rPr><w:vertAlign w:val=\"superscript\"/>"
              "</w:rPr><w:t xml:space=\"preserve\">c</w:t></w:r>"
              "<w:r><w:rPr><w:vertAlign w:val=\"subscript\"/></w:rPr>"
              "<w:t xml:space=\"preserve\">d</w:t></w:r></w:p>");
    // ODF folds blanks: the second is written as an element.
    EXPECT_EQ(first_paragraph("odt", p),
              "<text:p text:style-name=\"P1\"><text:span text:style-name=\"T1\">a <text:s/>"
              "&lt;&amp;&gt;<text:tab/></text:span><text:span text:style-name=\"T2\">b"
              "</text:span>\xC2\xAD<text:span text:style-name=\"T3\">c</text:span>"
              "<text:span text:style-name=\"T4\">d</text:span></text:p>");

    // A .PA puts its paragraph on a new page; the editor's stored page end does not.
    Document doc;
    doc.paragraphs = {para({run("a"), item(InlineKind::PageBreak)}), para({run("b")})};
    std::string xml = part(render(doc, "docx"), "word/document.xml");
    EXPECT_EQ(xml.find("w:br"), std::string::npos);
    EXPECT_EQ(xml.find("pageBreakBefore"), std::string::npos);
    EXPECT_EQ(part(render(doc, "odt"), "content.xml").find("fo:break-"), std::string::npos);
    doc.paragraphs[1].pageCommands = {{host::PageCommandKind::NewPage, 0, {}}};
    xml = part(render(doc, "docx"), "word/document.xml");
    EXPECT_NE(xml.find("<w:p><w:pPr><w:pageBreakBefore/>"), std::string::npos);
    EXPECT_NE(part(render(doc, "odt"), "content.xml").find("fo:break-before=\"page\""),
              std::string::npos);
}

size_t count_of(const std::string &text, std::string_view what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The page style changed at a .PA begins a section: the one before it ends with the last
// paragraph before the break, each has header and footer parts of its own (the number gone
// under .OP), a .PN restarts the numbering. A .PA that changes nothing is a page break.
TEST(PackageSections, APageStyleChangedAtABreakBeginsASection) {
    const Document doc = sectioned_document();
    const std::string docx = render(doc, "docx");
    const std::string xml = part(docx, "word/document.xml");
    EXPECT_EQ(count_of(xml, "<w:pageBreakBefore/>"), 1u) << xml;
    EXPECT_EQ(count_of(xml, "<w:sectPr>"), 3u);
    // The paragraphs in order (a line of the part each), and the body's own sectPr last.
    std::vector<std::string> lines;
    for (size_t at = xml.find("\n<w:p>"); at != std::string::npos; at = xml.find("\n<w:p>", at + 1))
        lines.push_back(xml.substr(at + 1, xml.find('\n', at + 1) - at - 1));
    lines.push_back(xml.substr(xml.rfind("<w:sectPr>")));
    ASSERT_EQ(lines.size(), 6u) << xml;
    struct Section {
        std::string properties; // the header part it refers to, empty for no sectPr
        std::string number;     // the pgNumType, empty for none
    };
    // "a", "b", the empty paragraph (the first of c's page, as printed), "c", "d", end.
    const std::vector<Section> expected = {{"", ""},           {"rIdHeader1", "5"}, {"", ""},
                                           {"rIdHeader2", ""}, {"", ""},           {"rIdHeader3", "9"}};
    for (size_t i = 0; i < expected.size(); ++i) {
        const Section &s = expected[i];
        const std::string &text = lines[i];
        EXPECT_EQ(text.find("<w:sectPr>") != std::string::npos, !s.properties.empty())
            << i << ": " << text;
        if (s.properties.empty())
            continue;
        EXPECT_NE(text.find("r:id=\"" + s.properties + "\""), std::string::npos) << text;
        EXPECT_NE(text.find("r:id=\"rIdFooter" + s.properties.substr(9) + "\""), std::string::npos);
        EXPECT_EQ(text.find("<w:pgNumType"),
                  s.number.empty() ? std::string::npos
                                   : text.find("<w:pgNumType w:start=\"" + s.number + "\"/>"))
            << text;
    }
    const std::string page = "w:instr=\"PAGE\"";
    struct Expected {
        std::string name, text;
        bool number;
    };
    for (const Expected &e : std::vector<Expected>{{"header1", "Head ", true},
                                                   {"header2", "Head ", false},
                                                   {"header3", "", false},
                                                   {"footer1", "", true},
                                                   {"footer2", "", false},
                                                   {"footer3", "", true}}) {
        const std::string xmlPart = part(docx, "word/" + e.name + ".xml");
        ASSERT_FALSE(xmlPart.empty()) << e.name;
        EXPECT_EQ(xmlPart.find(page) != std::string::npos, e.number) << e.name << xmlPart;
        EXPECT_EQ(xmlPart.find(">Head <") != std::string::npos, !e.text.empty()) << e.name;
        EXPECT_NE(part(docx, "[Content_Types].xml").find("/word/" + e.name + ".xml"),
                  std::string::npos);
        EXPECT_NE(part(docx, "word/_rels/document.xml.rels").find(e.name + ".xml"),
                  std::string::npos);
    }
}

// The same in ODT: the first paragraph of each section has a style with the section's master
// page (numbering restarted where a .PN says), each master page its own page layout, header
// and footer, the page-number field only where the pages are numbered. Unlike DOCX, empty
// paragraphs after a .PA begin the new page, as in the PDF. A later section whose right
// margin differs has footer lines of its own width.
TEST(PackageSections, OdtBeginsAMasterPageWhereThePageStyleChanges) {
    Document doc = sectioned_document();
    doc.paragraphs[4].pageCommands.push_back({host::PageCommandKind::Footer, 1, "Foot #"});
    doc.paragraphs[4].pageCommands.push_back({host::PageCommandKind::RightMargin, 7200, {}});
    const std::string odt = render(doc, "odt");
    const std::string content = part(odt, "content.xml"), styles = part(odt, "styles.xml");
    // The style a paragraph's text is written in, as declared.
    auto style_of = [&](const std::string &text) {
        const size_t at = content.find(text + "</text:p>");
        EXPECT_NE(at, std::string::npos) << text;
        const size_t name = content.rfind("text:style-name=\"", at) + 17;
        const std::string declared = "<style:style style:name=\"" +
                                     content.substr(name, content.find('"', name) - name) + "\"";
        const size_t from = content.find(declared);
        EXPECT_NE(from, std::string::npos) << text;
        return content.substr(from, content.find("</style:style>", from) - from);
    };
    struct Expected {
        std::string text;
        std::string master; // the master page it begins, empty for none
        std::string number; // the page number it restarts at, empty for none
        bool pageBreak;     // a plain page break before it
    };
    // "a", "b", the empty paragraph after the .PA (it begins the new page, whose style is
    // what the commands up to "c" set), "c", "d".
    const std::vector<Expected> paragraphs = {{">a", "Standard", "5", false},
                                              {">b", "", "", true},
                                              {"\">", "Section2", "", false},
                                              {">c", "", "", false},
                                              {">d", "Section3", "9", false}};
    size_t last = 0;
    for (const Expected &e : paragraphs) {
        const size_t at = content.find(e.text + "</text:p>");
        EXPECT_LT(last, at) << e.text << " out of order";
        last = at;
        const std::string style = style_of(e.text);
        EXPECT_EQ(style.find(" style:master-page-name=\"" + e.master + "\"") != std::string::npos,
                  !e.master.empty())
            << e.text << ": " << style;
        EXPECT_EQ(style.find(" style:page-number=\"" + e.number + "\"") != std::string::npos,
                  !e.number.empty())
            << e.text << ": " << style;
        EXPECT_EQ(style.find("fo:break-before=\"page\"") != std::string::npos, e.pageBreak)
            << e.text << ": " << style;
    }

    // A master page's declaration in styles.xml.
    auto master = [&](const std::string &name) {
        const size_t at = styles.find("<style:master-page style:name=\"" + name + "\"");
        EXPECT_NE(at, std::string::npos) << name;
        return styles.substr(at, styles.find("</style:master-page>", at) - at);
    };
    const std::string field = "<text:page-number";
    struct Page {
        std::string master, layout;
        bool header, headerNumber, footer, footerNumber;
        std::string footerStyle;
    };
    for (const Page &e :
         std::vector<Page>{{"Standard", "Letter", true, true, true, true, ""},
                           {"Section2", "Letter2", true, false, false, false, ""},
                           {"Section3", "Letter3", false, false, true, true, "Footer3"}}) {
        const std::string xml = master(e.master);
        EXPECT_NE(xml.find("style:page-layout-name=\"" + e.layout + "\""), std::string::npos)
            << xml;
        EXPECT_NE(styles.find("<style:page-layout style:name=\"" + e.layout + "\""),
                  std::string::npos);
        const size_t header = xml.find("<style:header>"), footer = xml.find("<style:footer>");
        ASSERT_EQ(header != std::string::npos, e.header) << xml;
        ASSERT_EQ(footer != std::string::npos, e.footer) << xml;
        if (e.header) {
            const std::string part = xml.substr(header, xml.find("</style:header>") - header);
            EXPECT_NE(part.find(">Head<text:s/>"), std::string::npos) << part;
            EXPECT_EQ(part.find(field) != std::string::npos, e.headerNumber) << part;
        }
        if (e.footer) {
            const std::string part = xml.substr(footer);
            EXPECT_EQ(part.find(field) != std::string::npos, e.footerNumber) << part;
            if (!e.footerStyle.empty()) {
                EXPECT_NE(part.find("text:style-name=\"" + e.footerStyle + "\""), std::string::npos)
                    << part;
            }
        }
    }
    // The third section's footer lines reach as far as its own page allows.
    EXPECT_NE(styles.find("<style:style style:name=\"Footer3\" style:family=\"paragraph\" "
                          "style:parent-style-name=\"Footer\""),
              std::string::npos)
        << styles;
    EXPECT_EQ(styles.find("\"Header3\""), std::string::npos);
    EXPECT_EQ(count_of(styles, "<style:master-page "), 3u);
}

// Empty paragraphs after a .PA begin the new page whether or not a section begins there, and
// at the document's end too; the text after them takes no second break.
TEST(PackageSections, OdtEmptyParagraphsAfterABreakBeginTheNewPage) {
    using host::PageCommandKind;
    const Paragraph empty = para({}), stored = para({item(InlineKind::PageBreak)});
    struct Case {
        const char *name;
        std::vector<Paragraph> paragraphs; // after "a"
        size_t breaksAt;                   // the paragraph with the break, counting "a" as 0
    };
    std::vector<Case> cases = {{"no new section", {empty, stored, para({run("b")})}, 1},
                               {"at the end", {empty, empty}, 1},
                               {"text at once", {para({run("b")}), empty}, 1},
                               {"after an empty paragraph", {empty, empty, para({run("b")})}, 2},
                               // Held back a few thousand at most: past that, on the text.
                               {"past those held", std::vector<Paragraph>(5000, empty), 5001}};
    cases[4].paragraphs.push_back(para({run("b")}));
    cases[0].paragraphs[0].pageCommands = {{PageCommandKind::NewPage, 0, {}}};
    cases[1].paragraphs[0].pageCommands = {{PageCommandKind::NewPage, 0, {}}};
    cases[2].paragraphs[0].pageCommands = {{PageCommandKind::NewPage, 0, {}}};
    cases[3].paragraphs[1].pageCommands = {{PageCommandKind::NewPage, 0, {}}};
    cases[4].paragraphs[0].pageCommands = {{PageCommandKind::NewPage, 0, {}}};
    for (const Case &c : cases) {
        Document doc;
        doc.paragraphs = {para({run("a")})};
        doc.paragraphs.insert(doc.paragraphs.end(), c.paragraphs.begin(), c.paragraphs.end());
        const std::string content = part(render(doc, "odt"), "content.xml");
        size_t at = content.find("<office:text>");
        for (size_t i = 0; i < doc.paragraphs.size(); ++i) {
            at = content.find("<text:p", at) + 7;
            ASSERT_EQ(content.compare(at, 18, " text:style-name=\""), 0) << content;
            at += 18;
            const std::string name = content.substr(at, content.find('"', at) - at);
            const size_t from = content.find("<style:style style:name=\"" + name + "\"");
            const std::string style =
                content.substr(from, content.find("</style:style>", from) - from);
            EXPECT_EQ(style.find("fo:break-before=\"page\"") != std::string::npos, i == c.breaksAt)
                << c.name << ", paragraph " << i << ": " << style;
        }
    }
}

// Text in the filter's default font is set in the fixed-pitch face, as the document
// defaults say, unless the options keep the font's name; named fonts stay as they are.
TEST(PackageParagraphs, DefaultFontTextIsSetInTheFixedPitchFace) {
    Document doc;
    doc.paragraphs = {para({run("default"), run("named", fmt(0, 3, "Courier"))})};
    for (const bool keep : {false, true}) {
        host::RenderOptions options;
        options.keepDefaultFont = keep;
        const std::string face = keep ? "Tms Rmn" : "Courier New";
        const std::string docx = render(doc, "docx", options), odt = render(doc, "odt", options);
        EXPECT_NE(part(docx, "word/styles.xml").find("<w:rFonts w:ascii=\"" + face + "\""),
                  std::string::npos)
            << face;
        EXPECT_NE(part(docx, "word/fontTable.xml").find("<w:font w:name=\"" + face + "\">"),
                  std::string::npos)
            << face;
        EXPECT_NE(
            part(odt, "styles.xml").find("<style:text-properties style:font-name=\"" + face + "\""),
            std::string::npos)
            << face;
        EXPECT_NE(part(odt, "styles.xml").find("<style:font-face style:name=\"" + face + "\""),
                  std::string::npos)
            << face;
        EXPECT_NE(part(docx, "word/document.xml").find("w:ascii=\"Courier\""), std::string::npos);
        EXPECT_NE(part(odt, "content.xml").find("style:font-name=\"Courier\""), std::string::npos);
    }
}

// Notes numbered 1, 2, ... are left to the word processor; a number out of that order is the
// note's own label. Annotations are comments where they stand.
TEST(PackageNotes, FootnotesWithTheirNumbersAndComments) {
    Document doc;
    doc.paragraphs = {
        para({run("a"), note_ref(0), run("b"), note_ref(1), run("c"), note_ref(2), note_ref(3)})};
    Note comment;
    comment.kind = NoteKind::Other;
    comment.number = 4;
    comment.paragraphs = {para({run("remark")})};
    doc.notes = {numbered_note(1, {para({run("one")})}), numbered_note(7, {para({run("seven")})}),
                 comment, numbered_note(2, {para({run("two")}), para({run("more")})})};

    const std::string docx = render(doc, "docx");
    const std::string body = part(docx, "word/document.xml");
    EXPECT_NE(body.find("<w:footnoteReference w:id=\"1\"/>"), std::string::npos);
    EXPECT_NE(body.find("<w:footnoteReference w:customMarkFollows=\"1\" w:id=\"2\"/><w:t>7</w:t>"),
              std::string::npos);
    EXPECT_NE(body.find("<w:commentReference w:id=\"0\"/>"), std::string::npos);
    EXPECT_NE(body.find("<w:footnoteReference w:id=\"3\"/>"), std::string::npos);
    const std::string notes = part(docx, "word/footnotes.xml");
    EXPECT_NE(notes.find("<w:footnote w:id=\"3\">"), std::string::npos);
    EXPECT_NE(notes.find("more"), std::string::npos); // both paragraphs of the note
    EXPECT_NE(part(docx, "word/comments.xml").find("remark"), std::string::npos);
    EXPECT_NE(part(docx, "[Content_Types].xml").find("/word/comments.xml"), std::string::npos);

    const std::string content = part(render(doc, "odt"), "content.xml");
    EXPECT_NE(content.find("<text:note-citation>1</text:note-citation>"), std::string::npos);
    EXPECT_NE(content.find("<text:note-citation text:label=\"7\">7</text:note-citation>"),
              std::string::npos);
    EXPECT_NE(content.find("<office:annotation><text:p"), std::string::npos);
    EXPECT_NE(content.find("<text:note-citation>2</text:note-citation>"), std::string::npos);
}

// ---- pandoc ----

// Comments are not text to pandoc: the document without its annotations.
Document without_annotations(Document doc) {
    std::vector<size_t> index(doc.notes.size());
    std::vector<Note> kept;
    for (size_t i = 0; i < doc.notes.size(); ++i) {
        index[i] = kept.size();
        if (doc.notes[i].kind != NoteKind::Other)
            kept.push_back(doc.notes[i]);
    }
    for (Paragraph &p : doc.paragraphs) {
        std::erase_if(p.content, [&](const Inline &i) {
            return i.kind == InlineKind::NoteRef && doc.notes[i.note].kind == NoteKind::Other;
        });
        for (Inline &i : p.content)
            if (i.kind == InlineKind::NoteRef)
                i.note = index[i.note];
    }
    doc.notes = std::move(kept);
    return doc;
}

TEST(PackagePandoc, ReadsTheTextAndTheFootnotesBack) {
    if (!have_pandoc())
        GTEST_SKIP() << "pandoc is not installed";
    const Document doc = sample_document();
    ASSERT_EQ(doc.notes[1].kind, NoteKind::Other);
    const Document expected = without_annotations(doc);
    for (const char *format : kPackages) {
        ToolResult r = pandoc_plain(format, render(doc, format));
        ASSERT_EQ(r.status, 0) << format << ": " << r.err;
        EXPECT_EQ(r.err, "") << format;
        // pandoc's plain text marks footnotes, and only footnotes, [1], [2], ...
        EXPECT_EQ(plain_paragraphs(r.out), expected_paragraphs(expected, ordinal_marks()))
            << format;
    }
}

TEST(PackagePandoc, SeesEveryAttributeWhereTheModelHasIt) {
    if (!have_pandoc())
        GTEST_SKIP() << "pandoc is not installed";
    Document doc;
    doc.paragraphs = attribute_mix(false); // raised or lowered, not both
    for (const char *format : kPackages) {
        ToolResult r =
            pandoc(std::string("-f ") + format + " -t html --wrap=none", render(doc, format));
        ASSERT_EQ(r.status, 0) << r.err;
        auto seen = styled_paragraphs_of_html(r.out);
        auto expected = styled_paragraphs(doc.paragraphs);
        // pandoc's ODT reader takes underlining for emphasis, LibreOffice's own included.
        if (std::string_view(format) == "odt")
            for (auto &p : expected)
                for (Styled &c : p)
                    if (c.attrs & U)
                        c.attrs = (c.attrs & ~U) | I;
        ASSERT_EQ(seen.size(), expected.size()) << format;
        for (size_t i = 0; i < seen.size(); ++i)
            ASSERT_EQ(seen[i], expected[i]) << format << ", paragraph " << i;
    }
}

} // namespace
} // namespace ruzur::test
