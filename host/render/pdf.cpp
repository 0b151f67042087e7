// PDF: the document printed as WordStar laid it out. The page is the one the document's
// layout commands set (page_layout.h), by default WordStar's: a page offset of 0.8 inch
// before the text area, a top margin of 3 lines and a bottom margin of 8 at 6 lines per
// inch, the page number centred two lines below the text; headers and footers at their
// margins, page numbers from .PN, none under .OP, new pages at .PA and .CP. Pango breaks and
// shapes the lines (tab arrays for the stops, U+00AD for soft hyphens); each line then goes
// on the page at the paragraph's line spacing, and a page is written as soon as it is full.
// Numbered notes are set at the foot of the page that refers to them, under a short rule;
// annotations, and notes nothing refers to, follow the text under a heading.
// A long document's first pages are drawn on one PDF surface as they are placed; past them, the
// pages are kept as drawings and drawn in runs on surfaces of their own on several threads, the
// files joined into one (pdf_joiner.h).
#include <cairo-pdf.h>
#include <pango/pangocairo.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pdf_fonts.h"
#include "pdf_joiner.h"
#include "pdf_layout_pool.h"
#include "pdf_page_drawing.h"
#include "pdf_paragraph_setter.h"
#include "ruzur/page_layout.h"
#include "ruzur/renderer.h"
#include "wrap_width.h"

#if !PANGO_VERSION_CHECK(1, 50, 0)
#error "the PDF renderer needs Pango 1.50 or later (decimal tab stops)"
#endif

namespace ruzur::host {
namespace {

constexpr double kLine = 12;           // one line at 6 lines per inch
constexpr double kNoteRuleWidth = 144; // 2 inches
constexpr double kNoteGap = 12;        // the rule's line above a page's notes
// Paragraphs laid out one by one on the renderer's thread before others are started: a short
// document is done before they would be.
constexpr size_t kSerialParagraphs = 64;
constexpr unsigned kMostThreads = 8;  // past these, drawing on one thread is what takes the time
constexpr size_t kAheadPerThread = 8; // paragraphs laid out ahead of the pages, per thread

struct FontDescriptionFree {
    void operator()(PangoFontDescription *d) const { pango_font_description_free(d); }
};
using FontDescription = std::unique_ptr<PangoFontDescription, FontDescriptionFree>;
using render::LayoutPtr;
using render::Line;
using render::Marks;
using render::ObjectUnref;
using render::Piece;
using render::PieceLines;
using render::to_pango;
using render::twips;

// The cores this process may run on (taskset, a container's share), not all the machine's.
unsigned usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Threads a document's paragraphs are laid out on: as asked, 0 for all the cores, and never
// more than the cores there are to run them.
unsigned layout_threads(unsigned asked) {
    const unsigned cores = usable_cores();
    return std::clamp(asked ? std::min(asked, cores) : cores, 1u, kMostThreads);
}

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
          directLines_(options.directLines), pagesPerPart_(options.pagesPerPart),
          date_(source_date()), report_(options.pagination) {
        for (int code = 0; code < 256; ++code)
            options.codepage->append_utf8(codes_[code], static_cast<uint8_t>(code));
        surface_.reset(cairo_pdf_surface_create_for_stream(&PdfRenderer::write, this, paper_.width,
                                                           paper_.height));
        cr_.reset(cairo_create(surface_.get()));
        mono_ = render::monospace_family();
        main_.emplace(render::new_pdf_context(), mono_, keepDefaultFont_, codes_, paper_.width,
                      directLines_);
        const unsigned threads = layout_threads(options.threads);
        if (threads > 1) {
            setters_.resize(threads);
            pool_.emplace(threads - 1);
            drawThreads_ = threads;
        }
    }

    ~PdfRenderer() override {
        // A renderer dropped before end() (the read failed) writes nothing more. The surface
        // goes first, while everything its writes may touch is still there.
        discard_ = !finished_;
        abandoned_ = true; // the parts being drawn stop at their next page
        drawers_.reset();
        part_.reset();
        pool_.reset();
        setters_.clear();
        foot_.clear();
        carried_.clear();
        numberTable_.reset();
        numberLayout_.reset();
        cr_.reset();
        surface_.reset();
    }

    void begin(const DocumentInfo &info) override {
        if (title_.empty())
            title_ = info.source;
    }

    void paragraph(const Paragraph &p) override {
        if (set_here(p))
            return;
        Paragraph copy = p;
        queue(copy);
    }

    void take_paragraph(Paragraph &p) override {
        if (!set_here(p))
            queue(p);
    }

    void note(const Note &note, size_t index) override {
        drain(); // the paragraphs before the note find it as they did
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
        drain();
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
        if (joiner_)
            finish_parts();
        else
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
            r.written_ += length;
            return r.out_ ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
        } catch (...) {
            return CAIRO_STATUS_WRITE_ERROR;
        }
    }

    // Finishes the one surface, its tail (what the finish writes) in tail_.
    cairo_status_t finish_surface() {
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
        if (!date_)
            blank_creation_date(tail_);
        return status;
    }

    static void throw_unless_made(cairo_status_t status) {
        if (status != CAIRO_STATUS_SUCCESS && status != CAIRO_STATUS_WRITE_ERROR)
            throw std::runtime_error(std::string("cannot make the PDF: ") +
                                     cairo_status_to_string(status));
    }

    void finish() {
        const cairo_status_t status = finish_surface();
        finished_ = true;
        out_.write(tail_.data(), static_cast<std::streamsize>(tail_.size()));
        tail_.clear();
        out_.flush();
        throw_unless_made(status);
        if (status == CAIRO_STATUS_WRITE_ERROR || !out_)
            out_.setstate(std::ios::badbit);
    }

    // ---- Parts: the pages past the first run, drawn on other threads ----

    // The open page's drawing, kept for its part.
    render::PageDrawing &drawing() { return part_->pages.back(); }

    // At the end of a run of pages: the first run's surface finished and the pages from now
    // on kept for parts, or the part filled handed to be drawn.
    void next_part() {
        if (!joiner_) {
            // Once the output has failed there is nothing to join: the surface goes on
            // writing nowhere, as it does for a short document.
            if (!out_ || !render::PdfJoiner::can_join()) {
                pagesPerPart_ = 0; // all on the one surface
                return;
            }
            const cairo_status_t status = finish_surface();
            surface_.reset();
            finishing_ = false;
            throw_unless_made(status);
            if (status == CAIRO_STATUS_WRITE_ERROR)
                out_.setstate(std::ios::badbit);
            joiner_.emplace(out_);
            joiner_->start(written_, tail_);
            tail_ = std::string();
            drawers_.emplace(drawThreads_);
            // Nothing more is written until a part is drawn: a client that has gone shows now.
            out_.flush();
            abandon_if_failed();
        } else {
            drawers_->submit(std::move(part_));
            // Parts drawn are joined in order, no more kept than there are threads to draw them.
            while (drawers_->size() >= drawThreads_ && drawers_->size() > 0)
                join_part();
        }
        part_ = std::make_unique<render::PdfPart>(abandoned_);
    }

    void join_part() {
        std::unique_ptr<render::OrderedPool::Task> done = drawers_->take_front();
        if (abandoned_)
            return;
        joiner_->add(static_cast<render::PdfPart &>(*done).pdf);
        abandon_if_failed();
    }

    // Once the output has failed, the parts are not drawn: there is nowhere to put them.
    void abandon_if_failed() {
        if (!out_)
            abandoned_ = true;
    }

    void finish_parts() {
        drawers_->submit(std::move(part_));
        while (drawers_->size() > 0)
            join_part();
        if (!abandoned_)
            joiner_->finish();
        finished_ = true;
        out_.flush();
        if (!out_)
            out_.setstate(std::ios::badbit);
    }

    // ---- Drawing: on the one surface, or into the page's drawing ----

    void draw_record(std::unique_ptr<render::RecordedLine> line, double x, double y) {
        if (joiner_)
            drawing().line(std::move(line), x, y);
        else
            render::draw_recorded_line(cr_.get(), *line, x, y);
    }

    void draw_layout(PangoLayout *l, double x, double top) {
        auto show = [&](cairo_t *cr) {
            cairo_move_to(cr, x, top);
            pango_cairo_show_layout(cr, l);
        };
        if (joiner_)
            drawing().picture(show);
        else
            show(cr_.get());
    }

    void draw_note_rule(double x, double y) {
        if (joiner_)
            drawing().rule(x, y, kNoteRuleWidth);
        else
            render::draw_rule(cr_.get(), x, y, kNoteRuleWidth);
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
        if (pagesPerPart_ > 0 && pages_ > 0 && static_cast<size_t>(pages_) % pagesPerPart_ == 0)
            next_part();
        ++pages_;
        number_ = nextNumber_ > 0 ? nextNumber_ : number_ + 1;
        nextNumber_ = 0;
        pageOpen_ = true;
        bodyLines_ = 0;
        pageHeight_ = paper_height();
        if (joiner_) {
            part_->pages.emplace_back();
            drawing().width = paper_.width;
            drawing().height = pageHeight_;
        } else {
            cairo_pdf_surface_set_size(surface_.get(), paper_.width, pageHeight_);
        }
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
            draw_note_rule(offset_, top - kNoteGap / 2);
            for (size_t i = 0; i < fit; ++i) {
                draw(foot_[i], top);
                top += foot_[i].height;
            }
        }
        foot_.clear();
        if (!headed_)
            draw_header();
        draw_footer();
        if (!joiner_)
            cairo_show_page(cr_.get());
        else if (drawThreads_ == 0) {
            if (!abandoned_)
                part_->draw(drawing()); // as it would be later, with nothing kept
            part_->pages.pop_back();
        }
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
        int width = 0;
        if (auto direct = margin_text(utf8, width)) {
            draw_record(std::move(direct), offset_, top);
            return;
        }
        PangoLayout *l = number_layout();
        pango_layout_set_text(l, utf8.data(), static_cast<int>(utf8.size()));
        draw_layout(l, offset_, top);
    }

    // A line of the margins' face set from its glyph table, and its width in Pango units;
    // nullptr when the table cannot set the text.
    std::unique_ptr<render::RecordedLine> margin_text(const std::string &utf8, int &width) {
        if (!directLines_)
            return nullptr;
        if (!numberTable_) {
            FontDescription d(
                pango_font_description_copy(pango_layout_get_font_description(number_layout())));
            numberTable_ = std::make_unique<render::GlyphTable>(main_->context(), d.get());
        }
        std::unique_ptr<render::RecordedLine> line = numberTable_->record(utf8, width);
        if (line)
            for (render::RecordedLine::Glyphs &run : line->glyphRuns)
                run.y = numberTable_->ascent(); // the baseline of a layout's first line
        return line;
    }

    PangoLayout *number_layout() {
        if (!numberLayout_) {
            numberLayout_ = LayoutPtr(pango_layout_new(main_->context()), ObjectUnref());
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
        const std::string number = std::to_string(number_);
        int width = 0;
        std::unique_ptr<render::RecordedLine> direct = margin_text(number, width);
        PangoLayout *l = number_layout();
        if (!direct) {
            pango_layout_set_text(l, number.data(), static_cast<int>(number.size()));
            PangoRectangle logical;
            pango_layout_get_extents(l, nullptr, &logical);
            width = logical.width;
        }
        const double x = setup_.numberColumn >= 0
                             ? offset_ + twips(setup_.numberColumn)
                             : offset_ + twips(setup_.rightMargin) / 2 - width / 2.0 / PANGO_SCALE;
        if (direct) {
            draw_record(std::move(direct), x, top);
            return;
        }
        draw_layout(l, x, top);
    }

    // Draws the line; kept for a part, its record goes with the page's drawing (a line laid
    // out here is recorded now, with the fonts of this thread).
    void draw(Line &l, double top) {
        const double x = offset_ + l.x, y = top + l.ascent;
        if (joiner_ && !l.recorded)
            l.recorded = render::record_line(l.line);
        if (l.recorded) {
            if (joiner_)
                drawing().line(std::move(l.recorded), x, y);
            else
                render::draw_recorded_line(cr_.get(), *l.recorded, x, y);
            return;
        }
        auto show = [&](cairo_t *cr) {
            cairo_move_to(cr, x, y);
            pango_cairo_show_layout_line(cr, l.line);
        };
        if (joiner_)
            drawing().picture(show);
        else
            show(cr_.get());
    }

    // Puts one line of the text on the page, with the notes it refers to at the page's foot;
    // a line whose notes do not fit below it starts the next page, unless the page has no
    // text yet (then the notes go on over the next pages' feet).
    void put_body_line(Line &line, std::vector<Line> &notes) {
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

    // Takes in the paragraph's page commands, and sets it here and now unless it is for the
    // pool: a short document, a long paragraph, or a single thread.
    bool set_here(const Paragraph &p) {
        for (const PageCommand &c : p.pageCommands)
            layout_follow(c);
        if (pool_ && arrived_++ >= kSerialParagraphs && !long_text(p))
            return false;
        drain();
        for (const PageCommand &c : p.pageCommands)
            follow(c);
        set_paragraph(p);
        return true;
    }

    // Hands the paragraph to the pool, and places those laid out once enough are waiting.
    void queue(Paragraph &p) {
        auto task = std::make_unique<LayoutTask>();
        task->renderer = this;
        task->paragraph = std::move(p);
        task->area = text_area(layoutSetup_);
        pool_->submit(std::move(task));
        while (pool_->size() > kAheadPerThread * setters_.size())
            put_laid_out();
    }

    // A paragraph laid out on one of the pool's threads, its lines recorded for drawing here.
    struct LayoutTask : render::OrderedPool::Task {
        PdfRenderer *renderer = nullptr;
        Paragraph paragraph;
        render::TextArea area{};
        bool laidOut = false; // else it is set here, when its turn comes
        std::vector<std::pair<PieceLines, Marks>> pieces;
        bool firstPiece = true;

        void run(unsigned worker) override { renderer->lay_out(*this, worker); }
    };

    static render::TextArea text_area(const PageSetup &s) {
        return {s.leftMargin, s.rightMargin, s.offsetOdd, s.offsetEven};
    }

    // The page commands as far as they change how paragraphs are laid out, as they arrive.
    void layout_follow(const PageCommand &c) {
        switch (c.kind) {
        case PageCommandKind::NewPage:
        case PageCommandKind::ConditionalPage:
        case PageCommandKind::PageNumber:
            break;
        default:
            layoutSetup_.apply(c);
            break;
        }
    }

    // A paragraph long enough to be laid out in pieces is set here as it goes, not held.
    static bool long_text(const Paragraph &p) {
        size_t bytes = 0;
        for (const Inline &item : p.content)
            bytes += item.text.size();
        return bytes > 4096;
    }

    // On the pool's thread `worker` (0: this one, whose fonts draw the page).
    void lay_out(LayoutTask &task, unsigned worker) {
        if (worker != 0 && !setters_[worker])
            setters_[worker] = std::make_unique<render::ParagraphSetter>(
                render::new_pdf_context(), mono_, keepDefaultFont_, codes_, paper_.width,
                directLines_);
        render::ParagraphSetter &setter = worker == 0 ? *main_ : *setters_[worker];
        bool recorded = true;
        task.laidOut =
            setter.set(task.paragraph, {}, task.area, std::nullopt, labels_, [&](Piece &&piece) {
                PieceLines lines = render::lines_of(piece);
                if (worker != 0)
                    for (Line &l : lines.lines) {
                        if (l.recorded)
                            continue; // set from a glyph table
                        std::unique_ptr<render::RecordedLine> r =
                            recorded ? render::record_line(l.line) : nullptr;
                        recorded = r != nullptr;
                        l.recorded = std::move(r);
                    }
                if (worker != 0)
                    for (Line &l : lines.lines) {
                        l.layout.reset(); // this thread's fonts stay on this thread
                        l.line = nullptr;
                    }
                task.pieces.emplace_back(std::move(lines), std::move(piece.marks));
            });
        if (!recorded || !task.laidOut) {
            task.laidOut = false;
            task.pieces.clear();
        }
    }

    // The oldest paragraph laid out, placed.
    void put_laid_out() {
        std::unique_ptr<render::OrderedPool::Task> done = pool_->take_front();
        auto &task = static_cast<LayoutTask &>(*done);
        for (const PageCommand &c : task.paragraph.pageCommands)
            follow(c);
        if (!task.laidOut) {
            set_paragraph(task.paragraph);
            return;
        }
        bool first = true;
        for (auto &[lines, marks] : task.pieces) {
            place(lines, marks, nullptr, first);
            first = false;
        }
        pool_->discard(std::move(done));
    }

    void drain() {
        while (pool_ && pool_->size() > 0)
            put_laid_out();
    }

    // Lays out and places the paragraph (or a note's paragraph, into `foot` instead of on the
    // page), piece by piece.
    void set_paragraph(const Paragraph &p, const std::string &prefix = {},
                       std::vector<Line> *foot = nullptr) {
        main_->set(p, prefix, text_area(setup_), number_, labels_, [&](Piece &&piece) {
            PieceLines lines = render::lines_of(piece);
            place(lines, piece.marks, foot, piece.first);
        });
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

    // Places the piece's lines.
    void place(PieceLines &piece, const Marks &marks, std::vector<Line> *foot, bool firstPiece) {
        std::vector<Line> &lines = piece.lines;
        const std::vector<size_t> &ends = piece.ends;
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
    bool directLines_;
    size_t pagesPerPart_;
    std::optional<std::string> date_;
    std::string codes_[256]; // each code as UTF-8
    std::unique_ptr<cairo_surface_t, render::SurfaceRelease> surface_;
    std::unique_ptr<cairo_t, render::ContextRelease> cr_;
    std::string mono_;
    std::optional<render::ParagraphSetter> main_; // lays out on this thread
    LayoutPtr numberLayout_;
    std::unique_ptr<render::GlyphTable> numberTable_; // the margins' face
    // With more than one thread: a setter for each of the pool's threads, made on it.
    std::vector<std::unique_ptr<render::ParagraphSetter>> setters_;
    std::optional<render::OrderedPool> pool_;
    PageSetup layoutSetup_; // as the commands of the paragraphs given so far set it
    size_t arrived_ = 0;    // paragraphs given

    bool finishing_ = false, finished_ = false, discard_ = false;
    std::string tail_;   // what the finish writes
    size_t written_ = 0; // bytes the one surface has written out

    // Past the first run of pages: the part being filled, the threads that draw the parts,
    // and the file they are joined into.
    std::atomic<bool> abandoned_ = false; // the output has failed, or the renderer is dropped
    std::unique_ptr<render::PdfPart> part_;
    unsigned drawThreads_ = 0; // none: a part is drawn here when its turn comes
    std::optional<render::OrderedPool> drawers_;
    std::optional<render::PdfJoiner> joiner_;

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
