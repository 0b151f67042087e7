/*
 * Stores what a page shows as a list of steps and later draws such pages into an in-memory PDF. A
 * step is a recorded line, a picture or a rule, told apart by which pointer is set, and the steps
 * are drawn in the order they were added. PdfPart creates its surface with the first page, and run
 * finishes it, after which pdf holds the complete file.
 */
#include "pdf_page_drawing.h"

#include <cairo-pdf.h>

#include <stdexcept>

namespace ruzur::host::render {

void PageDrawing::line(std::shared_ptr<const RecordedLine> recorded, double x, double y) {
    Step &step = steps.emplace_back();
    step.line = std::move(recorded);
    step.x = x;
    step.y = y;
}

void PageDrawing::rule(double x, double y, double length) {
    Step &step = steps.emplace_back();
    step.x = x;
    step.y = y;
    step.width = length;
}

void PageDrawing::picture(const std::function<void(cairo_t *)> &draw) {
    const cairo_rectangle_t page{0, 0, width, height};
    Step &step = steps.emplace_back();
    // `draw` is called before this method returns, so what it refers to need only last for the
    // call. The step owns the surface, and only the context is destroyed here.
    step.picture.reset(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &page));
    cairo_t *cr = cairo_create(step.picture.get());
    draw(cr);
    cairo_destroy(cr);
}

void draw_rule(cairo_t *cr, double x, double y, double length) {
    cairo_save(cr);
    cairo_set_line_width(cr, kRuleWidth);
    cairo_move_to(cr, x, y);
    cairo_rel_line_to(cr, length, 0);
    cairo_stroke(cr);
    cairo_restore(cr);
}

namespace {

cairo_status_t append(void *to, const unsigned char *data, unsigned int length) {
    static_cast<std::string *>(to)->append(reinterpret_cast<const char *>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

void draw_page(cairo_t *cr, const PageDrawing &page) {
    for (const PageDrawing::Step &step : page.steps) {
        if (step.line) {
            draw_recorded_line(cr, *step.line, step.x, step.y);
        } else if (step.picture) {
            cairo_save(cr);
            cairo_set_source_surface(cr, step.picture.get(), 0, 0);
            cairo_paint(cr);
            cairo_restore(cr);
        } else {
            draw_rule(cr, step.x, step.y, step.width);
        }
    }
}

} // namespace

void PdfPart::draw(PageDrawing &page) {
    // A part that never draws a page makes no surface, and its pdf stays empty.
    if (!surface_) {
        surface_.reset(cairo_pdf_surface_create_for_stream(append, &pdf, page.width, page.height));
        cr_.reset(cairo_create(surface_.get()));
    }
    // Pages may differ in size, and Cairo needs the size set before anything is drawn on the page.
    cairo_pdf_surface_set_size(surface_.get(), page.width, page.height);
    draw_page(cr_.get(), page);
    cairo_show_page(cr_.get());
    page.steps.clear(); // what it holds of the fonts goes as soon as it is drawn
}

void PdfPart::run(unsigned) {
    for (PageDrawing &page : pages) {
        // Checked between pages, so a page already begun is completed; an abandoned part is left
        // unfinished.
        if (abandoned_)
            break;
        draw(page);
    }
    pages.clear();
    if (!surface_ || abandoned_)
        return;
    cr_.reset();
    cairo_surface_finish(surface_.get());
    // Finishing writes the rest of the file through append, so the status is read after it, and
    // before the reset gives the surface up.
    const cairo_status_t status = cairo_surface_status(surface_.get());
    surface_.reset();
    if (status != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error(std::string("cannot make the PDF: ") +
                                 cairo_status_to_string(status));
}

} // namespace ruzur::host::render
