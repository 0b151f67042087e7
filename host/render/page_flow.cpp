#include "page_flow.h"

#include <algorithm>

#include "wrap_width.h"

namespace ruzur::host::render {

size_t paragraph_columns(const Paragraph &p) {
    size_t columns = 0;
    for (const Inline &item : p.content)
        if (item.kind == InlineKind::Text)
            columns += item.text.size();
        else if (item.kind == InlineKind::Tab)
            columns = (columns / 8 + 1) * 8;
    return columns;
}

int32_t hand_line_right_indent(const Paragraph &p, int32_t room) {
    constexpr size_t kPrinterColumns = 80;
    const ParagraphFormat &f = p.format;
    if (f.right != 0 || f.alignment == Alignment::Centre)
        return 0;
    const size_t columns = paragraph_columns(p);
    if (columns > kPrinterColumns)
        return 0;
    // Half a column of slack, as a reader's font may be a hair wider than WordStar's column.
    const int64_t past = int64_t{std::max(f.left, f.firstLine)} +
                         static_cast<int64_t>(columns) * kTwipsPerColumn -
                         (int64_t{f.areaRight} - f.areaLeft) + kTwipsPerColumn / 2;
    if (past <= 0 || room <= 0 || !laid_out_by_hand(p))
        return 0;
    return -static_cast<int32_t>(std::min<int64_t>(past, room));
}

int32_t estimated_lines(const Paragraph &p) {
    // Wrapped at blanks as the reader wraps, a word longer than a line broken where it
    // reaches the edge; the first line starts at its own indent.
    const ParagraphFormat &f = p.format;
    const int32_t area = f.areaRight - f.areaLeft - f.right;
    int32_t width = std::max<int32_t>(10, (area - f.firstLine) / kTwipsPerColumn);
    // Most paragraphs are one typed line: what fits on the first line is not wrapped.
    if (paragraph_columns(p) <= static_cast<size_t>(width))
        return 1;
    const int32_t others = std::max<int32_t>(10, (area - f.left) / kTwipsPerColumn);
    int32_t lines = 1, column = 0, word = 0;
    auto end_word = [&] {
        if (word == 0)
            return;
        if (column > 0 && column + word > width) {
            ++lines;
            column = 0;
            width = others;
        }
        for (; column + word > width; word -= width - column, column = 0, width = others)
            ++lines;
        column += word;
        word = 0;
    };
    for (const Inline &item : p.content) {
        if (item.kind == InlineKind::Tab) {
            end_word();
            column = (column / 8 + 1) * 8;
        } else if (item.kind == InlineKind::Text) {
            const std::string_view text = item.text;
            for (size_t at = 0; at < text.size();) {
                // Between words, the words that end within the line's room take no wrapping:
                // up to the last blank there, each character is a column.
                if (word == 0 && column < width) {
                    const size_t room = static_cast<size_t>(width - column);
                    const size_t last = text.substr(at, room + 1).rfind(' ');
                    if (last != std::string_view::npos) {
                        column += static_cast<int32_t>(last + 1);
                        at += last + 1;
                        continue;
                    }
                }
                const size_t blank = text.find(' ', at);
                if (blank == std::string_view::npos) {
                    word += static_cast<int32_t>(text.size() - at);
                    break;
                }
                word += static_cast<int32_t>(blank - at);
                end_word();
                ++column; // a blank where the line wraps hangs past its end
                at = blank + 1;
            }
        }
    }
    end_word();
    return lines;
}

int32_t estimated_height(const Paragraph &p) {
    return estimated_lines(p) *
           (p.format.spacing.height > 0 ? p.format.spacing.height : kTwipsPerLine);
}

namespace {

bool has_text(const Paragraph &p) {
    return std::any_of(p.content.begin(), p.content.end(),
                       [](const Inline &item) { return item.kind != InlineKind::PageBreak; });
}

// Whether WordStar takes the command from the page after the one it stands on (else from
// that page itself).
bool from_next_page(PageCommandKind kind) {
    switch (kind) {
    case PageCommandKind::PaperLength:
    case PageCommandKind::TopMargin:
    case PageCommandKind::BottomMargin:
    case PageCommandKind::HeaderMargin:
    case PageCommandKind::PageOffset:
    case PageCommandKind::PageOffsetEven:
    case PageCommandKind::PageOffsetOdd:
    case PageCommandKind::Header:
        return true;
    default:
        return false;
    }
}

} // namespace

PageFlow::Section PageFlow::first_section() const {
    return Section{setup_, firstNumber_ != 1 ? std::optional<int>(firstNumber_) : std::nullopt,
                   paperLength_};
}

PageFlow::Section PageFlow::settled(Section section) const {
    const int32_t page = section.setup.body() * kTwipsPerLine;
    const int32_t pages = std::max(1, (runLines_ + page - 1) / page);
    for (const Midway &m : midway_) {
        // The section's pages before the one the command stands on, and those from it on.
        const int32_t before = sectionPages_ + std::min(m.at / page, pages - 1),
                      after = sectionPages_ + pages - before;
        // Printed with the section, the command is wrong on the pages before it takes
        // effect; left to the next section, on those after.
        const bool withSection =
            from_next_page(m.command.kind) ? before + 1 < after - 1 : before < after;
        if (!withSection)
            continue;
        section.setup.apply(m.command);
        if (m.command.kind == PageCommandKind::PaperLength)
            section.paperLength = m.command.value;
    }
    return section;
}

void PageFlow::settle() {
    if (!broken_) {
        const Section first = settled(first_section());
        setup_ = first.setup;
        paperLength_ = first.paperLength;
    } else {
        sections_.back() = settled(sections_.back());
    }
    const int32_t page = section().setup.body() * kTwipsPerLine;
    sectionPages_ += std::max(1, (runLines_ + page - 1) / page);
    midway_.clear();
    begun_ = false;
    runLines_ = 0;
}

PageFlow::Section PageFlow::section() const {
    return settled(sections_.empty() ? first_section() : sections_.back());
}

std::vector<PageFlow::Section> PageFlow::all_sections() const {
    std::vector<Section> all =
        sections_.empty() ? std::vector<Section>{first_section()} : sections_;
    all.back() = settled(all.back());
    return all;
}

PageFlow::Step PageFlow::next(const Paragraph &p) {
    Step step;
    bool breaks = false;
    for (const PageCommand &c : p.pageCommands) {
        switch (c.kind) {
        case PageCommandKind::NewPage:
            step.pageBreakBefore = any_;
            if (sections_mode_ && begun_)
                settle(); // the section's pages end here
            if (any_ && !broken_)
                sections_.push_back(first_section()); // the first page style is complete
            breaks = breaks || any_;
            broken_ = broken_ || any_;
            break;
        case PageCommandKind::ConditionalPage:
            keepLines_ = c.value;
            break;
        case PageCommandKind::PageNumber:
            // After the section's text, the number of a page to come: the next section's.
            if (!broken_ && !begun_)
                firstNumber_ = c.value;
            else
                restart_ = c.value;
            break;
        case PageCommandKind::PaperLength:
            if (!broken_ && !begun_)
                paperLength_ = c.value;
            livePaper_ = c.value;
            [[fallthrough]];
        default:
            if (begun_)
                midway_.push_back(Midway{c, runLines_});
            else if (!broken_)
                setup_.apply(c);
            live_.apply(c);
            break;
        }
    }
    if (sections_mode_) {
        pending_ = pending_ || breaks;
        breaks = pending_ && has_text(p);
        pending_ = pending_ && !breaks;
        step.pageBreakBefore = breaks;
    }
    // At a forced break, the page style as the commands so far set it, if it changed.
    if (breaks) {
        const Section &last = sections_.back();
        if (restart_ || !(live_ == last.setup) || livePaper_ != last.paperLength) {
            sections_.push_back(Section{live_, restart_, livePaper_});
            restart_.reset();
            sectionPages_ = 0;
            step.newSection = true;
        }
    }
    const int32_t lines = estimated_height(p);
    // The paragraphs of a .CP's lines, all but the last, go with the one after them.
    if (keepLines_ > 0) {
        keepLines_ -= lines;
        step.keepWithNext = keepLines_ > 0;
    }
    if (sections_mode_) {
        begun_ = begun_ || (!pending_ && has_text(p));
        runLines_ += begun_ ? lines : 0;
    }
    any_ = true;
    return step;
}

void BreakPlacement::next(const Paragraph &p, const Emit &emit) {
    PageFlow::Step step = flow_.next(p);
    const bool breakHere = !first_ && std::any_of(p.pageCommands.begin(), p.pageCommands.end(),
                                                  [](const PageCommand &c) {
                                                      return c.kind == PageCommandKind::NewPage;
                                                  });
    first_ = false;
    if (!has_text(p) && (breakHere || !held_.empty()) && held_.size() < kHeld) {
        held_.push_back({p, step});
        return;
    }
    if (!held_.empty() && step.pageBreakBefore) {
        held_.front().step.pageBreakBefore = true;
        held_.front().step.newSection = step.newSection;
        step.pageBreakBefore = step.newSection = false;
    }
    release(emit);
    emit(p, step);
}

void BreakPlacement::finish(const Emit &emit) {
    if (!held_.empty())
        held_.front().step.pageBreakBefore = true;
    release(emit);
}

void BreakPlacement::release(const Emit &emit) {
    for (const Held &h : held_)
        emit(h.paragraph, h.step);
    held_.clear();
}

} // namespace ruzur::host::render
