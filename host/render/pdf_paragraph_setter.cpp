#include "pdf_paragraph_setter.h"

#include <cairo-pdf.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "pdf_fonts.h"
#include "wrap_width.h"

namespace ruzur::host::render {
namespace {

constexpr double kPrinterEdge = 18; // what a printer could not reach at the paper's edge
constexpr int32_t kTabGrid = 8 * kTwipsPerColumn; // tabs past the last stop: every 8 columns
// Text is handed to Pango in pieces of about this many bytes, broken at a blank: a paragraph
// that never ends (a file with no line ends) is laid out in steps instead of all at once.
constexpr size_t kPieceBytes = 32 * 1024;
constexpr int kPrinterColumns = 80; // see TextRenderer: short hard-ended lines are not wrapped
// Half a column of room past the right margin: a line of 65 columns in a face of 10 to the
// inch (whose advances are rounded in the font's units) still fits its 6.5 inches.
constexpr int32_t kMarginSlack = kTwipsPerColumn / 2;

// Values from the document, bounded to what a page can show, so that no input makes the
// layout take absurd sizes.
int32_t bounded(int32_t value, int32_t low, int32_t high) {
    return std::clamp(value, low, high);
}

struct AttrListUnref {
    void operator()(PangoAttrList *l) const { pango_attr_list_unref(l); }
};
struct TabArrayFree {
    void operator()(PangoTabArray *t) const { pango_tab_array_free(t); }
};

LayoutPtr share(PangoLayout *layout) {
    return LayoutPtr(layout, ObjectUnref());
}

// One font map per thread, kept for the documents that thread renders (finding a font is
// slow the first time) and released when the thread ends.
PangoFontMap *thread_font_map() {
    thread_local std::unique_ptr<PangoFontMap, ObjectUnref> map(pango_cairo_font_map_new());
    return map.get();
}

double size_of(const CharFormat &f) {
    // Half points; a size no printer had is taken as the default.
    const int32_t half = f.size >= 2 && f.size <= 400 ? f.size : kDefaultFontSize;
    return half / 2.0;
}

bool same_font(const CharFormat &a, const CharFormat &b) {
    return a.font == b.font && a.size == b.size && a.bold == b.bold && a.italic == b.italic &&
           a.fontName == b.fontName;
}

// The offset of the first tab that Pango laid out with no width, of those not yet given a
// blank; npos when none.
size_t tab_without_width(PangoLayout *layout, const std::string &text,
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

} // namespace

PangoContext *new_pdf_context() {
    // The font options of a PDF surface: Pango takes them from a context drawing on one.
    cairo_surface_t *surface = cairo_pdf_surface_create_for_stream(nullptr, nullptr, 1, 1);
    cairo_t *cr = cairo_create(surface);
    PangoContext *context = pango_font_map_create_context(thread_font_map());
    pango_cairo_update_context(cr, context);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    // Positions as Pango computes them, not rounded to whole points: tab stops and
    // centring land where the document puts them.
    pango_context_set_round_glyph_positions(context, FALSE);
    cairo_font_options_t *fontOptions = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(fontOptions, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(fontOptions, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context, fontOptions);
    cairo_font_options_destroy(fontOptions);
    return context;
}

// With a line spacing set, every line's baseline stands at the same depth in its line, that
// of the piece's tallest type: baselines keep their pitch when the sizes on the lines differ.
PieceLines lines_of(Piece &piece) {
    if (!piece.layout)
        return std::move(piece.direct);
    PieceLines out;
    out.lines.reserve(static_cast<size_t>(pango_layout_get_line_count(piece.layout.get())));
    double ascent = 0;
    PangoLayoutIter *iter = pango_layout_get_iter(piece.layout.get());
    do {
        PangoLayoutLine *line = pango_layout_iter_get_line_readonly(iter);
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        const double baseline = pango_layout_iter_get_baseline(iter);
        out.lines.push_back(
            {piece.layout, line, nullptr, piece.x + logical.x / static_cast<double>(PANGO_SCALE),
             (baseline - logical.y) / PANGO_SCALE,
             piece.height > 0 ? piece.height : logical.height / static_cast<double>(PANGO_SCALE)});
        out.ends.push_back(static_cast<size_t>(line->start_index + line->length));
        ascent = std::max(ascent, out.lines.back().ascent);
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    out.ends.back() = ~size_t{0}; // marks at the very end belong to the last line
    if (piece.height > 0)
        for (Line &l : out.lines)
            l.ascent = ascent;
    return out;
}

ParagraphSetter::ParagraphSetter(PangoContext *context, std::string mono, bool keepDefaultFont,
                                 const std::string *codes, double paperWidth, bool direct)
    : context_(context), mono_(std::move(mono)), keepDefaultFont_(keepDefaultFont), codes_(codes),
      paperWidth_(paperWidth), direct_(direct) {}

ParagraphSetter::~ParagraphSetter() {
    tables_.clear();
    for (PangoFontDescription *d : tableFonts_)
        pango_font_description_free(d);
}

GlyphTable &ParagraphSetter::table_for(const PangoFontDescription *font) {
    for (size_t i = 0; i < tableFonts_.size(); ++i)
        if (pango_font_description_equal(tableFonts_[i], font))
            return *tables_[i];
    tables_.push_back(std::make_unique<GlyphTable>(context_.get(), font));
    tableFonts_.push_back(pango_font_description_copy(font));
    return *tables_.back();
}

// A paragraph of plain text in the fixed-pitch face that fits on its first line, set from the
// face's glyph table; false, and nothing set, for any other.
bool ParagraphSetter::set_directly(const Paragraph &p, const CharFormat &base,
                                   const PangoFontDescription *font, double x, double height,
                                   int32_t width, int32_t indent,
                                   const std::function<void(Piece &&)> &sink) {
    const char *family = pango_font_description_get_family(font);
    if (!family || mono_ != family)
        return false;
    std::string text;
    Marks marks;
    for (const Inline &item : p.content) {
        if (item.kind == InlineKind::PageBreak) {
            marks.breaks.push_back(text.size());
            continue;
        }
        const CharFormat &f = item.format;
        if (item.kind != InlineKind::Text || !same_font(f, base) || f.underline || f.superscript ||
            f.subscript)
            return false;
        for (char c : item.text)
            text += codes_[static_cast<uint8_t>(c)];
        if (text.size() >= kPieceBytes)
            return false;
    }
    GlyphTable &table = table_for(font);
    std::vector<GlyphTable::Placed> glyphs;
    if (!table.glyphs_of(text, glyphs))
        return false;
    const size_t count = glyphs.size();
    const int lineWidth = to_pango(twips(std::max(kTwipsPerColumn, width)));
    const int indentUnits = to_pango(twips(indent));
    // The lines as Pango breaks them: each ends at the last break opportunity where the text
    // before it (less the blank it ends with) fits, and a blank ending a broken line is not
    // drawn. Anything else (a word wider than the line, a break that would add a hyphen, a
    // line that fits only without its closing blank) is left to Pango.
    std::vector<PangoLogAttr> attrs;
    struct Range {
        size_t from, to; // characters
    };
    std::vector<Range> lines;
    for (size_t start = 0;;) {
        const bool firstLine = lines.empty();
        const int room =
            lineWidth - (firstLine ? std::max(indentUnits, 0) : -std::min(indentUnits, 0));
        int rest = 0;
        for (size_t i = start; i < count; ++i)
            rest += glyphs[i].width;
        if (rest <= room) {
            lines.push_back({start, count});
            break;
        }
        if (attrs.empty()) {
            attrs.resize(count + 1);
            pango_get_log_attrs(text.data(), static_cast<int>(text.size()), -1,
                                pango_context_get_language(context_.get()), attrs.data(),
                                static_cast<int>(attrs.size()));
            for (const PangoLogAttr &a : attrs)
                if (a.is_line_break && (a.break_inserts_hyphen || a.break_removes_preceding))
                    return false;
        }
        if (count > 0 && attrs[count - 1].is_white && rest - glyphs[count - 1].width <= room)
            return false;
        size_t end = 0;
        int before = 0; // width of [start, b)
        for (size_t b = start + 1; b < count; ++b) {
            before += glyphs[b - 1].width;
            if (!attrs[b].is_line_break)
                continue;
            const int blank = attrs[b - 1].is_white ? glyphs[b - 1].width : 0;
            if (before - blank > room)
                break;
            end = b;
        }
        if (end == 0)
            return false;
        lines.push_back({start, end});
        start = end;
    }
    size_t columns = 0;
    for (const Inline &item : p.content)
        columns += item.text.size();
    if (lines.size() > 1 && columns <= kPrinterColumns && laid_out_by_hand(p))
        return false; // it may be printed as typed, past the margin

    Piece piece{nullptr, x, height, std::move(marks), true, {}};
    const double ascent = table.ascent() / static_cast<double>(PANGO_SCALE);
    const double lineHeight =
        height > 0 ? height : table.height() / static_cast<double>(PANGO_SCALE);
    size_t byte = 0;
    for (size_t k = 0; k < lines.size(); ++k) {
        const Range &r = lines[k];
        size_t bytes = 0;
        for (size_t i = r.from; i < r.to; ++i)
            bytes += static_cast<size_t>(glyphs[i].bytes);
        const bool wrapped = k + 1 < lines.size() && attrs[r.to - 1].is_white;
        std::unique_ptr<RecordedLine> line =
            table.record(std::string_view(text).substr(byte, bytes), glyphs.data() + r.from,
                         r.to - r.from, wrapped);
        const int shift = k == 0 ? std::max(indentUnits, 0) : std::max(-indentUnits, 0);
        piece.direct.lines.push_back({nullptr, nullptr, std::move(line),
                                      x + shift / static_cast<double>(PANGO_SCALE), ascent,
                                      lineHeight});
        byte += bytes;
        piece.direct.ends.push_back(k + 1 < lines.size() ? byte : ~size_t{0});
    }
    sink(std::move(piece));
    return true;
}

ParagraphSetter::FontDescription ParagraphSetter::describe(const CharFormat &f) const {
    FontDescription d(pango_font_description_new(), pango_font_description_free);
    const std::string &family =
        f.font == kDefaultFont && !keepDefaultFont_ ? mono_ : family_of(f.fontName);
    pango_font_description_set_family(d.get(), family.c_str());
    pango_font_description_set_absolute_size(d.get(), to_pango(size_of(f)));
    // Weight and style always set: a run's description replaces only the fields it sets,
    // so plain text after a bold or italic start of the paragraph would stay so.
    pango_font_description_set_weight(d.get(), f.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d.get(), f.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return d;
}

const std::string &ParagraphSetter::family_of(const std::string &name) const {
    for (const auto &[wordstar, family] : families_)
        if (wordstar == name)
            return family;
    families_.emplace_back(name, installed_family(name));
    return families_.back().second;
}

// Attributes of a run that differs from the paragraph's base format.
void ParagraphSetter::add_attributes(PangoAttrList *list, const CharFormat &f,
                                     const CharFormat &base, size_t from, size_t to) const {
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
PangoTabArray *ParagraphSetter::tab_array(const ParagraphFormat &f, int32_t origin, int32_t width,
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

// Half the advance of a character in a font, in Pango units, measured once.
int ParagraphSetter::half_width(const PangoFontDescription *font, gunichar c) {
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

bool ParagraphSetter::set(const Paragraph &p, const std::string &prefix, const TextArea &area,
                          std::optional<int> page, const std::vector<std::string> &labels,
                          const std::function<void(Piece &&)> &sink) {
    const ParagraphFormat &f = p.format;
    // .LM and .RM set the text area of paragraphs that bring no margins of their own.
    const bool own = f.left != 0 || f.firstLine != 0 || f.areaLeft != 0;
    const int32_t areaLeft =
        bounded(f.areaLeft + (own ? 0 : area.leftMargin), -kTextAreaTwips, 4 * kTextAreaTwips);
    const int32_t areaRight =
        bounded(f.areaRight == kTextAreaTwips ? area.rightMargin : f.areaRight,
                areaLeft + kTwipsPerColumn, areaLeft + 4 * kTextAreaTwips);
    const int32_t areaWidth = areaRight - areaLeft;
    const int32_t left = bounded(f.left, -areaWidth, areaWidth);
    const int32_t first = bounded(f.firstLine, -areaWidth, areaWidth);
    const int32_t right = bounded(wrap_right_indent(f), -areaWidth, areaWidth);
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
    if (direct_ && prefix.empty() && f.alignment != Alignment::Centre &&
        set_directly(p, *base, baseFont.get(), x, height, width, first - left, sink))
        return true;
    std::unique_ptr<PangoTabArray, TabArrayFree> tabs(tab_array(f, origin, width, baseFont.get()));

    std::string text;
    std::unique_ptr<PangoAttrList, AttrListUnref> attrs(pango_attr_list_new());
    Marks marks;
    bool firstPiece = true;
    bool decided = true;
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
                text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), ' ');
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
        if (firstPiece && last && f.alignment != Alignment::Centre && columns <= kPrinterColumns &&
            pango_layout_get_line_count(l) > 1 && laid_out_by_hand(p)) {
            pango_layout_set_width(l, -1);
            PangoRectangle logical;
            pango_layout_get_extents(l, nullptr, &logical);
            auto too_wide = [&](int32_t offset) {
                return twips(offset) + x + logical.width / static_cast<double>(PANGO_SCALE) >
                       paperWidth_ - kPrinterEdge;
            };
            bool wide;
            if (page) {
                wide = too_wide((*page + 1) % 2 == 0 ? area.offsetEven : area.offsetOdd);
            } else {
                wide = too_wide(area.offsetOdd);
                if (wide != too_wide(area.offsetEven)) {
                    decided = false;
                    return;
                }
            }
            if (wide)
                pango_layout_set_width(l, to_pango(twips(width)));
        }
        sink(Piece{layout, x + twips(shift), height, std::move(marks), firstPiece, {}});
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
            append_run(item.note < labels.size() ? labels[item.note] : "?", mark);
            columns += 2;
            break;
        }
        }
    }
    flush(true);
    return decided;
}

} // namespace ruzur::host::render
