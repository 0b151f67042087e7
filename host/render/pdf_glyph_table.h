// Lines in one face set without a PangoLayout: each character's glyph and advance looked up
// once (with Pango, in a layout of that character alone), then placed from the table. Only
// for what Pango would set the same way, glyph by glyph: characters the face itself has, in
// one run of left-to-right Latin or common script, with no marks that join the one before.
// A line the table cannot set is left to Pango.
#pragma once

#include <pango/pangocairo.h>

#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pdf_line_recorder.h"

namespace ruzur::host::render {

class GlyphTable {
  public:
    // The face `font` describes, as Pango finds it in `context` (whose thread uses the table).
    GlyphTable(PangoContext *context, const PangoFontDescription *font);
    ~GlyphTable();
    GlyphTable(const GlyphTable &) = delete;
    GlyphTable &operator=(const GlyphTable &) = delete;

    // The line of `utf8` as Pango's renderer would draw it, and its width in Pango units;
    // nullptr when a character is not one the table sets.
    std::unique_ptr<RecordedLine> record(std::string_view utf8, int &width);

    struct Placed {
        unsigned long index;
        int width; // Pango units
        int bytes; // of its character in UTF-8
    };
    // The glyph of each character of `utf8`; false when one is not a character the table sets.
    bool glyphs_of(std::string_view utf8, std::vector<Placed> &out);
    // The line of `utf8`, whose glyphs are `glyphs`, as Pango's renderer would draw it.
    // `wrapped`: the paragraph goes on after the line's last character, a blank, which Pango
    // then leaves out.
    std::unique_ptr<RecordedLine> record(std::string_view utf8, const Placed *glyphs, size_t count,
                                         bool wrapped);

    // A line's logical extents in the face, in Pango units: its ascent above the baseline and
    // its height; an empty line's are the same for the faces this is used for (checked).
    bool usable() const { return font_ != nullptr; }
    int ascent() const { return ascent_; }
    int height() const { return height_; }

  private:
    struct Glyph {
        unsigned long index = 0;
        int width = 0;
        bool usable = false;
    };
    const Glyph &glyph(gunichar c);
    Glyph look_up(gunichar c);

    PangoContext *context_;
    PangoFontDescription *font_description_;
    PangoFont *font_ = nullptr; // the font Pango sets the face's letters in
    std::unique_ptr<cairo_scaled_font_t, ScaledFontRelease> scaled_;
    int ascent_ = 0, height_ = 0;
    Glyph ascii_[128];
    bool asciiKnown_[128] = {};
    std::unordered_map<gunichar, Glyph> others_;
};

} // namespace ruzur::host::render
