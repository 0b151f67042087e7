// WordStar's page layout: the dot commands that say how the document is printed, which the
// filter recognises and ignores. The host finds them in the document's bytes itself
// (find_layout_lines), reads their values (parse_page_command), and the session ties each to
// its place in the model (layout_placement.h). Renderers follow them through PageSetup.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ruzur/document.h"

namespace ruzur::host {

inline constexpr int32_t kTwipsPerLine = 240; // WordStar's line: six to the inch

// A dot line found in the bytes: where it starts (its '.') and where the next line starts,
// and what it says when it is a page-layout command.
struct LayoutLine {
    uint64_t offset = 0;
    uint64_t end = 0;
    std::optional<PageCommand> command;
};

// The command's name as the document writes it: "PA", "CP", ..., "POE", "HE", "FO".
std::string_view page_command_name(PageCommandKind kind);
// Whether its value is a header or footer line with text, a number, or nothing.
enum class PageCommandValue { None, Number, Line };
PageCommandValue page_command_value(PageCommandKind kind);

// True when `letters` (the two bytes after a dot line's '.', any case) name a page-layout
// command.
bool is_layout_command(uint8_t first, uint8_t second);

// Reads one dot line's command from the bytes after its '.' up to (not including) its line
// end. Empty for a command that is not a page-layout one, or whose value cannot be read
// (WordStar then keeps the setting in force).
std::optional<PageCommand> parse_page_command(std::span<const uint8_t> line);

// Finds where the dot lines of a file start, given its bytes in order, piece by piece: a '.'
// (or 0xAE) at a line's start. Most bytes are passed over by memchr, so that a document
// without dot lines costs little more than a look at its bytes.
class LayoutScanner {
  public:
    // Scans the next bytes of the file, which follow those scanned before.
    void scan(std::span<const uint8_t> bytes, uint64_t base);
    // The offsets of the '.' of the dot lines found, in order.
    const std::vector<uint64_t> &starts() const { return starts_; }

  private:
    std::vector<uint64_t> starts_;
    uint8_t last_[2] = {0x0D, 0x0A}; // the two bytes before the piece: a line end at the start
};

// Reads the dot line whose '.' is at `offset` from bytes that `read` gives (offset, room ->
// count): its end (where the next line starts) and its command.
template <typename Read> LayoutLine read_layout_line(uint64_t offset, Read read) {
    LayoutLine line{offset, offset, std::nullopt};
    std::vector<uint8_t> text;
    uint8_t buffer[1024];
    uint64_t at = offset + 1;
    for (;;) {
        const size_t n = read(at, buffer, sizeof buffer);
        size_t i = 0;
        for (; i < n; ++i) {
            const uint8_t c = buffer[i];
            if (c == 0x0D || c == 0x8D || c == 0x8A || c == 0x8C || c == 0x1A)
                break;
            if (text.size() < 1100)
                text.push_back(c);
        }
        if (i < n) {
            line.end = at + i + 1;
            const uint8_t c = buffer[i];
            uint8_t next = 0;
            if ((c == 0x0D || c == 0x8D) &&
                (i + 1 < n ? (next = buffer[i + 1], true) : read(at + i + 1, &next, 1) == 1) &&
                (next == 0x0A || next == 0x8A || next == 0x8C))
                ++line.end;
            break;
        }
        at += n;
        if (n == 0) {
            line.end = at;
            break;
        }
    }
    line.command = parse_page_command(text);
    return line;
}

// The page as the commands so far have set it. Lengths in twips.
struct PageSetup {
    int32_t paperLength = 66 * kTwipsPerLine;
    int32_t topMargin = 3 * kTwipsPerLine;
    int32_t bottomMargin = 8 * kTwipsPerLine;
    int32_t headerMargin = 2 * kTwipsPerLine;
    int32_t footerMargin = 2 * kTwipsPerLine;
    int32_t offsetOdd = 8 * kTwipsPerColumn; // page offset of odd pages (the first is odd)
    int32_t offsetEven = 8 * kTwipsPerColumn;
    int32_t leftMargin = 0;               // from the text area's left edge
    int32_t rightMargin = kTextAreaTwips; // the right margin, from the same edge
    std::array<std::string, 3> header;    // lines 1 to 3, 8-bit codes; empty: none
    std::array<std::string, 3> footer;
    bool pageNumbers = true;
    int32_t numberColumn = -1; // twips from the page offset; -1: centred on the text area

    // The commands that change the page itself, not the flow of text (all but .PA, .CP and
    // .PN, which the paginator acts on).
    void apply(const PageCommand &command);
    bool has_header() const;
    bool has_footer() const;
    // Header or footer lines in use: up to the last one that has text (0 to 3).
    static size_t lines_in_use(const std::array<std::string, 3> &lines);
    // Lines a header or footer takes on the page: those in use, at least one (the page
    // number alone).
    static int32_t lines_taken(const std::array<std::string, 3> &lines);
    // Where the header's first line starts, from the paper's top edge, and where the footer's
    // last line ends, from its bottom edge: the header's last line sits .HM lines above the
    // text and the footer's first line .FM lines below it, further lines stacking away from
    // the text (a page number alone is one footer line). Never below 0.
    int32_t header_edge() const;
    int32_t footer_edge() const;
    // Lines of text a page holds at WordStar's line: what the margins leave, at least one.
    int32_t body() const;
    int32_t offset(int page) const { return page % 2 == 0 ? offsetEven : offsetOdd; }
    bool operator==(const PageSetup &) const = default;
};

// The setup the commands before the document's first text give, for formats that have one
// page style for the whole document (DOCX, ODT, RTF, HTML): every command that stands before
// a paragraph with content, and then those of later paragraphs that only set up headers,
// footers and numbering before any text has been printed.
PageSetup initial_page_setup(const std::vector<PageCommand> &commands);

// A header or footer line in pieces: text (8-bit codes, attribute bytes dropped) and the
// places of the page number ('#'; "\#" is a literal '#').
struct HeaderPiece {
    std::string text;
    bool pageNumber = false;
};
std::vector<HeaderPiece> header_pieces(std::string_view line);
// The line as printed on a page with that number (none: page numbers omitted).
std::string header_text(std::string_view line, std::optional<int> pageNumber);

// True for a page-break command: .PA, or .CP (which breaks when too little room is left).
inline bool breaks_page(const PageCommand &c) {
    return c.kind == PageCommandKind::NewPage || c.kind == PageCommandKind::ConditionalPage;
}

} // namespace ruzur::host
