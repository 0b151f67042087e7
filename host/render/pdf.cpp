// PDF: the document printed as WordStar laid it out. The page is the one the document's
// layout commands set (page_layout.h), by default WordStar's: a page offset of 0.8 inch
// before the text area, a top margin of 3 lines and a bottom margin of 8 at 6 lines per
// inch, the page number centred two lines below the text; headers and footers at their
// margins, page numbers from .PN, none under .OP, new pages at .PA and .CP. Pango breaks and
// shapes the lines (tab arrays for the stops, U+00AD for soft hyphens); each line then goes
// on the page at the paragraph's line spacing, and a page is written as soon as it is full.
// Numbered notes are set at the foot of the page that refers to them, under a short rule;
// annotations, and notes nothing refers to, follow the text under a heading.
#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "pdf_fonts.h"
#include "ruzur/page_layout.h"
#include "ruzur/renderer.h"
#include "wrap_width.h"

#if !PANGO_VERSION_CHECK(1, 50, 0)
#error "the PDF renderer needs Pango 1.50 or later (decimal tab stops)"
#endif

namespace ruzur::host {
namespace {

constexpr double kPointsPerTwip = 1.0 / 20;
constexpr double kLine = 12;           // one line at 6 lines per inch
constexpr double kPrinterEdge = 18;    // what a printer could not reach at the paper's edge
constexpr double kNoteRuleWidth = 144; // 2 inches
constexpr double kNoteGap = 12;        // the rule's line above a page's notes
constexpr int32_t kTabGrid = 8 * kTwipsPerColumn; // tabs past the last stop: every 8 columns
// Text is handed to Pango in pieces of about this many bytes, broken at a blank: a paragraph
// that never ends (a file with no line ends) is laid out in steps instead of all at once.
constexpr size_t kPieceBytes = 32 * 1024;
constexpr int kPrinterColumns = 80; // see TextRenderer: short hard-ended lines are not wrapped
// Half a column of room past the right margin: a line of 65 columns in a face of 10 to the
// inch (whose advances are rounded in the font's units) still fits its 6.5 inches.
constexpr int32_t kMarginSlack = kTwipsPerColumn / 2;

int to_pango(double points) {
    return static_cast<int>(std::lround(points * PANGO_SCALE));
}

double twips(int32_t value) {
    return value * kPointsPerTwip;
}

// Values from the document, bounded to what a page can show, so that no input makes the
// layout take absurd sizes.
int32_t bounded(int32_t value, int32_t low, int32_t high) {
    return std::clamp(value, low, high);
}

struct ObjectUnref {
    void operator()(void *object) const { g_object_unref(object); }
};
struct SurfaceDestroy {
    void operator()(cairo_surface_t *s) const { cairo_surface_destroy(s); }
};
struct ContextDestroy {
    void operator()(cairo_t *c) const { cairo_destroy(c); }
};
struct FontDescriptionFree {
    void operator()(PangoFontDescription *d) const { pango_font_description_free(d); }
};
struct AttrListUnref {
    void operator()(PangoAttrList *l) const { pango_attr_list_unref(l); }
};
struct TabArrayFree {
    void operator()(PangoTabArray *t) const { pango_tab_array_free(t); }
};
using LayoutPtr = std::shared_ptr<PangoLayout>;
using FontDescription = std::unique_ptr<PangoFontDescription, FontDescriptionFree>;

// One font map per thread, kept for the documents that thread renders (finding a font is
// slow the first time) and released when the thread ends.
PangoFontMap *thread_font_map() {
    thread_local std::unique_ptr<PangoFontMap, ObjectUnref> map(pango_cairo_font_map_new());
    return map.get();
}

LayoutPtr share(PangoLayout *layout) {
    return LayoutPtr(layout, ObjectUnref());
}

// One laid-out line waiting for its place: where it starts across, its ascent above the
// baseline and the height it takes down the page.
struct Line {
    LayoutPtr layout; // keeps the line alive
    PangoLayoutLine *line;
    double x;
    double ascent;
    double height;
};

struct Paper {
    double width, height;
};

Paper paper_size(PaperSize paper) {
    if (paper == PaperSize::A4)
        return {595.2756, 841.8898}; // 210 x 297 mm
    return {612, 792};               // 8.5 x 11 in
}

// "YYYY-MM-DDThh:mm:ss" in UTC from SOURCE_DATE_EPOCH, as the PDF's creation date; none when
// the variable is not set or not a number.
std::optional<std::string> source_date() {
    const char *value = std::getenv("SOURCE_DATE_EPOCH");
    if (!value || !*value)
        return std::nullopt;
    char *end = nullptr;
    const long long seconds = std::strtoll(value, &end, 10);
    if (*end != '\0' || seconds < 0)
        return std::nullopt;
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    if (!gmtime_r(&t, &utc) || utc.tm_year + 1900 > 9999)
        return std::nullopt;
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &utc);
    return std::string(buf);
}

class PdfRenderer : public Renderer {
  public:
    PdfRenderer(const RenderOptions &options, std::ostream &out)
        : out_(out), title_(options.title), paper_(paper_size(options.paper)),
          pageNumbers_(options.pageNumbers), keepDefaultFont_(options.keepDefaultFont),
          date_(source_date()), report_(options.pagination) {
        for (int code = 0; code < 256; ++code)
            options.codepage->append_utf8(codes_[code], static_cast<uint8_t>(code));
        surface_.reset(cairo_pdf_surface_create_for_stream(&PdfRenderer::write, this, paper_.width,
                                                           paper_.height));
        cr_.reset(cairo_create(surface_.get()));
        context_.reset(pango_font_map_create_context(thread_font_map()));
        pango_cairo_update_context(cr_.get(), context_.get());
        // Positions as Pango computes them, not rounded to whole points: tab stops and
        // centring land where the document puts them.
        pango_context_set_round_glyph_positions(context_.get(), FALSE);
        cairo_font_options_t *fontOptions = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(fontOptions, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(fontOptions, CAIRO_HINT_STYLE_NONE);
        pango_cairo_context_set_font_options(context_.get(), fontOptions);
        cairo_font_options_destroy(fontOptions);
        mono_ = render::monospace_family();
    }

    ~PdfRenderer() override {
        // A renderer dropped before end() (the read failed) writes nothing more. The surface
        // goes first, while everything its writes may touch is still there.
        discard_ = !finished_;
        foot_.clear();
        carried_.clear();
        numberLayout_.reset();
        cr_.reset();
        surface_.reset();
    }

    void begin(const DocumentInfo &info) override {
        if (title_.empty())
            title_ = info.source;
    }

    void paragraph(const Paragraph &p) override {
        for (const PageCommand &c : p.pageCommands)
            follow(c);
        set_paragraph(p);
    }

    void note(const Note &note, size_t index) override {
        if (notes_.size() <= index) {
            notes_.resize(index + 1);
            labels_.resize(index + 1);
            placed_.resize(index + 1, false);
        }
        if (labels_[index].empty())
            labels_[index] = note.kind == NoteKind::Numbered ? std::to_string(note.number)
                                                             : "*" + std::to_string(++others_);
        if (!placed_[index])
            notes_[index] = note;
    }

    void end(const std::vector<Note> &notes, DocumentEnd) override {
        for (size_t i = 0; i < notes.size(); ++i)
            note(notes[i], i); // labels of notes never referred to
        // After the text: the annotations, then the numbered notes nothing referred to.
        struct Section {
            const char *heading;
            bool annotations;
        } const sections[] = {{"Annotations", true}, {"Notes", false}};
        for (const Section &section : sections) {
            bool headed = false;
            for (size_t i = 0; i < notes.size(); ++i) {
                const bool annotation = notes[i].kind == NoteKind::Other;
                if (annotation != section.annotations || (!annotation && placed_[i]))
                    continue;
                if (!headed) {
                    set_heading(section.heading);
                    headed = true;
                }
                set_note_after_text(notes[i], labels_[i]);
            }
        }
        // The last page, and as many more as the notes that did not fit on it need.
        if (!pageOpen_ && (pages_ == 0 || !carried_.empty()))
            open_page();
        while (pageOpen_) {
            close_page();
            if (!carried_.empty())
                open_page();
        }
        finish();
    }

  private:
    // ---- Output ----

    static cairo_status_t write(void *self, const unsigned char *data, unsigned int length) {
        auto &r = *static_cast<PdfRenderer *>(self);
        try {
            if (r.discard_)
                return CAIRO_STATUS_SUCCESS;
            if (r.finishing_) {
                r.tail_.append(reinterpret_cast<const char *>(data), length);
                return CAIRO_STATUS_SUCCESS;
            }
            r.out_.write(reinterpret_cast<const char *>(data), length);
            return r.out_ ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
        } catch (...) {
            return CAIRO_STATUS_WRITE_ERROR;
        }
    }

    void finish() {
        cairo_pdf_surface_set_metadata(surface_.get(), CAIRO_PDF_METADATA_TITLE,
                                       title_.empty() ? "Document" : valid_utf8(title_).c_str());
        cairo_pdf_surface_set_metadata(surface_.get(), CAIRO_PDF_METADATA_CREATOR, "ruzur");
        if (date_)
            cairo_pdf_surface_set_metadata(surface_.get(), CAIRO_PDF_METADATA_CREATE_DATE,
                                           date_->c_str());
        // The fonts, the document information and the cross-reference table are written by
        // the finish; they are kept back to take out the creation date that cairo puts in
        // by itself, so that the same input gives the same bytes.
        finishing_ = true;
        cr_.reset();
        cairo_surface_finish(surface_.get());
        const cairo_status_t status = cairo_surface_status(surface_.get());
        finished_ = true;
        if (!date_)
            blank_creation_date(tail_);
        out_.write(tail_.data(), static_cast<std::streamsize>(tail_.size()));
        tail_.clear();
        out_.flush();
        if (status != CAIRO_STATUS_SUCCESS && status != CAIRO_STATUS_WRITE_ERROR)
            throw std::runtime_error(std::string("cannot make the PDF: ") +
                                     cairo_status_to_string(status));
        if (status == CAIRO_STATUS_WRITE_ERROR || !out_)
            out_.setstate(std::ios::badbit);
    }

    // Blanks the entry out, byte for byte, so that every offset of the cross-reference table
    // stays right: a run of blanks is white space like any other in a dictionary.
    static void blank_creation_date(std::string &tail) {
        static constexpr std::string_view kKey = "/CreationDate (";
        const size_t at = tail.rfind(kKey);
        if (at == std::string::npos)
            return;
        const size_t close = tail.find(')', at + kKey.size());
        if (close == std::string::npos)
            return;
        std::fill(tail.begin() + static_cast<std::ptrdiff_t>(at),
                  tail.begin() + static_cast<std::ptrdiff_t>(close) + 1, ' ');
    }

    // ---- Pages ----

    // ---- The document's page ----

    void follow(const PageCommand &c) {
        switch (c.kind) {
        case PageCommandKind::NewPage:
            if (pageOpen_ && bodyLines_ > 0)
                break_page();
            break;
        case PageCommandKind::ConditionalPage:
            if (pageOpen_ && bodyLines_ > 0 && body_bottom() - y_ < twips(c.value) - 0.01)
                break_page();
            break;
        case PageCommandKind::PageNumber:
            // The page the next line goes on.
            nextNumber_ = c.value;
            if (pageOpen_ && bodyLines_ == 0)
                number_ = c.value, nextNumber_ = 0;
            break;
        case PageCommandKind::PaperLength:
            paperLengthSet_ = true;
            setup_.apply(c);
            break;
        default:
            setup_.apply(c);
            break;
        }
    }

    double paper_height() const {
        return paperLengthSet_ ? twips(setup_.paperLength) : paper_.height;
    }
    double top_margin() const { return std::min(twips(setup_.topMargin), paper_height() - kLine); }
    // The bottom of the text: never above the first line's.
    double body_bottom() const { return pageBottom_; }
    bool numbered() const { return pageNumbers_ && setup_.pageNumbers; }

    void open_page() {
        ++pages_;
        number_ = nextNumber_ > 0 ? nextNumber_ : number_ + 1;
        nextNumber_ = 0;
        pageOpen_ = true;
        bodyLines_ = 0;
        pageHeight_ = paper_height();
        cairo_pdf_surface_set_size(surface_.get(), paper_.width, pageHeight_);
        offset_ = twips(setup_.offset(number_));
        y_ = top_margin();
        pageBottom_ = std::max(y_ + kLine, pageHeight_ - twips(setup_.bottomMargin));
        headed_ = false;
        foot_ = std::move(carried_);
        carried_.clear();
        footHeight_ = 0;
        for (const Line &l : foot_)
            footHeight_ += l.height;
    }

    void close_page() {
        cairo_t *cr = cr_.get();
        if (!foot_.empty()) {
            // As many of the notes' lines as fit below the text; the rest go on the next page.
            const double room = body_bottom() - y_ - kNoteGap;
            double used = 0;
            size_t fit = 0;
            while (fit < foot_.size() && (used + foot_[fit].height <= room || fit == 0)) {
                used += foot_[fit].height;
                ++fit;
            }
            carried_.assign(foot_.begin() + static_cast<std::ptrdiff_t>(fit), foot_.end());
            double top = std::max(y_ + kNoteGap, body_bottom() - used);
            cairo_save(cr);
            cairo_set_line_width(cr, 0.5);
            cairo_move_to(cr, offset_, top - kNoteGap / 2);
            cairo_rel_line_to(cr, kNoteRuleWidth, 0);
            cairo_stroke(cr);
            cairo_restore(cr);
            for (size_t i = 0; i < fit; ++i) {
                draw(foot_[i], top);
                top += foot_[i].height;
            }
        }
        foot_.clear();
        if (!headed_)
            draw_header();
        draw_footer();
        cairo_show_page(cr);
        pageOpen_ = false;
        bodyLinesBefore_ += bodyLines_;
        bodyLines_ = 0;
        if (report_)
            report_->pageEnds.push_back(bodyLinesBefore_);
    }

    // The header lines, .HM lines above the first line of text, the last one nearest it.
    void draw_header() {
        headed_ = true;
        const size_t last = PageSetup::lines_in_use(setup_.header);
        for (size_t i = 0; i < last; ++i)
            draw_margin_line(setup_.header[i], top_margin() - twips(setup_.headerMargin) -
                                                   static_cast<double>(last - 1 - i) * kLine);
    }

    // The footer lines from .FM lines below the last line of text; without a footer, the
    // page number there.
    void draw_footer() {
        const double top = body_bottom() + twips(setup_.footerMargin) - kLine;
        if (!setup_.has_footer()) {
            if (numbered())
                draw_page_number(top);
            return;
        }
        for (size_t i = 0; i < setup_.footer.size(); ++i)
            if (!setup_.footer[i].empty())
                draw_margin_line(setup_.footer[i], top + static_cast<double>(i) * kLine);
    }

    // A header or footer line at the page offset, its blanks placing its text, '#' the page
    // number (nothing under .OP).
    void draw_margin_line(const std::string &line, double top) {
        if (top < 0 || top + kLine > pageHeight_)
            return;
        std::string utf8;
        for (char c : header_text(line, numbered() ? std::optional<int>(number_) : std::nullopt))
            utf8 += codes_[static_cast<uint8_t>(c)];
        PangoLayout *l = number_layout();
        pango_layout_set_text(l, utf8.data(), static_cast<int>(utf8.size()));
        cairo_move_to(cr_.get(), offset_, top);
        pango_cairo_show_layout(cr_.get(), l);
    }

    PangoLayout *number_layout() {
        if (!numberLayout_) {
            numberLayout_ = share(pango_layout_new(context_.get()));
            FontDescription d(pango_font_description_new());
            pango_font_description_set_family(d.get(), mono_.c_str());
            pango_font_description_set_absolute_size(d.get(), to_pango(kLine));
            pango_layout_set_font_description(numberLayout_.get(), d.get());
        }
        return numberLayout_.get();
    }

    // The number alone: centred on the text area, or at the .PC column.
    void draw_page_number(double top) {
        if (top < 0 || top + kLine > pageHeight_)
            return;
        PangoLayout *l = number_layout();
        const std::string number = std::to_string(number_);
        pango_layout_set_text(l, number.data(), static_cast<int>(number.size()));
        PangoRectangle logical;
        pango_layout_get_extents(l, nullptr, &logical);
        const double x = setup_.numberColumn >= 0 ? offset_ + twips(setup_.numberColumn)
                                                  : offset_ + twips(setup_.rightMargin) / 2 -
                                                        logical.width / 2.0 / PANGO_SCALE;
        cairo_move_to(cr_.get(), x, top);
        pango_cairo_show_layout(cr_.get(), l);
    }

    void draw(const Line &l, double top) {
        cairo_move_to(cr_.get(), offset_ + l.x, top + l.ascent);
        pango_cairo_show_layout_line(cr_.get(), l.line);
    }

    // Puts one line of the text on the page, with the notes it refers to at the page's foot;
    // a line whose notes do not fit below it starts the next page, unless the page has no
    // text yet (then the notes go on over the next pages' feet).
    void put_body_line(const Line &line, std::vector<Line> &notes) {
        if (!pageOpen_)
            open_page();
        double noteHeight = 0;
        for (const Line &l : notes)
            noteHeight += l.height;
        auto fits = [&] {
            const double gap = foot_.empty() && notes.empty() ? 0 : kNoteGap;
            return y_ + line.height + footHeight_ + noteHeight + gap <= body_bottom() + 0.01;
        };
        if (bodyLines_ > 0 && !fits()) {
            close_page();
            open_page();
        }
        if (bodyLines_ == 0)
            draw_header(); // with the header the commands before this line have set
        draw(line, y_);
        y_ += line.height;
        ++bodyLines_;
        for (Line &l : notes)
            foot_.push_back(std::move(l));
        footHeight_ += noteHeight;
    }

    void break_page() {
        if (!pageOpen_)
            open_page();
        close_page();
    }

    // ---- Paragraphs ----

    // What a piece of a paragraph holds besides its text: where note references and page
    // breaks fall (byte offsets into the text).
    struct Marks {
        std::vector<std::pair<size_t, size_t>> notes; // offset, note index
        std::vector<size_t> breaks;
    };

    FontDescription describe(const CharFormat &f) const {
        FontDescription d(pango_font_description_new());
        const std::string &family =
            f.font == kDefaultFont && !keepDefaultFont_ ? mono_ : family_of(f.fontName);
        pango_font_description_set_family(d.get(), family.c_str());
        pango_font_description_set_absolute_size(d.get(), to_pango(size_of(f)));
        // Weight and style always set: a run's description replaces only the fields it sets,
        // so plain text after a bold or italic start of the paragraph would stay so.
        pango_font_description_set_weight(d.get(),
                                          f.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_font_description_set_style(d.get(),
                                         f.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
        return d;
    }

    const std::string &family_of(const std::string &name) const {
        for (const auto &[wordstar, family] : families_)
            if (wordstar == name)
                return family;
        families_.emplace_back(name, render::installed_family(name));
        return families_.back().second;
    }

    static double size_of(const CharFormat &f) {
        // Half points; a size no printer had is taken as the default.
        const int32_t half = f.size >= 2 && f.size <= 400 ? f.size : kDefaultFontSize;
        return half / 2.0;
    }

    static bool same_font(const CharFormat &a, const CharFormat &b) {
        return a.font == b.font && a.size == b.size && a.bold == b.bold && a.italic == b.italic &&
               a.fontName == b.fontName;
    }

    // Attributes of a run that differs from the paragraph's base format.
    void add_attributes(PangoAttrList *list, const CharFormat &f, const CharFormat &base,
                        size_t from, size_t to) const {
        auto add = [&](PangoAttribute *a) {
            a->start_index = static_cast<guint>(from);
            a->end_index = static_cast<guint>(to);
            pango_attr_list_insert(list, a);
        };
        const bool script = f.superscript || f.subscript;
        if (!same_font(f, base) || script) {
            FontDescription d = describe(f);
            if (script)
                pango_font_description_set_absolute_size(d.get(), to_pango(size_of(f) * 0.7));
            add(pango_attr_font_desc_new(d.get()));
        }
        if (f.underline)
            add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        if (f.superscript)
            add(pango_attr_rise_new(to_pango(size_of(f) / 3)));
        else if (f.subscript)
            add(pango_attr_rise_new(-to_pango(size_of(f) / 6)));
    }

    // The tab stops from the paragraph's left edge `origin` (twips from the text area's):
    // the document's stops, then one every 8 columns across the rest of the line.
    PangoTabArray *tab_array(const ParagraphFormat &f, int32_t origin, int32_t width,
                             const PangoFontDescription *font) {
        PangoTabArray *tabs = pango_tab_array_new(0, FALSE);
        int index = 0;
        int32_t last = origin;
        for (const TabStop &s : f.tabs) {
            if (int64_t{s.position} > int64_t{origin} + width + kTabGrid)
                break; // past the end of the line
            if (s.position <= last || index >= 128)
                continue; // behind the line's start, or out of order
            PangoTabAlign align = PANGO_TAB_LEFT;
            switch (s.kind) {
            case TabKind::Right:
                align = PANGO_TAB_RIGHT;
                break;
            case TabKind::Centre:
                align = PANGO_TAB_CENTER;
                break;
            case TabKind::Decimal:
                align = PANGO_TAB_DECIMAL;
                break;
            case TabKind::Ordinary:
                break;
            }
            pango_tab_array_resize(tabs, index + 1);
            int at = to_pango(twips(s.position - origin));
            if (align == PANGO_TAB_DECIMAL) {
                // Pango centres the decimal character on the stop; the document means the
                // character to stand in the column that begins there.
                const gunichar point = s.character ? s.character : '.';
                pango_tab_array_set_decimal_point(tabs, index, point);
                at += half_width(font, point);
            }
            pango_tab_array_set_tab(tabs, index, align, at);
            ++index;
            last = s.position;
        }
        for (int32_t at = (last / kTabGrid + 1) * kTabGrid;
             at < origin + width + kTabGrid && index < 256; at += kTabGrid) {
            pango_tab_array_resize(tabs, index + 1);
            pango_tab_array_set_tab(tabs, index++, PANGO_TAB_LEFT, to_pango(twips(at - origin)));
        }
        return tabs;
    }

    // The offset of the first tab that Pango laid out with no width, of those not yet given a
    // blank; npos when none.
    static size_t tab_without_width(PangoLayout *layout, const std::string &text,
                                    const std::vector<size_t> &widened) {
        size_t found = std::string::npos;
        PangoLayoutIter *iter = pango_layout_get_iter(layout);
        do {
            const PangoLayoutRun *run = pango_layout_iter_get_run_readonly(iter);
            if (!run)
                continue;
            const PangoGlyphString *glyphs = run->glyphs;
            for (int i = 0; i < glyphs->num_glyphs && found == std::string::npos; ++i) {
                const size_t at = static_cast<size_t>(run->item->offset + glyphs->log_clusters[i]);
                if (at < text.size() && text[at] == '\t' && glyphs->glyphs[i].geometry.width <= 0 &&
                    std::find(widened.begin(), widened.end(), at) == widened.end())
                    found = at;
            }
        } while (found == std::string::npos && pango_layout_iter_next_run(iter));
        pango_layout_iter_free(iter);
        return found;
    }

    // Half the advance of a character in a font, in Pango units, measured once.
    int half_width(const PangoFontDescription *font, gunichar c) {
        const auto key = std::make_pair(pango_font_description_hash(font), c);
        for (const auto &[k, width] : halfWidths_)
            if (k == key)
                return width;
        std::unique_ptr<PangoLayout, ObjectUnref> layout(pango_layout_new(context_.get()));
        pango_layout_set_font_description(layout.get(), font);
        char utf8[8];
        const int length = g_unichar_to_utf8(c, utf8);
        pango_layout_set_text(layout.get(), utf8, length);
        PangoRectangle logical;
        pango_layout_get_extents(layout.get(), nullptr, &logical);
        if (halfWidths_.size() >= 64)
            halfWidths_.clear();
        halfWidths_.emplace_back(key, logical.width / 2);
        return logical.width / 2;
    }

    // Lays out and places the paragraph (or a note's paragraph, into `foot` instead of on the
    // page), piece by piece.
    void set_paragraph(const Paragraph &p, const std::string &prefix = {},
                       std::vector<Line> *foot = nullptr) {
        const ParagraphFormat &f = p.format;
        // .LM and .RM set the text area of paragraphs that bring no margins of their own.
        const bool own = f.left != 0 || f.firstLine != 0 || f.areaLeft != 0;
        const int32_t areaLeft = bounded(f.areaLeft + (own ? 0 : setup_.leftMargin),
                                         -kTextAreaTwips, 4 * kTextAreaTwips);
        const int32_t areaRight =
            bounded(f.areaRight == kTextAreaTwips ? setup_.rightMargin : f.areaRight,
                    areaLeft + kTwipsPerColumn, areaLeft + 4 * kTextAreaTwips);
        const int32_t areaWidth = areaRight - areaLeft;
        const int32_t left = bounded(f.left, -areaWidth, areaWidth);
        const int32_t first = bounded(f.firstLine, -areaWidth, areaWidth);
        const int32_t right = bounded(render::wrap_right_indent(f), -areaWidth, areaWidth);
        const int32_t origin = std::min(left, first);
        const int32_t width = std::max(kTwipsPerColumn, areaWidth - right - origin) + kMarginSlack;
        const double x = twips(areaLeft + origin); // from the page offset

        const CharFormat *base = nullptr;
        int32_t largest = 0;
        for (const Inline &item : p.content)
            if (item.kind == InlineKind::Text) {
                if (!base)
                    base = &item.format;
                largest = std::max(largest, static_cast<int32_t>(size_of(item.format) * 2));
            }
        static const CharFormat kPlain;
        if (!base)
            base = p.content.empty() ? &kPlain : &p.content.front().format;

        // Line height: exactly the document's, or for a spacing multiple that many lines of
        // the paragraph's largest type (one line of 12 points for the usual sizes).
        double height = 0;
        const int32_t spacing = bounded(f.spacing.height, 0, 20 * 720);
        if (spacing > 0) {
            height = twips(spacing);
            if (f.spacing.kind == SpacingKind::Multiple && largest > kDefaultFontSize)
                height *= largest / static_cast<double>(kDefaultFontSize);
        }

        FontDescription baseFont = describe(*base);
        std::unique_ptr<PangoTabArray, TabArrayFree> tabs(
            tab_array(f, origin, width, baseFont.get()));

        std::string text;
        std::unique_ptr<PangoAttrList, AttrListUnref> attrs(pango_attr_list_new());
        Marks marks;
        bool firstPiece = true;
        size_t columns = prefix.size();
        auto flush = [&](bool last) {
            LayoutPtr layout = share(pango_layout_new(context_.get()));
            PangoLayout *l = layout.get();
            pango_layout_set_font_description(l, baseFont.get());
            pango_layout_set_tabs(l, tabs.get());
            pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
            // Pieces after the first go on as the paragraph's later lines.
            const int32_t shift = firstPiece ? 0 : left - origin;
            pango_layout_set_width(l, to_pango(twips(std::max(kTwipsPerColumn, width - shift))));
            pango_layout_set_indent(l, firstPiece ? to_pango(twips(first - left)) : 0);
            pango_layout_set_alignment(l, f.alignment == Alignment::Centre ? PANGO_ALIGN_CENTER
                                                                           : PANGO_ALIGN_LEFT);
            pango_layout_set_text(l, text.data(), static_cast<int>(text.size()));
            pango_layout_set_attributes(l, attrs.get());
            // A right or decimal stop whose text is too wide to end at it gets a tab of no
            // width from Pango; a tab always leaves at least a blank, as in the text output.
            // The blank goes before the tab, once for each such tab.
            std::vector<size_t> widened;
            if (text.find('\t') != std::string::npos)
                for (int round = 0; round < 64; ++round) {
                    const size_t at = tab_without_width(l, text, widened);
                    if (at == std::string::npos)
                        break;
                    text.insert(at, " ");
                    pango_attr_list_update(attrs.get(), static_cast<int>(at), 0, 1);
                    for (auto &note : marks.notes)
                        note.first += note.first >= at;
                    for (size_t &b : marks.breaks)
                        b += b >= at;
                    for (size_t &w : widened)
                        w += w >= at;
                    widened.push_back(at + 1);
                    pango_layout_set_text(l, text.data(), static_cast<int>(text.size()));
                    pango_layout_set_attributes(l, attrs.get());
                }
            // A short line ended by a hard return is printed as it was typed, past the right
            // margin if need be, as long as the paper holds it.
            if (firstPiece && last && f.alignment != Alignment::Centre &&
                columns <= kPrinterColumns && pango_layout_get_line_count(l) > 1 &&
                render::laid_out_by_hand(p)) {
                pango_layout_set_width(l, -1);
                PangoRectangle logical;
                pango_layout_get_extents(l, nullptr, &logical);
                if (twips(setup_.offset(number_ + 1)) + x +
                        logical.width / static_cast<double>(PANGO_SCALE) >
                    paper_.width - kPrinterEdge)
                    pango_layout_set_width(l, to_pango(twips(width)));
            }
            place(layout, x + twips(shift), height, marks, foot, firstPiece);
            firstPiece = false;
            text.clear();
            attrs.reset(pango_attr_list_new());
            marks = Marks{};
        };

        auto append_run = [&](const std::string &utf8, const CharFormat &format) {
            const size_t from = text.size();
            text += utf8;
            add_attributes(attrs.get(), format, *base, from, text.size());
        };
        if (!prefix.empty()) {
            std::string utf8;
            for (char c : prefix)
                utf8 += codes_[static_cast<uint8_t>(c)];
            append_run(utf8, *base);
        }
        for (const Inline &item : p.content) {
            switch (item.kind) {
            case InlineKind::Text: {
                size_t from = text.size();
                for (char c : item.text) {
                    text += codes_[static_cast<uint8_t>(c)];
                    // A piece ends at a blank once it is long enough.
                    if (c == ' ' && text.size() >= kPieceBytes) {
                        add_attributes(attrs.get(), item.format, *base, from, text.size());
                        flush(false);
                        from = 0;
                    }
                }
                columns += item.text.size();
                if (text.size() > from)
                    add_attributes(attrs.get(), item.format, *base, from, text.size());
                break;
            }
            case InlineKind::Tab:
                append_run("\t", item.format);
                columns = (columns / 8 + 1) * 8;
                break;
            case InlineKind::SoftHyphen:
                append_run("\xC2\xAD", item.format);
                break;
            case InlineKind::PageBreak:
                marks.breaks.push_back(text.size());
                break;
            case InlineKind::NoteRef: {
                marks.notes.emplace_back(text.size(), item.note);
                CharFormat mark = item.format;
                mark.superscript = true;
                mark.subscript = false;
                append_run(item.note < labels_.size() ? labels_[item.note] : "?", mark);
                columns += 2;
                break;
            }
            }
        }
        flush(true);
    }

    void set_heading(const char *heading) {
        Paragraph p;
        Inline run;
        run.format.bold = true;
        run.text = heading;
        p.content.push_back(run);
        set_paragraph(Paragraph{}); // a blank line before it
        set_paragraph(p);
    }

    void set_note_after_text(const Note &note, const std::string &label) {
        const std::string prefix = "[" + label + "] ";
        if (note.paragraphs.empty())
            set_paragraph(Paragraph{}, prefix);
        for (size_t k = 0; k < note.paragraphs.size(); ++k)
            set_paragraph(note.paragraphs[k], k == 0 ? prefix : std::string());
    }

    // The lines of the notes referred to in [from, to) of a piece, laid out for the foot.
    std::vector<Line> foot_lines(const Marks &marks, size_t &cursor, size_t to) {
        std::vector<Line> lines;
        while (cursor < marks.notes.size() && marks.notes[cursor].first < to) {
            const size_t index = marks.notes[cursor++].second;
            if (index >= notes_.size() || placed_[index] || !notes_[index] ||
                notes_[index]->kind != NoteKind::Numbered)
                continue;
            placed_[index] = true;
            const Note note = std::move(*notes_[index]);
            notes_[index].reset();
            const std::string prefix = labels_[index] + " ";
            if (note.paragraphs.empty())
                set_paragraph(Paragraph{}, prefix, &lines);
            for (size_t k = 0; k < note.paragraphs.size(); ++k)
                set_paragraph(note.paragraphs[k], k == 0 ? prefix : std::string(), &lines);
        }
        return lines;
    }

    // Places the piece's lines. With a line spacing set, every line's baseline stands at the
    // same depth in its line, that of the piece's tallest type: baselines keep their pitch
    // when the sizes on the lines differ.
    void place(const LayoutPtr &layout, double x, double height, const Marks &marks,
               std::vector<Line> *foot, bool firstPiece) {
        std::vector<Line> lines;
        std::vector<size_t> ends; // the text offset where each line ends
        lines.reserve(static_cast<size_t>(pango_layout_get_line_count(layout.get())));
        double ascent = 0;
        PangoLayoutIter *iter = pango_layout_get_iter(layout.get());
        do {
            PangoLayoutLine *line = pango_layout_iter_get_line_readonly(iter);
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(iter, nullptr, &logical);
            const double baseline = pango_layout_iter_get_baseline(iter);
            lines.push_back(
                {layout, line, x + logical.x / static_cast<double>(PANGO_SCALE),
                 (baseline - logical.y) / PANGO_SCALE,
                 height > 0 ? height : logical.height / static_cast<double>(PANGO_SCALE)});
            ends.push_back(static_cast<size_t>(line->start_index + line->length));
            ascent = std::max(ascent, lines.back().ascent);
        } while (pango_layout_iter_next_line(iter));
        pango_layout_iter_free(iter);
        ends.back() = ~size_t{0}; // marks at the very end belong to the last line

        // The editor's stored page ends do not break the page: they are where WordStar
        // broke it, which our pages are measured against (a mark before any text stands at
        // the end of the line before).
        size_t noteCursor = 0, breakCursor = 0;
        auto stored_end = [&] {
            if (report_)
                report_->storedEnds.push_back(bodyLinesBefore_ + bodyLines_);
        };
        if (!foot && firstPiece)
            while (breakCursor < marks.breaks.size() && marks.breaks[breakCursor] == 0) {
                ++breakCursor;
                stored_end();
            }
        for (size_t i = 0; i < lines.size(); ++i) {
            Line &l = lines[i];
            if (height > 0)
                l.ascent = ascent;
            if (foot) {
                foot->push_back(std::move(l));
                continue;
            }
            std::vector<Line> notes = foot_lines(marks, noteCursor, ends[i]);
            put_body_line(l, notes);
            while (breakCursor < marks.breaks.size() && marks.breaks[breakCursor] <= ends[i]) {
                ++breakCursor;
                stored_end();
            }
        }
    }

    std::ostream &out_;
    std::string title_;
    Paper paper_;
    bool pageNumbers_;
    bool keepDefaultFont_;
    std::optional<std::string> date_;
    std::string codes_[256]; // each code as UTF-8
    std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface_;
    std::unique_ptr<cairo_t, ContextDestroy> cr_;
    std::unique_ptr<PangoContext, ObjectUnref> context_;
    std::string mono_;
    mutable std::vector<std::pair<std::string, std::string>> families_;
    LayoutPtr numberLayout_;
    std::vector<std::pair<std::pair<guint, gunichar>, int>> halfWidths_;

    bool finishing_ = false, finished_ = false, discard_ = false;
    std::string tail_; // what the finish writes

    PaginationReport *report_;
    PageSetup setup_;             // as the commands so far have set it
    bool paperLengthSet_ = false; // by .PL; else the paper's own length
    int number_ = 0;              // the open page's number
    int nextNumber_ = 0;          // from .PN, for the next page; 0: one more
    double offset_ = 0;           // the open page's offset, points
    double pageHeight_ = 0;
    double pageBottom_ = 0;
    bool headed_ = false;     // the open page's header is drawn
    int bodyLinesBefore_ = 0; // lines of text on the pages closed

    int pages_ = 0; // pages begun
    bool pageOpen_ = false;
    int bodyLines_ = 0; // lines of text on the open page
    double y_ = 0;
    std::vector<Line> foot_;    // the open page's notes, line by line
    double footHeight_ = 0;     // ...and their height
    std::vector<Line> carried_; // lines of notes that did not fit on the page before

    std::vector<std::optional<Note>> notes_; // by index, until placed
    std::vector<std::string> labels_;
    std::vector<bool> placed_;
    int others_ = 0;
};

} // namespace

std::unique_ptr<Renderer> make_pdf_renderer(const RenderOptions &options, std::ostream &out) {
    return std::make_unique<PdfRenderer>(options, out);
}

} // namespace ruzur::host
