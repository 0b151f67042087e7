// The PDF renderer, read back with poppler's tools: the words, the pages and their size, the
// fonts, where tab stops and line spacing put the text, and where the footnotes land.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

#include "example_reader.h"
#include "render_support.h"

namespace ruzur::test {
namespace {

namespace fs = std::filesystem;

bool have_poppler() {
    return have_tool("pdftotext") && have_tool("pdfinfo") && have_tool("pdffonts");
}

#define REQUIRE_PDF()                                                                              \
    if (!host::find_format("pdf"))                                                                 \
    GTEST_SKIP() << "the pdf format is not built in (no Pango or Cairo)"

#define REQUIRE_POPPLER()                                                                          \
    REQUIRE_PDF();                                                                                 \
    if (!have_poppler())                                                                           \
    GTEST_SKIP() << "poppler-utils is not installed"

host::RenderOptions no_numbers() {
    host::RenderOptions options;
    options.pageNumbers = false;
    return options;
}

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::istringstream split{std::string(text)};
    for (std::string w; split >> w;)
        out.push_back(w);
    return out;
}

std::string pdftotext(const std::string &pdf, const std::string &args = "") {
    ToolResult r = run_tool("pdftotext " + args + " \"$1\" -", pdf, ".pdf");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
}

// "Key: value" lines of pdfinfo.
std::string info(const std::string &pdf, const std::string &key) {
    ToolResult r = run_tool("pdfinfo \"$1\"", pdf, ".pdf");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(key + ":")) {
            const size_t value = line.find_first_not_of(' ', key.size() + 1);
            return value == std::string::npos ? std::string() : line.substr(value);
        }
    return {};
}

// Words of `pdftotext -bbox-layout` with their boxes, in reading order.
struct Word {
    std::string text;
    double xMin, yMin, xMax, yMax;
};

std::vector<Word> boxes(const std::string &pdf) {
    const std::string html = pdftotext(pdf, "-bbox-layout");
    std::vector<Word> out;
    auto attribute = [&](size_t from, const char *name) {
        const size_t at = html.find(std::string(name) + "=\"", from);
        return at == std::string::npos ? 0.0 : std::stod(html.substr(at + std::strlen(name) + 2));
    };
    for (size_t at = html.find("<word "); at != std::string::npos;
         at = html.find("<word ", at + 1)) {
        const size_t text = html.find('>', at) + 1, close = html.find("</word>", text);
        out.push_back({html.substr(text, close - text), attribute(at, "xMin"),
                       attribute(at, "yMin"), attribute(at, "xMax"), attribute(at, "yMax")});
    }
    return out;
}

const Word *find_word(const std::vector<Word> &all, const std::string &text) {
    for (const Word &w : all)
        if (w.text == text)
            return &w;
    return nullptr;
}

// Paragraphs of `count` single lines "line N".
Document numbered_lines(int count) {
    Document doc;
    for (int i = 1; i <= count; ++i)
        doc.paragraphs.push_back(para({run("line " + std::to_string(i))}));
    return doc;
}

constexpr double kOffset = 57.6; // the page offset: where the text area begins

// The notes are labelled differently in the two formats, and placed differently.
Document without_notes(Document doc) {
    doc.notes.clear();
    for (Paragraph &p : doc.paragraphs)
        std::erase_if(p.content, [](const Inline &i) { return i.kind == InlineKind::NoteRef; });
    return doc;
}

TEST(PdfRenderer, ReadsBackAsTheSameWordsAsTheTextOutput) {
    REQUIRE_POPPLER();
    std::vector<std::pair<std::string, Document>> docs;
    docs.emplace_back("sample", without_notes(sample_document()));
    for (const fs::path &example : example_documents())
        docs.emplace_back(example.filename().string(), without_notes(read_example(example)));
    for (const auto &[name, doc] : docs) {
        const std::vector<std::string> expected = words(render(doc, "text"));
        // Without the headers and footers, which only the pages show.
        Document body = doc;
        for (Paragraph &p : body.paragraphs)
            std::erase_if(p.pageCommands, [](const host::PageCommand &c) {
                return c.kind == host::PageCommandKind::Header ||
                       c.kind == host::PageCommandKind::Footer;
            });
        // In the order of the lines: pdftotext would otherwise read tables column by column.
        EXPECT_EQ(words(pdftotext(render(body, "pdf", no_numbers()), "-layout")), expected) << name;
    }
}

TEST(PdfRenderer, PagesHoldFiftyFiveLinesOnTheChosenPaper) {
    REQUIRE_POPPLER();
    struct Case {
        int lines;
        host::PaperSize paper;
        const char *pages, *size;
    } const cases[] = {
        {55, host::PaperSize::Letter, "1", "612 x 792 pts (letter)"},
        {56, host::PaperSize::Letter, "2", "612 x 792 pts (letter)"},
        // A4 is longer: with the same margins it holds 59 lines.
        {119, host::PaperSize::A4, "3", "595.276 x 841.89 pts (A4)"},
    };
    for (const Case &c : cases) {
        host::RenderOptions options;
        options.paper = c.paper;
        options.title = "lines.ws";
        const std::string pdf = render(numbered_lines(c.lines), "pdf", options);
        EXPECT_EQ(info(pdf, "Pages"), c.pages) << c.lines;
        EXPECT_EQ(info(pdf, "Page size"), c.size) << c.lines;
        EXPECT_EQ(info(pdf, "Title"), "lines.ws");
        EXPECT_EQ(info(pdf, "CreationDate"), "");
        // The last line of a page, and the page number below it.
        const int perPage = c.paper == host::PaperSize::A4 ? 59 : 55;
        const std::string last = pdftotext(pdf, "-f 1 -l 1");
        EXPECT_NE(last.find("line " + std::to_string(perPage) + "\n"), std::string::npos) << last;
        EXPECT_EQ(last.find("line " + std::to_string(perPage + 1)), std::string::npos) << last;
        EXPECT_EQ(words(last).back(), "1");
    }
    // A .PA ends the page, the editor's stored page end does not; the page numbers can be
    // left out.
    Document doc = numbered_lines(3);
    doc.paragraphs[0].content.push_back(item(InlineKind::PageBreak));
    std::string pdf = render(doc, "pdf", no_numbers());
    EXPECT_EQ(info(pdf, "Pages"), "1");
    doc.paragraphs[1].pageCommands = {{host::PageCommandKind::NewPage, 0, {}}};
    pdf = render(doc, "pdf", no_numbers());
    EXPECT_EQ(info(pdf, "Pages"), "2");
    EXPECT_EQ(words(pdftotext(pdf, "-f 2 -l 2")),
              (std::vector<std::string>{"line", "2", "line", "3"}));
}

// The faces pdffonts lists, without their subset prefixes.
std::vector<std::string> faces(const std::string &pdf) {
    ToolResult r = run_tool("pdffonts \"$1\"", pdf, ".pdf");
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    std::vector<std::string> out;
    while (std::getline(lines, line)) {
        std::string name = words(line).at(0);
        if (name.size() > 7 && name[6] == '+')
            name.erase(0, 7);
        out.push_back(name);
    }
    return out;
}

bool font_installed(const std::string &family) {
    return run_tool("fc-list \"$(cat \"$1\")\" family | grep -qx \"$(cat \"$1\")\"", family)
               .status == 0;
}

// The sample that sets its own page (examples/pages.ws): 60 lines of paper, 5 of top and 6 of
// bottom margin, 12 columns of page offset, the header 3 lines above the text with the page
// number, numbers from 5, the .CP block on a page of its own, none numbered after .OP.
TEST(PdfRenderer, PrintsTheDocumentsOwnPage) {
    REQUIRE_POPPLER();
    const fs::path file = kSourceDir / "examples/pages.ws";
    const std::string pdf = render(read_example(file), "pdf", titled(file));
    EXPECT_EQ(info(pdf, "Pages"), "4");
    EXPECT_EQ(info(pdf, "Page size"), "612 x 720 pts");
    const char *const headers[] = {"page 5", "page 6", "page 7", "page\n"};
    for (int page = 1; page <= 4; ++page) {
        const std::string range =
            "-layout -f " + std::to_string(page) + " -l " + std::to_string(page);
        const std::string text = pdftotext(pdf, range);
        SCOPED_TRACE(text);
        EXPECT_EQ(text.rfind("Pages sample", 0), 0u); // the header is the page's first line
        const std::string header = text.substr(0, text.find('\n') + 1);
        EXPECT_NE(header.find(std::string(headers[page - 1]).substr(0, 6)), std::string::npos);
        EXPECT_NE(text.find("-- printed by WordStar --"), std::string::npos);
    }
    EXPECT_EQ(pdftotext(pdf, "-layout -f 4 -l 4").find_first_of("0123456789"),
              std::string::npos); // no number under .OP
    EXPECT_NE(pdftotext(pdf, "-f 3 -l 3").find("Kept together, line 1 of 8."), std::string::npos);
    EXPECT_NE(pdftotext(pdf, "-f 2 -l 2").find("Line 44 of the second page."), std::string::npos);
    // The text's left edge at the page offset, its first line at the top margin.
    const std::string boxes = pdftotext(pdf, "-bbox -f 1 -l 1");
    const size_t first = boxes.find(">First<");
    ASSERT_NE(first, std::string::npos) << boxes;
    const size_t word = boxes.rfind("<word", first);
    double xMin = 0, yMin = 0;
    ASSERT_EQ(std::sscanf(boxes.c_str() + word, "<word xMin=\"%lf\" yMin=\"%lf\"", &xMin, &yMin),
              2);
    EXPECT_NEAR(xMin, 12 * 7.2, 0.5);
    EXPECT_NEAR(yMin, 5 * 12, 1.0);
}

// The project's faces (fonts-liberation2) are what Courier, Helvetica and Times and any face
// not installed are set in, whatever else the machine has: fonts-urw-base35's aliases would
// make Courier Nimbus Mono PS.
TEST(PdfRenderer, EmbedsEveryFontAndFallsBackForFacesNotInstalled) {
    REQUIRE_POPPLER();
    for (const char *face : {"Liberation Mono", "Liberation Sans", "Liberation Serif"})
        if (!font_installed(face))
            GTEST_SKIP() << face << " is not installed (fonts-liberation2)";
    Document doc;
    doc.paragraphs = {
        para({run("default "), run("courier ", fmt(B, 3, "Courier")),
              run("helv ", fmt(I, 4, "Helv")), run("missing", fmt(0, 99, "Vintage")),
              run(" unnamed", fmt(0, 120, "")), run(" pica", fmt(B | I, 1, "Pica")),
              run(" roman", fmt(B, 6, "Tms Rmn")), run(" garamond", fmt(I, 30, "Garamond"))})};
    const std::string pdf = render(doc, "pdf", no_numbers());
    ToolResult fonts = run_tool("pdffonts \"$1\"", pdf, ".pdf");
    ASSERT_EQ(fonts.status, 0) << fonts.err;
    std::istringstream lines(fonts.out);
    std::string line;
    std::getline(lines, line); // the heading and its rule
    std::getline(lines, line);
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        const std::vector<std::string> cols = words(line);
        ASSERT_GE(cols.size(), 7u) << line;
        // emb, sub and uni: embedded, as a subset, with a Unicode map for the text.
        EXPECT_EQ(std::vector<std::string>(cols.end() - 5, cols.end() - 2),
                  (std::vector<std::string>{"yes", "yes", "yes"}))
            << line;
    }
    EXPECT_GE(count, 6);
    // A typewriter face without a face of its own in Courier's; a face not installed in the
    // project's face of its kind.
    std::vector<std::string> expected = {
        "LiberationMono",  "LiberationMono-Bold",       "LiberationSans-Italic",
        "LiberationSerif", "LiberationMono-BoldItalic", "LiberationSerif-Bold"};
    if (!font_installed("Garamond"))
        expected.push_back("LiberationSerif-Italic");
    const std::vector<std::string> used = faces(pdf);
    for (const std::string &face : expected)
        EXPECT_NE(std::find(used.begin(), used.end(), face), used.end()) << face << "\n"
                                                                         << fonts.out;
    EXPECT_EQ(words(pdftotext(pdf)),
              (std::vector<std::string>{"default", "courier", "helv", "missing", "unnamed", "pica",
                                        "roman", "garamond"}));
}

TEST(PdfRenderer, AttributesEndWhereTheirRunEndsAfterATab) {
    REQUIRE_POPPLER();
    // Each paragraph starts in an attribute and goes on plain: only the first run has it.
    const unsigned starts[] = {B, I, B | I};
    for (unsigned attrs : starts) {
        SCOPED_TRACE(attrs);
        Document doc;
        doc.paragraphs = {
            para({run("start", fmt(attrs)), item(InlineKind::Tab, fmt(attrs)), run("plain text")}),
            para({run("start", fmt(attrs)), run(" plain after a blank")})};
        const std::vector<std::string> used = faces(render(doc, "pdf", no_numbers()));
        const bool plain = std::any_of(used.begin(), used.end(), [](const std::string &face) {
            return face.find("Bold") == std::string::npos &&
                   face.find("Italic") == std::string::npos &&
                   face.find("Oblique") == std::string::npos;
        });
        EXPECT_TRUE(plain) << testing::PrintToString(used);
        EXPECT_EQ(used.size(), 2u) << testing::PrintToString(used);
    }
}

TEST(PdfRenderer, WrapsNoNarrowerThanTwentyColumns) {
    REQUIRE_POPPLER();
    // A right indent measured from a short line, leaving 12 columns: wrapped at the text
    // area's edge, in two lines, no word broken.
    const std::string text = "The quick brown fox jumps over the lazy dog and runs far away into "
                             "the wood by the river";
    Paragraph p = para({run(text)});
    p.format.right = 53 * 144;
    Document doc;
    doc.paragraphs = {p};
    const std::string pdf = render(doc, "pdf", no_numbers());
    EXPECT_EQ(words(pdftotext(pdf)), words(text));
    std::set<double> lines;
    for (const Word &w : boxes(pdf))
        lines.insert(std::round(w.yMin));
    EXPECT_EQ(lines.size(), 2u);
}

TEST(PdfRenderer, TabStopsOfEveryKindPutTheTextWhereTheyStand) {
    REQUIRE_POPPLER();
    // Stops at 1, 3, 4 and 5 inches; the default font has 10 characters to the inch.
    Paragraph p = para({item(InlineKind::Tab), run("left"), item(InlineKind::Tab), run("right"),
                        item(InlineKind::Tab), run("mid"), item(InlineKind::Tab), run("123.45")});
    p.format.tabs = {{host::TabKind::Ordinary, 0, 1440},
                     {host::TabKind::Right, 0, 4320},
                     {host::TabKind::Centre, 0, 5760},
                     {host::TabKind::Decimal, '.', 7200}};
    Paragraph indented = para({run("x"), item(InlineKind::Tab), run("9.5")});
    indented.format.left = 720;
    indented.format.firstLine = 720;
    indented.format.tabs = {{host::TabKind::Decimal, '.', 2880}};
    // Stops count from the text area's edge, whatever the first line's indent.
    Paragraph first = para({run("y"), item(InlineKind::Tab), run("after")});
    first.format.firstLine = 1440;
    first.format.tabs = {{host::TabKind::Ordinary, 0, 2880}};
    Paragraph hanging = para({run("1."), item(InlineKind::Tab), run("hung")});
    hanging.format.left = 720;
    hanging.format.tabs = {{host::TabKind::Ordinary, 0, 720}};
    // Text too wide to end at its right stop still stands a blank after what comes before.
    Paragraph wide = para({run("abc"), item(InlineKind::Tab), run("toowideforitsstop")});
    wide.format.tabs = {{host::TabKind::Right, 0, 720}};
    Document doc;
    doc.paragraphs = {p, indented, first, hanging, wide};
    const std::vector<Word> all = boxes(render(doc, "pdf"));
    const Word *left = find_word(all, "left"), *right = find_word(all, "right"),
               *mid = find_word(all, "mid"), *decimal = find_word(all, "123.45"),
               *decimal2 = find_word(all, "9.5");
    ASSERT_TRUE(left && right && mid && decimal && decimal2);
    const double column = 7.2;
    EXPECT_NEAR(left->xMin, kOffset + 72, 0.5);
    EXPECT_NEAR(right->xMax, kOffset + 216, 0.5);
    EXPECT_NEAR((mid->xMin + mid->xMax) / 2, kOffset + 288, 0.5);
    EXPECT_NEAR(decimal->xMin + 3 * column, kOffset + 360, 0.5); // the '.' at the stop
    EXPECT_NEAR(decimal2->xMin + column, kOffset + 144, 0.5);
    const Word *after = find_word(all, "after"), *hung = find_word(all, "hung");
    ASSERT_TRUE(after && hung);
    EXPECT_NEAR(after->xMin, kOffset + 144, 0.5);
    EXPECT_NEAR(hung->xMin, kOffset + 36, 0.5);
    const Word *abc = find_word(all, "abc"), *tooWide = find_word(all, "toowideforitsstop");
    ASSERT_TRUE(abc && tooWide);
    EXPECT_NEAR(tooWide->xMin, abc->xMax + column, 0.5);
}

TEST(PdfRenderer, LineSpacingSetsTheDistanceBetweenLines) {
    REQUIRE_POPPLER();
    // Three lines each: 65 columns of text a line.
    std::string text;
    for (int i = 0; i < 3; ++i)
        text += std::string(64, static_cast<char>('a' + i)) + " ";
    struct Case {
        host::LineSpacing spacing;
        double distance;
    } const cases[] = {
        {{host::SpacingKind::Multiple, 240}, 12},
        {{host::SpacingKind::Multiple, 480}, 24},
        {{host::SpacingKind::Exact, 360}, 18},
    };
    for (const Case &c : cases) {
        Paragraph p = para({run(text)});
        p.format.spacing = c.spacing;
        Document doc;
        doc.paragraphs = {p};
        const std::vector<Word> all = boxes(render(doc, "pdf"));
        ASSERT_GE(all.size(), 3u);
        EXPECT_EQ(all[0].text, std::string(64, 'a'));
        EXPECT_NEAR(all[1].yMin - all[0].yMin, c.distance, 0.01) << c.distance;
        EXPECT_NEAR(all[2].yMin - all[1].yMin, c.distance, 0.01) << c.distance;
        EXPECT_NEAR(all[0].xMin, kOffset, 0.01);
    }
}

TEST(PdfRenderer, SoftHyphensShowOnlyWhereTheLineBreaks) {
    REQUIRE_POPPLER();
    // The line breaks at the last soft hyphen that fits in its 65 columns. The hyphen shown
    // there reads back as the soft hyphen it is, which text search ignores.
    Paragraph p =
        para({run(std::string(45, 'x') + " abcdefghij"), item(InlineKind::SoftHyphen), run("klm"),
              item(InlineKind::SoftHyphen), run("nopqrstu " + std::string(20, 'y'))});
    Document doc;
    doc.paragraphs = {p};
    EXPECT_EQ(words(pdftotext(render(doc, "pdf", no_numbers()))),
              (std::vector<std::string>{std::string(45, 'x'), "abcdefghijklm\xC2\xAD", "nopqrstu",
                                        std::string(20, 'y')}));
}

TEST(PdfRenderer, FootnotesStandAtTheFootOfThePageThatRefersToThem) {
    REQUIRE_POPPLER();
    Document doc = numbered_lines(80);
    doc.paragraphs[69].content.push_back(note_ref(0)); // on page 2
    doc.paragraphs[10].content.push_back(note_ref(1)); // an annotation: after the text
    doc.notes = {numbered_note(7, {para({run("The footnote text.")})}), Note{}};
    doc.notes[1].kind = NoteKind::Other;
    doc.notes[1].paragraphs = {para({run("An annotation.")})};
    const std::string pdf = render(doc, "pdf", no_numbers());
    const std::string page1 = pdftotext(pdf, "-f 1 -l 1"), page2 = pdftotext(pdf, "-f 2 -l 2");
    EXPECT_EQ(page1.find("footnote"), std::string::npos);
    EXPECT_NE(page2.find("line 707\n"), std::string::npos) << page2; // the mark, superscript
    EXPECT_NE(page2.find("7 The footnote text."), std::string::npos) << page2;
    EXPECT_NE(page2.find("Annotations\n[*1] An annotation."), std::string::npos) << page2;
    // The footnote stands at the foot, below the text and the annotations.
    const std::vector<Word> all = boxes(pdf);
    const Word *note = find_word(all, "footnote"), *annotation = find_word(all, "annotation.");
    ASSERT_TRUE(note && annotation);
    EXPECT_GT(note->yMin, annotation->yMax);
    EXPECT_GT(note->yMin, 792 - 96 - 24);
}

TEST(PdfRenderer, NotesTooLongForTheirPageGoOnAtTheFootOfTheNext) {
    REQUIRE_POPPLER();
    Document doc = numbered_lines(2);
    doc.paragraphs[0].content.push_back(note_ref(0));
    Note note = numbered_note(1, {});
    for (int i = 1; i <= 70; ++i)
        note.paragraphs.push_back(para({run("note " + std::to_string(i))}));
    doc.notes = {note};
    const std::string pdf = render(doc, "pdf", no_numbers());
    EXPECT_EQ(info(pdf, "Pages"), "2");
    const std::string all = pdftotext(pdf, "-layout");
    for (const char *text : {"line 2", "note 1\n", "note 54\n", "note 70\n"})
        EXPECT_NE(all.find(text), std::string::npos) << text;
    EXPECT_NE(pdftotext(pdf, "-f 2 -l 2").find("note 70"), std::string::npos);
}

TEST(PdfRenderer, TheSameDocumentGivesTheSameBytesAndTheDateOnlyWhenAsked) {
    REQUIRE_POPPLER();
    const Document doc = sample_document();
    const std::string first = render(doc, "pdf");
    EXPECT_TRUE(first.starts_with("%PDF-"));
    EXPECT_EQ(render(doc, "pdf"), first);
    EXPECT_EQ(first.find("CreationDate"), std::string::npos);
    ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    const std::string dated = render(doc, "pdf");
    ::unsetenv("SOURCE_DATE_EPOCH");
    EXPECT_EQ(info(dated, "CreationDate"), "Tue Nov 14 22:13:20 2023 UTC");
}

// Hundreds of paragraphs with what the threads laying the paragraphs out must hand back as
// one would have set them: runs of every attribute and several faces, tab stops of each kind,
// headers and footers, page offsets that differ between odd and even pages under lines set as
// typed that fit the paper only at the smaller one, page breaks, notes, and a paragraph long
// enough to be set in pieces.
Document many_paragraphs() {
    using host::PageCommandKind;
    Document doc;
    const std::vector<Paragraph> mix = attribute_mix(false);
    const std::string words = "the quick brown fox jumps over the lazy dog again and ";
    // Breaks after blanks, hyphens and slashes, two blanks after a full stop, blanks at a
    // line's end, words as long as the line, letters of the code page's upper half.
    std::string prose;
    while (prose.size() < 1200)
        prose += "A well-known caf\x82 on the left/right bank.  Its m\x82nu (for 2) costs "
                 "$12.50, or so they say; \"quoted\" words, and 3 blanks   here.    Then "
                 "supercalifragilisticexpialidociousandevenlongerthanthatsoitcannotfitinline "
                 "to end a line exactly at the margin ...... ";
    for (int i = 0; i < 600; ++i) {
        Paragraph p;
        switch (i % 10) {
        case 0:
            p = mix[static_cast<size_t>(i) * 37 % mix.size()];
            break;
        case 1:
            p = para({run("Helvetica text ", fmt(0, 1, "Helv", 20)),
                      run("and bold Courier ", fmt(B, 3, "Courier", 24)),
                      run("and the default face " + words + words, fmt(U))});
            break;
        case 2:
            p = para({run("Item " + std::to_string(i)), item(InlineKind::Tab),
                      run(std::to_string(i * 7) + ".25"), item(InlineKind::Tab), run("right"),
                      item(InlineKind::Tab), run("centre")});
            p.format.tabs = {{host::TabKind::Decimal, '.', 2880},
                             {host::TabKind::Right, 0, 5760},
                             {host::TabKind::Centre, 0, 7200}};
            break;
        case 3: // 70 columns: past the margin, within the paper at an offset of 0.8 inch only
            p = para({run("Set   by   hand   " + std::string(52, '-'))});
            break;
        case 4:
            p = para({run("See the note"), note_ref(doc.notes.size()), run(" and x"),
                      run("2", fmt(SUP)), run(" and H"), run("2", fmt(SUB)), run("O.")});
            doc.notes.push_back(numbered_note(static_cast<int32_t>(doc.notes.size() + 1),
                                              {para({run("Note " + std::to_string(i))})}));
            break;
        case 5:
            p = para({run(words + "soft"), item(InlineKind::SoftHyphen), run("hyphen " + words),
                      run("italic " + words, fmt(I)), run("bold italic " + words, fmt(B | I))});
            p.format.spacing = {host::SpacingKind::Exact, 300};
            p.format.left = 720;
            break;
        case 6:
            p = para({run(std::string(i % 3, ' ') + "Centred " + std::to_string(i), fmt(B))});
            p.format.alignment = host::Alignment::Centre;
            break;
        case 8: // lines of 63 to 67 columns, and blank lines, in the fixed-pitch face
            p = para({run("Caf\x82 cr\x8Ame \xE1 " + std::string(50 + i % 5, 'y'),
                          fmt(i % 20 == 8 ? B : 0))});
            p.format.firstLine = 720 * (i % 3) - 720;
            if (i % 30 == 8)
                p = para({});
            break;
        case 9: // prose in the fixed-pitch face that wraps, as most WordStar 3 and 4 text
            p = para({run(prose.substr(static_cast<size_t>(i) * 7 % 200, 120 + i % 400),
                          fmt(i % 50 == 9 ? B : 0))});
            p.format.firstLine = 720 * (i % 3) - 720;
            p.format.left = i % 4 == 1 ? 720 : 0;
            p.format.right = i % 7 == 2 ? 1440 : 0;
            if (i % 60 == 19)
                p.content.push_back(item(InlineKind::PageBreak));
            if (i % 80 == 29)
                p.format.spacing = {host::SpacingKind::Exact, 300};
            break;
        default:
            p = para({run("Paragraph " + std::to_string(i)), item(InlineKind::PageBreak)});
            break;
        }
        if (i % 40 == 7)
            p.pageCommands = {{PageCommandKind::Header, 1, "Head of page #"},
                              {PageCommandKind::Footer, 1, "Foot # of " + std::to_string(i)},
                              {PageCommandKind::NewPage, 0, {}}};
        else if (i % 40 == 23)
            p.pageCommands = {{PageCommandKind::ConditionalPage, 20 * 240, {}},
                              {PageCommandKind::PageNumber, i, {}},
                              {PageCommandKind::LeftMargin, 720, {}}};
        else if (i % 40 == 31)
            p.pageCommands = {{PageCommandKind::LeftMargin, 0, {}}};
        doc.paragraphs.push_back(std::move(p));
    }
    doc.paragraphs[0].pageCommands = {{PageCommandKind::PageOffsetEven, 16 * 144, {}}};
    std::string longText;
    while (longText.size() < 6000)
        longText += words;
    doc.paragraphs[200] = para({run(longText)});
    return doc;
}

// Documents long enough to be laid out on several threads: the paragraphs above, and each
// example four times over.
std::vector<std::pair<std::string, Document>> long_documents() {
    std::vector<std::pair<std::string, Document>> docs = {{"many paragraphs", many_paragraphs()}};
    for (const fs::path &path : example_documents()) {
        Document doc = read_example(path);
        const std::vector<Paragraph> once = doc.paragraphs;
        for (int k = 0; k < 3; ++k)
            doc.paragraphs.insert(doc.paragraphs.end(), once.begin(), once.end());
        docs.emplace_back(path.filename().string() + " four times", std::move(doc));
    }
    return docs;
}

// Every line set by Pango on one thread, as the renderer did before it had threads and a table
// of glyphs, gives the same bytes as the table and the threads.
TEST(PdfRenderer, GivesTheSameBytesOnOneThreadAsOnEightWithOrWithoutTheGlyphTable) {
    REQUIRE_PDF();
    const std::vector<std::pair<std::string, Document>> docs = long_documents();
    for (const auto &[name, doc] : docs) {
        host::RenderOptions byPango;
        byPango.threads = 1;
        byPango.directLines = false;
        const std::string expected = render(doc, "pdf", byPango);
        EXPECT_GT(expected.size(), 10000u) << name;
        for (unsigned threads : {1u, 8u})
            for (bool direct : {false, true}) {
                host::RenderOptions options;
                options.threads = threads;
                options.directLines = direct;
                const std::string pdf = render(doc, "pdf", options);
                EXPECT_EQ(pdf.size(), expected.size()) << name << ", " << threads << " threads";
                EXPECT_TRUE(pdf == expected)
                    << name << ", " << threads << " threads, direct " << direct;
            }
    }
}

// Past a run of pages, the pages are drawn in parts on several threads and the files joined:
// the same words in the same places as on one surface (the lines that are pictures, as every
// header is when Pango sets it, among them), the same bytes for any number of threads, and a
// file qpdf finds sound.
TEST(PdfRenderer, ALongDocumentDrawnInPartsReadsAsOnOneSurface) {
    REQUIRE_POPPLER();
    const std::vector<std::pair<std::string, Document>> docs = long_documents();
    for (const auto &[name, doc] : docs)
        for (bool direct : {true, false}) {
            host::RenderOptions whole;
            whole.pagesPerPart = 0;
            whole.directLines = direct;
            const std::string expected = render(doc, "pdf", whole);
            EXPECT_GE(std::stoi(info(expected, "Pages")), 2) << name;
            std::string first;
            for (unsigned threads : {1u, 8u}) {
                host::RenderOptions parts = whole;
                parts.pagesPerPart = 1;
                parts.threads = threads;
                const std::string pdf = render(doc, "pdf", parts);
                if (threads == 1)
                    first = pdf;
                EXPECT_TRUE(pdf == first) << name << ", " << threads << " threads";
            }
            EXPECT_TRUE(first != expected) << name;
            EXPECT_EQ(info(first, "Pages"), info(expected, "Pages")) << name;
            const std::vector<Word> got = boxes(first), want = boxes(expected);
            ASSERT_EQ(got.size(), want.size()) << name;
            for (size_t i = 0; i < got.size(); ++i) {
                const Word &g = got[i], &w = want[i];
                const double off = std::max({std::abs(g.xMin - w.xMin), std::abs(g.yMin - w.yMin),
                                             std::abs(g.xMax - w.xMax), std::abs(g.yMax - w.yMax)});
                ASSERT_TRUE(g.text == w.text && off < 0.001)
                    << name << ": " << g.text << " at " << g.xMin << ", " << g.yMin << " against "
                    << w.text << " at " << w.xMin << ", " << w.yMin;
            }
            EXPECT_EQ(info(first, "Title"), info(expected, "Title")) << name;
            if (have_tool("qpdf")) {
                const ToolResult check = run_tool("qpdf --check \"$1\"", first, ".pdf");
                EXPECT_EQ(check.status, 0) << name << ": " << check.out << check.err;
            }
        }
}

// A stream that takes `room` bytes and fails after them.
class FullDisk : public std::streambuf {
  public:
    explicit FullDisk(size_t room) : room_(room) {}

  protected:
    int_type overflow(int_type c) override {
        if (room_ == 0)
            return traits_type::eof();
        --room_;
        return traits_type::not_eof(c);
    }

  private:
    size_t room_;
};

TEST(PdfRenderer, AFailingStreamIsLeftFailed) {
    REQUIRE_PDF();
    host::RenderOptions parts;
    parts.pagesPerPart = 1; // past its first page, the pages are joined from parts
    const Document doc = numbered_lines(200);
    for (const host::RenderOptions &options : {host::RenderOptions{}, parts}) {
        const size_t size = render(doc, "pdf", options).size();
        for (size_t room : {size_t{0}, size_t{100}, size / 2, size - 1}) {
            FullDisk disk(room);
            std::ostream out(&disk);
            auto renderer = host::make_renderer("pdf", options, out);
            // The stream's failure is the error, not a file that cannot be joined.
            EXPECT_NO_THROW(host::replay(doc, *renderer)) << room;
            EXPECT_FALSE(out.good()) << room << ", " << options.pagesPerPart << " pages a part";
        }
    }
}

} // namespace
} // namespace ruzur::test
