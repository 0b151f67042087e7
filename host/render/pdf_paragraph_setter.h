// Laying out the paragraphs of a PDF with Pango: the text with its attributes, the tab stops
// and the width of the line, into PangoLayouts of a piece of the paragraph each. One setter
// belongs to one thread (its PangoContext and fonts are that thread's).
#pragma once

#include <pango/pangocairo.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pdf_glyph_table.h"
#include "pdf_line_recorder.h"
#include "ruzur/document.h"

namespace ruzur::host::render {

// Twips to points, and points to Pango's units.
inline double twips(int32_t value) {
    return value * (1.0 / 20);
}
inline int to_pango(double points) {
    return static_cast<int>(std::lround(points * PANGO_SCALE));
}

struct ObjectUnref {
    void operator()(void *object) const { g_object_unref(object); }
};
using LayoutPtr = std::shared_ptr<PangoLayout>;

// What a piece of a paragraph holds besides its text: where note references and page
// breaks fall (byte offsets into the text).
struct Marks {
    std::vector<std::pair<size_t, size_t>> notes; // offset, note index
    std::vector<size_t> breaks;
};

// One laid-out line waiting for its place: where it starts across, its ascent above the
// baseline and the height it takes down the page. Drawn from its layout, or from the record
// of it when it was laid out on another thread.
struct Line {
    LayoutPtr layout; // keeps the line alive
    PangoLayoutLine *line;
    std::shared_ptr<const RecordedLine> recorded;
    double x;
    double ascent;
    double height;
};

// A piece's lines, and the text offset where each ends (the last: the end of everything).
struct PieceLines {
    std::vector<Line> lines;
    std::vector<size_t> ends;
};
// A laid-out piece of a paragraph: its layout at `x` from the page offset, each line `height`
// points down from the one before (0: the line's own height).
struct Piece {
    LayoutPtr layout;
    double x;
    double height;
    Marks marks;
    bool first;        // the paragraph's first piece
    PieceLines direct; // without a layout: its lines, set from a glyph table
};

PieceLines lines_of(Piece &piece);

// The text area as the page commands before a paragraph set it (twips).
struct TextArea {
    int32_t leftMargin, rightMargin;
    int32_t offsetOdd, offsetEven; // the page offsets
};

// The context for the calling thread's font map, set as the PDF's text needs.
PangoContext *new_pdf_context();

class ParagraphSetter {
  public:
    // Owns `context`. `codes`: each 8-bit code as UTF-8. `direct`: a paragraph of one line in
    // the fixed-pitch face `mono` is set from a table of the face's glyphs, not by Pango.
    ParagraphSetter(PangoContext *context, std::string mono, bool keepDefaultFont,
                    const std::string *codes, double paperWidth, bool direct);
    ~ParagraphSetter();
    ParagraphSetter(const ParagraphSetter &) = delete;
    ParagraphSetter &operator=(const ParagraphSetter &) = delete;

    PangoContext *context() const { return context_.get(); }

    // Lays out `p` (`prefix` in front, a note's label), handing each piece to `sink` as it is
    // made. `page` is the open page's number; a short line printed as typed may be kept whole
    // or not by the next page's offset. Without it, false when the two page offsets would
    // decide differently (nothing was laid out then).
    bool set(const Paragraph &p, const std::string &prefix, const TextArea &area,
             std::optional<int> page, const std::vector<std::string> &labels,
             const std::function<void(Piece &&)> &sink);

  private:
    bool set_directly(const Paragraph &p, const CharFormat &base, const PangoFontDescription *font,
                      double x, double height, int32_t width, int32_t indent,
                      const std::function<void(Piece &&)> &sink);
    GlyphTable &table_for(const PangoFontDescription *font);
    using FontDescription = std::unique_ptr<PangoFontDescription, void (*)(PangoFontDescription *)>;
    FontDescription describe(const CharFormat &f) const;
    const std::string &family_of(const std::string &name) const;
    void add_attributes(PangoAttrList *list, const CharFormat &f, const CharFormat &base,
                        size_t from, size_t to) const;
    PangoTabArray *tab_array(const ParagraphFormat &f, int32_t origin, int32_t width,
                             const PangoFontDescription *font);
    int half_width(const PangoFontDescription *font, gunichar c);

    std::unique_ptr<PangoContext, ObjectUnref> context_;
    std::string mono_;
    bool keepDefaultFont_;
    const std::string *codes_;
    double paperWidth_;
    bool direct_;
    std::vector<std::unique_ptr<GlyphTable>> tables_;
    std::vector<PangoFontDescription *> tableFonts_; // what each table is for
    mutable std::vector<std::pair<std::string, std::string>> families_;
    std::vector<std::pair<std::pair<guint, gunichar>, int>> halfWidths_;
};

} // namespace ruzur::host::render
