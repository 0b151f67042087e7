/*
 * Sets plain lines of text from a cache of glyphs and advances instead of laying out each line.
 * The constructor settles on one font; look_up accepts a character only when Pango sets it in that
 * same font, and glyph keeps the answer, good or bad. glyphs_of turns a text into placed glyphs,
 * and record turns those into the text, positions and clusters of a RecordedLine. When the
 * constructor gives up, font_ stays null and look_up and glyphs_of refuse whatever they are given.
 */
#include "pdf_glyph_table.h"

namespace ruzur::host::render {
namespace {

struct LayoutUnref {
    void operator()(PangoLayout *l) const { g_object_unref(l); }
};

// A line's logical extents: the ascent above its baseline and its height (Pango units).
void line_extents(PangoLayout *layout, int &ascent, int &height) {
    PangoLayoutIter *iter = pango_layout_get_iter(layout);
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    // Both values count from the top of the layout, so their difference is the ascent wherever the
    // line stands in it.
    ascent = pango_layout_iter_get_baseline(iter) - logical.y;
    height = logical.height;
    pango_layout_iter_free(iter);
}

// Characters Pango sets alone, one glyph each, in the same run as their neighbours.
bool plain_character(gunichar c) {
    // U+2000 and up holds joiners, direction marks and special spaces among much else, so the
    // whole range is left to Pango, as is the soft hyphen, 0xAD. U+00E9 passes each test here,
    // while U+0416 fails at its script, being Cyrillic.
    if (c >= 0x2000 || c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xAD)
        return false;
    const GUnicodeScript script = g_unichar_get_script(c);
    if (script != G_UNICODE_SCRIPT_COMMON && script != G_UNICODE_SCRIPT_LATIN)
        return false;
    switch (g_unichar_type(c)) {
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_FORMAT:
    case G_UNICODE_CONTROL:
    case G_UNICODE_UNASSIGNED:
    case G_UNICODE_PRIVATE_USE:
    case G_UNICODE_SURROGATE:
        return false;
    default:
        return true;
    }
}

} // namespace

// Lays out an M to learn which font Pango picks and what a line in it measures. font_ is set last,
// so an early return leaves the table unusable even if ascent_ and height_ are already filled. The
// context is kept without a reference and has to outlive the table.
GlyphTable::GlyphTable(PangoContext *context, const PangoFontDescription *font)
    : context_(context), font_description_(pango_font_description_copy(font)) {
    std::unique_ptr<PangoLayout, LayoutUnref> layout(pango_layout_new(context_));
    pango_layout_set_font_description(layout.get(), font_description_);
    pango_layout_set_text(layout.get(), "M", 1);
    PangoLayoutLine *line = pango_layout_get_line_readonly(layout.get(), 0);
    if (!line || !line->runs || line->runs->next)
        return;
    auto *run = static_cast<PangoGlyphItem *>(line->runs->data);
    cairo_scaled_font_t *scaled = pango_cairo_font_get_scaled_font(
        reinterpret_cast<PangoCairoFont *>(run->item->analysis.font));
    if (!scaled || cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS)
        return;
    PangoFont *face = run->item->analysis.font; // the layout's lines go with its text
    int emptyAscent = 0, emptyHeight = 0;
    line_extents(layout.get(), ascent_, height_);
    pango_layout_set_text(layout.get(), "", 0);
    line_extents(layout.get(), emptyAscent, emptyHeight);
    // ascent() and height() serve for empty lines too, so a face where the two differ is given up.
    if (emptyAscent != ascent_ || emptyHeight != height_)
        return;
    font_ = static_cast<PangoFont *>(g_object_ref(face));
    scaled_.reset(cairo_scaled_font_reference(scaled));
}

GlyphTable::~GlyphTable() {
    if (font_)
        g_object_unref(font_);
    pango_font_description_free(font_description_);
}

GlyphTable::Glyph GlyphTable::look_up(gunichar c) {
    Glyph out;
    if (!font_ || !plain_character(c))
        return out;
    char utf8[8];
    const int length = g_unichar_to_utf8(c, utf8);
    std::unique_ptr<PangoLayout, LayoutUnref> layout(pango_layout_new(context_));
    pango_layout_set_font_description(layout.get(), font_description_);
    pango_layout_set_text(layout.get(), utf8, length);
    PangoLayoutLine *line = pango_layout_get_line_readonly(layout.get(), 0);
    if (!line || !line->runs || line->runs->next || pango_layout_get_line_count(layout.get()) != 1)
        return out;
    auto *run = static_cast<PangoGlyphItem *>(line->runs->data);
    const PangoGlyphString *glyphs = run->glyphs;
    // Another font means that Pango fell back on a different face for this character; an odd level
    // means right-to-left text.
    if (run->item->analysis.font != font_ || (run->item->analysis.level & 1) ||
        glyphs->num_glyphs != 1)
        return out;
    const PangoGlyphInfo &g = glyphs->glyphs[0];
    // The table keeps an index and a width and has no place for offsets, so a glyph that Pango
    // shifts cannot be kept.
    if (g.glyph == PANGO_GLYPH_EMPTY || (g.glyph & PANGO_GLYPH_UNKNOWN_FLAG) ||
        g.geometry.x_offset != 0 || g.geometry.y_offset != 0)
        return out;
    out.index = g.glyph;
    out.width = g.geometry.width;
    out.usable = true;
    return out;
}

// The reference points into the cache and holds only until a later call, since others_ is emptied
// when a new character finds 4096 entries in it. Refused characters are cached as well, so they
// are not laid out again at each use.
const GlyphTable::Glyph &GlyphTable::glyph(gunichar c) {
    if (c < 128) {
        if (!asciiKnown_[c]) {
            ascii_[c] = look_up(c);
            asciiKnown_[c] = true;
        }
        return ascii_[c];
    }
    auto it = others_.find(c);
    if (it == others_.end()) {
        if (others_.size() >= 4096)
            others_.clear();
        it = others_.emplace(c, look_up(c)).first;
    }
    return it->second;
}

// Needs valid UTF-8, because the GLib calls step by the lead byte without looking for the end. An
// empty text succeeds with no glyphs; after a refused character, `out` still holds the glyphs
// before it.
bool GlyphTable::glyphs_of(std::string_view utf8, std::vector<Placed> &out) {
    out.clear();
    if (!font_)
        return false;
    out.reserve(utf8.size());
    const char *at = utf8.data();
    const char *end = at + utf8.size();
    while (at < end) {
        const char *next = g_utf8_next_char(at);
        const Glyph &g = glyph(g_utf8_get_char(at));
        if (!g.usable)
            return false;
        out.push_back({g.index, g.width, static_cast<int>(next - at)});
        at = next;
    }
    return true;
}

std::unique_ptr<RecordedLine> GlyphTable::record(std::string_view utf8, const Placed *glyphs,
                                                 size_t count, bool wrapped) {
    auto line = std::make_unique<RecordedLine>();
    if (count == 0)
        return line; // an empty line draws nothing
    RecordedLine::Glyphs run;
    run.x = run.y = 0;
    run.backward = false;
    run.index.reserve(count);
    run.across.reserve(count);
    run.clusters.reserve(count);
    int position = 0;
    for (size_t i = 0; i < count; ++i) {
        // With widths of 600, a wrapped "ab " gives glyphs at 0 and 600 and three clusters, the
        // last of one byte and no glyph: the blank stays in the text but is not drawn.
        const bool drawn = !(wrapped && i + 1 == count);
        if (drawn) {
            run.index.push_back(glyphs[i].index);
            run.across.push_back(position);
        }
        run.clusters.push_back({glyphs[i].bytes, drawn ? 1 : 0});
        position += glyphs[i].width;
    }
    run.text.assign(utf8);
    // The line takes a reference of its own, so it can outlive the table.
    run.font.reset(cairo_scaled_font_reference(scaled_.get()));
    line->steps.push_back({true, 0});
    line->glyphRuns.push_back(std::move(run));
    return line;
}

std::unique_ptr<RecordedLine> GlyphTable::record(std::string_view utf8, int &width) {
    std::vector<Placed> glyphs;
    if (!glyphs_of(utf8, glyphs))
        return nullptr;
    // Set only on success, and trailing blanks count in it.
    width = 0;
    for (const Placed &g : glyphs)
        width += g.width;
    return record(utf8, glyphs.data(), glyphs.size(), false);
}

} // namespace ruzur::host::render
