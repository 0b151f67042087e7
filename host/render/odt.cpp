// OpenDocument Text (ODT) for LibreOffice and the programs that read it.
//
// content.xml declares every paragraph and text style before the body that uses them, yet
// which styles a document needs is known only at its end. The document is therefore read
// once with the body put aside in a spool (a temporary file past its first megabyte) while
// the styles are named in the order they are met; at the end the head is written and the
// body deflated after it. Without a file system (the WebAssembly build) render() reads the
// document twice instead: the first read only collects the styles and fonts, and the second
// writes the head and then deflates each paragraph into the package as it arrives. Both ways
// give the same bytes. Notes and annotations stand in the paragraph that refers to them,
// as ODF has it. The mimetype member comes first and stored, so that the package can be
// recognised by its first bytes.
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "font_family.h"
#include "package_common.h"
#include "page_flow.h"
#include "ruzur/renderer.h"
#include "spool.h"
#include "wrap_width.h"
#include "xml_text.h"
#include "zip_writer.h"

namespace ruzur::host {
namespace {

using render::FontList;
using namespace std::string_view_literals;

constexpr std::string_view kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr std::string_view kNamespaces =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
    " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
    " xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\""
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\" office:version=\"1.3\"";
constexpr int32_t kMaxHalfPoints = 3276;

// A length in points, from twips: at most two decimals (a twip is 0.05 pt), exactly.
std::string points(int64_t twips) {
    const int64_t hundredths = twips * 5;
    const uint64_t magnitude =
        hundredths < 0 ? uint64_t(0) - uint64_t(hundredths) : uint64_t(hundredths);
    std::string s = hundredths < 0 ? "-" : "";
    s += std::to_string(magnitude / 100);
    const unsigned fraction = magnitude % 100;
    if (fraction != 0) {
        s += '.';
        s += static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0)
            s += static_cast<char>('0' + fraction % 10);
    }
    return s + "pt";
}

// Where a paragraph stands in the pages (PageFlow): the attributes of its paragraph
// properties (a page break, a page number to restart from, keep with next), and the master
// page of the section it begins, if it begins one.
struct PagePlace {
    std::string properties;
    std::string master;
    int32_t reach = 0; // a line laid out by hand: its right indent past the margin, if any
    bool operator==(const PagePlace &) const = default;
};

// A paragraph's style, as the XML that declares it after its parent style's name: equal
// XML, one style.
std::string paragraph_key(const Paragraph &p, const PagePlace &page) {
    const ParagraphFormat &f = p.format;
    std::string attrs;
    if (f.left != 0)
        attrs += " fo:margin-left=\"" + points(f.left) + "\"";
    if (const int32_t right = page.reach != 0 ? page.reach : render::wrap_right_indent(f);
        right != 0)
        attrs += " fo:margin-right=\"" + points(right) + "\"";
    if (f.firstLine != f.left)
        attrs += " fo:text-indent=\"" + points(int64_t{f.firstLine} - f.left) + "\"";
    if (f.alignment == Alignment::Centre)
        attrs += " fo:text-align=\"center\"";
    if (f.spacing.height > 0) {
        if (f.spacing.kind == SpacingKind::Exact)
            attrs += " fo:line-height=\"" + points(f.spacing.height) + "\"";
        else
            attrs += " fo:line-height=\"" +
                     std::to_string(std::max<int64_t>(1, int64_t{f.spacing.height} * 100 / 240)) +
                     "%\"";
    }
    attrs += page.properties;
    std::string xml = (page.master.empty() ? std::string(">")
                                           : " style:master-page-name=\"" + page.master + "\">") +
                      "<style:paragraph-properties" + attrs;
    if (f.tabs.empty())
        return xml + "/>";
    // Tab positions count from the paragraph's left indent.
    xml += "><style:tab-stops>";
    for (const TabStop &t : f.tabs) {
        xml += "<style:tab-stop style:position=\"" + points(int64_t{t.position} - f.left) + "\"";
        switch (t.kind) {
        case TabKind::Ordinary:
            break;
        case TabKind::Decimal: {
            std::string c;
            append_markup(c, t.character ? t.character : '.');
            xml += " style:type=\"char\" style:char=\"" + c + "\"";
            break;
        }
        case TabKind::Right:
            xml += " style:type=\"right\"";
            break;
        case TabKind::Centre:
            xml += " style:type=\"center\"";
            break;
        }
        xml += "/>";
    }
    return xml + "</style:tab-stops></style:paragraph-properties>";
}

// The properties of a run that differ from the default text (the default font at 12 points),
// empty when there are none.
std::string text_key(const CharFormat &f) {
    std::string attrs;
    const std::string_view font = FontList::of(f.fontName);
    if (font != render::kDefaultFontName)
        attrs += " style:font-name=\"" + markup_escape(font) + "\"";
    if (f.size > 0 && f.size != kDefaultFontSize)
        attrs += " fo:font-size=\"" + points(int64_t{std::min(f.size, kMaxHalfPoints)} * 10) + "\"";
    if (f.bold)
        attrs += " fo:font-weight=\"bold\"";
    if (f.italic)
        attrs += " fo:font-style=\"italic\"";
    if (f.underline)
        attrs += " style:text-underline-style=\"solid\" style:text-underline-width=\"auto\""
                 " style:text-underline-color=\"font-color\"";
    if (f.superscript || f.subscript)
        attrs += f.superscript ? " style:text-position=\"super 58%\""
                               : " style:text-position=\"sub 58%\"";
    return attrs.empty() ? attrs : "<style:text-properties" + attrs + "/>";
}

// Styles by their properties, named in the order they are first met.
class Styles {
  public:
    explicit Styles(bool keepDefaultFont) : fonts_(keepDefaultFont) {}
    const std::string &default_face() const { return fonts_.default_face(); }
    // The name of the paragraph style for `p`, and of each of its runs' text styles.
    void add(const Paragraph &p, const PagePlace &page = {}) {
        paragraph_name(p, page, true);
        for (const Inline &item : p.content)
            if (item.kind == InlineKind::Text || item.kind == InlineKind::Tab ||
                item.kind == InlineKind::SoftHyphen)
                text_name(item.format, true);
    }
    void add(const Note &note) {
        for (const Paragraph &p : note.paragraphs)
            add(p);
        if (note.paragraphs.empty())
            add(Paragraph{}); // written as one empty paragraph
    }

    // "" when the style is not known (nor added, unless `add`). Paragraphs and runs mostly
    // look like the ones before them, which are answered without building their key.
    std::string paragraph_name(const Paragraph &p, const PagePlace &page, bool add = false) {
        if (lastParagraph_ && lastParagraph_->format == p.format && lastParagraph_->page == page)
            return lastParagraph_->name;
        std::string name = find(paragraphs_, paragraphOrder_, 'P', paragraph_key(p, page), add);
        if (!name.empty())
            lastParagraph_ = LastParagraph{p.format, page, name};
        return name;
    }
    std::string text_name(const CharFormat &f, bool add = false) {
        if (lastText_ && lastText_->first == f)
            return lastText_->second;
        std::string key = text_key(f);
        std::string name;
        if (!key.empty()) {
            if (add)
                fonts_.add(FontList::of(f.fontName));
            name = find(texts_, textOrder_, 'T', std::move(key), add);
            if (name.empty())
                return name;
        }
        lastText_.emplace(f, name);
        return name;
    }

    // The automatic styles, as content.xml declares them.
    std::string declarations() const {
        std::string out;
        for (size_t i = 0; i < paragraphOrder_.size(); ++i)
            out += "<style:style style:name=\"P" + std::to_string(i + 1) +
                   "\" style:family=\"paragraph\" style:parent-style-name=\"Standard\"" +
                   *paragraphOrder_[i] + "</style:style>\n";
        for (size_t i = 0; i < textOrder_.size(); ++i)
            out += "<style:style style:name=\"T" + std::to_string(i + 1) +
                   "\" style:family=\"text\">" + *textOrder_[i] + "</style:style>\n";
        return out;
    }

    std::string font_faces() const {
        std::string out = "<office:font-face-decls>\n";
        for (const std::string &name : fonts_.names()) {
            const char *generic = "roman";
            switch (render::font_family(name)) {
            case render::FontFamily::Serif:
                break;
            case render::FontFamily::Sans:
                generic = "swiss";
                break;
            case render::FontFamily::Mono:
                generic = "modern";
                break;
            case render::FontFamily::Script:
                generic = "script";
                break;
            case render::FontFamily::Decorative:
                generic = "decorative";
                break;
            }
            const bool fixed = render::font_family(name) == render::FontFamily::Mono;
            const std::string escaped = markup_escape(name);
            out += "<style:font-face style:name=\"" + escaped + "\" svg:font-family=\"'" +
                   markup_escape(quoted(name)) + "'\" style:font-family-generic=\"" + generic +
                   "\" style:font-pitch=\"" + (fixed ? "fixed" : "variable") + "\"/>\n";
        }
        return out + "</office:font-face-decls>\n";
    }

  private:
    using Map = std::unordered_map<std::string, size_t>;
    static std::string find(Map &map, std::vector<const std::string *> &order, char prefix,
                            std::string key, bool add) {
        auto it = map.find(key);
        if (it == map.end()) {
            if (!add)
                return {};
            it = map.emplace(std::move(key), order.size()).first;
            order.push_back(&it->first);
        }
        return prefix + std::to_string(it->second + 1);
    }
    // A font family name in single quotes, for svg:font-family.
    static std::string quoted(const std::string &name) {
        std::string out;
        for (char c : name)
            if (c != '\'' && c != '\\')
                out += c;
        return out;
    }

    struct LastParagraph {
        ParagraphFormat format;
        PagePlace page;
        std::string name;
    };
    std::optional<LastParagraph> lastParagraph_;
    std::optional<std::pair<CharFormat, std::string>> lastText_;
    Map paragraphs_, texts_;
    std::vector<const std::string *> paragraphOrder_, textOrder_;
    FontList fonts_;
};

// The master page and page layout of the `number`th section, from 1.
std::string master_name(size_t number) {
    return number == 1 ? "Standard" : "Section" + std::to_string(number);
}
std::string layout_name(size_t number) {
    return number == 1 ? "Letter" : "Letter" + std::to_string(number);
}

// Places the main text's paragraphs in the pages, in order: a page break before the paragraph
// after a .PA, or the master page of the section that begins there (PageFlow in sections mode,
// the empty paragraphs after the .PA beginning the page with it).
class PagePlacer {
  public:
    using Emit = std::function<void(const Paragraph &, const PagePlace &)>;

    void next(const Paragraph &p, const Emit &emit) { breaks_.next(p, placed(emit)); }
    // The document ended while paragraphs were held: the page break goes on the first.
    void finish(const Emit &emit) { breaks_.finish(placed(emit)); }

    const render::PageFlow &flow() const { return flow_; }

  private:
    render::BreakPlacement::Emit placed(const Emit &emit) {
        return [this, &emit](const Paragraph &p, const render::PageFlow::Step &step) {
            const PagePlace begin = page_begin(step);
            first_ = false;
            const int32_t room = render::letter_right_margin(flow_.setup()) - render::kPaperEdge;
            emit(p, PagePlace{begin.properties + keep_of(step), begin.master,
                              render::hand_line_right_indent(p, room)});
        };
    }

    // The first paragraph starts the page numbers (from .PN before it); the first of a later
    // section begins a page in its master page, numbered on or restarted where a .PN says.
    PagePlace page_begin(const render::PageFlow::Step &step) const {
        PagePlace out;
        if (first_ && flow_.first_number() != 1) {
            out.properties += " style:page-number=\"" + std::to_string(flow_.first_number()) + "\"";
            out.master = master_name(1);
        }
        if (step.newSection) {
            const std::vector<render::PageFlow::Section> &sections = flow_.sections();
            if (const std::optional<int> start = sections.back().start)
                out.properties += " style:page-number=\"" + std::to_string(*start) + "\"";
            out.master = master_name(sections.size());
        } else if (step.pageBreakBefore) {
            out.properties += " fo:break-before=\"page\"";
        }
        return out;
    }
    static std::string keep_of(const render::PageFlow::Step &step) {
        return step.keepWithNext ? " fo:keep-with-next=\"always\"" : "";
    }

    render::PageFlow flow_{true};
    render::BreakPlacement breaks_{flow_};
    bool first_ = true;
};

class OdtRenderer : public Renderer {
  public:
    OdtRenderer(const RenderOptions &options, std::ostream &out)
        : codes_(*options.codepage), title_(options.title), zip_(out), stylePass_(*this),
          styles_(options.keepDefaultFont) {}

    DocumentSink *first_pass() override { return render::kSpoolBody ? nullptr : &stylePass_; }

    void begin(const DocumentInfo &info) override {
        if (title_.empty())
            title_ = info.source;
    }

    void note(const Note &note, size_t index) override {
        if (!stylesKnown_)
            styles_.add(note);
        if (notes_.size() <= index)
            notes_.resize(index + 1);
        notes_[index] = note;
    }

    void paragraph(const Paragraph &p) override {
        placer_.next(p, [this](const Paragraph &q, const PagePlace &page) { place(q, page); });
    }

    void end(const std::vector<Note> &, DocumentEnd) override {
        placer_.finish([this](const Paragraph &q, const PagePlace &page) { place(q, page); });
        flush(); // the head too, for a document without paragraphs
        zip_.write("</office:text>\n</office:body>\n</office:document-content>\n");
        zip_.end();
        finish_package();
    }

  private:
    void place(const Paragraph &p, const PagePlace &page) {
        write_paragraph(body_, p, true, page);
        body_ += '\n';
        render::pass_body_on(body_, spool_, stylesKnown_, [this] { flush(); });
    }

    // Without the spool, the first read: the styles and fonts the second one will use, in its
    // order.
    class StylePass : public DocumentSink {
      public:
        explicit StylePass(OdtRenderer &renderer) : renderer_(renderer) {}
        void note(const Note &note, size_t) override { renderer_.styles_.add(note); }
        void paragraph(const Paragraph &p) override { placer_.next(p, add_); }
        void end(const std::vector<Note> &, DocumentEnd) override {
            placer_.finish(add_);
            renderer_.stylesKnown_ = true;
        }

      private:
        OdtRenderer &renderer_;
        PagePlacer placer_;
        const PagePlacer::Emit add_ = [this](const Paragraph &p, const PagePlace &page) {
            renderer_.styles_.add(p, page);
        };
    };

    void head() {
        if (headWritten_)
            return;
        headWritten_ = true;
        zip_.add("mimetype", "application/vnd.oasis.opendocument.text", false);
        zip_.begin("content.xml");
        zip_.write(std::string(kXmlHead) + "<office:document-content" + std::string(kNamespaces) +
                   ">\n" + styles_.font_faces() + "<office:automatic-styles>\n" +
                   styles_.declarations() +
                   "</office:automatic-styles>\n<office:body>\n<office:text>\n");
    }

    void flush() {
        if (!headWritten_) {
            head();
            spool_.copy_to([this](std::string_view bytes) { zip_.write(bytes); });
        }
        zip_.write(body_);
        body_.clear();
    }

    // Blanks that ODF would fold: a blank after another, or where the text begins, is written
    // as <text:s/>.
    struct Text {
        std::string &out;
        size_t blanks = 0;
        bool afterLetter = false; // the last thing written is a character other than a blank
        void flush_blanks() {
            if (blanks == 0)
                return;
            if (afterLetter) {
                out += ' ';
                --blanks;
            }
            if (blanks == 1) {
                out += "<text:s/>"sv;
            } else if (blanks > 1) {
                out += "<text:s text:c=\""sv;
                out += std::to_string(blanks);
                out += "\"/>"sv;
            }
            blanks = 0;
            afterLetter = false;
        }
        void element(std::string_view xml) {
            flush_blanks();
            out += xml;
            afterLetter = false;
        }
    };

    void write_paragraph(std::string &out, const Paragraph &p, bool main,
                         const PagePlace &page = {}) {
        // Read once, the styles are named as they are met: in the order a first read would
        // have met them, the notes' when they arrive, before the paragraph that refers to them.
        const bool add = !stylesKnown_;
        const std::string style = styles_.paragraph_name(p, page, add);
        if (style.empty()) {
            out += "<text:p>"sv;
        } else {
            out += "<text:p text:style-name=\""sv;
            out += style;
            out += "\">"sv;
        }
        Text text{out};
        std::string span; // the open span's style, empty when none is open
        auto set_span = [&](const std::string &want) {
            if (want == span)
                return;
            text.flush_blanks();
            if (!span.empty())
                out += "</text:span>"sv;
            if (!want.empty()) {
                out += "<text:span text:style-name=\""sv;
                out += want;
                out += "\">"sv;
            }
            span = want;
        };
        for (const Inline &item : p.content) {
            switch (item.kind) {
            case InlineKind::Text:
                set_span(styles_.text_name(item.format, add));
                for (size_t i = 0, size = item.text.size(); i < size;) {
                    const auto c = static_cast<uint8_t>(item.text[i]);
                    if (codes_.blank(c)) {
                        ++text.blanks;
                        ++i;
                        continue;
                    }
                    text.flush_blanks();
                    text.afterLetter = true;
                    if (!codes_.plain(c)) {
                        out += codes_[c];
                        ++i;
                        continue;
                    }
                    const size_t from = i;
                    while (i < size && codes_.plain(static_cast<uint8_t>(item.text[i])))
                        ++i;
                    out.append(item.text, from, i - from);
                }
                break;
            case InlineKind::Tab:
                set_span(styles_.text_name(item.format, add));
                text.element("<text:tab/>"sv);
                break;
            case InlineKind::SoftHyphen:
                set_span(styles_.text_name(item.format, add));
                text.flush_blanks();
                out += "\xC2\xAD"; // U+00AD, which ODF readers take for a soft hyphen
                break;
            case InlineKind::NoteRef:
                set_span({});
                if (main) {
                    text.flush_blanks();
                    write_note(out, item.note);
                    text.afterLetter = false;
                }
                break;
            case InlineKind::PageBreak: // a property of the paragraph
                break;
            }
        }
        set_span({});
        text.flush_blanks();
        out += "</text:p>"sv;
    }

    void write_note(std::string &out, size_t index) {
        if (index >= notes_.size())
            return;
        // Take the note out: a reference is met once, and the text then needs no copy.
        const Note note = std::move(notes_[index]);
        notes_[index] = Note{};
        const Paragraph empty;
        if (note.kind == NoteKind::Other) {
            out += "<office:annotation>";
            for (const Paragraph &p : note.paragraphs)
                write_paragraph(out, p, false);
            if (note.paragraphs.empty())
                write_paragraph(out, empty, false);
            out += "</office:annotation>";
            return;
        }
        const std::string label = numbering_.label(note.number);
        out += "<text:note text:id=\"ftn" + std::to_string(++footnotes_) +
               "\" text:note-class=\"footnote\"><text:note-citation";
        if (!label.empty())
            out += " text:label=\"" + label + "\">" + label;
        else
            out += ">" + std::to_string(footnotes_ - labelled_);
        if (!label.empty())
            ++labelled_;
        out += "</text:note-citation><text:note-body>";
        // A blank between the number the note area shows and the note's text.
        const size_t at = out.size();
        write_paragraph(out, note.paragraphs.empty() ? empty : note.paragraphs[0], false);
        out.insert(out.find('>', at) + 1, "<text:s/>");
        for (size_t k = 1; k < note.paragraphs.size(); ++k)
            write_paragraph(out, note.paragraphs[k], false);
        out += "</text:note-body></text:note>";
    }

    using Section = render::PageFlow::Section;

    // The page as a section sets it; the header .HM and the footer .FM lines from the text.
    static std::string page_layout(const Section &section, size_t number) {
        const PageSetup &page = section.setup;
        const int32_t width = render::kLetterWidth;
        const int32_t height = section.paperLength.value_or(15840);
        const int32_t left = page.offsetOdd + page.leftMargin;
        const int32_t right = render::letter_right_margin(page);
        const bool header = page.has_header(), footer = has_footer(section);
        const int32_t top = header ? page.header_edge() : page.topMargin;
        const int32_t bottom = footer ? page.footer_edge() : page.bottomMargin;
        // The part is as tall as its lines; the gap between it and the text fills the rest
        // of the margin.
        auto part = [&](const char *name, const std::array<std::string, 3> &lines, int32_t margin,
                        int32_t edge, const char *side) {
            const int32_t lines_height = PageSetup::lines_taken(lines) * kTwipsPerLine;
            return std::string("<style:") + name + "-style><style:header-footer-properties " +
                   "fo:min-height=\"" + points(lines_height) + "\" fo:margin-" + side + "=\"" +
                   points(std::max(0, margin - edge - lines_height)) + "\"/></style:" + name +
                   "-style>";
        };
        return "<style:page-layout style:name=\"" + layout_name(number) +
               "\"><style:page-layout-properties fo:page-width=\"" + points(width) +
               "\" fo:page-height=\"" + points(height) + "\" fo:margin-top=\"" + points(top) +
               "\" fo:margin-bottom=\"" + points(bottom) + "\" fo:margin-left=\"" + points(left) +
               "\" fo:margin-right=\"" + points(right) + "\"/>" +
               (header ? part("header", page.header, page.topMargin, top, "bottom") : "") +
               (footer ? part("footer", page.footer, page.bottomMargin, bottom, "top") : "") +
               "</style:page-layout>\n";
    }

    static bool has_footer(const Section &section) {
        return section.setup.has_footer() || section.numbered();
    }

    // The right indent of header and footer lines: the "Header" style has the first section's;
    // a section whose right margin differs has styles of its own, named with its number.
    static int32_t margin_line_indent(const Section &section) {
        return render::margin_line_right_indent(render::letter_right_margin(section.setup));
    }
    static std::string margin_style(const std::vector<Section> &all, size_t number,
                                    const char *style) {
        return number == 1 || margin_line_indent(all[number - 1]) == margin_line_indent(all[0])
                   ? std::string(style)
                   : style + std::to_string(number);
    }

    // Header and footer lines, '#' the page-number field, none under .OP;
    // without footer lines the footer is the number alone, centred.
    std::string margin_lines(const Section &section, const std::array<std::string, 3> &lines,
                             const std::string &style) const {
        const std::string field = "<text:page-number text:select-page=\"current\">" +
                                  std::to_string(section.start.value_or(1)) + "</text:page-number>";
        const size_t last = PageSetup::lines_in_use(lines);
        std::string out;
        for (size_t i = 0; i < last; ++i) {
            out += "<text:p text:style-name=\"" + style + "\">";
            for (const HeaderPiece &piece : header_pieces(lines[i])) {
                if (piece.pageNumber) {
                    if (section.numbered())
                        out += field;
                    continue;
                }
                // Blanks place the text: each one kept.
                for (char code : piece.text)
                    out +=
                        code == ' ' ? std::string("<text:s/>") : codes_[static_cast<uint8_t>(code)];
            }
            out += "</text:p>";
        }
        if (last == 0)
            out += "<text:p text:style-name=\"Page_20_Number\">" + field + "</text:p>";
        return out;
    }

    std::string master_page(const std::vector<Section> &all, size_t number) const {
        const Section &section = all[number - 1];
        std::string out = "<style:master-page style:name=\"" + master_name(number) +
                          "\" style:page-layout-name=\"" + layout_name(number) + "\">";
        if (section.setup.has_header())
            out +=
                "<style:header>" +
                margin_lines(section, section.setup.header, margin_style(all, number, "Header")) +
                "</style:header>";
        if (has_footer(section))
            out +=
                "<style:footer>" +
                margin_lines(section, section.setup.footer, margin_style(all, number, "Footer")) +
                "</style:footer>";
        return out + "</style:master-page>\n";
    }

    // The page layouts, the header and footer styles of the sections after the first that
    // need their own, and the master pages.
    std::string page_styles() const {
        const std::vector<Section> all = placer_.flow().all_sections();
        std::string layouts, masters;
        for (size_t number = 1; number <= all.size(); ++number) {
            layouts += page_layout(all[number - 1], number);
            const PageSetup &setup = all[number - 1].setup;
            for (const char *style : {"Header", "Footer"})
                if (const std::string own = margin_style(all, number, style);
                    own != style &&
                    PageSetup::lines_in_use(own[0] == 'H' ? setup.header : setup.footer) > 0)
                    layouts += "<style:style style:name=\"" + own +
                               "\" style:family=\"paragraph\" style:parent-style-name=\"" + style +
                               "\" style:class=\"extra\"><style:paragraph-properties " +
                               "fo:margin-right=\"" + points(margin_line_indent(all[number - 1])) +
                               "\"/></style:style>\n";
            masters += master_page(all, number);
        }
        return "<office:automatic-styles>\n" + layouts +
               "</office:automatic-styles>\n<office:master-styles>\n" + masters +
               "</office:master-styles>\n";
    }

    void finish_package() {
        const std::string fontName = markup_escape(styles_.default_face());
        zip_.add("styles.xml",
                 std::string(kXmlHead) + "<office:document-styles" + std::string(kNamespaces) +
                     ">\n" + styles_.font_faces() +
                     "<office:styles>\n"
                     "<style:default-style style:family=\"paragraph\">"
                     "<style:paragraph-properties style:tab-stop-distance=\"" +
                     points(8 * kTwipsPerColumn) + "\"/><style:text-properties style:font-name=\"" +
                     fontName +
                     "\" fo:font-size=\"12pt\"/></style:default-style>\n"
                     "<style:style style:name=\"Standard\" style:family=\"paragraph\" "
                     "style:class=\"text\"><style:paragraph-properties fo:margin-top=\"0pt\" "
                     "fo:margin-bottom=\"0pt\"/></style:style>\n"
                     // Header and footer lines at WordStar's line, as the text's lines are:
                     // the font's own line would make them taller than the margins allow.
                     "<style:style style:name=\"Header\" style:family=\"paragraph\" "
                     "style:parent-style-name=\"Standard\" style:class=\"extra\">"
                     "<style:paragraph-properties fo:margin-right=\"" +
                     points(margin_line_indent(placer_.flow().all_sections().front())) +
                     "\" fo:line-height=\"" + points(kTwipsPerLine) +
                     "\"/></style:style>\n"
                     "<style:style style:name=\"Footer\" style:family=\"paragraph\" "
                     "style:parent-style-name=\"Header\" style:class=\"extra\"/>\n"
                     "<style:style style:name=\"Page_20_Number\" style:family=\"paragraph\" "
                     "style:parent-style-name=\"Footer\"><style:paragraph-properties "
                     "fo:margin-right=\"0pt\" fo:text-align=\"center\"/></style:style>\n"
                     "<style:style style:name=\"Footnote_20_Symbol\" "
                     "style:display-name=\"Footnote Symbol\" style:family=\"text\">"
                     "<style:text-properties style:text-position=\"super 58%\"/></style:style>\n"
                     "<style:style style:name=\"Footnote_20_anchor\" "
                     "style:display-name=\"Footnote anchor\" style:family=\"text\">"
                     "<style:text-properties style:text-position=\"super 58%\"/></style:style>\n"
                     "<text:notes-configuration text:note-class=\"footnote\" "
                     "text:citation-style-name=\"Footnote_20_Symbol\" "
                     "text:citation-body-style-name=\"Footnote_20_anchor\" "
                     "style:num-format=\"1\" text:start-value=\"0\" "
                     "text:footnotes-position=\"page\" text:start-numbering-at=\"document\"/>\n"
                     "</office:styles>\n" +
                     page_styles() + "</office:document-styles>\n");

        std::string meta = "<meta:generator>" + std::string(render::kProgram) + "/" +
                           std::string(render::kVersion) + "</meta:generator>";
        if (!title_.empty())
            meta += "<dc:title>" + markup_escape(title_) + "</dc:title>";
        zip_.add("meta.xml", std::string(kXmlHead) + "<office:document-meta" +
                                 std::string(kNamespaces) + ">\n<office:meta>" + meta +
                                 "</office:meta>\n</office:document-meta>\n");

        std::string manifest =
            std::string(kXmlHead) +
            "<manifest:manifest "
            "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
            "manifest:version=\"1.3\">\n"
            "<manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.3\" "
            "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>\n";
        for (const char *part : {"content.xml", "styles.xml", "meta.xml"})
            manifest += std::string("<manifest:file-entry manifest:full-path=\"") + part +
                        "\" manifest:media-type=\"text/xml\"/>\n";
        zip_.add("META-INF/manifest.xml", manifest + "</manifest:manifest>\n");
        zip_.finish();
    }

    render::XmlCodes codes_;
    PagePlacer placer_;
    std::string title_;
    render::ZipWriter zip_;
    StylePass stylePass_;
    Styles styles_;
    bool stylesKnown_ = false; // the first read has collected them: the body can stream
    bool headWritten_ = false;
    std::string body_;        // content.xml not yet written (nor spooled)
    render::Spool spool_;     // the body before the head is known
    std::vector<Note> notes_; // by index, until referred to
    render::NoteNumbering numbering_;
    int footnotes_ = 0, labelled_ = 0;
};

} // namespace

std::unique_ptr<Renderer> make_odt_renderer(const RenderOptions &options, std::ostream &out) {
    return std::make_unique<OdtRenderer>(options, out);
}

} // namespace ruzur::host
