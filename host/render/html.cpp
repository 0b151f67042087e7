// A standalone HTML5 document, written so that it is also well-formed XML: every element
// closed, attributes quoted, text escaped. Each paragraph is written as it arrives; the notes
// follow the text in a footnotes section, linked both ways with their references.
//
// The page is the document's: the text in a column as wide as its text area, centred, and a
// US Letter page with that text area when printed. Paragraph and run styles are classes, one
// rule for each distinct style; the rules come first in the file, so the document is read once
// with the body put aside in a spool (a temporary file past its first megabyte) while the
// styles are collected, and at the end the head is written and the body copied after it.
// Without a file system (the WebAssembly build) render() reads the document twice instead, the
// first read only collecting the styles, and the body is written as it is made.
//
// Tabs: a line of a paragraph with tabs is laid out from the model as a row of cells, each as
// wide as the stops make it, so that the text after a tab starts (ordinary stop), ends (right
// stop), is centred (centre stop) or has its decimal character (decimal stop) exactly at the
// stop, whatever the font's widths. Only the choice of the stop (a stop already passed sends
// the tab to the next) and the slack between cells come from estimated text widths.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "font_family.h"
#include "page_flow.h"
#include "ruzur/html.h"
#include "ruzur/markup_text.h"
#include "ruzur/renderer.h"
#include "spool.h"
#include "wrap_width.h"

namespace ruzur::host {
namespace {

// A number with at most `decimals` decimals, trailing zeros dropped.
std::string number(double value, int decimals = 3) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    std::string s = buf;
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s == "-0" ? "0" : s;
}

// A length in points, from twips: at most two decimals (a twip is 0.05 pt), so a whole
// number of hundredths, written without a floating-point conversion.
std::string points(int32_t twips) {
    const int64_t hundredths = int64_t{twips} * 5;
    const uint64_t size =
        hundredths < 0 ? static_cast<uint64_t>(-hundredths) : static_cast<uint64_t>(hundredths);
    std::string s = hundredths < 0 ? "-" : "";
    s += std::to_string(size / 100);
    if (const auto fraction = static_cast<unsigned>(size % 100); fraction != 0) {
        s += '.';
        s += static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0)
            s += static_cast<char>('0' + fraction % 10);
    }
    return s + "pt";
}

// Faces with the printer's pitch: 0.6 em wide, 10 characters per inch at 12 pt.
// What a line may reach past the right indent: half a column (the stylesheet's 3.6pt).
constexpr int32_t kLineSlack = kTwipsPerColumn / 2;
constexpr const char *kFixedPitch = "'Courier New','Liberation Mono',Cousine,monospace";
constexpr int32_t kDefaultStop = 8 * kTwipsPerColumn; // past the last stop, every 8 columns
constexpr int32_t kPrinterColumns = 80;

using Attr = unsigned;
constexpr Attr kBold = 1, kItalic = 2, kUnderline = 4, kSuperscript = 8, kSubscript = 16;
constexpr Attr kNesting[] = {kBold, kItalic, kUnderline, kSuperscript, kSubscript};

const char *tag_of(Attr a) {
    switch (a) {
    case kBold:
        return "strong";
    case kItalic:
        return "em";
    case kUnderline:
        return "u";
    case kSuperscript:
        return "sup";
    case kSubscript:
        return "sub";
    }
    return "span";
}

unsigned attrs_of(const CharFormat &f) {
    return (f.bold ? kBold : 0) | (f.italic ? kItalic : 0) | (f.underline ? kUnderline : 0) |
           (f.superscript ? kSuperscript : 0) | (f.subscript ? kSubscript : 0);
}

// Distinct style rules, numbered in the order they are first met.
class StyleTable {
  public:
    size_t index(const std::string &css) {
        auto [it, added] = ids_.try_emplace(css, rules_.size());
        if (added)
            rules_.push_back(css);
        return it->second;
    }
    const std::vector<std::string> &rules() const { return rules_; }

  private:
    std::unordered_map<std::string, size_t> ids_;
    std::vector<std::string> rules_;
};

// One piece of a tabbed line: the text between two tabs (or a part of it at a decimal
// character), placed against its anchor.
enum class Align { Left, Right, Centre };
struct Piece {
    Align align = Align::Left;
    int32_t anchor = 0; // twips from the text area's left edge
    int32_t width = 0;  // estimated
    std::vector<Inline> items;
    bool afterTab = false; // the first piece of a tab's text
    int32_t start() const {
        return align == Align::Left    ? anchor
               : align == Align::Right ? anchor - width
                                       : anchor - width / 2;
    }
    int32_t end() const { return start() + width; }
};

class HtmlRenderer : public Renderer {
  public:
    HtmlRenderer(const RenderOptions &options, std::ostream &out)
        : codepage_(*options.codepage), title_(options.title),
          keepDefaultFont_(options.keepDefaultFont), out_(out), stylePass_(*this) {
        for (int code = 0; code < 256; ++code) {
            append_markup(codes_[code], codepage_.to_unicode(static_cast<uint8_t>(code)));
            asIs_[code] = codes_[code].size() == 1 && codes_[code][0] == static_cast<char>(code);
        }
    }

    DocumentSink *first_pass() override { return render::kSpoolBody ? nullptr : &stylePass_; }

    void begin(const DocumentInfo &info) override {
        if (source_.empty())
            source_ = info.source;
    }

    void paragraph(const Paragraph &p) override {
        breaks_.next(
            p, [this](const Paragraph &q, const render::PageFlow::Step &step) { place(q, step); });
    }

    void note(const Note &note, size_t index) override { label(note, index); }

    void end(const std::vector<Note> &notes, DocumentEnd) override {
        breaks_.finish(
            [this](const Paragraph &q, const render::PageFlow::Step &step) { place(q, step); });
        if (!notes.empty()) {
            body_ += "<section class=\"footnotes\">\n";
            for (size_t i = 0; i < notes.size(); ++i) {
                std::string k = std::to_string(i + 1);
                std::string back = "<a href=\"#fnref" + k + "\">[" + label(notes[i], i) + "]</a> ";
                body_ += "<div class=\"footnote\" id=\"fn" + k + "\">\n";
                if (notes[i].paragraphs.empty())
                    body_ += "<p>" + back + "</p>\n";
                pageBreak_ = false; // a note's page break is the note's own
                for (size_t n = 0; n < notes[i].paragraphs.size(); ++n) {
                    render(body_, notes[i].paragraphs[n], n == 0 ? back : "");
                    body_ += '\n';
                }
                body_ += "</div>\n";
            }
            body_ += "</section>\n";
        }
        if (sectionOpen_)
            body_ += "</div>\n"; // the notes are printed on the last section's pages
        write_body();
        out_ << "</body>\n</html>\n";
        out_.flush();
    }

  private:
    void place(const Paragraph &p, const render::PageFlow::Step &step) {
        if (step.newSection) {
            // The sections after the first print on a page style of their own (a named page);
            // the first one's is the document's page, so a document of one page style has no
            // section element at all.
            body_ += sectionOpen_ ? "</div>\n" : "";
            body_ += "<div class=\"" + section_name(flow_.sections().size() - 1) + "\">\n";
            sectionOpen_ = true;
        }
        pageBreak_ = step.pageBreakBefore;
        keepWithNext_ = step.keepWithNext;
        render(body_, p, "");
        keepWithNext_ = false;
        body_ += '\n';
        render::pass_body_on(body_, spool_, stylesKnown_, [this] { write_body(); });
    }

    // Without the spool, the first read: the styles of every paragraph and run, in the order
    // the second read meets them.
    class StylePass : public DocumentSink {
      public:
        explicit StylePass(HtmlRenderer &renderer) : renderer_(renderer) {}
        void paragraph(const Paragraph &p) override {
            renderer_.collect_styles(p);
            renderer_.passFlow_.next(p);
        }
        void end(const std::vector<Note> &notes, DocumentEnd) override {
            for (const Note &n : notes)
                for (const Paragraph &p : n.paragraphs)
                    renderer_.collect_styles(p);
            renderer_.stylesKnown_ = true;
        }

      private:
        HtmlRenderer &renderer_;
    };

    void collect_styles(const Paragraph &p) {
        const CharFormat *base = base_of(p);
        paragraph_class(p, base);
        for (const Inline &item : p.content)
            if (item.kind == InlineKind::Text || item.kind == InlineKind::SoftHyphen)
                if (std::string css = run_css(item.format, base); !css.empty())
                    runStyles_.index(css);
    }

    void write_head() {
        std::string title = !title_.empty() ? title_ : !source_.empty() ? source_ : "Document";
        out_ << "<!DOCTYPE html>\n"
                "<html>\n"
                "<head>\n"
                "<meta charset=\"utf-8\"/>\n"
                "<title>"
             << markup_escape(title) << "</title>\n<style>\n"
             << html_stylesheet();
        const std::vector<std::string> &paragraphs = paragraphStyles_.rules();
        for (size_t i = 0; i < paragraphs.size(); ++i)
            if (!paragraphs[i].empty())
                out_ << ".p" << i << " { " << paragraphs[i] << " }\n";
        const std::vector<std::string> &runs = runStyles_.rules();
        for (size_t i = 0; i < runs.size(); ++i)
            out_ << ".r" << i << " { " << runs[i] << " }\n";
        out_ << page_css(stylesKnown_ ? passFlow_ : flow_);
        out_ << "</style>\n</head>\n<body>\n";
        headWritten_ = true;
    }

    // A section's page style and element class: "ps" and its index; the first section's is
    // the document's unnamed page.
    static std::string section_name(size_t index) { return "ps" + std::to_string(index); }

    // The printed pages as the document sets them, a page style per section: paper, margins,
    // offset; the header and footer lines in the page's margin boxes, the page number a
    // counter, none under .OP. The browser counts pages through the whole document: it can
    // start the count where the document sets it, but not restart it in a later section.
    std::string page_css(const render::PageFlow &flow) const {
        const std::vector<render::PageFlow::Section> sections = flow.all_sections();
        std::string out;
        for (size_t i = 0; i < sections.size(); ++i)
            out += page_rule(sections[i], i == 0 ? std::string() : section_name(i));
        for (size_t i = 1; i < sections.size(); ++i)
            out += "." + section_name(i) + " { page: " + section_name(i) + "; }\n";
        if (const std::optional<int> start = sections.front().start)
            out += "html { counter-reset: page " + std::to_string(*start - 1) + "; }\n";
        out += ".kn { break-after: avoid; }\n";
        return out;
    }

    // The @page rule of a section: the unnamed one for `name` empty. A named page also sets
    // the margin boxes it has not, so that none comes through from the unnamed page.
    std::string page_rule(const render::PageFlow::Section &section, const std::string &name) const {
        const PageSetup &page = section.setup;
        const int32_t width = render::kLetterWidth;
        const int32_t left = page.offsetOdd + page.leftMargin;
        const int32_t right = std::max(0, width - left - page.rightMargin - kTwipsPerColumn / 2);
        auto in = [](int32_t twips) { return number(twips / 1440.0, 4) + "in"; };
        std::string out = "@page " + (name.empty() ? std::string() : name + " ") +
                          "{ size: 8.5in " + in(section.paperLength.value_or(15840)) +
                          "; margin: " + in(page.topMargin) + " " + in(right) + " " +
                          in(page.bottomMargin) + " " + in(left) + ";";
        auto content = [&](const std::string &line) {
            std::string css;
            for (const HeaderPiece &piece : header_pieces(line)) {
                if (piece.pageNumber) {
                    if (section.numbered())
                        css += " counter(page)";
                    continue;
                }
                std::string text;
                for (char code : piece.text) {
                    const char32_t u = codepage_.to_unicode(static_cast<uint8_t>(code));
                    if (u == '"' || u == '\\')
                        text += '\\';
                    append_utf8(text, u);
                }
                css += " \"" + text + "\"";
            }
            return css.empty() ? std::string(" \"\"") : css;
        };
        const bool named = !name.empty();
        auto none = [&](const char *where) {
            return named ? std::string(" @") + where + " { content: none; }" : std::string();
        };
        auto box = [&](const char *where, const std::array<std::string, 3> &lines, bool top) {
            std::string value;
            for (const std::string &line : lines)
                if (!line.empty())
                    value += (value.empty() ? "" : " \"\\a\"") + content(line);
            if (value.empty())
                return none(where);
            return std::string(" @") + where + " { content:" + value +
                   "; white-space: pre; font-family: monospace; font-size: 12pt; " +
                   (top ? "vertical-align: bottom; padding-bottom: " +
                              in(std::max(0, page.headerMargin - kTwipsPerLine))
                        : "vertical-align: top; padding-top: " +
                              in(std::max(0, page.footerMargin - kTwipsPerLine))) +
                   "; }";
        };
        out += box("top-left", page.header, true);
        if (page.has_footer())
            out += box("bottom-left", page.footer, false) + none("bottom-center");
        else if (section.numbered())
            out += none("bottom-left") +
                   " @bottom-center { content: counter(page); vertical-align: top; padding-top: " +
                   in(std::max(0, page.footerMargin - kTwipsPerLine)) +
                   "; font-family: monospace; font-size: 12pt; }";
        else
            out += none("bottom-left") + none("bottom-center");
        out += " }\n";
        return out;
    }

    void write_body() {
        if (!headWritten_) {
            write_head();
            spool_.copy_to(out_);
        }
        out_.write(body_.data(), static_cast<std::streamsize>(body_.size()));
        body_.clear();
    }

    // font-family with a generic fallback: the WordStar names are printer fonts that no
    // browser has.
    std::string font_css(const CharFormat &f) const {
        std::string css;
        if (!keepDefaultFont_ && f.font == kDefaultFont) {
            css += "font-family:";
            css += kFixedPitch;
            css += ";";
        } else if (!f.fontName.empty()) {
            std::string name;
            for (char c : f.fontName) {
                if (c == '\'' || c == '\\')
                    name += '\\';
                name += c;
            }
            const char *generic = "serif";
            switch (render::font_family(f.fontName)) {
            case render::FontFamily::Sans:
                generic = "sans-serif";
                break;
            case render::FontFamily::Mono:
                generic = "monospace";
                break;
            case render::FontFamily::Script:
                generic = "cursive";
                break;
            case render::FontFamily::Decorative:
                generic = "fantasy";
                break;
            case render::FontFamily::Serif:
                break;
            }
            css += "font-family:'" + name + "'," + generic + ";";
        }
        if (f.size > 0)
            css += "font-size:" + points(f.size * 10) + ";"; // half points: 10 twips each
        return css;
    }

    // font_css() of a format, formatted once per font and size.
    const std::string &css_of(const CharFormat &f) const {
        for (const CssEntry &e : css_)
            if (e.size == f.size && e.font == f.font && e.fontName == f.fontName)
                return e.css;
        if (css_.size() >= kCssEntries)
            css_.clear();
        css_.push_back({f.font, f.fontName, f.size, font_css(f)});
        return css_.back().css;
    }

    // The run's font where it differs from the paragraph's.
    std::string run_css(const CharFormat &f, const CharFormat *base) const {
        if (!base || same_font(f, *base)) // most runs: nothing to format
            return std::string();
        const std::string &css = css_of(f);
        return css == css_of(*base) ? std::string() : css;
    }

    // A character's estimated advance in twips: 0.6 em in a fixed-pitch face, about 0.5 em in
    // others; raised and lowered text is set smaller.
    int32_t char_width(const CharFormat &f) const {
        const int32_t size = f.size > 0 ? f.size : kDefaultFontSize;
        const bool fixed = (!keepDefaultFont_ && f.font == kDefaultFont) ||
                           render::font_family(f.fontName) == render::FontFamily::Mono;
        int32_t w = size * (fixed ? 6 : 5); // half points: 12 pt fixed pitch is 144 twips
        return f.superscript || f.subscript ? w * 5 / 6 : w;
    }

    int32_t width_of(const std::vector<Inline> &items) const {
        int32_t w = 0;
        for (const Inline &item : items) {
            if (item.kind == InlineKind::Text)
                w += static_cast<int32_t>(item.text.size()) * char_width(item.format);
            else if (item.kind == InlineKind::NoteRef)
                w += static_cast<int32_t>(shown_label(item.note).size()) * char_width(item.format) *
                     5 / 6;
        }
        return w;
    }

    // Numbered notes show the number the document gives them, annotations an asterisk and
    // their count, as in the text output.
    const std::string &label(const Note &note, size_t index) {
        if (labels_.size() <= index)
            labels_.resize(index + 1);
        if (labels_[index].empty())
            labels_[index] = note.kind == NoteKind::Numbered ? std::to_string(note.number)
                                                             : "*" + std::to_string(++others_);
        return labels_[index];
    }

    std::string shown_label(size_t note) const {
        return note < labels_.size() && !labels_[note].empty() ? labels_[note]
                                                               : std::to_string(note + 1);
    }

    static const CharFormat *base_of(const Paragraph &p) {
        for (const Inline &item : p.content)
            if (item.kind == InlineKind::Text)
                return &item.format;
        return nullptr;
    }

    // What font_css() reads of a format.
    static bool same_font(const CharFormat &a, const CharFormat &b) {
        return a.font == b.font && a.size == b.size && a.fontName == b.fontName;
    }

    // The class of a paragraph's style, or -1 without one. A document has a few paragraph
    // styles, mostly one after the other: the ones met last are kept with their class.
    long paragraph_class(const Paragraph &p, const CharFormat *base) {
        const ParagraphFormat &f = p.format;
        auto matches = [&](const ParagraphStyle &e) {
            return e.areaLeft == f.areaLeft && e.areaRight == f.areaRight && e.left == f.left &&
                   e.right == f.right && e.firstLine == f.firstLine && e.alignment == f.alignment &&
                   e.spacing == f.spacing && e.hasBase == (base != nullptr) &&
                   (!base || same_font(e.base, *base));
        };
        if (lastStyle_ < paragraphStyleCache_.size() && matches(paragraphStyleCache_[lastStyle_]))
            return paragraphStyleCache_[lastStyle_].index;
        for (size_t i = 0; i < paragraphStyleCache_.size(); ++i)
            if (matches(paragraphStyleCache_[i])) {
                lastStyle_ = i;
                return paragraphStyleCache_[i].index;
            }
        if (paragraphStyleCache_.size() >= kParagraphStyles)
            paragraphStyleCache_.clear();
        const std::string css = paragraph_css(p, base);
        paragraphStyleCache_.push_back(
            {f.areaLeft, f.areaRight, f.left, f.right, f.firstLine, f.alignment, f.spacing,
             base != nullptr, base ? *base : CharFormat{},
             css.empty() ? -1 : static_cast<long>(paragraphStyles_.index(css))});
        lastStyle_ = paragraphStyleCache_.size() - 1;
        return paragraphStyleCache_.back().index;
    }

    std::string paragraph_css(const Paragraph &p, const CharFormat *base) const {
        const ParagraphFormat &f = p.format;
        std::string css;
        if (f.areaRight - f.areaLeft != kTextAreaTwips)
            css += "width:" + points(f.areaRight - f.areaLeft) + ";";
        if (f.left != 0)
            css += "margin-left:" + points(f.left) + ";";
        // Lines may reach half a column past the right indent, as in the PDF: a line that
        // exactly fills the measure in the fixed-pitch face is a fraction of a pixel wider.
        // A centred line centres between the indents themselves.
        if (const int32_t right = render::wrap_right_indent(f); f.alignment == Alignment::Centre)
            css += "margin-right:" + points(right) + ";";
        else if (right != 0)
            css += "margin-right:" + points(right - kLineSlack) + ";";
        if (f.firstLine != f.left)
            css += "text-indent:" + points(f.firstLine - f.left) + ";";
        if (f.alignment == Alignment::Centre)
            css += "text-align:center;";
        if (f.spacing.height > 0)
            css += "line-height:" +
                   (f.spacing.kind == SpacingKind::Exact ? points(f.spacing.height)
                                                         : number(f.spacing.height / 240.0)) +
                   ";";
        if (base)
            css += css_of(*base);
        return css;
    }

    // Document codes as escaped UTF-8: the codes that stand for themselves go in runs.
    void append_text(std::string &out, const std::string &text) const {
        const char *p = text.data();
        const char *const end = p + text.size();
        while (p != end) {
            const char *const run = p;
            while (p != end && asIs_[static_cast<uint8_t>(*p)])
                ++p;
            out.append(run, static_cast<size_t>(p - run));
            if (p != end)
                out += codes_[static_cast<uint8_t>(*p++)];
        }
    }

    // The paragraph's inline content from `begin` to `end`, every element it opens closed.
    void inline_html(std::string &out, const Inline *begin, const Inline *end,
                     const CharFormat *base) {
        std::vector<Attr> open; // outermost first; a run class's span sits outside them all
        bool span = false;
        size_t spanClass = 0;
        auto close_to = [&](size_t depth) {
            while (open.size() > depth) {
                out += "</";
                out += tag_of(open.back());
                out += ">";
                open.pop_back();
            }
        };
        for (const Inline *it = begin; it != end; ++it) {
            const Inline &item = *it;
            if (item.kind == InlineKind::PageBreak || item.kind == InlineKind::Tab)
                continue;
            if (item.kind != InlineKind::NoteRef) {
                std::string css = run_css(item.format, base);
                size_t cls = css.empty() ? 0 : runStyles_.index(css);
                if (span != !css.empty() || (span && cls != spanClass)) {
                    close_to(0);
                    if (span)
                        out += "</span>";
                    span = !css.empty();
                    spanClass = cls;
                    if (span)
                        out += "<span class=\"r" + std::to_string(cls) + "\">";
                }
                unsigned want = attrs_of(item.format);
                size_t keep = 0;
                while (keep < open.size() && (want & open[keep]))
                    ++keep;
                close_to(keep);
                unsigned have = 0;
                for (Attr a : open)
                    have |= a;
                for (Attr a : kNesting)
                    if ((want & a) && !(have & a)) {
                        out += "<";
                        out += tag_of(a);
                        out += ">";
                        open.push_back(a);
                    }
            }
            switch (item.kind) {
            case InlineKind::Text:
                append_text(out, item.text);
                break;
            case InlineKind::SoftHyphen:
                out += "&#173;";
                break;
            case InlineKind::NoteRef: {
                std::string k = std::to_string(item.note + 1);
                out += "<a href=\"#fn" + k + "\" id=\"fnref" + k + "\"><sup>" +
                       markup_escape(shown_label(item.note)) + "</sup></a>";
                break;
            }
            case InlineKind::Tab:
            case InlineKind::PageBreak:
                break;
            }
        }
        close_to(0);
        if (span)
            out += "</span>";
    }

    void inline_html(std::string &out, const std::vector<Inline> &items, const CharFormat *base) {
        inline_html(out, items.data(), items.data() + items.size(), base);
    }

    // Splits a tab's text at its first decimal character: the part before and the rest.
    static void split_at(const std::vector<Inline> &items, char decimal,
                         std::vector<Inline> &before, std::vector<Inline> &after) {
        bool found = false;
        for (const Inline &item : items) {
            if (found) {
                after.push_back(item);
                continue;
            }
            size_t at = item.kind == InlineKind::Text ? item.text.find(decimal) : std::string::npos;
            if (at == std::string::npos) {
                before.push_back(item);
                continue;
            }
            found = true;
            if (at > 0) {
                before.push_back(item);
                before.back().text.resize(at);
            }
            after.push_back(item);
            after.back().text.erase(0, at);
        }
        // Without a decimal character all of it stands before the stop.
    }

    // The pieces of a line with tabs, placed as a word processor places them; `segments` are
    // the texts between the tabs. The estimated widths decide which stop each tab reaches.
    std::vector<Piece> place(const ParagraphFormat &f,
                             std::vector<std::vector<Inline>> &segments) const {
        std::vector<Piece> pieces;
        Piece first;
        first.anchor = f.firstLine;
        first.width = width_of(segments[0]);
        first.items = std::move(segments[0]);
        int32_t pos = first.end();
        pieces.push_back(std::move(first));
        for (size_t k = 1; k < segments.size(); ++k) {
            const TabStop *stop = nullptr;
            for (const TabStop &s : f.tabs)
                if (s.position > pos) {
                    stop = &s;
                    break;
                }
            const int32_t at = stop ? stop->position : (pos / kDefaultStop + 1) * kDefaultStop;
            const TabKind kind = stop ? stop->kind : TabKind::Ordinary;
            std::vector<Inline> before, after;
            if (kind == TabKind::Decimal)
                split_at(segments[k], stop->character ? static_cast<char>(stop->character) : '.',
                         before, after);
            else if (kind == TabKind::Ordinary)
                after = std::move(segments[k]);
            else
                before = std::move(segments[k]);
            Piece lead{kind == TabKind::Centre ? Align::Centre : Align::Right, at, width_of(before),
                       std::move(before)};
            Piece rest{Align::Left, at, width_of(after), std::move(after)};
            (lead.items.empty() ? rest : lead).afterTab = true;
            if (lead.start() < pos) {
                // The stop is too near: the text follows the one before, as typed.
                rest.items.insert(rest.items.begin(), lead.items.begin(), lead.items.end());
                rest.anchor = pos;
                rest.width += lead.width;
                rest.afterTab = true;
                lead.items.clear();
            }
            const bool leads = !lead.items.empty();
            pos = leads ? lead.end() + rest.width : rest.end();
            if (leads)
                pieces.push_back(std::move(lead));
            if (!rest.items.empty() || !leads)
                pieces.push_back(std::move(rest));
        }
        return pieces;
    }

    // A cell from `from` to `to` (twips) holding the piece, its text against the anchor.
    void cell(std::string &out, const Piece &piece, int32_t from, int32_t to,
              const CharFormat *base) {
        int32_t padLeft = 0, padRight = 0;
        const char *justify = "tl";
        switch (piece.align) {
        case Align::Left:
            padLeft = piece.anchor - from;
            break;
        case Align::Right:
            padRight = to - piece.anchor;
            justify = "tr";
            break;
        case Align::Centre: {
            const int32_t half = std::min(piece.anchor - from, to - piece.anchor);
            padLeft = piece.anchor - half - from;
            padRight = to - piece.anchor - half;
            justify = "tm";
            break;
        }
        }
        out += "<span class=\"tc ";
        out += justify;
        // At least as wide as from stop to stop: text wider than that in a proportional face
        // widens its cell and moves the next one on, never into it.
        out += "\" style=\"min-width:" + points(to - from);
        if (padLeft > 0)
            out += ";padding-left:" + points(padLeft);
        if (padRight > 0)
            out += ";padding-right:" + points(padRight);
        out += "\"><span>";
        inline_html(out, piece.items, base);
        out += "</span></span>";
    }

    // A paragraph with tabs: its first line as a row of cells, the text after the last tab
    // flowing on from its stop when it starts there.
    void tabbed_html(std::string &out, const Paragraph &p, const CharFormat *base) {
        const ParagraphFormat &f = p.format;
        std::vector<std::vector<Inline>> segments(1);
        for (const Inline &item : p.content)
            if (item.kind == InlineKind::Tab)
                segments.emplace_back();
            else if (item.kind != InlineKind::PageBreak)
                segments.back().push_back(item);
        std::vector<Piece> pieces = place(f, segments);
        const bool tail = pieces.back().align == Align::Left;
        const size_t boxed = tail ? pieces.size() - 1 : pieces.size();
        const int32_t lineEnd = (f.areaRight - f.areaLeft) - render::wrap_right_indent(f);
        int32_t reach = 0;
        for (size_t i = 0; i < boxed; ++i)
            reach = std::max(reach, pieces[i].end());
        if (reach > lineEnd || f.alignment == Alignment::Centre) {
            // More than a line before the last tab: the tabs become blanks of their width on
            // the first line; past it the paragraph is reflowed and a tab's column is not
            // known, so it is a blank.
            int32_t pos = pieces[0].end();
            for (size_t i = 0; i < pieces.size(); ++i) {
                if (pieces[i].afterTab && pieces[i].start() > lineEnd)
                    out += ' ';
                else if (pieces[i].afterTab)
                    out += "<span class=\"tab\" style=\"width:" +
                           points(std::max(0, pieces[i].start() - pos)) + "\">\t</span>";
                inline_html(out, pieces[i].items, base);
                pos = pieces[i].end();
            }
            return;
        }
        // Cell borders: where a piece's text is anchored, that edge; between two free edges,
        // the middle of the room there.
        std::vector<int32_t> border(pieces.size() + 1);
        border[0] = f.firstLine;
        for (size_t i = 0; i + 1 < pieces.size(); ++i) {
            const Piece &a = pieces[i], &b = pieces[i + 1];
            int32_t mid = a.end() + (b.start() - a.end()) / 2;
            if (b.align == Align::Left)
                mid = b.anchor;
            else if (a.align == Align::Right)
                mid = std::max(mid, a.anchor);
            border[i + 1] = mid;
        }
        const Piece &last = pieces.back();
        border[pieces.size()] = last.align == Align::Right    ? last.anchor
                                : last.align == Align::Centre ? 2 * last.anchor - border[boxed - 1]
                                                              : last.end();
        out += "<span class=\"ts\">";
        // A tab of no width between the cells, for readers that take the text alone.
        for (size_t i = 0; i < boxed; ++i) {
            if (pieces[i].afterTab)
                out += "<span class=\"tk\">\t</span>";
            cell(out, pieces[i], border[i], border[i + 1], base);
        }
        if (tail && last.afterTab)
            out += "<span class=\"tk\">\t</span>";
        out += "</span>";
        if (tail)
            inline_html(out, last.items, base);
    }

    // WordStar prints a line ended by a hard return as typed, even past the right margin, as
    // the text output does for a paragraph that fits on an 80-column printer line: such a
    // paragraph is not wrapped at the text area's edge either.
    bool printer_line(const Paragraph &p) const {
        const ParagraphFormat &f = p.format;
        const int32_t end = f.firstLine + width_of(p.content);
        return end > (f.areaRight - f.areaLeft) - render::wrap_right_indent(f) &&
               end <= kPrinterColumns * kTwipsPerColumn && render::laid_out_by_hand(p);
    }

    void render(std::string &out, const Paragraph &p, const std::string &prefix) {
        const CharFormat *base = base_of(p);
        const long style = paragraph_class(p, base);
        bool tabs = false;
        for (const Inline &item : p.content)
            tabs = tabs || item.kind == InlineKind::Tab;
        const bool unwrapped = !tabs && printer_line(p);
        std::string classes;
        if (style >= 0)
            classes = "p" + std::to_string(style);
        if (pageBreak_)
            classes += classes.empty() ? "pb" : " pb";
        if (keepWithNext_)
            classes += classes.empty() ? "kn" : " kn";
        if (unwrapped)
            classes += classes.empty() ? "nw" : " nw";
        out += "<p";
        if (!classes.empty())
            out += " class=\"" + classes + "\"";
        out += ">" + prefix;
        pageBreak_ = false;
        if (tabs)
            tabbed_html(out, p, base);
        else
            inline_html(out, p.content.data(), p.content.data() + p.content.size(), base);
        out += "</p>";
    }

    struct CssEntry {
        int32_t font;
        std::string fontName;
        int32_t size;
        std::string css;
    };
    static constexpr size_t kCssEntries = 64;
    struct ParagraphStyle {
        int32_t areaLeft, areaRight, left, right, firstLine;
        Alignment alignment;
        LineSpacing spacing;
        bool hasBase;
        CharFormat base;
        long index; // its class, -1 for none
    };
    static constexpr size_t kParagraphStyles = 32;

    const CodePage &codepage_;
    std::string codes_[256]; // each code as escaped UTF-8
    bool asIs_[256];         // ...which is the code itself
    mutable std::vector<CssEntry> css_;
    std::vector<ParagraphStyle> paragraphStyleCache_;
    size_t lastStyle_ = 0;
    std::string title_, source_;
    bool keepDefaultFont_;
    std::ostream &out_;
    StylePass stylePass_;
    StyleTable paragraphStyles_, runStyles_;
    bool stylesKnown_ = false; // the first read has filled the tables: the body can stream
    bool headWritten_ = false;
    bool pageBreak_ = false;      // the paragraph begins a page (.PA)
    bool keepWithNext_ = false;   // ...or is kept with the next (.CP)
    render::PageFlow flow_{true}; // the rendering read's
    render::BreakPlacement breaks_{flow_};
    render::PageFlow passFlow_{true}; // the first read's, known when the head is written
    bool sectionOpen_ = false;        // a later section's element is open
    std::string body_;                // what is not yet written (nor spooled)
    render::Spool spool_;             // the body before the head is known
    std::vector<std::string> labels_; // by note index, from note()
    int others_ = 0;                  // annotations labelled so far
};

} // namespace

std::string_view html_stylesheet() {
    return "body { width: 6.5in; margin: 0 auto; padding: 1in 0; }\n"
           "p { margin: 0 -3.6pt 0 0; white-space: pre-wrap; overflow-wrap: anywhere; }\n"
           "p:empty::after { content: \"\\a0\"; }\n"
           "sup, sub { line-height: 0; }\n"
           ".pb { break-before: page; }\n"
           ".nw { white-space: pre; }\n"
           ".ts { white-space: nowrap; }\n"
           ".tc { display: inline-flex; box-sizing: border-box; white-space: pre; "
           "text-indent: 0; vertical-align: baseline; }\n"
           ".tl { justify-content: flex-start; }\n"
           ".tr { justify-content: flex-end; }\n"
           ".tm { justify-content: center; }\n"
           ".tab { display: inline-block; white-space: pre; font-size: 0; line-height: 0; }\n"
           ".tk { font-size: 0; line-height: 0; }\n"
           "section.footnotes { margin-top: 1em; border-top: 1px solid; }\n"
           "@page { size: 8.5in 11in; margin: 1in; }\n"
           "@media print { body { width: auto; margin: 0; padding: 0; } }\n";
}

std::unique_ptr<Renderer> make_html_renderer(const RenderOptions &options, std::ostream &out) {
    return std::make_unique<HtmlRenderer>(options, out);
}

} // namespace ruzur::host
