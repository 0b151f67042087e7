// A page's drawing kept to be done later on another thread, and a run of such pages drawn on a
// PDF surface of its own. The lines are kept as their records; what a record cannot hold
// (a line Pango draws a box in, a layout) as a picture, a recording surface that Pango drew on
// the thread whose fonts laid it out.
#pragma once

#include <cairo.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pdf_layout_pool.h"
#include "pdf_line_recorder.h"

namespace ruzur::host::render {

struct SurfaceRelease {
    void operator()(cairo_surface_t *s) const { cairo_surface_destroy(s); }
};

struct PageDrawing {
    struct Step {
        std::shared_ptr<const RecordedLine> line;                 // at (x, y); or
        std::unique_ptr<cairo_surface_t, SurfaceRelease> picture; // over the page; or
        double x = 0, y = 0, width = 0;                           // a rule from (x, y)
    };
    double width = 0, height = 0;
    std::vector<Step> steps;

    void line(std::shared_ptr<const RecordedLine> recorded, double x, double y);
    void rule(double x, double y, double length);
    // What `draw` draws on the page, kept as a picture.
    void picture(const std::function<void(cairo_t *)> &draw);
};

// The line width of the rule above a page's notes.
constexpr double kRuleWidth = 0.5;

void draw_rule(cairo_t *cr, double x, double y, double length);

struct ContextRelease {
    void operator()(cairo_t *c) const { cairo_destroy(c); }
};

// Pages drawn on a PDF surface of their own, whose whole file is then `pdf`.
class PdfPart : public OrderedPool::Task {
  public:
    // Once `abandoned` is set, no more pages are drawn.
    explicit PdfPart(const std::atomic<bool> &abandoned) : abandoned_(abandoned) {}

    std::vector<PageDrawing> pages; // kept to be drawn by run()
    std::string pdf;

    // Draws a page now, after those drawn before; what it holds is freed.
    void draw(PageDrawing &page);
    // Draws the pages kept and finishes the file. Throws std::runtime_error when Cairo cannot
    // make it.
    void run(unsigned worker) override;

  private:
    const std::atomic<bool> &abandoned_;
    std::unique_ptr<cairo_surface_t, SurfaceRelease> surface_; // after `pdf`, which it writes
    std::unique_ptr<cairo_t, ContextRelease> cr_;
};

} // namespace ruzur::host::render
