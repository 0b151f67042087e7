/*
 * Turns page-layout dot commands into page settings measured in twips. LayoutScanner::scan finds
 * the dots that begin a line in the raw bytes and notes their offsets. parse_page_command takes a
 * line from its command letters on, without the dot, and gives nothing when the command is unknown
 * or its value is missing or out of range. PageSetup::apply folds the commands into the settings
 * one by one, so their order matters: a later value replaces an earlier one. Header and footer
 * text stays as written until header_pieces splits it around the page number.
 */
#include "ruzur/page_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ruzur::host {
namespace {

// Bit 7 goes first, as the text's bytes may carry it: 0xF0 becomes 0x70, 'p', and then 'P'.
uint8_t upper(uint8_t c) {
    c &= 0x7F;
    return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

// The first letter goes in the high byte, so 'P', 'A' gives 0x5041. find_command packs its letters
// the same way; the two must agree.
constexpr uint16_t key(char a, char b) {
    return static_cast<uint16_t>(static_cast<uint8_t>(a) << 8 | static_cast<uint8_t>(b));
}

struct CommandName {
    uint16_t key;
    PageCommandKind kind;
    int32_t line; // header and footer lines
};

// Capitals only, since find_command raises the letters it is given. The even and odd page offsets
// have no entry: they share the letters PO, and parse_page_command tells them apart by the third
// letter.
constexpr CommandName kCommands[] = {
    {key('P', 'A'), PageCommandKind::NewPage, 0},
    {key('C', 'P'), PageCommandKind::ConditionalPage, 0},
    {key('P', 'L'), PageCommandKind::PaperLength, 0},
    {key('M', 'T'), PageCommandKind::TopMargin, 0},
    {key('M', 'B'), PageCommandKind::BottomMargin, 0},
    {key('H', 'M'), PageCommandKind::HeaderMargin, 0},
    {key('F', 'M'), PageCommandKind::FooterMargin, 0},
    {key('P', 'O'), PageCommandKind::PageOffset, 0},
    {key('L', 'M'), PageCommandKind::LeftMargin, 0},
    {key('R', 'M'), PageCommandKind::RightMargin, 0},
    {key('H', 'E'), PageCommandKind::Header, 1},
    {key('H', '1'), PageCommandKind::Header, 1},
    {key('H', '2'), PageCommandKind::Header, 2},
    {key('H', '3'), PageCommandKind::Header, 3},
    {key('F', 'O'), PageCommandKind::Footer, 1},
    {key('F', '1'), PageCommandKind::Footer, 1},
    {key('F', '2'), PageCommandKind::Footer, 2},
    {key('F', '3'), PageCommandKind::Footer, 3},
    {key('O', 'P'), PageCommandKind::OmitPageNumbers, 0},
    {key('P', 'G'), PageCommandKind::PrintPageNumbers, 0},
    {key('P', 'N'), PageCommandKind::PageNumber, 0},
    {key('P', 'C'), PageCommandKind::PageNumberColumn, 0},
};

const CommandName *find_command(uint8_t first, uint8_t second) {
    const uint16_t k = static_cast<uint16_t>(upper(first) << 8 | upper(second));
    for (const CommandName &c : kCommands)
        if (c.key == k)
            return &c;
    return nullptr;
}

enum class Axis { Down, Across };

// A number with up to two decimals and an optional unit ('"' or i inches, p points, c
// centimetres); a plain number counts lines down the page and columns across it. Twips;
// empty when there is no number.
std::optional<int32_t> measure(std::span<const uint8_t> text, Axis axis) {
    size_t i = 0;
    while (i < text.size() && (text[i] & 0x7F) == ' ')
        ++i;
    double value = 0;
    bool digits = false;
    while (i < text.size() && (text[i] & 0x7F) >= '0' && (text[i] & 0x7F) <= '9') {
        value = value * 10 + ((text[i] & 0x7F) - '0');
        digits = true;
        // Keeps the result within int32_t: a million inches is 1,440,000,000 twips, still below
        // the limit of 2,147,483,647.
        if (value > 1e6)
            return std::nullopt;
        ++i;
    }
    if (i < text.size() && (text[i] & 0x7F) == '.') {
        double scale = 0.1;
        for (++i; i < text.size() && (text[i] & 0x7F) >= '0' && (text[i] & 0x7F) <= '9'; ++i) {
            value += ((text[i] & 0x7F) - '0') * scale;
            scale /= 10;
            digits = true;
        }
    }
    // A sign is no digit, so "+5" and "-5" end here without a value, just as blank text does.
    if (!digits)
        return std::nullopt;
    // Taken as a plain number first; a unit replaces this. 0.5" gives 720 twips, 12p gives 240 and
    // 2.54c gives 1440.
    double twips = value * (axis == Axis::Down ? kTwipsPerLine : kTwipsPerColumn);
    if (i < text.size())
        switch (upper(text[i])) {
        case '"':
        case 'I':
            twips = value * 1440;
            break;
        case 'P':
            twips = value * 20;
            break;
        case 'C':
            twips = value * 1440 / 2.54;
            break;
        default:
            break;
        }
    return static_cast<int32_t>(std::lround(twips));
}

bool has_unit(std::span<const uint8_t> text) {
    for (uint8_t b : text) {
        const uint8_t c = upper(b);
        if (c == '"' || c == 'I' || c == 'P' || c == 'C')
            return true;
    }
    return false;
}

// What WordStar 3 and 4 count from 1 (the margins' and the page number's columns) is a
// distance from the text area's edge; a measure already is one.
std::optional<int32_t> column(std::span<const uint8_t> text, int32_t first) {
    std::optional<int32_t> v = measure(text, Axis::Across);
    // With `first` = 1 a plain 1 is the edge itself, distance 0, and 11 is ten columns away. A
    // plain 0 would fall left of the edge and is held at 0.
    if (v && !has_unit(text))
        *v = std::max(0, *v - first * kTwipsPerColumn);
    return v;
}

// Header and footer text: one blank after the command letters separates, the rest is kept
// (it places the text), but not the blanks that end the line.
std::string line_text(std::span<const uint8_t> text) {
    size_t from = 0;
    if (from < text.size() && (text[from] & 0x7F) == ' ')
        ++from;
    std::string out;
    for (size_t i = from; i < text.size(); ++i)
        out += static_cast<char>(text[i] & 0x7F);
    // Works on the copy, whose bit 7 is already cleared, so a final blank stored as 0xA0 goes too.
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t'))
        out.pop_back();
    return out;
}

constexpr int32_t kLongest = 200 * kTwipsPerLine; // no page is longer (33 inches)
constexpr int32_t kWidest = 250 * kTwipsPerColumn;

} // namespace

std::string_view page_command_name(PageCommandKind kind) {
    // Indexed by the enumerator's value: the names must stand in the order of PageCommandKind, and
    // a new kind needs its name at the same place.
    static constexpr std::string_view kNames[] = {"PA", "CP", "PL",  "MT",  "MB", "HM",
                                                  "FM", "PO", "POE", "POO", "LM", "RM",
                                                  "HE", "FO", "OP",  "PG",  "PN", "PC"};
    return kNames[static_cast<size_t>(kind)];
}

PageCommandValue page_command_value(PageCommandKind kind) {
    switch (kind) {
    case PageCommandKind::NewPage:
    case PageCommandKind::OmitPageNumbers:
    case PageCommandKind::PrintPageNumbers:
        return PageCommandValue::None;
    case PageCommandKind::Header:
    case PageCommandKind::Footer:
        return PageCommandValue::Line;
    default:
        return PageCommandValue::Number;
    }
}

// Goes by the two letters alone. parse_page_command may still refuse the line for its value.
bool is_layout_command(uint8_t first, uint8_t second) {
    return find_command(first, second) != nullptr;
}

std::optional<PageCommand> parse_page_command(std::span<const uint8_t> line) {
    if (line.size() < 2)
        return std::nullopt;
    const CommandName *name = find_command(line[0], line[1]);
    if (!name)
        return std::nullopt;
    // For headers and footers the value is the line number from the table, 1 to 3; commands with a
    // number overwrite it in `within`.
    PageCommand c{name->kind, name->line, {}};
    std::span<const uint8_t> arg = line.subspan(2);
    // Both limits are allowed values. One outside them is refused, not moved to the nearest limit,
    // so the caller gets no command at all.
    auto within = [&](std::optional<int32_t> v, int32_t low,
                      int32_t high) -> std::optional<PageCommand> {
        if (!v || *v < low || *v > high)
            return std::nullopt;
        c.value = *v;
        return c;
    };
    switch (name->kind) {
    case PageCommandKind::NewPage:
    case PageCommandKind::OmitPageNumbers:
    case PageCommandKind::PrintPageNumbers:
        return c;
    case PageCommandKind::ConditionalPage:
        return within(measure(arg, Axis::Down), 0, kLongest);
    case PageCommandKind::PaperLength:
        return within(measure(arg, Axis::Down), kTwipsPerLine, kLongest);
    case PageCommandKind::TopMargin:
    case PageCommandKind::BottomMargin:
    case PageCommandKind::HeaderMargin:
    case PageCommandKind::FooterMargin:
        return within(measure(arg, Axis::Down), 0, kLongest);
    case PageCommandKind::PageOffsetEven:
    case PageCommandKind::PageOffsetOdd:
    case PageCommandKind::PageOffset:
        // .POE and .POO: the even and the odd pages.
        if (!arg.empty() && upper(arg[0]) == 'E') {
            // The letter has to come off before measuring, because measure() accepts only blanks
            // ahead of the number: "E 5" would give no value, " 5" gives five columns.
            c.kind = PageCommandKind::PageOffsetEven;
            arg = arg.subspan(1);
        } else if (!arg.empty() && upper(arg[0]) == 'O') {
            c.kind = PageCommandKind::PageOffsetOdd;
            arg = arg.subspan(1);
        }
        return within(measure(arg, Axis::Across), 0, kWidest);
    case PageCommandKind::LeftMargin:
    case PageCommandKind::PageNumberColumn:
        return within(column(arg, 1), 0, kWidest);
    case PageCommandKind::RightMargin:
        // Counts from 0, unlike the left margin: a plain 65 is 65 columns from the edge here, but
        // 64 as a left margin. The text area keeps at least one column.
        return within(column(arg, 0), kTwipsPerColumn, kWidest);
    case PageCommandKind::PageNumber: {
        // The number comes back scaled to lines, so the division below undoes it: 7 becomes 7 *
        // kTwipsPerLine and then 7 again. A fraction is cut off, and a number with a unit is no
        // page number.
        std::optional<int32_t> v = measure(arg, Axis::Down);
        if (!v || has_unit(arg))
            return std::nullopt;
        return within(*v / kTwipsPerLine, 1, 1000000);
    }
    case PageCommandKind::Header:
    case PageCommandKind::Footer:
        c.text = line_text(arg);
        return c;
    }
    return std::nullopt;
}

// ---- Scanning ----

void LayoutScanner::scan(std::span<const uint8_t> bytes, uint64_t base) {
    // A line starts after 0x0D or 0x8D (and the 0x0A, 0x8A or 0x8C they may take with them).
    auto line_start = [&](size_t i) {
        // The first two positions look back into `last_`, the final two bytes of the call before.
        // If that ended in 0x0D 0x0A, a dot at position 0 here begins a line. Calls must therefore
        // bring the bytes in order and without gaps.
        const uint8_t before = i >= 1 ? bytes[i - 1] : last_[1];
        const uint8_t twoBefore = i >= 2 ? bytes[i - 2] : i == 1 ? last_[1] : last_[0];
        if (before == 0x0D || before == 0x8D)
            return true;
        return (before == 0x0A || before == 0x8A || before == 0x8C) &&
               (twoBefore == 0x0D || twoBefore == 0x8D);
    };
    const uint8_t *const data = bytes.data();
    const size_t size = bytes.size();
    auto check = [&](size_t i) {
        if ((data[i] & 0x7F) == '.' && line_start(i))
            starts_.push_back(base + i);
    };
    // Sixteen bytes at a time: most hold no '.' at all, whose bit 7 may be set.
    using Bytes16 = uint8_t __attribute__((vector_size(16)));
    size_t i = 0;
    for (; i + 16 <= size; i += 16) {
        Bytes16 v;
        // Copied rather than read through a cast pointer, as the input need not be aligned to
        // sixteen bytes.
        std::memcpy(&v, data + i, sizeof v);
        // Each byte of the result is all ones where a dot stands and zero elsewhere, so or-ing the
        // two halves tells in one test whether the sixteen bytes hold any.
        const Bytes16 dots = (v & 0x7F) == '.';
        uint64_t half[2];
        std::memcpy(half, &dots, sizeof half);
        if ((half[0] | half[1]) == 0)
            continue;
        for (size_t k = i; k < i + 16; ++k)
            check(k);
    }
    for (; i < size; ++i)
        check(i);
    if (size >= 2) {
        last_[0] = data[size - 2];
        last_[1] = data[size - 1];
    } else if (size == 1) {
        // A single byte pushes the older one out; an empty call leaves both as they were.
        last_[0] = last_[1];
        last_[1] = data[0];
    }
}

// ---- The page ----

void PageSetup::apply(const PageCommand &c) {
    // Only headers and footers use this index. The clamp keeps it inside their three lines
    // whatever the value, which for other commands is a measure.
    const auto line = static_cast<size_t>(std::clamp(c.value, 1, 3) - 1);
    switch (c.kind) {
    case PageCommandKind::PaperLength:
        paperLength = c.value;
        break;
    case PageCommandKind::TopMargin:
        topMargin = c.value;
        break;
    case PageCommandKind::BottomMargin:
        bottomMargin = c.value;
        break;
    case PageCommandKind::HeaderMargin:
        headerMargin = c.value;
        break;
    case PageCommandKind::FooterMargin:
        footerMargin = c.value;
        break;
    case PageCommandKind::PageOffset:
        offsetOdd = offsetEven = c.value;
        break;
    case PageCommandKind::PageOffsetEven:
        offsetEven = c.value;
        break;
    case PageCommandKind::PageOffsetOdd:
        offsetOdd = c.value;
        break;
    case PageCommandKind::LeftMargin:
        leftMargin = c.value;
        break;
    case PageCommandKind::RightMargin:
        rightMargin = c.value;
        break;
    case PageCommandKind::Header:
        header[line] = c.text;
        break;
    case PageCommandKind::Footer:
        footer[line] = c.text;
        break;
    case PageCommandKind::OmitPageNumbers:
        pageNumbers = false;
        break;
    case PageCommandKind::PrintPageNumbers:
        pageNumbers = true;
        break;
    case PageCommandKind::PageNumberColumn:
        numberColumn = c.value;
        break;
    // These change no setting that lasts, so they leave the setup as it is.
    case PageCommandKind::NewPage:
    case PageCommandKind::ConditionalPage:
    case PageCommandKind::PageNumber:
        break;
    }
}

bool PageSetup::has_header() const {
    return std::any_of(header.begin(), header.end(), [](const auto &l) { return !l.empty(); });
}

bool PageSetup::has_footer() const {
    return std::any_of(footer.begin(), footer.end(), [](const auto &l) { return !l.empty(); });
}

// Gives the position of the last line with text, not the number of such lines: with only the third
// one set the result is 3, as the empty ones above it still take up room.
size_t PageSetup::lines_in_use(const std::array<std::string, 3> &lines) {
    size_t last = 0;
    for (size_t i = 0; i < lines.size(); ++i)
        if (!lines[i].empty())
            last = i + 1;
    return last;
}

int32_t PageSetup::lines_taken(const std::array<std::string, 3> &lines) {
    return static_cast<int32_t>(std::max<size_t>(1, lines_in_use(lines)));
}

// With a top margin of 5 lines, a header margin of 2 and a two-line header, the result is 5 - 2 -
// 1 = 2 lines. An empty header counts as one line, and a header too tall for its margin gives 0,
// never a negative distance.
int32_t PageSetup::header_edge() const {
    return std::max(0, topMargin - headerMargin - (lines_taken(header) - 1) * kTwipsPerLine);
}

int32_t PageSetup::footer_edge() const {
    return std::max(0, bottomMargin - footerMargin - (lines_taken(footer) - 1) * kTwipsPerLine);
}

// Whole text lines between the margins: 66 lines of paper with margins of 3 and 8 leave 55.
// Margins that use up the page still leave 1, so callers never get an empty page.
int32_t PageSetup::body() const {
    return std::max(1, (paperLength - topMargin - bottomMargin) / kTwipsPerLine);
}

PageSetup initial_page_setup(const std::vector<PageCommand> &commands) {
    PageSetup setup;
    for (const PageCommand &c : commands)
        setup.apply(c);
    return setup;
}

std::vector<HeaderPiece> header_pieces(std::string_view line) {
    std::vector<HeaderPiece> pieces(1);
    for (size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<uint8_t>(line[i]);
        // A backslash is special only right before '#', where it makes the sign plain text;
        // anywhere else it is kept as a character.
        if (c == '\\' && i + 1 < line.size() && line[i + 1] == '#') {
            pieces.back().text += '#';
            ++i;
        } else if (c == '#') {
            // The number is a piece of its own and a fresh text piece follows it, so that back()
            // is a text piece whenever characters are added. "Page # of 9" becomes "Page ", the
            // number and " of 9".
            pieces.push_back({{}, true});
            pieces.push_back({});
        } else if (c >= 0x20 || c == '\t') {
            pieces.back().text += static_cast<char>(c == '\t' ? ' ' : c);
        }
    }
    // Removes the empty text pieces left at the start, at the end or between two numbers; an empty
    // line ends up with no pieces.
    std::erase_if(pieces, [](const HeaderPiece &p) { return !p.pageNumber && p.text.empty(); });
    return pieces;
}

// Without a page number the '#' leaves nothing behind, while the text around it stays.
std::string header_text(std::string_view line, std::optional<int> pageNumber) {
    std::string out;
    for (const HeaderPiece &p : header_pieces(line))
        out += p.pageNumber ? (pageNumber ? std::to_string(*pageNumber) : std::string()) : p.text;
    return out;
}

} // namespace ruzur::host
