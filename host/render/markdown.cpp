// CommonMark with footnotes and pipe tables. Every paragraph is one line followed by a blank
// line; rows of tab-separated cells become tables; numbered notes are listed at the end as
// footnote definitions, numbered among themselves. Comments (annotations) are no footnotes:
// "[*1]" where they stand, as the text output marks them, and their text after the main
// text as paragraphs that begin with that mark.
//
// Text is escaped so that nothing in it becomes markup, neither in CommonMark nor in the
// richer dialects that read it (pandoc's Markdown: ^sup^, ~sub~, $math$, @citations, line
// blocks, fancy list markers). Bold and italic use ** and *, except where CommonMark's
// flanking rules would not read the delimiters back as emphasis: there the span is written
// as inline HTML (<strong>, <em>), as underline, superscript and subscript always are.
#include <span>
#include <string>
#include <vector>

#include "ruzur/renderer.h"
#include "tab_rows.h"

namespace ruzur::host {
namespace {

using Attr = unsigned;
constexpr Attr kBold = 1, kItalic = 2, kUnderline = 4, kSuperscript = 8, kSubscript = 16;
constexpr Attr kNesting[] = {kBold, kItalic, kUnderline, kSuperscript, kSubscript};
constexpr unsigned kEmphasis = kBold | kItalic;

unsigned attrs_of(const CharFormat &f) {
    return (f.bold ? kBold : 0) | (f.italic ? kItalic : 0) | (f.underline ? kUnderline : 0) |
           (f.superscript ? kSuperscript : 0) | (f.subscript ? kSubscript : 0);
}

// How CommonMark's flanking rules see a character next to a delimiter run.
enum class Class { Space, Punct, Other, Unsure };

bool is_ascii_punct(char32_t c) {
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

// Letters of the scripts our code pages hold are certain; other non-ASCII characters may be
// Unicode punctuation or spaces, and the callers treat them as the riskier of the two.
Class classify(char32_t c) {
    if (c == ' ' || c == '\t')
        return Class::Space;
    if (c < 0x80)
        return is_ascii_punct(c) ? Class::Punct : Class::Other;
    bool letter = c == 0xAA || c == 0xB5 || c == 0xBA ||
                  (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || c == 0x386 ||
                  (c >= 0x388 && c <= 0x3CE) || (c >= 0x400 && c <= 0x481);
    return letter ? Class::Other : Class::Unsure;
}

struct Cell {
    enum Kind { Char, Tab, SoftHyphen, NoteRef } kind = Char;
    char32_t c = 0;
    size_t note = 0;
    unsigned attrs = 0;
};

bool is_space(const Cell &cell) {
    return cell.kind == Cell::Tab || (cell.kind == Cell::Char && cell.c == ' ');
}

struct Token {
    enum Kind { Open, Close, Content } kind;
    Attr attr = kBold;  // Open, Close
    size_t cell = 0;    // Content
    bool html = false;  // Open, Close: written as an HTML tag rather than * or **
    size_t partner = 0; // Open, Close: the index of the matching token
};

class MarkdownRenderer : public Renderer {
  public:
    MarkdownRenderer(const RenderOptions &options, std::ostream &out)
        : codepage_(*options.codepage), out_(out) {
        for (int code = 0; code < 256; ++code)
            unicode_[code] = codepage_.to_unicode(static_cast<uint8_t>(code));
    }

    // Consecutive paragraphs of two or more pieces between tabs are a block of rows, held
    // until it ends: a table where the rows keep to one set of columns, else a code block.
    void paragraph(const Paragraph &p) override {
        std::vector<render::RowCell> cells = render::row_cells(p, shown_labels());
        if (cells.size() >= 2) {
            block_.push_back(p);
            blockCells_.push_back(std::move(cells));
            return;
        }
        write_rows();
        write_block(render(p));
    }

    void note(const Note &note, size_t index) override {
        if (labels_.size() <= index)
            labels_.resize(index + 1);
        if (labels_[index].ordinal == 0) {
            const bool comment = note.kind == NoteKind::Other;
            labels_[index] = {comment, comment ? ++comments_ : ++footnotes_};
        }
    }

    void end(const std::vector<Note> &notes, DocumentEnd) override {
        write_rows();
        for (size_t i = 0; i < notes.size(); ++i)
            note(notes[i], i); // labels for notes never referred to
        auto lines_of = [&](const Note &n) {
            std::vector<std::string> lines;
            for (const Paragraph &p : n.paragraphs)
                if (std::string line = render(p); !line.empty())
                    lines.push_back(std::move(line));
            return lines;
        };
        for (size_t i = 0; i < notes.size(); ++i) {
            if (!labels_[i].comment)
                continue;
            const std::vector<std::string> lines = lines_of(notes[i]);
            const std::string mark = comment_mark(labels_[i].ordinal);
            write_block(lines.empty() ? mark : mark + " " + lines.front());
            for (size_t k = 1; k < lines.size(); ++k)
                write_block(lines[k]);
        }
        for (size_t i = 0; i < notes.size(); ++i) {
            if (labels_[i].comment)
                continue;
            const std::vector<std::string> lines = lines_of(notes[i]);
            if (written_)
                out_ << '\n';
            // A note without text still gets its (empty) definition, so the reference stays one.
            out_ << "[^" << labels_[i].ordinal << "]:";
            if (!lines.empty())
                out_ << ' ' << lines.front();
            out_ << '\n';
            for (size_t k = 1; k < lines.size(); ++k)
                out_ << "\n    " << lines[k] << '\n';
            written_ = true;
        }
        out_.flush();
    }

  private:
    static std::string comment_mark(size_t ordinal) {
        return "\\[\\*" + std::to_string(ordinal) + "\\]";
    }

    // A paragraph of its own, after a blank line.
    void write_block(const std::string &text) {
        if (text.empty())
            return;
        if (written_)
            out_ << '\n';
        out_ << text << '\n';
        written_ = true;
    }

    // The labels of note references as a reader sees them, for the widths of row pieces.
    const std::vector<std::string> &shown_labels() {
        if (shownLabels_.size() != labels_.size()) {
            shownLabels_.clear();
            for (const Label &l : labels_)
                shownLabels_.push_back((l.comment ? "[*" : "[") + std::to_string(l.ordinal) + "]");
        }
        return shownLabels_;
    }

    static bool has_digit(const render::RowCell &cell) {
        for (const Inline &item : cell.content)
            if (item.kind == InlineKind::Text &&
                item.text.find_first_of("0123456789") != std::string::npos)
                return true;
        return false;
    }

    // The first row heads the table when it is set apart in bold, italic or underline, or
    // names a column of figures: no digit in it where every row below that has a cell there
    // has one.
    static bool heading_row(const std::vector<std::vector<render::RowCell>> &rows) {
        bool emphasized = true;
        for (const render::RowCell &cell : rows.front())
            for (const Inline &item : cell.content)
                if (item.kind == InlineKind::Text &&
                    !(item.format.bold || item.format.underline || item.format.italic))
                    emphasized = false;
        if (emphasized)
            return true;
        for (const render::RowCell &head : rows.front()) {
            if (has_digit(head))
                continue;
            bool figures = true, any = false;
            for (size_t r = 1; r < rows.size() && figures; ++r)
                for (const render::RowCell &cell : rows[r])
                    if (cell.key == head.key) {
                        any = true;
                        figures = figures && has_digit(cell);
                    }
            if (figures && any)
                return true;
        }
        return false;
    }

    // The block of rows held: one row is a paragraph; rows on one set of columns a pipe table
    // (its first row the heading where heading_row says so, else an empty heading, as GFM's
    // tables need one); rows on no common columns a fenced code block
    // with each piece at its column, as the page shows them.
    void write_rows() {
        if (block_.size() == 1) {
            write_block(render(block_.front()));
        } else if (!block_.empty()) {
            const std::vector<int32_t> columns = render::shared_columns(blockCells_);
            if (!columns.empty())
                write_table(columns);
            else
                write_code_block();
        }
        block_.clear();
        blockCells_.clear();
    }

    void write_table(const std::vector<int32_t> &columns) {
        auto line_of = [&](const std::vector<render::RowCell> *row) {
            std::string line = "|";
            for (int32_t key : columns) {
                std::string text;
                if (row)
                    for (const render::RowCell &cell : *row)
                        if (cell.key == key) {
                            Paragraph piece;
                            piece.content = cell.content;
                            text = render(piece);
                        }
                line += text.empty() ? " |" : " " + text + " |";
            }
            return line;
        };
        const bool heading = heading_row(blockCells_);
        std::string table = line_of(heading ? &blockCells_.front() : nullptr) + "\n|";
        for (size_t i = 0; i < columns.size(); ++i)
            table += " --- |";
        for (size_t r = heading ? 1 : 0; r < blockCells_.size(); ++r)
            table += "\n" + line_of(&blockCells_[r]);
        write_block(table);
    }

    void write_code_block() {
        std::string lines;
        for (const std::vector<render::RowCell> &row : blockCells_) {
            std::string line;
            int32_t col = 0;
            for (const render::RowCell &cell : row) {
                const int32_t to = std::max(cell.start, col == 0 ? 0 : col + 1);
                line.append(static_cast<size_t>(to - col), ' ');
                for (const Inline &item : cell.content) {
                    if (item.kind == InlineKind::Text)
                        for (char code : item.text)
                            append_utf8(line, unicode_[static_cast<uint8_t>(code)]);
                    else if (item.kind == InlineKind::NoteRef && item.note < shown_labels().size())
                        line += shown_labels()[item.note];
                }
                col = to + cell.width;
            }
            lines += line + "\n";
        }
        // A fence longer than any run of backticks inside.
        size_t run = 0, longest = 0;
        for (char c : lines)
            longest = std::max(longest, run = c == '`' ? run + 1 : 0);
        const std::string fence(std::max<size_t>(3, longest + 1), '`');
        write_block(fence + "\n" + lines + fence);
    }

    std::vector<Cell> cells_of(const Paragraph &p) const {
        std::vector<Cell> cells;
        size_t total = 0;
        for (const Inline &item : p.content)
            total += item.kind == InlineKind::Text ? item.text.size() : 1;
        cells.reserve(total);
        for (const Inline &item : p.content) {
            unsigned attrs = attrs_of(item.format);
            switch (item.kind) {
            case InlineKind::Text:
                for (char code : item.text)
                    cells.push_back({Cell::Char, unicode_[static_cast<uint8_t>(code)], 0, attrs});
                break;
            case InlineKind::Tab:
                cells.push_back({Cell::Tab, '\t', 0, attrs});
                break;
            case InlineKind::SoftHyphen:
                cells.push_back({Cell::SoftHyphen, 0xAD, 0, attrs});
                break;
            case InlineKind::NoteRef:
                // A reference keeps whatever markup surrounds it.
                cells.push_back(
                    {Cell::NoteRef, 0, item.note, cells.empty() ? 0u : cells.back().attrs});
                break;
            case InlineKind::PageBreak: // Markdown has no pages
                break;
            }
        }
        // Leading blanks would indent the line into a code block; trailing ones mean nothing.
        size_t first = 0, last = cells.size();
        while (first < last && is_space(cells[first]))
            ++first;
        while (last > first && is_space(cells[last - 1]))
            --last;
        cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(last), cells.end());
        cells.erase(cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(first));
        // Emphasis may not begin or end with a blank: a blank carries bold or italic only
        // when the text on both sides of it does. (The line neither begins nor ends with one.)
        std::vector<unsigned> before(cells.size()), after(cells.size());
        for (size_t i = 1; i < cells.size(); ++i)
            before[i] = is_space(cells[i - 1]) ? before[i - 1] : cells[i - 1].attrs;
        for (size_t i = cells.size(); i-- > 1;)
            after[i - 1] = is_space(cells[i]) ? after[i] : cells[i].attrs;
        for (size_t i = 0; i < cells.size(); ++i)
            if (is_space(cells[i]))
                cells[i].attrs = (cells[i].attrs & ~kEmphasis) | (before[i] & after[i] & kEmphasis);
        return cells;
    }

    static std::vector<Token> tokens_of(const std::vector<Cell> &cells) {
        std::vector<Token> tokens;
        tokens.reserve(cells.size() + 16);
        std::vector<size_t> open; // indices of the open tokens, outermost first
        auto close_one = [&] {
            size_t o = open.back();
            open.pop_back();
            tokens[o].partner = tokens.size();
            tokens.push_back({Token::Close, tokens[o].attr, 0, false, o});
        };
        unsigned previous = 0; // the open tokens' attributes are exactly the last cell's
        for (size_t i = 0; i < cells.size(); ++i) {
            unsigned want = cells[i].attrs;
            if (want == previous) { // nothing to close or open
                tokens.push_back({Token::Content, kBold, i, false, 0});
                continue;
            }
            previous = want;
            size_t keep = 0;
            while (keep < open.size() && (want & tokens[open[keep]].attr))
                ++keep;
            while (open.size() > keep)
                close_one();
            unsigned have = 0;
            for (size_t o : open)
                have |= tokens[o].attr;
            for (Attr a : kNesting)
                if ((want & a) && !(have & a)) {
                    open.push_back(tokens.size());
                    tokens.push_back({Token::Open, a, 0, false, 0});
                }
            tokens.push_back({Token::Content, kBold, i, false, 0});
        }
        while (!open.empty())
            close_one();
        return tokens;
    }

    // The class of what stands at token index `at` beside a run of * delimiters.
    static Class class_at(const std::vector<Token> &tokens, const std::vector<Cell> &cells,
                          size_t at) {
        if (at >= tokens.size())
            return Class::Space; // the line's start or end
        const Token &t = tokens[at];
        if (t.kind != Token::Content)
            return Class::Punct; // '<' or '>' of an HTML tag
        const Cell &cell = cells[t.cell];
        if (cell.kind == Cell::Tab)
            return Class::Space;
        if (cell.kind == Cell::SoftHyphen)
            return Class::Unsure;
        if (cell.kind == Cell::NoteRef)
            return Class::Punct; // '[' or ']'
        return needs_escape_anywhere(cell.c) ? Class::Punct : classify(cell.c);
    }

    static bool is_star(const Token &t) {
        return t.kind != Token::Content && (t.attr & kEmphasis) && !t.html;
    }

    static void to_html(std::vector<Token> &tokens, size_t i) {
        tokens[i].html = tokens[tokens[i].partner].html = true;
    }

    // Decides which spans of bold and italic are written with * delimiters. Adjacent * make
    // one delimiter run, and CommonMark pairs runs by what stands on their two sides (the
    // flanking rules). A run is kept only where it can be read in one way alone: a run of
    // openers must be able to open and, inside another * span, unable to close; a run of
    // closers the other way round; closers and openers in one run are never kept. Every other
    // span, and underline, superscript and subscript always, become HTML elements, which
    // also changes what their neighbours see, so the check repeats until nothing changes.
    static void choose_delimiters(std::vector<Token> &tokens, const std::vector<Cell> &cells) {
        for (size_t i = 0; i < tokens.size(); ++i)
            if (tokens[i].kind == Token::Open && !(tokens[i].attr & kEmphasis))
                to_html(tokens, i);
        // Converting a span can spoil a run before it (its partner's), which the next pass
        // sees; nesting made to cascade ends in HTML for all, so the work stays linear.
        constexpr int kMaxPasses = 8;
        static constexpr Class kAny[] = {Class::Space, Class::Punct, Class::Other};
        for (int pass = 0;; ++pass) {
            bool changed = false;
            int depth = 0; // * spans open before the run
            for (size_t start = 0; start < tokens.size();) {
                if (!is_star(tokens[start])) {
                    ++start;
                    continue;
                }
                size_t end = start;
                int opens = 0, closes = 0;
                while (end < tokens.size() && is_star(tokens[end]))
                    (tokens[end++].kind == Token::Open ? opens : closes)++;
                int depthAfter = depth + opens - closes;
                // An unsure neighbour may be a blank, punctuation or a letter: the run must
                // do what it should for each of them.
                Class outside[2] = {class_at(tokens, cells, start - 1),
                                    class_at(tokens, cells, end)};
                std::span<const Class> choices[2];
                for (int k = 0; k < 2; ++k)
                    choices[k] = outside[k] == Class::Unsure
                                     ? std::span<const Class>(kAny)
                                     : std::span<const Class>(&outside[k], 1);
                bool bad = opens > 0 && closes > 0;
                for (Class before : choices[0])
                    for (Class after : choices[1]) {
                        bool left = after != Class::Space &&
                                    (after != Class::Punct || before == Class::Space ||
                                     before == Class::Punct);
                        bool right = before != Class::Space &&
                                     (before != Class::Punct || after == Class::Space ||
                                      after == Class::Punct);
                        if (opens > 0 && (!left || (right && depth > 0)))
                            bad = true;
                        if (closes > 0 && (!right || (left && depthAfter > 0)))
                            bad = true;
                    }
                if (bad) {
                    // A mixed run loses its openers; the closers are checked again.
                    for (size_t k = start; k < end; ++k)
                        if (opens == 0 || closes == 0 || tokens[k].kind == Token::Open)
                            to_html(tokens, k);
                    changed = true;
                    // The converted closers' openers no longer count; neither do the openers.
                    depthAfter = depth - closes;
                }
                depth = depthAfter;
                start = end;
            }
            if (!changed)
                return;
            if (pass + 1 == kMaxPasses) {
                for (size_t i = 0; i < tokens.size(); ++i)
                    if (is_star(tokens[i]))
                        to_html(tokens, i);
                return;
            }
        }
    }

    // Characters that are markup wherever they stand, in CommonMark or pandoc's dialect.
    static bool needs_escape_anywhere(char32_t c) {
        switch (c) {
        case '\\':
        case '`':
        case '*':
        case '_':
        case '[':
        case ']':
        case '<':
        case '>':
        case '&':
        case '~':
        case '^':
        case '$':
        case '@':
        case '|':
        case '{':
        case '}':
            return true;
        default:
            return false;
        }
    }

    // Characters that start a block (heading, list, quote, definition, title block) at the
    // start of a line.
    static bool needs_escape_at_start(char32_t c) {
        switch (c) {
        case '#':
        case '-':
        case '+':
        case '=':
        case ':':
        case '%':
        case '(':
            return true;
        default:
            return false;
        }
    }

    static bool is_ascii_alnum(char32_t c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }

    // The index of a '.' or ')' that would make the line's first word a list marker:
    // "1." "12)" "a." "iv)" followed by a blank or the line's end.
    static size_t list_marker_end(const std::vector<Cell> &cells) {
        size_t n = 0;
        bool digits = true, roman = true;
        while (n < cells.size() && cells[n].kind == Cell::Char && is_ascii_alnum(cells[n].c)) {
            char32_t c = cells[n].c;
            digits = digits && c >= '0' && c <= '9';
            roman = roman &&
                    std::u32string_view(U"ivxlcdmIVXLCDM").find(c) != std::u32string_view::npos;
            ++n;
        }
        if (n == 0 || n >= cells.size() || !(digits || roman || n == 1))
            return cells.size();
        const Cell &mark = cells[n];
        if (mark.kind != Cell::Char || (mark.c != '.' && mark.c != ')'))
            return cells.size();
        if (n + 1 < cells.size() && !is_space(cells[n + 1]))
            return cells.size();
        return n;
    }

    // An emoji shortcode like ":smile:" is markup in some dialects.
    static bool starts_shortcode(const std::vector<Cell> &cells, size_t i) {
        size_t k = i + 1;
        auto name_char = [](char32_t c) {
            return is_ascii_alnum(c) || c == '_' || c == '+' || c == '-';
        };
        while (k < cells.size() && cells[k].kind == Cell::Char && name_char(cells[k].c))
            ++k;
        return k > i + 1 && k < cells.size() && cells[k].kind == Cell::Char && cells[k].c == ':';
    }

    void write_cell(std::string &out, const std::vector<Cell> &cells, size_t i,
                    size_t markerEnd) const {
        const Cell &cell = cells[i];
        switch (cell.kind) {
        case Cell::Tab:
            out += '\t';
            return;
        case Cell::SoftHyphen:
            append_utf8(out, 0xAD);
            return;
        case Cell::NoteRef:
            if (cell.note < labels_.size() && labels_[cell.note].comment)
                out += comment_mark(labels_[cell.note].ordinal);
            else
                out += "[^" +
                       std::to_string(cell.note < labels_.size() ? labels_[cell.note].ordinal : 0) +
                       "]";
            return;
        case Cell::Char:
            break;
        }
        char32_t c = cell.c;
        bool afterRef = i > 0 && cells[i - 1].kind == Cell::NoteRef;
        bool escape = needs_escape_anywhere(c) || (i == 0 && needs_escape_at_start(c)) ||
                      i == markerEnd || (afterRef && (c == ':' || c == '(')) ||
                      (c == ':' && starts_shortcode(cells, i));
        if (escape)
            out += '\\';
        append_utf8(out, c);
    }

    std::string render(const Paragraph &p) const {
        std::vector<Cell> cells = cells_of(p);
        std::vector<Token> tokens = tokens_of(cells);
        choose_delimiters(tokens, cells);
        size_t markerEnd = list_marker_end(cells);
        std::string out;
        for (const Token &t : tokens) {
            if (t.kind == Token::Content) {
                write_cell(out, cells, t.cell, markerEnd);
                continue;
            }
            bool open = t.kind == Token::Open;
            if (!t.html) {
                out += t.attr == kBold ? "**" : "*";
                continue;
            }
            const char *tag = t.attr == kBold          ? "strong"
                              : t.attr == kItalic      ? "em"
                              : t.attr == kUnderline   ? "u"
                              : t.attr == kSuperscript ? "sup"
                                                       : "sub";
            out += open ? "<" : "</";
            out += tag;
            out += '>';
        }
        return out;
    }

    const CodePage &codepage_;
    char32_t unicode_[256]; // the page, looked up once
    std::ostream &out_;
    bool written_ = false;
    std::vector<Paragraph> block_; // paragraphs of tabbed pieces in a row, not yet written
    std::vector<std::vector<render::RowCell>> blockCells_; // ...and their pieces
    std::vector<std::string> shownLabels_;
    // Each note's label, by its index: footnotes and comments numbered apart.
    struct Label {
        bool comment = false;
        size_t ordinal = 0;
    };
    std::vector<Label> labels_;
    size_t footnotes_ = 0, comments_ = 0;
};

} // namespace

std::unique_ptr<Renderer> make_markdown_renderer(const RenderOptions &options, std::ostream &out) {
    return std::make_unique<MarkdownRenderer>(options, out);
}

} // namespace ruzur::host
