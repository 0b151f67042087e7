// Paragraphs laid out with tabs, read as rows of a table: where each piece between the tabs
// stands, in columns of the fixed-pitch page, and which stop it is aligned at.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ruzur/document.h"

namespace ruzur::host::render {

// One piece of a row: the inline items between two tabs, without the blanks around them.
struct RowCell {
    int32_t key = 0;   // the column of the stop the piece is aligned at (0: the line start)
    int32_t start = 0; // the column its first character stands at
    int32_t width = 0; // columns
    std::vector<Inline> content;
};

namespace detail {

constexpr int32_t kTabGridColumns = 8; // tabs past the last stop: every 8 columns

inline int32_t stop_column(int32_t twips) {
    return std::max<int32_t>(0, twips / kTwipsPerColumn);
}

// The stop a tab at `col` moves to (its column), and the stop itself (null past the last).
inline int32_t tab_target(const ParagraphFormat &f, int32_t col, const TabStop **stop) {
    for (const TabStop &s : f.tabs)
        if (stop_column(s.position) > col) {
            *stop = &s;
            return stop_column(s.position);
        }
    *stop = nullptr;
    return (col / kTabGridColumns + 1) * kTabGridColumns;
}

inline int32_t width_of(const Inline &item, const std::vector<std::string> &labels) {
    switch (item.kind) {
    case InlineKind::Text:
        return static_cast<int32_t>(item.text.size());
    case InlineKind::NoteRef:
        return item.note < labels.size() ? static_cast<int32_t>(labels[item.note].size()) : 0;
    default:
        return 0;
    }
}

} // namespace detail

// The pieces of `p` between its tabs that hold more than blanks, each placed as the text
// output places it: after a tab at the stop it reaches (a decimal stop puts the piece's '.'
// there, a right stop its end, a centre stop its middle). `labels` gives the width of note
// references. Empty when the paragraph has no tab.
inline std::vector<RowCell> row_cells(const Paragraph &p, const std::vector<std::string> &labels) {
    std::vector<RowCell> cells;
    const ParagraphFormat &f = p.format;
    bool tabbed = false;
    for (const Inline &item : p.content)
        tabbed = tabbed || item.kind == InlineKind::Tab;
    if (!tabbed)
        return cells;
    int32_t col = detail::stop_column(f.firstLine);
    RowCell piece{0, col, 0, {}};
    const TabStop *stop = nullptr;
    auto finish = [&] {
        // Blanks around the piece are not part of it.
        auto blank = [](const Inline &i) {
            return i.kind == InlineKind::Text && i.text.find_first_not_of(' ') == std::string::npos;
        };
        while (!piece.content.empty() && blank(piece.content.back()))
            piece.content.pop_back();
        if (!piece.content.empty() && piece.content.back().kind == InlineKind::Text) {
            std::string &t = piece.content.back().text;
            t.erase(t.find_last_not_of(' ') + 1);
        }
        int32_t lead = 0;
        while (!piece.content.empty() && blank(piece.content.front())) {
            lead += detail::width_of(piece.content.front(), labels);
            piece.content.erase(piece.content.begin());
        }
        if (!piece.content.empty() && piece.content.front().kind == InlineKind::Text) {
            std::string &t = piece.content.front().text;
            const size_t n = t.find_first_not_of(' ');
            lead += static_cast<int32_t>(n);
            t.erase(0, n);
        }
        int32_t width = 0;
        bool any = false;
        for (const Inline &i : piece.content) {
            width += detail::width_of(i, labels);
            any = any || i.kind == InlineKind::Text || i.kind == InlineKind::NoteRef;
        }
        if (!any)
            return;
        piece.start += lead;
        piece.width = width;
        cells.push_back(std::move(piece));
    };
    for (const Inline &item : p.content) {
        if (item.kind != InlineKind::Tab) {
            if (item.kind != InlineKind::PageBreak)
                piece.content.push_back(item);
            col += detail::width_of(item, labels);
            continue;
        }
        finish();
        const int32_t from = col;
        const int32_t key = detail::tab_target(f, from, &stop);
        int32_t start = key;
        // Where the text up to the next tab stands depends on the stop's kind.
        if (stop && stop->kind != TabKind::Ordinary) {
            int32_t before = 0, total = 0;
            bool dot = false;
            const char point = static_cast<char>(stop->character ? stop->character : '.');
            for (size_t k = static_cast<size_t>(&item - p.content.data()) + 1;
                 k < p.content.size() && p.content[k].kind != InlineKind::Tab; ++k) {
                const Inline &next = p.content[k];
                const int32_t w = detail::width_of(next, labels);
                if (!dot && next.kind == InlineKind::Text && stop->kind == TabKind::Decimal) {
                    if (const size_t d = next.text.find(point); d != std::string::npos) {
                        before += static_cast<int32_t>(d);
                        dot = true;
                    }
                }
                if (!dot)
                    before += w;
                total += w;
            }
            const int32_t shift = stop->kind == TabKind::Decimal ? before
                                  : stop->kind == TabKind::Right ? total
                                                                 : total / 2;
            start = std::max(from + 1, key - shift);
        }
        piece = RowCell{key, start, 0, {}};
        col = start;
    }
    finish();
    return cells;
}

// Rows whose pieces keep to one set of columns: no piece reaches over a column another row
// has a piece at. The columns (the stops the pieces are aligned at), in order, or none when
// the rows share no such structure.
inline std::vector<int32_t> shared_columns(const std::vector<std::vector<RowCell>> &rows) {
    std::vector<int32_t> keys;
    for (const auto &row : rows)
        for (const RowCell &c : row)
            keys.push_back(c.key);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (const auto &row : rows)
        for (const RowCell &c : row)
            for (int32_t k : keys)
                if (k != c.key && k >= c.start && k < c.start + c.width)
                    return {};
    return keys;
}

} // namespace ruzur::host::render
