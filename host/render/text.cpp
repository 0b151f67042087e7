// Plain UTF-8 text laid out like the printed page: each paragraph wrapped at its own right
// margin, indents as blanks (a column is 144 twips), tabs expanded to the tab stops, centred
// paragraphs centred between their margins, and the notes after the text as "[n] text".
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "ruzur/renderer.h"

namespace ruzur::host {
namespace {

constexpr int kTabWidth = 8; // WordStar counts a tab as 8 columns past the last stop
// WordStar prints a line ended by a hard return as it was typed, even past the right margin
// (boxes and tables often are), but the filter does not say where the soft line ends of a
// paragraph were. A paragraph that fits on one line of an 80-column printer is therefore
// kept on one line; longer ones are wrapped at their right margin.
constexpr int kPrinterColumns = 80;

// One column of output, or a tab or break chance that takes its width from where it lands.
struct Cell {
    enum Kind { Char, Space, Tab, Hyphen } kind;
    std::string utf8; // Char only
    const TabStop *stop = nullptr;
};

int columns(int32_t twips) {
    return std::max(0, twips / kTwipsPerColumn);
}

std::string note_label(const Note &note, size_t otherOrdinal) {
    if (note.kind == NoteKind::Other)
        return "[*" + std::to_string(otherOrdinal) + "]";
    return "[" + std::to_string(note.number) + "]";
}

class TextRenderer : public Renderer {
  public:
    TextRenderer(const RenderOptions &options, std::ostream &out)
        : page_(*options.codepage), out_(out) {}

    void paragraph(const Paragraph &p) override { write(p, {}); }

    void note(const Note &note, size_t index) override {
        if (labels_.size() <= index)
            labels_.resize(index + 1);
        if (labels_[index].empty())
            labels_[index] = note_label(note, note.kind == NoteKind::Other ? ++others_ : 0);
    }

    void end(const std::vector<Note> &notes, DocumentEnd) override {
        for (size_t i = 0; i < notes.size(); ++i)
            note(notes[i], i); // labels for notes never referred to
        if (!notes.empty())
            out_ << '\n';
        for (size_t i = 0; i < notes.size(); ++i) {
            const Note &n = notes[i];
            if (n.paragraphs.empty()) {
                out_ << labels_[i] << '\n';
                continue;
            }
            for (size_t k = 0; k < n.paragraphs.size(); ++k)
                write(n.paragraphs[k], k == 0 ? labels_[i] + " " : std::string());
        }
        out_.flush();
    }

  private:
    std::vector<Cell> cells(const Paragraph &p, const std::string &prefix) {
        std::vector<Cell> out;
        auto add_text = [&](std::string_view utf8, bool viaPage) {
            if (viaPage) {
                for (char c : utf8) {
                    const auto code = static_cast<uint8_t>(c);
                    if (code == ' ') {
                        out.push_back({Cell::Space, {}});
                    } else {
                        std::string one;
                        page_.append_utf8(one, code);
                        out.push_back({Cell::Char, std::move(one)});
                    }
                }
            } else {
                for (char c : utf8)
                    out.push_back(c == ' ' ? Cell{Cell::Space, {}}
                                           : Cell{Cell::Char, std::string(1, c)});
            }
        };
        add_text(prefix, false);
        for (const Inline &item : p.content) {
            switch (item.kind) {
            case InlineKind::Text:
                add_text(item.text, true);
                break;
            case InlineKind::Tab:
                out.push_back({Cell::Tab, {}});
                break;
            case InlineKind::SoftHyphen:
                out.push_back({Cell::Hyphen, {}});
                break;
            case InlineKind::NoteRef:
                add_text(item.note < labels_.size() ? labels_[item.note] : "[?]", false);
                break;
            case InlineKind::PageBreak:
                break;
            }
        }
        return out;
    }

    // The column a tab at `col` moves to, and the stop it aligns on.
    static int tab_target(const ParagraphFormat &f, int col, const TabStop **stop) {
        for (const TabStop &s : f.tabs) {
            const int at = columns(s.position);
            if (at > col) {
                *stop = &s;
                return at;
            }
        }
        *stop = nullptr;
        return (col / kTabWidth + 1) * kTabWidth;
    }

    // Lays the paragraph out on one line, tabs included; true if that ends by column 80.
    static bool fits_printer_line(const std::vector<Cell> &all, const ParagraphFormat &f, int col) {
        for (const Cell &c : all) {
            if (c.kind == Cell::Tab) {
                const TabStop *stop = nullptr;
                col = tab_target(f, col, &stop);
            } else if (c.kind != Cell::Hyphen) {
                ++col;
            }
            if (col > kPrinterColumns)
                return false;
        }
        return true;
    }

    void write(const Paragraph &p, const std::string &prefix) {
        const ParagraphFormat &f = p.format;
        const int first = columns(f.firstLine);
        const int left = columns(f.left);
        const int margin = std::max(std::max(first, left) + 1,
                                    columns(f.areaRight - f.areaLeft) - columns(f.right));
        int right = margin; // where lines wrap
        const std::vector<Cell> all = cells(p, prefix);
        if (fits_printer_line(all, f, first))
            right = kPrinterColumns;

        std::vector<std::string> lines;
        std::string line;
        int col = first;
        int indent = first;
        bool placed = false; // the line holds something besides its indent
        size_t i = 0;
        auto new_line = [&] {
            lines.push_back(indent_of(indent, col, line, f, margin));
            line.clear();
            col = indent = left;
            placed = false;
        };
        while (i < all.size()) {
            const Cell &c = all[i];
            if (c.kind == Cell::Space) {
                size_t n = 0;
                while (i < all.size() && all[i].kind == Cell::Space)
                    ++n, ++i;
                const bool atStart = !placed && lines.empty();
                if (placed || atStart) {
                    // Blanks are kept inside a line and at the start of a paragraph; at a
                    // wrap they vanish.
                    if (col + static_cast<int>(n) <= right || atStart) {
                        line.append(n, ' ');
                        col += static_cast<int>(n);
                        placed = true;
                    } else {
                        new_line();
                    }
                }
                continue;
            }
            if (c.kind == Cell::Tab) {
                const TabStop *stop = nullptr;
                int target = tab_target(f, col, &stop);
                if (stop && stop->kind == TabKind::Decimal) {
                    // The text up to the next tab is placed so its '.' stands at the stop.
                    int before = 0;
                    for (size_t k = i + 1; k < all.size() && all[k].kind != Cell::Tab; ++k) {
                        if (all[k].kind == Cell::Char && all[k].utf8 == ".")
                            break;
                        if (all[k].kind != Cell::Hyphen)
                            ++before;
                    }
                    target = std::max(col + 1, target - before);
                }
                if (target > right && placed) {
                    new_line();
                    target = tab_target(f, col, &stop);
                }
                line.append(static_cast<size_t>(target - col), ' ');
                col = target;
                placed = true;
                ++i;
                continue;
            }
            if (c.kind == Cell::Hyphen) {
                ++i;
                continue;
            }
            // A word: characters and the soft hyphens inside it, up to a blank or a tab.
            size_t end = i;
            int width = 0;
            while (end < all.size() &&
                   (all[end].kind == Cell::Char || all[end].kind == Cell::Hyphen)) {
                if (all[end].kind == Cell::Char)
                    ++width;
                ++end;
            }
            while (placed && col + width > right) {
                // Break at the last soft hyphen that still fits with its '-'.
                size_t cut = 0;
                int cutWidth = 0, w = 0;
                for (size_t k = i; k < end; ++k) {
                    if (all[k].kind == Cell::Char)
                        ++w;
                    else if (w > 0 && col + w + 1 <= right)
                        cut = k, cutWidth = w;
                }
                if (cut != 0) {
                    for (size_t k = i; k < cut; ++k)
                        if (all[k].kind == Cell::Char)
                            line += all[k].utf8;
                    line += '-';
                    col += cutWidth + 1;
                    width -= cutWidth;
                    i = cut + 1;
                }
                new_line();
            }
            for (size_t k = i; k < end; ++k)
                if (all[k].kind == Cell::Char)
                    line += all[k].utf8;
            col += width;
            placed = true;
            i = end;
        }
        lines.push_back(indent_of(indent, col, line, f, margin));
        for (const std::string &l : lines)
            out_ << l << '\n';
    }

    // A finished line with its indent: blanks on the left, and for a centred paragraph half
    // the room that is left on the line.
    static std::string indent_of(int indent, int col, std::string line, const ParagraphFormat &f,
                                 int right) {
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
            --col;
        }
        if (line.empty())
            return {};
        if (f.alignment == Alignment::Centre) {
            size_t lead = 0;
            while (lead < line.size() && line[lead] == ' ')
                ++lead;
            line.erase(0, lead);
            col -= static_cast<int>(lead);
            indent += std::max(0, (right - col) / 2);
        }
        return std::string(static_cast<size_t>(indent), ' ') + line;
    }

    const CodePage &page_;
    std::ostream &out_;
    std::vector<std::string> labels_;
    size_t others_ = 0;
};

} // namespace

std::unique_ptr<Renderer> make_text_renderer(const RenderOptions &options, std::ostream &out) {
    return std::make_unique<TextRenderer>(options, out);
}

} // namespace ruzur::host
