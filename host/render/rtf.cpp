// Rich Text Format for word processors: plain ASCII, characters beyond it as \u escapes.
//
// The font table must come first in the file, yet which fonts a document uses is known only
// at its end. render() therefore reads the document twice: the first read only notes the fonts
// in the order the second one meets them, and the second writes the header with their table
// and then each paragraph as it arrives. Fed without the first read (a replayed document),
// the renderer keeps the body and puts the header in front of it at the end: the same bytes.
// Notes are written where they are referred to, as \footnote groups, annotations as
// \annotation groups.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "font_family.h"
#include "page_flow.h"
#include "ruzur/renderer.h"
#include "wrap_width.h"

namespace ruzur::host {
namespace {

class RtfRenderer : public Renderer {
  public:
    RtfRenderer(const RenderOptions &options, std::ostream &out)
        : codepage_(*options.codepage), keepDefaultFont_(options.keepDefaultFont), out_(out),
          fontPass_(*this) {
        for (int code = 0; code < 256; ++code)
            encode(codes_[code], codepage_.to_unicode(static_cast<uint8_t>(code)));
    }

    DocumentSink *first_pass() override { return &fontPass_; }

    void note(const Note &note, size_t index) override { keep(notes_, note, index); }

    void paragraph(const Paragraph &p) override {
        breaks_.next(
            p, [this](const Paragraph &q, const render::PageFlow::Step &step) { place(q, step); });
    }

    void end(const std::vector<Note> &, DocumentEnd) override {
        breaks_.finish(
            [this](const Paragraph &q, const render::PageFlow::Step &step) { place(q, step); });
        write_body();
        if (!headerWritten_)
            write_header(); // an empty document
        out_ << "}\n";
        out_.flush();
    }

  private:
    void place(const Paragraph &p, const render::PageFlow::Step &step) {
        if (step.newSection)
            body_ += "\\sect" + section_words(fontsKnown_ ? passSections_ : flow_.sections(),
                                              flow_.sections().size());
        else if (step.pageBreakBefore)
            body_ += "\\page\n";
        const size_t at = body_.size();
        render(body_, p, nullptr, overflow(p));
        if (step.keepWithNext)
            body_.insert(at + std::string_view("\\pard\\plain").size(), "\\keepn");
        body_ += "\\par\n";
        if (fontsKnown_ && body_.size() >= kFlushBytes)
            write_body();
    }

    static constexpr size_t kFlushBytes = 64 * 1024;

    // The first read: the fonts of every run the second read will render, in its order.
    class FontPass : public DocumentSink {
      public:
        explicit FontPass(RtfRenderer &renderer) : renderer_(renderer) {}
        void note(const Note &note, size_t index) override { keep(notes_, note, index); }
        void paragraph(const Paragraph &p) override {
            renderer_.collect_fonts(p, notes_);
            renderer_.passFlow_.next(p);
        }
        void end(const std::vector<Note> &, DocumentEnd) override {
            notes_.clear();
            renderer_.passSections_ = renderer_.passFlow_.all_sections();
            renderer_.fontsKnown_ = true;
        }

      private:
        RtfRenderer &renderer_;
        std::vector<Note> notes_;
    };

    static void keep(std::vector<Note> &notes, const Note &note, size_t index) {
        if (notes.size() <= index)
            notes.resize(index + 1);
        notes[index] = note;
    }

    // Walks the paragraph as render() does, notes at their references included.
    void collect_fonts(const Paragraph &p, std::vector<Note> &notes) {
        for (const Inline &item : p.content) {
            if (item.kind == InlineKind::NoteRef) {
                if (item.note < notes.size()) {
                    Note note = std::move(notes[item.note]);
                    notes[item.note] = Note{};
                    for (const Paragraph &inNote : note.paragraphs)
                        collect_fonts(inNote, notes);
                }
            } else if (item.kind != InlineKind::PageBreak) {
                font_index(item.format);
            }
        }
    }

    // A line laid out by hand is set as it was typed, past the right margin if need be.
    int32_t overflow(const Paragraph &p) const {
        return render::hand_line_right_indent(p, page_right(flow_.setup()) - render::kPaperEdge);
    }

    // Every character beyond ASCII is a \u escape, so no code page needs naming. The page is
    // the document's: US Letter's width, the paper length, margins and offset it sets, its
    // header and footer with the page number (\chpgn), numbered from its .PN.
    void write_header() {
        out_ << "{\\rtf1\\ansi\\deff0\\uc1\n{\\fonttbl";
        if (fonts_.empty())
            out_ << "{\\f0\\froman\\fcharset0 ;}";
        for (size_t i = 0; i < fonts_.size(); ++i)
            out_ << "{\\f" << i << family(fonts_[i].second) << "\\fcharset0 "
                 << ascii(fonts_[i].second) << ";}";
        const render::PageFlow::Section first =
            fontsKnown_ ? passSections_.front() : flow_.all_sections().front();
        const PageSetup &page = first.setup;
        const int32_t width = render::kLetterWidth;
        const int32_t left = page.offsetOdd + page.leftMargin;
        out_ << "}\n\\paperw" << width << "\\paperh" << first.paperLength.value_or(15840)
             << "\\margl" << left << "\\margr" << page_right(page) << "\\margt" << page.topMargin
             << "\\margb" << page.bottomMargin << "\n";
        out_ << section_words({first}, 1);
        headerWritten_ = true;
    }

    // A section's own page: where its header and footer stand, its numbering, its header
    // and footer; the page itself too for those after the first. A section without a header
    // of its own would take the one before it: from the first header on, each has one, empty
    // where it has none. Footers alike. `number` counts sections from 1.
    std::string section_words(const std::vector<render::PageFlow::Section> &all,
                              size_t number) const {
        const render::PageFlow::Section &section = all[number - 1];
        const PageSetup &page = section.setup;
        std::string out = "\\sectd";
        if (number > 1)
            out += "\\pgwsxn" + std::to_string(render::kLetterWidth) + "\\pghsxn" +
                   std::to_string(section.paperLength.value_or(15840)) + "\\marglsxn" +
                   std::to_string(page.offsetOdd + page.leftMargin) + "\\margrsxn" +
                   std::to_string(page_right(page)) + "\\margtsxn" +
                   std::to_string(page.topMargin) + "\\margbsxn" +
                   std::to_string(page.bottomMargin);
        out += "\\headery" + std::to_string(page.header_edge()) + "\\footery" +
               std::to_string(page.footer_edge());
        if (section.start)
            out += "\\pgnstarts" + std::to_string(*section.start) + "\\pgnrestart";
        out += "\n";
        auto earlier = [&](auto has) {
            return std::any_of(all.begin(), all.begin() + static_cast<ptrdiff_t>(number), has);
        };
        const auto footed = [](const render::PageFlow::Section &s) {
            return s.setup.has_footer() || s.numbered();
        };
        if (page.has_header())
            out += "{\\header " + margin_lines(section, page.header) + "}\n";
        else if (earlier([](const auto &s) { return s.setup.has_header(); }))
            out += "{\\header \\pard\\plain\\par }\n";
        if (footed(section))
            out += "{\\footer " + margin_lines(section, page.footer) + "}\n";
        else if (earlier(footed))
            out += "{\\footer \\pard\\plain\\par }\n";
        return out;
    }

    // Header or footer lines, '#' the page number, none under .OP; without footer lines the
    // number alone, centred.
    std::string margin_lines(const render::PageFlow::Section &section,
                             const std::array<std::string, 3> &lines) const {
        // At WordStar's line, as the text's lines are: the font's own line would make the
        // part taller than the margin has room for.
        const std::string marginLine =
            "\\pard\\plain\\sl-" + std::to_string(kTwipsPerLine) + "\\slmult0 ";
        const std::string reach =
            "\\ri" + std::to_string(render::margin_line_right_indent(page_right(section.setup))) +
            " ";
        const size_t last = PageSetup::lines_in_use(lines);
        std::string out;
        for (size_t i = 0; i < last; ++i) {
            out += marginLine + reach;
            for (const HeaderPiece &piece : header_pieces(lines[i])) {
                if (piece.pageNumber) {
                    if (section.numbered())
                        out += "\\chpgn ";
                    continue;
                }
                for (char code : piece.text) {
                    const Encoded &e = codes_[static_cast<uint8_t>(code)];
                    out += e.text ? e.rtf : "{" + e.rtf + "}";
                }
            }
            out += "\\par ";
        }
        if (last == 0)
            out += marginLine + "\\qc\\chpgn\\par ";
        return out;
    }

    void write_body() {
        if (!headerWritten_)
            write_header();
        out_.write(body_.data(), static_cast<std::streamsize>(body_.size()));
        body_.clear();
    }

    static const char *family(const std::string &name) {
        // Fixed pitch by \\fprq1 alone: readers such as pandoc take \\fmodern text for code.
        if (name == kFixedPitch)
            return "\\fnil\\fprq1";
        switch (render::font_family(name)) {
        case render::FontFamily::Serif:
            return "\\froman";
        case render::FontFamily::Sans:
            return "\\fswiss";
        case render::FontFamily::Mono:
            return "\\fmodern";
        case render::FontFamily::Script:
            return "\\fscript";
        case render::FontFamily::Decorative:
            return "\\fdecor";
        }
        return "\\fnil";
    }

    // Font names are plain ASCII in the filter's table; anything else would break the group.
    static std::string ascii(const std::string &name) {
        std::string out;
        for (char c : name)
            if (c >= 0x20 && c < 0x7F && c != '\\' && c != '{' && c != '}' && c != ';')
                out += c;
        return out;
    }

    // The table index of a font; fonts without a name fall back to the default font 0. The
    // filter's default font, which the document did not choose, is a fixed-pitch face unless
    // the options keep its name.
    size_t font_index(const CharFormat &f) {
        if (f.fontName.empty())
            return 0;
        const std::string &name =
            !keepDefaultFont_ && f.font == kDefaultFont ? kFixedPitch : f.fontName;
        for (size_t i = 0; i < fonts_.size(); ++i)
            if (fonts_[i].first == f.font && fonts_[i].second == name)
                return i;
        fonts_.emplace_back(f.font, name);
        return fonts_.size() - 1;
    }

    // The character state a paragraph's text is written in, to write only what changes.
    struct State {
        bool bold = false, italic = false, underline = false;
        size_t font = 0;
        int32_t size = 24; // \plain's size
        bool fontSet = false;
    };

    // A control word written last needs a space before text that could extend it.
    struct Writer {
        std::string &out;
        bool pending = false;
        void word(const std::string &w) {
            out += w;
            pending = true;
        }
        void text(std::string_view t) {
            if (pending)
                out += ' ';
            pending = false;
            out += t;
        }
        void group(std::string_view g) { // a complete group or a symbol: delimits itself
            out += g;
            pending = false;
        }
    };

    void change(Writer &w, State &s, const CharFormat &f) {
        size_t font = font_index(f);
        if (!s.fontSet || font != s.font)
            w.word("\\f" + std::to_string(font));
        if (f.size > 0 && f.size != s.size)
            w.word("\\fs" + std::to_string(f.size));
        s.font = font;
        s.fontSet = true;
        if (f.size > 0)
            s.size = f.size;
        if (f.bold != s.bold)
            w.word(f.bold ? "\\b" : "\\b0");
        if (f.italic != s.italic)
            w.word(f.italic ? "\\i" : "\\i0");
        if (f.underline != s.underline)
            w.word(f.underline ? "\\ul" : "\\ulnone");
        s.bold = f.bold;
        s.italic = f.italic;
        s.underline = f.underline;
    }

    // A character as the body holds it: text (which a pending control word needs a space
    // before) or a group or symbol that delimits itself.
    struct Encoded {
        std::string rtf;
        bool text = false;
    };

    static void encode(Encoded &e, char32_t c) {
        if (c == '\\' || c == '{' || c == '}') {
            e.rtf = std::string{'\\', static_cast<char>(c)};
        } else if (c >= 0x20 && c < 0x7F) {
            e.rtf = std::string(1, static_cast<char>(c));
            e.text = true;
        } else {
            // \u takes a signed 16-bit number; '?' stands in for readers without Unicode.
            // The space ends the number: some readers skip one character too many after
            // "\u233?" written without it.
            int32_t n = c > 0xFFFF ? 0xFFFD : static_cast<int32_t>(c);
            if (n > 32767)
                n -= 65536;
            e.rtf = "\\u" + std::to_string(n) + " ?";
        }
    }

    void character(Writer &w, uint8_t code) const {
        const Encoded &e = codes_[code];
        if (e.text)
            w.text(e.rtf);
        else
            w.group(e.rtf);
    }

    // Writes the paragraph's properties and text, without its closing \par; `note` is the
    // note's number mark to put at the start of the text of a note's first paragraph.
    void render(std::string &out, const Paragraph &p, const char *noteMark,
                int32_t extraRight = 0) {
        const ParagraphFormat &f = p.format;
        Writer w{out};
        w.word("\\pard\\plain");
        if (f.left != 0)
            w.word("\\li" + std::to_string(f.left));
        if (const int32_t right = render::wrap_right_indent(f) + extraRight; right != 0)
            w.word("\\ri" + std::to_string(right));
        if (f.firstLine != f.left)
            w.word("\\fi" + std::to_string(f.firstLine - f.left));
        w.word(f.alignment == Alignment::Centre ? "\\qc" : "\\ql");
        if (f.spacing.height > 0) {
            // A negative \sl is an exact height; \slmult1 makes it a multiple of single spacing.
            if (f.spacing.kind == SpacingKind::Exact)
                w.word("\\sl-" + std::to_string(f.spacing.height) + "\\slmult0");
            else
                w.word("\\sl" + std::to_string(f.spacing.height) + "\\slmult1");
        }
        for (const TabStop &t : f.tabs) {
            if (t.kind == TabKind::Decimal)
                w.word("\\tqdec");
            else if (t.kind == TabKind::Right)
                w.word("\\tqr");
            else if (t.kind == TabKind::Centre)
                w.word("\\tqc");
            w.word("\\tx" + std::to_string(t.position));
        }
        State s;
        if (noteMark)
            w.group(noteMark);
        for (const Inline &item : p.content) {
            if (item.kind != InlineKind::NoteRef && item.kind != InlineKind::PageBreak)
                change(w, s, item.format);
            switch (item.kind) {
            case InlineKind::Text: {
                // Raised and lowered text goes in a group of its own: readers agree on what
                // a group ends, less so on the words that turn \super and \sub off.
                bool raised = item.format.superscript || item.format.subscript;
                if (raised) {
                    w.group("{");
                    w.word(item.format.superscript ? "\\super" : "\\sub");
                }
                for (char code : item.text)
                    character(w, static_cast<uint8_t>(code));
                if (raised)
                    w.group("}");
                break;
            }
            case InlineKind::Tab:
                w.word("\\tab");
                break;
            case InlineKind::SoftHyphen:
                w.group("\\-");
                break;
            case InlineKind::NoteRef:
                write_note(w, item.note);
                break;
            case InlineKind::PageBreak: // word processors lay out their own pages
                break;
            }
        }
    }

    // A numbered note as a footnote inside the group that makes its reference mark
    // superscript, as word processors write them; an annotation as an annotation (a
    // comment), without a number.
    void write_note(Writer &w, size_t index) {
        // Take the note out: a reference is met once, and the text then needs no copy.
        Note note;
        if (index < notes_.size()) {
            note = std::move(notes_[index]);
            notes_[index] = Note{};
        }
        const bool annotation = note.kind == NoteKind::Other;
        w.group(annotation ? "{\\*\\atnid }{\\*\\atnauthor }\\chatn{\\*\\annotation"
                           : "{\\super\\chftn{\\footnote");
        w.pending = true;
        for (size_t i = 0; i < note.paragraphs.size(); ++i) {
            if (i > 0)
                w.word("\\par");
            std::string text;
            render(text, note.paragraphs[i], i == 0 && !annotation ? "{\\super\\chftn} " : nullptr);
            w.group(text);
            w.pending = true;
        }
        w.group(annotation ? "}" : "}}");
    }

    inline static const std::string kFixedPitch = "Courier New"; // 10 per inch at 12 pt

    const CodePage &codepage_;
    bool keepDefaultFont_;
    std::ostream &out_;
    Encoded codes_[256];
    FontPass fontPass_;
    render::PageFlow flow_{true}; // the rendering read's
    render::BreakPlacement breaks_{flow_};
    render::PageFlow passFlow_{true}; // the first read's, known before the header is written
    // The first read's sections, settled: a section's page style is known only at its end,
    // and the rendering read writes it at its start.
    std::vector<render::PageFlow::Section> passSections_;
    // The right margin: the text area and half a column for rounding in the reader.
    static int32_t page_right(const PageSetup &page) {
        return std::max(render::kPaperEdge, render::kLetterWidth - page.offsetOdd -
                                                page.leftMargin - page.rightMargin -
                                                kTwipsPerColumn / 2);
    }
    bool fontsKnown_ = false;    // the first read has filled fonts_: the body can stream
    bool headerWritten_ = false; // ...and the header has gone out
    std::string body_;           // what is not yet written
    std::vector<Note> notes_;    // by index, until referred to
    std::vector<std::pair<int32_t, std::string>> fonts_; // the table: number and name
};

} // namespace

std::unique_ptr<Renderer> make_rtf_renderer(const RenderOptions &options, std::ostream &out) {
    return std::make_unique<RtfRenderer>(options, out);
}

} // namespace ruzur::host
