/*
 * Turns a laid-out Pango line into plain data and later replays that data on a Cairo context.
 * record_line runs Pango's own line drawing against a custom renderer whose callbacks append glyph
 * runs and rectangles to the record, and steps keeps the order in which the two kinds came.
 * Anything the callbacks cannot store sets a failed flag, and the whole record is then dropped.
 * draw_recorded_line walks the steps, scaling Pango units to Cairo's.
 */
#include "pdf_line_recorder.h"

#include <pango/pangocairo.h>

#include <algorithm>

namespace ruzur::host::render {
namespace {

// A PangoRenderer that keeps what it is asked to draw. Pango's own line drawing (runs, rise,
// underlines and where they end) decides the calls; this renderer only writes them down.
struct LineRecorder {
    // Must stay the first member: GObject treats a pointer to the instance as a pointer to its
    // parent, and recorder_of casts back the same way.
    PangoRenderer parent;
    RecordedLine *line;
    bool failed;
};
struct LineRecorderClass {
    PangoRendererClass parent;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
// The macro finds line_recorder_init and line_recorder_class_init by name, so renaming either
// means changing this prefix too.
G_DEFINE_TYPE(LineRecorder, line_recorder, PANGO_TYPE_RENDERER)
#pragma GCC diagnostic pop

LineRecorder *recorder_of(PangoRenderer *renderer) {
    return reinterpret_cast<LineRecorder *>(renderer);
}

void record_glyph_item(PangoRenderer *renderer, const char *text, PangoGlyphItem *item, int x,
                       int y) {
    LineRecorder *self = recorder_of(renderer);
    cairo_scaled_font_t *font = pango_cairo_font_get_scaled_font(
        reinterpret_cast<PangoCairoFont *>(item->item->analysis.font));
    if (!font || cairo_scaled_font_status(font) != CAIRO_STATUS_SUCCESS || !text) {
        self->failed = true;
        return;
    }
    RecordedLine::Glyphs run;
    // Pango's font owns the scaled font it returned, so the run takes a reference of its own to
    // outlive that font.
    run.font.reset(cairo_scaled_font_reference(font));
    run.x = x;
    run.y = y;
    // An odd bidi level means right to left: level 1 is backward, level 2 is forward.
    run.backward = (item->item->analysis.level & 1) != 0;
    const PangoGlyphString *glyphs = item->glyphs;
    const auto count = static_cast<size_t>(std::max(glyphs->num_glyphs, 0));
    run.index.reserve(count);
    run.across.reserve(count);
    run.down.reserve(count);
    run.clusters.reserve(count);
    int position = 0;
    for (int i = 0; i < glyphs->num_glyphs; ++i) {
        const PangoGlyphInfo &g = glyphs->glyphs[i];
        // Glyphs that draw nothing are left out of the record, yet their width still moves the
        // position. With widths 1000, 500 and 2000 and the second one empty, the third is stored
        // at 1500 plus its own x_offset.
        if (g.glyph != PANGO_GLYPH_EMPTY) {
            if (g.glyph & PANGO_GLYPH_UNKNOWN_FLAG) {
                // A missing glyph for the space character (0x20) leaves no box, so it is skipped
                // without failing the line.
                if (g.glyph != (0x20 | PANGO_GLYPH_UNKNOWN_FLAG))
                    self->failed = true; // drawn as a box of its code
            } else {
                run.index.push_back(g.glyph);
                run.across.push_back(position + g.geometry.x_offset);
                run.down.push_back(g.geometry.y_offset);
            }
        }
        position += g.geometry.width;
    }
    if (std::all_of(run.down.begin(), run.down.end(), [](int d) { return d == 0; }))
        run.down = {}; // the usual case, kept in no memory while the page waits to be drawn
    // One cluster for each piece of text and its glyphs, not counting the glyphs not drawn.
    PangoGlyphItemIter iter;
    for (gboolean more = pango_glyph_item_iter_init_start(&iter, item, text); more;
         more = pango_glyph_item_iter_next_cluster(&iter)) {
        int count =
            run.backward ? iter.start_glyph - iter.end_glyph : iter.end_glyph - iter.start_glyph;
        // The iterator's glyph range excludes its end, and runs downwards in a backward run; these
        // bounds cover both. Forward from 2 to 4 visits 2 and 3; backward from 4 to 2 visits 3 and
        // 4. Either way the count starts at 2 and loses one for each glyph the loop above left
        // out, so the cluster counts add up to the glyphs stored.
        for (int i = std::min(iter.start_glyph, iter.end_glyph + 1);
             i < std::max(iter.start_glyph + 1, iter.end_glyph); ++i) {
            const PangoGlyph g = glyphs->glyphs[i].glyph;
            if (g == PANGO_GLYPH_EMPTY || (g & PANGO_GLYPH_UNKNOWN_FLAG))
                --count;
        }
        run.clusters.push_back({iter.end_index - iter.start_index, count});
    }
    // Only this item's bytes are kept, which are the ones the cluster byte lengths add up to.
    run.text.assign(text + item->item->offset, static_cast<size_t>(item->item->length));
    // The size is read before the push below, so it is the index the run is about to get.
    self->line->steps.push_back({true, self->line->glyphRuns.size()});
    self->line->glyphRuns.push_back(std::move(run));
}

void record_rectangle(PangoRenderer *renderer, PangoRenderPart, int x, int y, int width,
                      int height) {
    LineRecorder *self = recorder_of(renderer);
    self->line->steps.push_back({false, self->line->rectangles.size()});
    self->line->rectangles.push_back({x, y, width, height});
}

// This and the next three callbacks only mark the line as failed. Pango carries on with the rest
// of the line, and record_line discards the result at the end.
void refuse_glyphs(PangoRenderer *renderer, PangoFont *, PangoGlyphString *, int, int) {
    recorder_of(renderer)->failed = true;
}
void refuse_error_underline(PangoRenderer *renderer, int, int, int, int) {
    recorder_of(renderer)->failed = true;
}
void refuse_shape(PangoRenderer *renderer, PangoAttrShape *, int, int) {
    recorder_of(renderer)->failed = true;
}
void refuse_trapezoid(PangoRenderer *renderer, PangoRenderPart, double, double, double, double,
                      double, double) {
    recorder_of(renderer)->failed = true;
}

void line_recorder_init(LineRecorder *self) {
    self->line = nullptr;
    self->failed = false;
}

void line_recorder_class_init(LineRecorderClass *type) {
    PangoRendererClass *renderer = &type->parent;
    renderer->draw_glyph_item = record_glyph_item;
    renderer->draw_rectangle = record_rectangle;
    renderer->draw_glyphs = refuse_glyphs;
    renderer->draw_error_underline = refuse_error_underline;
    renderer->draw_shape = refuse_shape;
    renderer->draw_trapezoid = refuse_trapezoid;
}

} // namespace

std::unique_ptr<RecordedLine> record_line(PangoLayoutLine *line) {
    // One recorder for each thread, as Pango keeps one Cairo renderer.
    struct Unref {
        void operator()(void *object) const { g_object_unref(object); }
    };
    thread_local std::unique_ptr<LineRecorder, Unref> recorder(
        static_cast<LineRecorder *>(g_object_new(line_recorder_get_type(), nullptr)));
    auto out = std::make_unique<RecordedLine>();
    recorder->line = out.get();
    // The recorder is reused for the thread's next line, so a failure left from the last one must
    // be cleared.
    recorder->failed = false;
    pango_renderer_draw_layout_line(&recorder->parent, line, 0, 0);
    // The record belongs to the caller, or is freed on failure; the recorder must not keep
    // pointing at it.
    recorder->line = nullptr;
    if (recorder->failed)
        return nullptr;
    return out;
}

void draw_recorded_line(cairo_t *cr, const RecordedLine &line, double x, double y) {
    // Pango takes the origin from the current point, which Cairo holds in fixed point.
    cairo_move_to(cr, x, y);
    // Reading the point back gives x and y as Cairo rounded them, and all the offsets below are
    // added to those rounded values. Using the arguments directly could shift glyphs by a fraction
    // of a unit from where Pango would put them.
    cairo_get_current_point(cr, &x, &y);
    std::vector<cairo_glyph_t> glyphs;
    for (const RecordedLine::Step &step : line.steps) {
        cairo_save(cr);
        if (step.glyphs) {
            const RecordedLine::Glyphs &run = line.glyphRuns[step.at];
            cairo_set_scaled_font(cr, run.font.get());
            // PANGO_SCALE is 1024 units to one Cairo unit, so a run.x of 1536 moves the run by
            // 1.5.
            const double baseX = x + static_cast<double>(run.x) / PANGO_SCALE;
            const double baseY = y + static_cast<double>(run.y) / PANGO_SCALE;
            glyphs.resize(run.index.size());
            for (size_t i = 0; i < glyphs.size(); ++i) {
                glyphs[i].index = run.index[i];
                glyphs[i].x = baseX + static_cast<double>(run.across[i]) / PANGO_SCALE;
                // The empty test has to come first, since an empty down has no element to read.
                glyphs[i].y = run.down.empty() || run.down[i] == 0
                                  ? baseY
                                  : baseY + static_cast<double>(run.down[i]) / PANGO_SCALE;
            }
            // The text and clusters go along with the glyphs so that a PDF surface can map what is
            // drawn back to characters.
            cairo_show_text_glyphs(cr, run.text.data(), static_cast<int>(run.text.size()),
                                   glyphs.data(), static_cast<int>(glyphs.size()),
                                   run.clusters.data(), static_cast<int>(run.clusters.size()),
                                   run.backward ? CAIRO_TEXT_CLUSTER_FLAG_BACKWARD
                                                : cairo_text_cluster_flags_t(0));
        } else {
            const RecordedLine::Rectangle &r = line.rectangles[step.at];
            cairo_rectangle(cr, x + static_cast<double>(r.x) / PANGO_SCALE,
                            y + static_cast<double>(r.y) / PANGO_SCALE,
                            static_cast<double>(r.width) / PANGO_SCALE,
                            static_cast<double>(r.height) / PANGO_SCALE);
            cairo_fill(cr);
        }
        cairo_restore(cr);
    }
    // cairo_fill clears the path and the current point with it, and cairo_restore does not bring
    // them back, so the point is set again to the line's origin.
    cairo_move_to(cr, x, y);
}

} // namespace ruzur::host::render
