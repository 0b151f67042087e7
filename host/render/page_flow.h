// The page layout for the formats whose reader lays out the pages itself (DOCX, ODT, RTF,
// HTML's print view): one page style for the document, from the commands that come before
// its first forced page break; a new page before the paragraph after a .PA; for a .CP, the
// paragraphs of the lines it asks for kept together, so the reader moves them on to the next
// page when they do not fit. The editor's stored page ends are not breaks.
// Formats that have sections can follow later changes too: where the page style differs at
// a forced break (a later .OP/.PG, header, footer, margins, or a .PN), a new section begins.
// A change that comes after a section's text has begun cannot start a page of its own (the
// reader makes the pages; a break at a page end we only estimate could leave a short one),
// so it goes either with the section or with the next one, whichever prints it as WordStar
// does on more of the section's pages: WordStar takes a new header, margin, offset or paper
// length from the page after the one where it stands, a new footer, .OP/.PG, .PC or .LM/.RM
// on the page itself. The page it stands on is estimated from the lines before it.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "ruzur/document.h"
#include "ruzur/page_layout.h"

namespace ruzur::host::render {

class PageFlow {
  public:
    // With `sections`, a forced break waits for the first paragraph with text after it (the
    // empty ones stay on the page before), so that the commands standing between the break
    // and that text belong to the new page, as they do on paper.
    explicit PageFlow(bool sections = false) : sections_mode_(sections) {}

    struct Step {
        bool pageBreakBefore = false;
        bool keepWithNext = false; // keep this paragraph on the page of the next one
        bool newSection = false;   // a new section begins here: sections().back()
    };
    // A run of pages with one page style.
    struct Section {
        PageSetup setup;
        std::optional<int> start; // the first page's number where .PN restarts numbering
        std::optional<int32_t> paperLength;
        bool numbered() const { return setup.pageNumbers; }
    };
    // Each main-text paragraph in order.
    Step next(const Paragraph &p);

    // The page style: what the commands before the first forced break set (with sections,
    // those before the first text; all_sections() has the first section's as it settles).
    const PageSetup &setup() const { return setup_; }
    // The first page's number, from a .PN before the first break; 1 without one.
    int first_number() const { return firstNumber_; }
    // Page numbers printed (no .OP before the first break, or a .PG after it).
    bool numbered() const { return setup_.pageNumbers; }
    // Paper length from .PL, if the document set it.
    std::optional<int32_t> paper_length() const { return paperLength_; }

    // The sections begun so far at forced breaks, the first one first; empty before the first
    // break. With a new section, the one before it is sections()[size - 2].
    const std::vector<Section> &sections() const { return sections_; }
    // The section the last paragraph is in.
    Section section() const;
    // Every section of the document so far, at least the first.
    std::vector<Section> all_sections() const;

  private:
    PageSetup setup_;
    int firstNumber_ = 1;
    std::optional<int32_t> paperLength_;
    bool broken_ = false;   // a forced break has been seen
    int32_t keepLines_ = 0; // height of a .CP's lines still to keep together (twips)
    bool any_ = false;      // a paragraph has gone before
    // What every command so far sets, for the sections after the first.
    PageSetup live_;
    std::optional<int32_t> livePaper_;
    std::optional<int> restart_; // a .PN since the last section began
    std::vector<Section> sections_;
    bool sections_mode_ = false;
    bool pending_ = false; // a break waits for text (sections mode)
    // Sections mode: the commands since the text after the last forced break began, each
    // with the lines (twips) before it from there; settled at the next forced break.
    struct Midway {
        PageCommand command;
        int32_t at = 0;
    };
    std::vector<Midway> midway_;
    bool begun_ = false;       // the text after the last forced break has begun
    int32_t runLines_ = 0;     // twips of lines since then
    int32_t sectionPages_ = 0; // the open section's pages before the last forced break
    Section first_section() const;
    // The open section with the midway commands that go with it.
    Section settled(Section section) const;
    void settle();
};

// In sections mode a forced break waits for the first paragraph with text, so that the
// commands between the .PA and that text belong to the new page; but the empty paragraphs
// there begin that page on paper, and left on the page before they can spill a full page onto
// one of blank lines. This holds them back until the text comes (at most kHeld; past that the
// break stays on the text) and gives the first of them the text's break and new section.
class BreakPlacement {
  public:
    using Emit = std::function<void(const Paragraph &, const PageFlow::Step &)>;
    explicit BreakPlacement(PageFlow &flow) : flow_(flow) {}
    // Each main-text paragraph in order; `emit` gets it, or the ones held with it, in order,
    // each with the step to render it by.
    void next(const Paragraph &p, const Emit &emit);
    // At the document's end: paragraphs still held begin a page.
    void finish(const Emit &emit);

  private:
    static constexpr size_t kHeld = 4096;
    struct Held {
        Paragraph paragraph;
        PageFlow::Step step;
    };
    void release(const Emit &emit);
    PageFlow &flow_;
    bool first_ = true;
    std::vector<Held> held_;
};

// What a printer cannot reach of the paper's edge.
inline constexpr int32_t kPaperEdge = 360;
// US Letter's 8.5 inches, the width the flow formats give the paper.
inline constexpr int32_t kLetterWidth = 12240;
// The page's right margin, from the paper's right edge: what the page offset and the text's
// right end leave.
inline int32_t letter_right_margin(const PageSetup &page) {
    return std::max(0, kLetterWidth - page.offsetOdd - page.rightMargin);
}
// Header and footer lines are printed as typed, past the right margin if need be: the right
// indent that lets them reach as far as the paper allows, on a page whose right margin is
// `pageRight`.
inline int32_t margin_line_right_indent(int32_t pageRight) {
    return -std::max(0, pageRight - kPaperEdge);
}

// A line laid out by hand (wrap_width.h) is printed as typed, up to a printer's 80 columns,
// past the right margin if need be, as far as the paper leaves room (`room`: twips between
// the page's right margin and the paper's printable edge): the negative right indent that lets
// such a paragraph stand on one line, 0 for any other (prose, centred, with a right indent of
// its own, or fitting its line anyway).
int32_t hand_line_right_indent(const Paragraph &p, int32_t room);

// Columns the paragraph's text takes on one line, tabs to every 8 columns.
size_t paragraph_columns(const Paragraph &p);
// Lines a paragraph takes at its width, at least one.
int32_t estimated_lines(const Paragraph &p);
// The height (twips) of those lines at the paragraph's line spacing.
int32_t estimated_height(const Paragraph &p);

} // namespace ruzur::host::render
