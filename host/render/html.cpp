// A standalone HTML5 document, written so that it is also well-formed XML: every element
// closed, attributes quoted, text escaped. Each paragraph is written as it arrives; the notes
// follow the text in a footnotes section, linked both ways with their references.
#include <cstdio>
#include <string>
#include <vector>

#include "font_family.h"
#include "ruzur/renderer.h"

namespace ruzur::host {
namespace {

void escape_into(std::string &out, char32_t c) {
    switch (c) {
    case '&':
        out += "&amp;";
        break;
    case '<':
        out += "&lt;";
        break;
    case '>':
        out += "&gt;";
        break;
    case '"':
        out += "&quot;";
        break;
    case '\'':
        out += "&#39;";
        break;
    default:
        append_utf8(out, c);
    }
}

// For text and attribute values alike; a style value keeps its quotes, which a
// double-quoted attribute holds as they are.
std::string escape(std::string_view utf8, bool keepApostrophe = false) {
    std::string out;
    for (char c : utf8)
        if (c == '&' || c == '<' || c == '>' || c == '"' || (c == '\'' && !keepApostrophe))
            escape_into(out, static_cast<unsigned char>(c));
        else
            out += c;
    return out;
}

// A length in points, from twips: at most two decimals (a twip is 0.05 pt).
std::string points(int32_t twips) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", twips / 20.0);
    std::string s = buf;
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s + "pt";
}

std::string number(double value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", value);
    std::string s = buf;
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s;
}

// font-family with a generic fallback: the WordStar names are printer fonts that no browser has.
std::string font_css(const CharFormat &f) {
    std::string css;
    if (!f.fontName.empty()) {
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

class HtmlRenderer : public Renderer {
  public:
    HtmlRenderer(const RenderOptions &options, std::ostream &out)
        : codepage_(*options.codepage), title_(options.title), out_(out) {
        for (int code = 0; code < 256; ++code)
            escape_into(codes_[code], codepage_.to_unicode(static_cast<uint8_t>(code)));
    }

    void begin(const DocumentInfo &info) override {
        std::string title = !title_.empty()        ? title_
                            : !info.source.empty() ? info.source
                                                   : "Document";
        out_ << "<!DOCTYPE html>\n"
                "<html>\n"
                "<head>\n"
                "<meta charset=\"utf-8\"/>\n"
                "<title>"
             << escape(title)
             << "</title>\n"
                "<style>\n"
                "p { margin: 0; }\n"
                "p:empty::after { content: \"\\a0\"; }\n"
                ".tab { white-space: pre; }\n"
                "section.footnotes { margin-top: 1em; border-top: 1px solid; }\n"
                "</style>\n"
                "</head>\n"
                "<body>\n";
        begun_ = true;
    }

    void paragraph(const Paragraph &p) override {
        if (!begun_)
            begin({});
        out_ << render(p, "") << '\n';
    }

    void note(const Note &note, size_t index) override { label(note, index); }

    void end(const std::vector<Note> &notes, DocumentEnd) override {
        if (!begun_)
            begin({});
        if (!notes.empty()) {
            out_ << "<section class=\"footnotes\">\n";
            for (size_t i = 0; i < notes.size(); ++i) {
                std::string k = std::to_string(i + 1);
                std::string back = "<a href=\"#fnref" + k + "\">[" + label(notes[i], i) + "]</a> ";
                out_ << "<div class=\"footnote\" id=\"fn" << k << "\">\n";
                if (notes[i].paragraphs.empty())
                    out_ << "<p>" << back << "</p>\n";
                for (size_t n = 0; n < notes[i].paragraphs.size(); ++n)
                    out_ << render(notes[i].paragraphs[n], n == 0 ? back : "") << '\n';
                out_ << "</div>\n";
            }
            out_ << "</section>\n";
        }
        out_ << "</body>\n</html>\n";
        out_.flush();
    }

  private:
    // font_css() of a format, formatted once per font name and size.
    const std::string &css_of(const CharFormat &f) const {
        for (const CssEntry &e : css_)
            if (e.size == f.size && e.fontName == f.fontName)
                return e.css;
        if (css_.size() >= kCssEntries)
            css_.clear();
        css_.push_back({f.fontName, f.size, font_css(f)});
        return css_.back().css;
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

    std::string paragraph_style(const Paragraph &p, const CharFormat *base) const {
        const ParagraphFormat &f = p.format;
        std::string css;
        if (f.left != 0)
            css += "margin-left:" + points(f.left) + ";";
        if (f.right != 0)
            css += "margin-right:" + points(f.right) + ";";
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
        for (const Inline &item : p.content)
            if (item.kind == InlineKind::PageBreak) {
                css += "break-after:page;";
                break;
            }
        return css;
    }

    std::string render(const Paragraph &p, const std::string &prefix) const {
        const CharFormat *base = nullptr;
        for (const Inline &item : p.content)
            if (item.kind == InlineKind::Text) {
                base = &item.format;
                break;
            }
        std::string out = "<p";
        if (std::string css = paragraph_style(p, base); !css.empty())
            out += " style=\"" + escape(css, true) + "\"";
        out += ">" + prefix;

        // Open elements, outermost first; a span for a font other than the paragraph's sits
        // outside them all.
        std::vector<Attr> open;
        bool span = false;
        std::string spanCss;
        auto close_to = [&](size_t depth) {
            while (open.size() > depth) {
                out += "</";
                out += tag_of(open.back());
                out += ">";
                open.pop_back();
            }
        };
        for (const Inline &item : p.content) {
            if (item.kind == InlineKind::PageBreak)
                continue;
            if (item.kind != InlineKind::NoteRef) {
                std::string css = base ? css_of(item.format) : std::string();
                if (base && css == css_of(*base))
                    css.clear();
                if (css != spanCss) {
                    close_to(0);
                    if (span)
                        out += "</span>";
                    span = !css.empty();
                    spanCss = css;
                    if (span)
                        out += "<span style=\"" + escape(css, true) + "\">";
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
                for (char code : item.text)
                    out += codes_[static_cast<uint8_t>(code)];
                break;
            case InlineKind::Tab:
                out += "<span class=\"tab\">\t</span>";
                break;
            case InlineKind::SoftHyphen:
                out += "&#173;";
                break;
            case InlineKind::NoteRef: {
                std::string k = std::to_string(item.note + 1);
                std::string shown = item.note < labels_.size() && !labels_[item.note].empty()
                                        ? labels_[item.note]
                                        : k;
                out += "<a href=\"#fn" + k + "\" id=\"fnref" + k + "\"><sup>" + escape(shown) +
                       "</sup></a>";
                break;
            }
            case InlineKind::PageBreak:
                break;
            }
        }
        close_to(0);
        if (span)
            out += "</span>";
        out += "</p>";
        return out;
    }

    struct CssEntry {
        std::string fontName;
        int32_t size;
        std::string css;
    };
    static constexpr size_t kCssEntries = 64;

    const CodePage &codepage_;
    std::string codes_[256]; // each code as escaped UTF-8
    mutable std::vector<CssEntry> css_;
    std::string title_;
    std::ostream &out_;
    bool begun_ = false;
    std::vector<std::string> labels_; // by note index, from note()
    int others_ = 0;                  // annotations labelled so far
};

} // namespace

std::unique_ptr<Renderer> make_html_renderer(const RenderOptions &options, std::ostream &out) {
    return std::make_unique<HtmlRenderer>(options, out);
}

} // namespace ruzur::host
