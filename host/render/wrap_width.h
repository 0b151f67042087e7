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

} // namespace ruzur::host::render
