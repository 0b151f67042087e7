// The right indent renderers wrap a paragraph at.
#pragma once

#include <algorithm>

#include "ruzur/document.h"

namespace ruzur::host::render {

// Lines narrower than this are not wrapped at their right indent.
inline constexpr int32_t kNarrowestLine = 20 * kTwipsPerColumn;

// The filter measures a paragraph's margins from its lines, so a long paragraph after a
// short line (a heading of a dozen columns) can come with a right indent that leaves a line
// of a few words. No author sets prose in such a column; a narrow column typed line by line
// has hard returns and so no wrapping to do. Such a paragraph is wrapped at the text area's
// edge instead.
inline int32_t wrap_right_indent(const ParagraphFormat &f) {
    const int32_t line = (f.areaRight - f.areaLeft) - f.right - std::max(f.left, f.firstLine);
    return line < kNarrowestLine && f.right > 0 ? 0 : f.right;
}

// WordStar prints a line ended by a hard return as typed, even past the right margin, and
// boxes and tables often are; but the model does not say where a paragraph's soft line ends
// were, and a wrapped paragraph of two short lines reads the same as one long hard line. A
// paragraph is taken for a line laid out by hand, to keep whole where it fits on a printer's
// line, when it lines things up (a tab, or a run of three blanks or more after its first
// word) or when it is one word (a rule, a row of asterisks), which word wrap never breaks.
// Prose (single blanks, two after a full stop) is wrapped at its margin.
inline bool laid_out_by_hand(const Paragraph &p) {
    bool begun = false, spaced = false;
    int blanks = 0;
    for (const Inline &item : p.content) {
        if (item.kind == InlineKind::Tab)
            return true;
        if (item.kind != InlineKind::Text)
            continue;
        for (char c : item.text) {
            if (c != ' ') {
                spaced = spaced || blanks > 0;
                begun = true;
                blanks = 0;
            } else if (begun && ++blanks == 3) {
                return true;
            }
        }
    }
    return !spaced;
}

} // namespace ruzur::host::render
