// A laid-out line kept as the drawing calls that Pango's Cairo renderer would make for it, so
// that a line laid out on one thread (with that thread's fonts) can be drawn on another: the
// glyphs with their text and clusters in Cairo's scaled fonts, which any thread may use, and
// the rectangles of the underlines. Drawing the record writes the bytes drawing the line
// itself would.
#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ruzur::host::render {

struct ScaledFontRelease {
    void operator()(cairo_scaled_font_t *font) const { cairo_scaled_font_destroy(font); }
};

struct RecordedLine {
    // Positions in Pango units from the line's origin, as Pango hands them to its renderer.
    struct Glyphs {
        std::unique_ptr<cairo_scaled_font_t, ScaledFontRelease> font;
        int x, y;                // the run's origin
        std::vector<int> across; // each glyph's advance from the run's origin, with its offset
        std::vector<int> down;   // each glyph's offset down from the baseline; empty: all 0
        std::vector<uint32_t> index;
        std::string text;
        std::vector<cairo_text_cluster_t> clusters;
        bool backward;
    };
    struct Rectangle {
        int x, y, width, height;
    };
    struct Step {
        bool glyphs; // else a rectangle
        size_t at;   // into glyphRuns or rectangles
    };
    std::vector<Glyphs> glyphRuns;
    std::vector<Rectangle> rectangles;
    std::vector<Step> steps;
};

// Records `line` as drawn at (0, 0). Fails (nullptr) for what the record cannot hold: a glyph
// no installed font has (Pango draws a box with its code), a shape or an error underline.
// To be called on the thread whose fonts laid the line out.
std::unique_ptr<RecordedLine> record_line(PangoLayoutLine *line);

// Draws the record with the line's origin at the point (x, y), as pango_cairo_show_layout_line
// would after cairo_move_to(cr, x, y).
void draw_recorded_line(cairo_t *cr, const RecordedLine &line, double x, double y);

} // namespace ruzur::host::render
