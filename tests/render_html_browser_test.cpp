// The HTML as a browser lays it out: headless Chromium loads our output with a small measuring
// script added at its end, which finds texts with DOM ranges and writes where they landed into
// the page; --dump-dom hands the page back. Skipped when Chromium is not installed.
#include <unistd.h>

#include <sstream>

#include <gtest/gtest.h>

#include "render_support.h"
#include "ruzur/session.h"

namespace ruzur::test {
namespace {

namespace fs = std::filesystem;

std::string chromium() {
    for (const char *name : {"chromium", "chromium-browser", "google-chrome"})
        if (have_tool(name))
            return name;
    return std::string();
}

// Where the text should stand: the edge of `text` (in paragraph `para`) that its stop
// places, in twips from the text area's left edge. "char" is the left edge of the text's
// first '.'.
struct Check {
    int para;
    std::string text, edge;
    int32_t twips;
};

// The measuring script: for each check the distance in CSS px from where the text is to
// where it should be, and for every paragraph how far its lines reach beyond the text
// area; one line each in <pre id="measured">.
std::string measuring_script(const std::vector<Check> &checks) {
    std::ostringstream js;
    js << "<script>\n(function(){\nconst checks=[";
    for (const Check &c : checks)
        js << "[" << c.para << ",'" << c.text << "','" << c.edge << "'," << c.twips / 15.0 << "],";
    js << "];\n"
          R"JS(const ps=document.querySelectorAll('body > p');
const area=document.body.getBoundingClientRect();
const out=[];
// The characters [from, from+len) of the first `needle` in the paragraph's text.
function range(p,needle,from,len){
  const nodes=[];let all='';
  const walk=document.createTreeWalker(p,NodeFilter.SHOW_TEXT);
  for(let n;(n=walk.nextNode());){nodes.push([n,all.length]);all+=n.data;}
  const at=all.indexOf(needle);if(at<0)return null;
  const r=document.createRange();
  const start=at+from,end=start+len;
  for(const [n,s] of nodes)if(start>=s&&start<s+n.data.length){r.setStart(n,start-s);break;}
  for(const [n,s] of nodes)if(end>s&&end<=s+n.data.length){r.setEnd(n,end-s);break;}
  return r;}
for(const [i,text,edge,px] of checks){
  if(edge==='gap'){const [a,b]=text.split('|');
    const ra=range(ps[i],a,0,a.length),rb=range(ps[i],b,0,b.length);
    if(!ra||!rb){out.push('missing '+text);continue;}
    const ba=ra.getBoundingClientRect(),bb=rb.getBoundingClientRect();
    out.push('gap '+text+' '+(bb.left-ba.right).toFixed(3)+' '+px);continue;}
  const r=edge==='char'?range(ps[i],text,text.indexOf('.'),1):range(ps[i],text,0,text.length);
  if(!r){out.push('missing '+text);continue;}
  const b=r.getBoundingClientRect();
  const x=edge==='left'||edge==='char'?b.left:edge==='right'?b.right:(b.left+b.right)/2;
  out.push('check '+text+' '+(x-area.left-px).toFixed(3));}
// Words only: a blank where a line wraps hangs past its end unseen.
ps.forEach((p,i)=>{let over=0;
  const walk=document.createTreeWalker(p,NodeFilter.SHOW_TEXT);
  for(let n;(n=walk.nextNode());)for(const m of n.data.matchAll(/\S+/g)){
    const r=document.createRange();r.setStart(n,m.index);r.setEnd(n,m.index+m[0].length);
    for(const b of r.getClientRects())over=Math.max(over,b.right-area.right,area.left-b.left);}
  out.push('para '+i+' '+over.toFixed(3));});
out.push('area '+area.width.toFixed(3)+' '+(area.left-(window.innerWidth-area.right)).toFixed(3));
const pre=document.createElement('pre');pre.id='measured';pre.textContent=out.join('\n');
document.body.appendChild(pre);})();
</script>
)JS";
    return js.str();
}

// The lines the script wrote, from the DOM Chromium dumped.
std::vector<std::string> measure(const std::string &html, const std::vector<Check> &checks) {
    std::string page = html;
    page.insert(page.rfind("</body>"), measuring_script(checks));
    fs::path profile = fs::temp_directory_path() / ("ruzur-chromium-" + std::to_string(getpid()));
    std::string command = chromium() +
                          " --headless --disable-gpu --disable-quic --no-first-run"
                          " --disable-background-networking --disable-component-update"
                          " --disable-sync --hide-scrollbars --window-size=1400,1000"
                          " --user-data-dir='" +
                          profile.string() + "'" + (geteuid() == 0 ? " --no-sandbox" : "") +
                          " --dump-dom \"file://$1\"";
    ToolResult r = run_tool("timeout 60 " + command, page, ".html");
    fs::remove_all(profile);
    EXPECT_EQ(r.status, 0) << r.err;
    size_t from = r.out.find("<pre id=\"measured\">"), to = r.out.find("</pre>", from);
    EXPECT_NE(from, std::string::npos) << "no measurements in:\n" << r.out.substr(0, 2000);
    std::vector<std::string> lines;
    if (from == std::string::npos)
        return lines;
    std::istringstream in(r.out.substr(from + 19, to - from - 19));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Every text within 1.5 px of its stop, no paragraph's line more than the half column of
// slack (3.6 pt, 4.8 px) outside the text area, and the area 6.5 in wide in the middle of
// the window.
void expect_laid_out(const std::string &html, const std::vector<Check> &checks,
                     const std::string &what) {
    std::vector<std::string> lines = measure(html, checks);
    size_t checked = 0;
    for (const std::string &line : lines) {
        std::istringstream words(line);
        std::string kind, name;
        double value = 0, other = 0;
        words >> kind >> name >> value >> other;
        if (kind == "check") {
            ++checked;
            EXPECT_LE(std::abs(value), 1.5) << what << ": '" << name << "' is off by " << value;
        } else if (kind == "gap") { // "A|B": B starts after A ends, at most `other` px after
            ++checked;
            EXPECT_GE(value, -0.5) << what << ": '" << name << "' overlap by " << -value;
            EXPECT_LE(value, other) << what << ": '" << name << "' apart by " << value;
        } else if (kind == "para") {
            EXPECT_LE(value, 4.8) << what << ": paragraph " << name << " leaves the text area";
        } else if (kind == "area") {
            EXPECT_NEAR(std::stod(name), 624, 0.5) << what; // 6.5 in
            EXPECT_NEAR(value, 0, 1) << what << ": the text area is not centred";
        } else {
            ADD_FAILURE() << what << ": " << line;
        }
    }
    EXPECT_EQ(checked, checks.size()) << what;
}

TEST(HtmlInBrowser, TextLandsOnItsTabStops) {
    if (chromium().empty())
        GTEST_SKIP() << "chromium is not installed";
    using host::TabKind;
    // Stops of every kind; the decimal stop at 7200 twips (5 in).
    const std::vector<host::TabStop> stops = {{TabKind::Ordinary, 0, 1440},
                                              {TabKind::Right, 0, 3600},
                                              {TabKind::Centre, 0, 5040},
                                              {TabKind::Decimal, '.', 7200}};
    auto tabbed = [&](std::initializer_list<Inline> content, host::CharFormat f = fmt()) {
        Paragraph p = para(content);
        for (Inline &i : p.content)
            i.format.font = f.font, i.format.fontName = f.fontName, i.format.size = f.size;
        p.format.tabs = stops;
        return p;
    };
    const Inline tab = item(InlineKind::Tab);
    Document doc;
    // The default face, a proportional one the document chose, and attributes in the cells.
    for (host::CharFormat f : {fmt(), fmt(0, 4, "Helv", 24), fmt(0, 1, "Tms Rmn", 28)})
        doc.paragraphs.push_back(tabbed({run("Name"), tab, run("Left"), tab, run("Righted"), tab,
                                         run("Centred"), tab, run("1234.56")},
                                        f));
    doc.paragraphs.push_back(tabbed({tab, run("L", fmt(B)), tab, run("R", fmt(I)), tab, run("C"),
                                     run("2", fmt(SUP)), tab, run("7.5", fmt(U))}));
    // No decimal character: its right edge at the stop. A text past the first stops: the tab
    // goes on to the next stop it has not reached.
    doc.paragraphs.push_back(tabbed({run("Item"), tab, tab, tab, tab, run("none")}));
    doc.paragraphs.push_back(
        tabbed({run("A text that passes the right one"), tab, run("Mid"), tab, run("9.25")}));
    // A tab at the end of a long paragraph's first line, and one in its last piece.
    doc.paragraphs.push_back(
        tabbed({run("Lead"), tab,
                run("then a long paragraph that goes on well past the end of the line and wraps, "
                    "several times over, inside the text area and never beyond it, however long "
                    "its words are and however many of them there happen to be in it.")}));
    Paragraph indented = para({run(std::string(40, 'x') + " and more words, again and again, "
                                                          "until the line is full and it wraps "
                                                          "at its right indent as it should.")});
    indented.format.left = 720;
    indented.format.firstLine = 1440;
    indented.format.right = 1440;
    doc.paragraphs.push_back(indented);
    // Lines that exactly fill the measure in the fixed-pitch face (65 columns, and 53 between
    // indents) stay whole: their last word ends at the edge.
    constexpr std::string_view full =
        "A line of sixty-five columns in the face of the default font ends";
    static_assert(full.size() == 65 && full.substr(12).size() == 53);
    const std::string more = " here, and the words after it go on the next line.";
    doc.paragraphs.push_back(para({run(std::string(full) + more)}));
    Paragraph fullIndented = para({run(std::string(full.substr(12)) + more)});
    fullIndented.format.left = fullIndented.format.firstLine = 720;
    fullIndented.format.right = 1008;
    doc.paragraphs.push_back(fullIndented);

    std::vector<Check> checks;
    for (int i = 0; i < 3; ++i)
        for (Check c : std::vector<Check>{{i, "Left", "left", 1440},
                                          {i, "Righted", "right", 3600},
                                          {i, "Centred", "centre", 5040},
                                          {i, "1234.56", "char", 7200}})
            checks.push_back(c);
    for (Check c : std::vector<Check>{{3, "L", "left", 1440},
                                      {3, "R", "right", 3600},
                                      {3, "C2", "centre", 5040},
                                      {3, "7.5", "char", 7200},
                                      {4, "none", "right", 7200},
                                      {5, "9.25", "char", 7200},
                                      {6, "then", "left", 1440}})
        checks.push_back(c);
    // The stop already passed: "Mid" centres on the one after the right stop.
    checks.push_back({5, "Mid", "centre", 5040});
    // A proportional face wider than its cell: the next cell moves on rather than under it.
    Paragraph wide = para({run("WWWWWWWWWW.PS", fmt(0, 4, "Helv", 24)), tab,
                           run("(prints a letter)", fmt(0, 4, "Helv", 24))});
    wide.format.tabs = {{TabKind::Ordinary, 0, 1440}};
    doc.paragraphs.push_back(wide); // paragraph 10
    checks.push_back({10, "WWWWWWWWWW.PS|(prints", "gap", 2000 * 15});
    // A tab past the first line of a reflowed paragraph: a blank, not its one-line width.
    doc.paragraphs.push_back(
        tabbed({run("Special thanks to Bob Mathias for his floating point package, to Earl T. "
                    "Cohen for the conversion program (and Jack"),
                tab, run("Wierda for modifications to the program), to Leo Kenen for help.")}));
    checks.push_back({11, "Jack|Wierda", "gap", 12 * 15}); // px: at most a blank and a bit
    std::vector<Check> fixedPitch = checks;
    fixedPitch.push_back({8, "ends", "right", 9360});
    fixedPitch.push_back({9, "ends", "right", 9360 - 1008});
    expect_laid_out(render(doc, "html"), fixedPitch, "fixture");

    host::RenderOptions named;
    named.keepDefaultFont = true;
    expect_laid_out(render(doc, "html", named), checks, "fixture in the named fonts");
}

TEST(HtmlInBrowser, LettersPricesLineUpOnTheDecimalStop) {
    if (chromium().empty())
        GTEST_SKIP() << "chromium is not installed";
    host::SessionOptions options;
    host::Session session(filter_module(),
                          host::Input::open_file(kSourceDir / "examples/letter.ws"), options);
    host::DocumentCollector collector;
    session.read(collector);
    const Document &doc = collector.document;
    std::vector<Check> checks;
    for (size_t i = 0; i < doc.paragraphs.size(); ++i) {
        const Paragraph &p = doc.paragraphs[i];
        for (const char *price : {"12.50", "3.25", "104.00"})
            for (const Inline &item : p.content)
                if (item.kind == InlineKind::Text && item.text == price)
                    for (const host::TabStop &s : p.format.tabs)
                        if (s.kind == host::TabKind::Decimal)
                            checks.push_back({static_cast<int>(i), price, "char", s.position});
    }
    ASSERT_EQ(checks.size(), 3u);
    expect_laid_out(render(doc, "html"), checks, "letter.ws");
}

// Printed, the HTML takes the page the document sets (examples/pages.ws: 60 lines of paper),
// its breaks, the header with the page number from 5 in the page's margin box and the footer
// on every page, and no number on the last page, whose .OP comes at a break.
TEST(HtmlInBrowser, PrintsTheDocumentsOwnPages) {
    if (chromium().empty() || !have_tool("pdfinfo") || !have_tool("pdftotext"))
        GTEST_SKIP() << "needs chromium and poppler's tools";
    const fs::path file = kSourceDir / "examples/pages.ws";
    host::Session session(filter_module(), host::Input::open_file(file));
    host::DocumentCollector collector;
    session.read(collector);
    const fs::path profile =
        fs::temp_directory_path() / ("ruzur-chromium-print-" + std::to_string(getpid()));
    const fs::path pdf = profile.string() + ".pdf";
    const std::string command = "timeout 60 " + chromium() +
                                " --headless --disable-gpu --no-first-run"
                                " --disable-background-networking --disable-component-update"
                                " --disable-sync --no-pdf-header-footer --user-data-dir='" +
                                profile.string() + "'" + (geteuid() == 0 ? " --no-sandbox" : "") +
                                " --print-to-pdf='" + pdf.string() + "' \"file://$1\"";
    const ToolResult printed = run_tool(command, render(collector.document, "html"), ".html");
    fs::remove_all(profile);
    ASSERT_TRUE(fs::exists(pdf)) << printed.err;
    const ToolResult info = run_tool("pdfinfo \"" + pdf.string() + "\"", "");
    const ToolResult text = run_tool("pdftotext -layout \"" + pdf.string() + "\" -", "");
    fs::remove(pdf);
    EXPECT_NE(info.out.find("Pages:           4"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("612 x 720 pts"), std::string::npos) << info.out;
    std::istringstream pages(text.out);
    int page = 5;
    for (std::string line; std::getline(pages, line, '\f') && page <= 8; ++page) {
        const std::string header = line.substr(0, line.find('\n'));
        // The last page, after the .OP, on a page style of its own: the header, no number.
        const std::string number = page == 8 ? "page" : "page " + std::to_string(page);
        EXPECT_EQ(header.substr(header.find_last_not_of(' ') + 1 - number.size()), number) << line;
        EXPECT_NE(line.find("-- printed by WordStar --"), std::string::npos) << line;
    }
    EXPECT_EQ(page, 9);
}

} // namespace
} // namespace ruzur::test
