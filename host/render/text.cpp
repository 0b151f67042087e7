// Plain UTF-8 text laid out like the printed page: each paragraph wrapped at its own right
// margin, indents as blanks (a column is 144 twips), tabs expanded to the tab stops, centred
// paragraphs centred between their margins, and the notes after the text as "[n] text".
#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "ruzur/renderer.h"
#include "wrap_width.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ruzur::host {
namespace {

constexpr int kTabWidth = 8; // WordStar counts a tab as 8 columns past the last stop
// WordStar prints a line ended by a hard return as it was typed, even past the right margin
// (boxes and tables often are), but the filter does not say where the soft line ends of a
// paragraph were. A paragraph laid out by hand (wrap_width.h) that fits on one line of an
// 80-column printer is therefore kept on one line; others are wrapped at their right margin.
constexpr int kPrinterColumns = 80;
constexpr size_t kFlushBytes = 64 * 1024; // output is written in blocks of about this size
constexpr size_t kWordChunk = 1024;       // cells of a word copied per reservation

// One column of output, or a tab or break chance that takes its width from where it lands.
// Characters are indexes into the renderer's table of encoded characters: the document's
// codes 0..255 through the code page, and 256 + b for a byte b of our own ASCII (labels).
using Cell = uint16_t;
constexpr Cell kRaw = 256;
constexpr Cell kSpace = 512, kTab = 513, kHyphen = 514;
constexpr bool is_char(Cell c) {
    return c < kSpace;
}

// A character's UTF-8 form: at most 4 bytes.
struct Encoded {
    char bytes[4];
    uint8_t length;
};

// The cells of document codes: a blank becomes kSpace, every other code its own cell. Sets
// `outside` when a code is not printable ASCII (0x20..0x7E).
Cell *text_cells(Cell *out, const uint8_t *codes, size_t n, bool &outside) {
    size_t k = 0;
#if defined(__SSE2__)
    // Sixteen codes at a time: widened to 16 bits, kSpace - ' ' added where a blank was.
    const __m128i zero = _mm_setzero_si128(), blank = _mm_set1_epi8(' ');
    const __m128i first = _mm_set1_epi8(0x20), last = _mm_set1_epi8(0x7E);
    const __m128i toSpace = _mm_set1_epi16(kSpace - ' ');
    int inside = 0xFFFF;
    for (; k + 16 <= n; k += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(codes + k));
        inside &= _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(_mm_max_epu8(b, first), last), b));
        const __m128i blanks = _mm_cmpeq_epi8(b, blank);
        const __m128i low = _mm_add_epi16(
            _mm_unpacklo_epi8(b, zero), _mm_and_si128(_mm_unpacklo_epi8(blanks, blanks), toSpace));
        const __m128i high = _mm_add_epi16(
            _mm_unpackhi_epi8(b, zero), _mm_and_si128(_mm_unpackhi_epi8(blanks, blanks), toSpace));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k), low);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k + 8), high);
    }
    outside |= inside != 0xFFFF;
#endif
    for (; k < n; ++k) {
        const uint8_t code = codes[k];
        outside |= code < 0x20 || code >= 0x7F;
        out[k] = code == ' ' ? kSpace : code;
    }
    return out + n;
}

// The bytes of cells that take one byte each: printable ASCII codes, kSpace, and our own
// bytes kRaw + b. (kSpace is 512: its low byte is 0 and bit 5 of cell >> 4 is set; no other
// such cell has that bit.)
void single_bytes(char *out, const Cell *cells, size_t n) {
    size_t k = 0;
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi16(0xFF), bit5 = _mm_set1_epi16(0x20);
    auto bytes = [&](__m128i c) {
        return _mm_or_si128(_mm_and_si128(c, low), _mm_and_si128(_mm_srli_epi16(c, 4), bit5));
    };
    for (; k + 16 <= n; k += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cells + k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cells + k + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k),
                         _mm_packus_epi16(bytes(a), bytes(b)));
    }
#endif
    for (; k < n; ++k)
        out[k] = static_cast<char>((cells[k] & 0xFF) | ((cells[k] >> 4) & 0x20));
}

int columns(int32_t twips) {
    return std::max(0, twips / kTwipsPerColumn);
}

std::string note_label(const Note &note, size_t otherOrdinal) {
    if (note.kind == NoteKind::Other)
        return "[*" + std::to_string(otherOrdinal) + "]";
    return "[" + std::to_string(note.number) + "]";
}

// A byte buffer that grows by doubling and is written to without a check per byte: callers
// reserve what a step may write first.
class Bytes {
  public:
    // Never null, so that copying or filling 0 bytes into an empty buffer is defined.
    char *reserve(size_t n) {
        if (size_ + n > data_.size() || data_.empty())
            data_.resize(std::max(data_.size() * 2, size_ + n + 256));
        return data_.data() + size_;
    }
    void advance(size_t n) { size_ += n; }
    void append(const char *p, size_t n) {
        std::memcpy(reserve(n), p, n);
        size_ += n;
    }
    void append(size_t n, char c) {
        char *out = reserve(n);
        if (n == 1) // most runs of blanks are one blank
            *out = c;
        else
            std::memset(out, c, n);
        size_ += n;
    }
    void push(char c) {
        *reserve(1) = c;
        ++size_;
    }
    char *data() { return data_.data(); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void resize(size_t n) { size_ = n; } // only to shrink
    void clear() { size_ = 0; }

  private:
    std::vector<char> data_;
    size_t size_ = 0;
};

class TextRenderer : public Renderer {
  public:
    TextRenderer(const RenderOptions &options, std::ostream &out) : out_(out) {
        const CodePage &page = *options.codepage;
        for (int code = 0; code < 256; ++code) {
            std::string utf8;
            page.append_utf8(utf8, static_cast<uint8_t>(code));
            Encoded &e = table_[code];
            e.length = static_cast<uint8_t>(utf8.size());
            std::memcpy(e.bytes, utf8.data(), utf8.size());
            table_[kRaw + code] = {{static_cast<char>(code)}, 1};
        }
        table_[kSpace] = {{' '}, 1}; // for runs copied whole, blanks and all
        for (int i = 0; i < 512; ++i)
            isDot_[i] = table_[i].length == 1 && table_[i].bytes[0] == '.';
        // Pages keep ASCII's printable characters as they are: a paragraph of those alone
        // takes one byte a cell. (Any page that does not is always taken the long way.)
        for (int i = 0x20; i < 0x7F; ++i)
            asciiKept_ &= table_[i].length == 1 && table_[i].bytes[0] == static_cast<char>(i);
    }

    ~TextRenderer() override {
        try {
            flush();
        } catch (...) {
        }
    }

    void paragraph(const Paragraph &p) override {
        write(p, {});
        if (buffer_.size() >= kFlushBytes)
            flush();
    }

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
            buffer_.push('\n');
        for (size_t i = 0; i < notes.size(); ++i) {
            const Note &n = notes[i];
            if (n.paragraphs.empty()) {
                buffer_.append(labels_[i].data(), labels_[i].size());
                buffer_.push('\n');
            } else {
                for (size_t k = 0; k < n.paragraphs.size(); ++k)
                    write(n.paragraphs[k], k == 0 ? labels_[i] + " " : std::string());
            }
            if (buffer_.size() >= kFlushBytes)
                flush();
        }
        flush();
        out_.flush();
    }

  private:
    void flush() {
        if (!buffer_.empty())
            out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        buffer_.clear();
    }

    static Cell *add_raw(Cell *out, std::string_view text) {
        for (char c : text)
            *out++ = c == ' ' ? kSpace : static_cast<Cell>(kRaw + static_cast<uint8_t>(c));
        return out;
    }

    std::string_view label(size_t note) const {
        return note < labels_.size() ? std::string_view(labels_[note]) : std::string_view("[?]");
    }

    // The paragraph as cells, sized once: a paragraph of many runs costs no regrowth.
    void build_cells(const Paragraph &p, const std::string &prefix) {
        size_t total = prefix.size();
        for (const Inline &item : p.content)
            total += item.kind == InlineKind::Text        ? item.text.size()
                     : item.kind == InlineKind::NoteRef   ? label(item.note).size()
                     : item.kind == InlineKind::PageBreak ? 0
                                                          : 1;
        if (cells_.size() < total)
            cells_.resize(std::max(total, cells_.size() * 2));
        firstSpecial_ = kNone;
        bool outsideAscii = false;
        Cell *out = add_raw(cells_.data(), prefix);
        for (const Inline &item : p.content) {
            switch (item.kind) {
            case InlineKind::Text:
                out = text_cells(out, reinterpret_cast<const uint8_t *>(item.text.data()),
                                 item.text.size(), outsideAscii);
                break;
            case InlineKind::Tab:
            case InlineKind::SoftHyphen:
                if (firstSpecial_ == kNone)
                    firstSpecial_ = static_cast<size_t>(out - cells_.data());
                *out++ = item.kind == InlineKind::Tab ? kTab : kHyphen;
                break;
            case InlineKind::NoteRef:
                out = add_raw(out, label(item.note));
                break;
            case InlineKind::PageBreak:
                break;
            }
        }
        cellCount_ = static_cast<size_t>(out - cells_.data());
        singleBytes_ = asciiKept_ && !outsideAscii; // labels are ASCII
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
    bool fits_printer_line(const ParagraphFormat &f, int col) const {
        // Every cell before the first tab or soft hyphen is one column, and the column
        // never goes back: only the cells from there on need a look.
        const size_t plain = std::min(firstSpecial_, cellCount_);
        col += static_cast<int>(plain);
        if (col > kPrinterColumns)
            return false;
        for (size_t k = plain; k < cellCount_; ++k) {
            const Cell c = cells_[k];
            if (c == kTab) {
                const TabStop *stop = nullptr;
                col = tab_target(f, col, &stop);
            } else if (c != kHyphen) {
                ++col;
            }
            if (col > kPrinterColumns)
                return false;
        }
        return true;
    }

    // Appends the characters among cells [from, to) to the line (soft hyphens are skipped).
    void put_chars(size_t from, size_t to) {
        char *out = line_.reserve((to - from) * 4);
        char *const start = out;
        const Cell *cells = cells_.data();
        for (size_t k = from; k < to; ++k) {
            const Cell c = cells[k];
            if (!is_char(c))
                continue;
            const Encoded &e = table_[c];
            std::memcpy(out, e.bytes, 4);
            out += e.length;
        }
        line_.advance(static_cast<size_t>(out - start));
    }

    void write(const Paragraph &p, const std::string &prefix) {
        const ParagraphFormat &f = p.format;
        const int first = columns(f.firstLine);
        const int left = columns(f.left);
        const int margin =
            std::max(std::max(first, left) + 1,
                     columns(f.areaRight - f.areaLeft) - columns(render::wrap_right_indent(f)));
        int right = margin; // where lines wrap
        build_cells(p, prefix);
        if (fits_printer_line(f, first) && render::laid_out_by_hand(p))
            right = kPrinterColumns;

        const Cell *all = cells_.data();
        const size_t count = cellCount_;
        line_.clear();
        size_t lines = 0;
        int col = first;
        int indent = first;
        bool placed = false; // the line holds something besides its indent
        size_t i = 0;
        // The first tab or soft hyphen at or after i (count when there is none); looked for
        // again only once i has passed it.
        size_t special = std::min(firstSpecial_, count);
        auto new_line = [&] {
            put_line(indent, col, f, margin);
            ++lines;
            line_.clear();
            col = indent = left;
            placed = false;
        };
        while (i < count) {
            const Cell c = all[i];
            if (c == kSpace) {
                size_t n = 0;
                while (i < count && all[i] == kSpace)
                    ++n, ++i;
                const bool atStart = !placed && lines == 0;
                if (placed || atStart) {
                    // Blanks are kept inside a line and at the start of a paragraph; at a
                    // wrap they vanish.
                    if (col + static_cast<int>(n) <= right || atStart) {
                        line_.append(n, ' ');
                        col += static_cast<int>(n);
                        placed = true;
                    } else {
                        new_line();
                    }
                }
                continue;
            }
            if (c == kTab) {
                const TabStop *stop = nullptr;
                int target = tab_target(f, col, &stop);
                if (stop && stop->kind == TabKind::Decimal) {
                    // The text up to the next tab is placed so its '.' stands at the stop.
                    int before = 0;
                    for (size_t k = i + 1; k < count && all[k] != kTab; ++k) {
                        if (is_char(all[k]) && isDot_[all[k]])
                            break;
                        if (all[k] != kHyphen)
                            ++before;
                    }
                    target = std::max(col + 1, target - before);
                }
                if (target > right && placed) {
                    new_line();
                    target = tab_target(f, col, &stop);
                }
                line_.append(static_cast<size_t>(target - col), ' ');
                col = target;
                placed = true;
                ++i;
                continue;
            }
            if (c == kHyphen) {
                ++i;
                continue;
            }
            // The words that fit on the line from here, with the blanks between them, in one
            // copy: the words up to the last one that ends by the right margin, none of them
            // holding a soft hyphen and no tab among them. (A word that does not fit, or the
            // first of a line when even that one does not, is for the steps below.)
            if (special < i) {
                special = i;
                while (special < count && all[special] != kTab && all[special] != kHyphen)
                    ++special;
            }
            const size_t room = col < right ? static_cast<size_t>(right - col) : 0;
            size_t fits = std::min({i + room, special, count});
            if (fits < count && (is_char(all[fits]) || all[fits] == kHyphen))
                while (fits > i && (is_char(all[fits - 1]) || all[fits - 1] == kHyphen))
                    --fits; // back to the start of the word that crosses the margin
            while (fits > i && all[fits - 1] == kSpace)
                --fits;
            if (fits > i) {
                if (singleBytes_) {
                    // One byte a cell: no length to add up from one cell to the next.
                    single_bytes(line_.reserve(fits - i), all + i, fits - i);
                    line_.advance(fits - i);
                } else {
                    char *out = line_.reserve(4 * (fits - i));
                    char *const begin = out;
                    for (size_t k = i; k < fits; ++k) {
                        const Encoded &e = table_[all[k]];
                        std::memcpy(out, e.bytes, 4);
                        out += e.length;
                    }
                    line_.advance(static_cast<size_t>(out - begin));
                }
                col += static_cast<int>(fits - i);
                placed = true;
                i = fits;
                continue;
            }
            // A word: characters and the soft hyphens inside it, up to a blank or a tab. It is
            // copied while it is measured; the rare word that does not fit is taken back.
            const size_t mark = line_.size();
            size_t end = i;
            int width = 0;
            for (;;) {
                const size_t stop = std::min(count, end + kWordChunk);
                char *out = line_.reserve(4 * (stop - end));
                char *const begin = out;
                for (; end < stop; ++end) {
                    const Cell w = all[end];
                    if (is_char(w)) {
                        std::memcpy(out, table_[w].bytes, 4);
                        out += table_[w].length;
                        ++width;
                    } else if (w != kHyphen) {
                        break;
                    }
                }
                line_.advance(static_cast<size_t>(out - begin));
                if (end < stop || end == count)
                    break;
            }
            if (col + width > right) {
                line_.resize(mark);
                while (placed && col + width > right) {
                    // Break at the last soft hyphen that still fits with its '-'.
                    size_t cut = 0;
                    int cutWidth = 0, w = 0;
                    for (size_t k = i; k < end; ++k) {
                        if (all[k] != kHyphen)
                            ++w;
                        else if (w > 0 && col + w + 1 <= right)
                            cut = k, cutWidth = w;
                    }
                    if (cut != 0) {
                        put_chars(i, cut);
                        line_.push('-');
                        col += cutWidth + 1;
                        width -= cutWidth;
                        i = cut + 1;
                    }
                    new_line();
                }
                // No line leaves the text area: a word too wide for the line from its indent
                // starts as far in as it fits; one wider than the whole line is broken at
                // the right margin.
                if (col + width > right && width <= right)
                    indent = col = right - width;
                while (col + width > right && col < right) {
                    size_t cut = i;
                    for (int taken = 0; taken < right - col; ++cut)
                        taken += all[cut] != kHyphen;
                    put_chars(i, cut);
                    width -= right - col;
                    col = right;
                    i = cut;
                    new_line();
                }
                put_chars(i, end);
            }
            col += width;
            placed = true;
            i = end;
        }
        put_line(indent, col, f, margin);
    }

    // A finished line with its indent: blanks on the left, and for a centred paragraph half
    // the room that is left on the line.
    void put_line(int indent, int col, const ParagraphFormat &f, int right) {
        const char *text = line_.data();
        size_t size = line_.size();
        while (size > 0 && text[size - 1] == ' ') {
            --size;
            --col;
        }
        if (size != 0) {
            if (f.alignment == Alignment::Centre) {
                size_t lead = 0;
                while (lead < size && text[lead] == ' ')
                    ++lead;
                text += lead;
                size -= lead;
                col -= static_cast<int>(lead);
                indent += std::max(0, (right - col) / 2);
            }
            buffer_.append(static_cast<size_t>(indent), ' ');
            buffer_.append(text, size);
        }
        buffer_.push('\n');
    }

    std::ostream &out_;
    Encoded table_[513];
    bool isDot_[512];
    bool asciiKept_ = true;   // the page maps 0x20..0x7E to themselves
    bool singleBytes_ = true; // every character cell of the paragraph takes one byte
    std::vector<Cell> cells_; // the paragraph being written, kept for its capacity
    size_t cellCount_ = 0;    // ...and how many of them it fills
    static constexpr size_t kNone = ~size_t{0};
    size_t firstSpecial_ = kNone; // the first tab or soft hyphen among them
    Bytes line_;                  // the line being filled
    Bytes buffer_;                // output not yet written
    std::vector<std::string> labels_;
    size_t others_ = 0;
};

} // namespace

std::unique_ptr<Renderer> make_text_renderer(const RenderOptions &options, std::ostream &out) {
    return std::make_unique<TextRenderer>(options, out);
}

} // namespace ruzur::host
