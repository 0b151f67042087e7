#include "page_flow.h"

#include <algorithm>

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

int32_t estimated_lines(const Paragraph &p) {
    const size_t columns = paragraph_columns(p);
    const int32_t width = std::max<int32_t>(
        10, (p.format.areaRight - p.format.areaLeft - p.format.left - p.format.right) /
                kTwipsPerColumn);
    return std::max<int32_t>(1, static_cast<int32_t>((columns + width - 1) / width));
}

namespace {

bool has_text(const Paragraph &p) {
    return std::any_of(p.content.begin(), p.content.end(),
                       [](const Inline &item) { return item.kind != InlineKind::PageBreak; });
}

} // namespace

PageFlow::Section PageFlow::first_section() const {
    return Section{setup_, firstNumber_ != 1 ? std::optional<int>(firstNumber_) : std::nullopt,
                   paperLength_};
}

PageFlow::Section PageFlow::section() const {
    return sections_.empty() ? first_section() : sections_.back();
}

std::vector<PageFlow::Section> PageFlow::all_sections() const {
    return sections_.empty() ? std::vector<Section>{first_section()} : sections_;
}

PageFlow::Step PageFlow::next(const Paragraph &p) {
    Step step;
    bool breaks = false;
    for (const PageCommand &c : p.pageCommands) {
        switch (c.kind) {
        case PageCommandKind::NewPage:
            step.pageBreakBefore = any_;
            if (any_ && !broken_) {
                sections_.push_back(first_section()); // the first page style is complete
                restart_.reset();
            }
            breaks = breaks || any_;
            broken_ = broken_ || any_;
            break;
        case PageCommandKind::ConditionalPage:
            keepLines_ = c.value;
            break;
        case PageCommandKind::PageNumber:
            if (!broken_)
                firstNumber_ = c.value;
            else
                restart_ = c.value;
            break;
        case PageCommandKind::PaperLength:
            if (!broken_)
                paperLength_ = c.value;
            livePaper_ = c.value;
            [[fallthrough]];
        default:
            if (!broken_)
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
            step.newSection = true;
        }
    }
    // The paragraphs of a .CP's lines, all but the last, go with the one after them.
    if (keepLines_ > 0) {
        keepLines_ -= estimated_lines(p) * kTwipsPerLine;
        step.keepWithNext = keepLines_ > 0;
    }
    any_ = true;
    return step;
}

} // namespace ruzur::host::render
