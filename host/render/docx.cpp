// Office Open XML (DOCX) for Word and the programs that read it.
//
// The main part, word/document.xml, is deflated into the package paragraph by paragraph as
// the document is read. Paragraph and character properties are written on each paragraph
// and run (direct formatting), but for the tab stops, which go to a style per ruler in the
// styles part; so nothing about the whole document need be known first.
// Numbered notes become footnotes and annotations comments; their text goes to parts of
// their own, kept deflated in memory until the main part is complete. The parts that depend
// on the whole document (fonts, relationships, content types) come last: a package's
// readers find its parts through the central directory, in any order.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "font_family.h"
#include "package_common.h"
#include "page_flow.h"
#include "ruzur/renderer.h"
#include "wrap_width.h"
#include "xml_text.h"
#include "zip_writer.h"

namespace ruzur::host {
namespace {

using render::DeflatedPart;
using render::FontList;

// Opens the main part in start(), both note parts in write_note and whatever xml_part builds, so
// callers of xml_part pass the root element without it.
constexpr std::string_view kXmlHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
// Serves twice: as the xmlns:r namespace of the main, header and footer parts, and with a "/"
// after it as the prefix of the relationship types in finish_package.
constexpr std::string_view kR =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// The lines Word draws above the footnotes, which its settings refer to.
constexpr const char *kSeparators =
    "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p>"
    "</w:footnote>\n<w:footnote w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r>"
    "<w:continuationSeparator/></w:r></w:p></w:footnote>\n";
// Tested after a whole paragraph has been placed, so body_ may pass this size by up to a paragraph
// before it is handed to the zip writer.
constexpr size_t kFlushBytes = 64 * 1024;
constexpr int32_t kTabDistance = 8 * kTwipsPerColumn; // WordStar's tabs past the last stop
constexpr int32_t kMaxHalfPoints = 3276;              // Word's largest size, 1638 points

std::string num(int64_t v) {
    return std::to_string(v);
}

// How a run looks, as far as DOCX says it: equal looks share a run.
bool same_look(const CharFormat &a, const CharFormat &b) {
    // Fonts are compared by what FontList::of makes of their names, the same form properties_of
    // writes, so two names that come to one font do not split a run.
    return a.bold == b.bold && a.italic == b.italic && a.underline == b.underline &&
           a.superscript == b.superscript && a.subscript == b.subscript && a.size == b.size &&
           FontList::of(a.fontName) == FontList::of(b.fontName);
}

// Paragraphs go through breaks_, which hands them to place() with a page step; place() builds the
// XML in last_, moves the one before it to body_, and flush() deflates body_ into the open zip
// entry. Notes go to their own parts as they are delivered, and must be written before the
// paragraph that refers to them is placed, or reference() finds no slot. The rulers, fonts,
// decimal character and sections gathered on the way are turned into parts by finish_package()
// once the main part is closed.
class DocxRenderer : public Renderer {
  public:
    // options.codepage is dereferenced here, so it must point to a code page.
    DocxRenderer(const RenderOptions &options, std::ostream &out)
        : codes_(*options.codepage), title_(options.title), zip_(out),
          fonts_(options.keepDefaultFont) {}

    void begin(const DocumentInfo &info) override {
        // A title from the options wins; the document's source stands in for it when that is
        // empty.
        if (title_.empty())
            title_ = info.source;
        start();
    }

    // `index` is the note's place in the document's note list, the same number that a NoteRef item
    // carries and that end() counts with.
    void note(const Note &note, size_t index) override { write_note(note, index); }

    void paragraph(const Paragraph &p) override {
        start();
        // The callback gets the paragraph that breaks_ passes back, which need not be `p`:
        // finish() in end() passes paragraphs to place() in the same way.
        breaks_.next(
            p, [this](const Paragraph &q, const render::PageFlow::Step &step) { place(q, step); });
    }

    void end(const std::vector<Note> &notes, DocumentEnd) override {
        start();
        // Must come before last_ is moved to body_ and before the sections are read, since place()
        // still changes both last_ and body_.
        breaks_.finish(
            [this](const Paragraph &q, const render::PageFlow::Step &step) { place(q, step); });
        // write_note returns at once for an index that already has a slot, so going through the
        // whole list writes no note twice.
        for (size_t i = 0; i < notes.size(); ++i)
            write_note(notes[i], i); // any not delivered yet
        body_ += last_;
        last_.clear();
        // Kept in a member because finish_package must judge headers and footers from the same
        // list that the section properties were written from.
        sections_ = flow_.all_sections();
        // The last section's properties stand directly in the body after the last paragraph, as
        // the format has it; earlier sections carry theirs inside their own last paragraph.
        body_ += section_properties(sections_, sections_.size()) + "\n</w:body>\n</w:document>\n";
        // The rest of body_ has to go out before zip_.end() closes the main part's entry; the
        // other parts can be added only after that.
        flush();
        zip_.end();
        finish_package();
    }

  private:
    void place(const Paragraph &p, const render::PageFlow::Step &step) {
        // A section ends with its last paragraph, whose properties carry the section's; the
        // new section begins a page of itself.
        if (step.newSection) {
            // The list already holds the section that begins here, so size() - 1, counted from 1,
            // is the one that just ended: with two entries the number is 1 and section_properties
            // reads all[0].
            const auto &sections = flow_.sections();
            // The first "</w:pPr>" in last_ closes the paragraph's own properties, and the
            // section's go in just before it. A paragraph must already be held: with last_ empty,
            // find gives npos and insert throws.
            last_.insert(last_.find("</w:pPr>"), section_properties(sections, sections.size() - 1));
        }
        body_ += last_;
        last_.clear();
        // paragraph_properties reads these two members rather than taking arguments, so both must
        // be set before it is called below.
        breakBefore_ = step.pageBreakBefore && !step.newSection;
        keepNext_ = step.keepWithNext;
        // Built in last_ and not in body_, because the next step may show that this paragraph ends
        // its section, and what has been flushed cannot be changed.
        last_ += "<w:p>";
        paragraph_properties(last_, p, nullptr);
        content(last_, p, true);
        last_ += "</w:p>\n";
        if (body_.size() >= kFlushBytes)
            flush();
    }

    // None marks an index with no note written yet, which is what write_note's resize leaves in
    // the gaps when notes arrive out of order.
    enum class Slot : uint8_t { None, Footnote, Comment };
    struct NoteSlot {
        Slot slot = Slot::None;
        int id = 0;
        std::string label; // a footnote's own mark, empty when Word numbers it
    };

    // The page as the document sets it for a section (the `number`th, from 1): paper,
    // margins, offset, the header and footer parts and the first page's number.
    std::string section_properties(const std::vector<render::PageFlow::Section> &all,
                                   size_t number) const {
        // `number` must lie between 1 and all.size().
        const render::PageFlow::Section &section = all[number - 1];
        const PageSetup &page = section.setup;
        // 15840 twips is 11 inches at 1440 to the inch, used where the section sets no paper
        // length.
        const int32_t height = section.paperLength.value_or(15840);
        const int32_t left = page.offsetOdd + page.leftMargin;
        const int32_t right = render::letter_right_margin(page);
        std::string out = "<w:sectPr>";
        // The id must match the relationship finish_package writes for the same section. The test
        // looks at the first `number` sections only, so it gives the same answer here, while the
        // document is still being read, as it does later with the full list.
        if (header_part(all, number))
            out += "<w:headerReference w:type=\"default\" r:id=\"rIdHeader" + num(number) + "\"/>";
        if (footer_part(all, number))
            out += "<w:footerReference w:type=\"default\" r:id=\"rIdFooter" + num(number) + "\"/>";
        out += "<w:pgSz w:w=\"" + num(render::kLetterWidth) + "\" w:h=\"" + num(height) + "\"/>";
        out += "<w:pgMar w:top=\"" + num(page.topMargin) + "\" w:right=\"" + num(right) +
               "\" w:bottom=\"" + num(page.bottomMargin) + "\" w:left=\"" + num(left) +
               "\" w:header=\"" + num(page.header_edge()) + "\" w:footer=\"" +
               num(page.footer_edge()) + "\" w:gutter=\"0\"/>";
        // Written only where the section sets a first number; without it the numbering runs on
        // from the section before.
        if (section.start)
            out += "<w:pgNumType w:start=\"" + num(*section.start) + "\"/>";
        return out + "</w:sectPr>";
    }

    static bool has_header(const render::PageFlow::Section &s) { return s.setup.has_header(); }
    static bool has_footer(const render::PageFlow::Section &s) {
        // A numbered section needs a footer part even without footer lines, because margin_part
        // puts the page number there.
        return s.setup.has_footer() || s.numbered();
    }
    // A section without a header part of its own would take the one before it: from the
    // first section that has a header on, each has its part, empty where it has none.
    // Footers alike. `number` counts sections from 1.
    static bool header_part(const std::vector<render::PageFlow::Section> &all, size_t number) {
        // Looks at sections 1 to `number`. If only section 2 of three has a header, the answers
        // are no, yes, yes: section 3 gets an empty part, so it does not show section 2's header.
        return std::any_of(all.begin(), all.begin() + static_cast<ptrdiff_t>(number),
                           [](const auto &s) { return has_header(s); });
    }
    static bool footer_part(const std::vector<render::PageFlow::Section> &all, size_t number) {
        return std::any_of(all.begin(), all.begin() + static_cast<ptrdiff_t>(number),
                           [](const auto &s) { return has_footer(s); });
    }

    // Header or footer lines, the page number a PAGE field (none under .OP); without footer
    // lines the footer is the number alone, centred (under .OP, and a header without lines,
    // empty).
    std::string margin_part(const char *root, const render::PageFlow::Section &section,
                            const std::array<std::string, 3> &lines) const {
        std::string out;
        const size_t last = PageSetup::lines_in_use(lines);
        // The text inside the field is its stored result, shown until the reading program works
        // out the real page number; the section's first number, or 1, stands there.
        const std::string field = "<w:fldSimple w:instr=\"PAGE\"><w:r><w:t>" +
                                  num(section.start.value_or(1)) + "</w:t></w:r></w:fldSimple>";
        // At WordStar's line, as the text's lines are: the font's own line would make the
        // part taller than the margin has room for.
        const std::string spaced = "<w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"" +
                                   num(kTwipsPerLine) + "\" w:lineRule=\"exact\"/>";
        // `spaced` leaves its <w:pPr> open, so each use adds an indent or alignment and then
        // closes it. A line without pieces still gives a paragraph, which keeps the lines below it
        // in place.
        for (size_t i = 0; i < last; ++i) {
            out +=
                spaced + "<w:ind w:right=\"" +
                num(render::margin_line_right_indent(render::letter_right_margin(section.setup))) +
                "\"/></w:pPr>";
            for (const HeaderPiece &piece : header_pieces(lines[i])) {
                if (piece.pageNumber) {
                    // In a section without numbering the number is dropped but the text around it
                    // on the line stays.
                    if (section.numbered())
                        out += field;
                    continue;
                }
                out += "<w:r><w:t xml:space=\"preserve\">";
                // char may be signed, so without the cast codes from 128 up would become negative
                // indexes.
                for (char code : piece.text)
                    out += codes_[static_cast<uint8_t>(code)];
                out += "</w:t></w:r>";
            }
            out += "</w:p>";
        }
        // `root` is compared as a string_view because comparing the char pointers would test
        // addresses, not text. An empty paragraph is written where there is nothing to show, so
        // the part still has content.
        if (last == 0)
            out += section.numbered() && std::string_view(root) == "w:ftr"
                       ? spaced + "<w:jc w:val=\"center\"/></w:pPr>" + field + "</w:p>"
                       : "<w:p/>";
        return xml_part("<" + std::string(root) + " xmlns:w=\"" + std::string(kW) +
                            "\" xmlns:r=\"" + std::string(kR) + "\">",
                        out + "</" + root + ">\n");
    }

    void start() {
        // begin(), paragraph() and end() each call this, so the main part is opened exactly once,
        // even for a document without paragraphs.
        if (started_)
            return;
        started_ = true;
        zip_.begin("word/document.xml");
        body_ += kXmlHead;
        body_ += "<w:document xmlns:w=\"" + std::string(kW) + "\" xmlns:r=\"" + std::string(kR) +
                 "\">\n<w:body>\n";
    }

    void flush() {
        // Writes to the entry that start() opened, so it may be called only between start() and
        // zip_.end().
        zip_.write(body_);
        body_.clear();
    }

    // The tab stops as DOCX writes them.
    std::string tabs_of(const std::vector<TabStop> &tabs) {
        std::string out = "<w:tabs>";
        for (const TabStop &t : tabs) {
            const char *kind = "left";
            switch (t.kind) {
            case TabKind::Ordinary:
                break;
            case TabKind::Decimal:
                kind = "decimal";
                // The first decimal tab with a character decides for the whole document and later
                // ones are ignored; 0 means none has been seen, and finish_package then writes a
                // point.
                if (decimal_ == 0 && t.character != 0)
                    decimal_ = t.character; // Word has one decimal character a document
                break;
            case TabKind::Right:
                kind = "right";
                break;
            case TabKind::Centre:
                kind = "center";
                break;
            }
            out += std::string("<w:tab w:val=\"") + kind + "\" w:pos=\"" + num(t.position) + "\"/>";
        }
        return out + "</w:tabs>";
    }

    // Tab stops are what a WordStar ruler sets, and most paragraphs have the same ones: each
    // set of stops in the main text is a paragraph style "Ruler N", declared with the other
    // styles at the end.
    std::string ruler_of(const std::vector<TabStop> &tabs) {
        // Shortcut for a paragraph with the same stops as the last one that had any, which saves
        // building the XML and looking it up. Ruler numbers start at 1, so 0 means no ruler has
        // been used.
        if (lastRuler_ > 0 && tabs == lastTabs_)
            return "Ruler" + num(lastRuler_);
        std::string key = tabs_of(tabs);
        // Keyed by the XML, so sets of stops that are written alike share a style even where they
        // differ in something DOCX does not get, such as the decimal character.
        auto it = rulers_.find(key);
        if (it == rulers_.end()) {
            // The number is the count so far plus one: the first new set becomes Ruler1, the
            // second Ruler2. finish_package derives the same numbers from positions in
            // rulerOrder_.
            it = rulers_.emplace(std::move(key), static_cast<int>(rulerOrder_.size()) + 1).first;
            // Pointers to the keys of an unordered_map stay valid when it grows, so the XML need
            // not be stored twice. Entries must not be erased while rulerOrder_ is in use.
            rulerOrder_.push_back(&it->first);
        }
        lastTabs_ = tabs;
        lastRuler_ = it->second;
        return "Ruler" + num(lastRuler_);
    }

    // `style` is a note's paragraph style, null in the main text.
    void paragraph_properties(std::string &out, const Paragraph &p, const char *style) {
        const ParagraphFormat &f = p.format;
        // The schema fixes the order of these elements: style, keepNext, pageBreakBefore, tabs,
        // spacing, ind, jc, then the section properties that place() may insert. A new property
        // has to go in at its place in that order.
        out += "<w:pPr>";
        if (style)
            out += std::string("<w:pStyle w:val=\"") + style + "\"/>";
        else if (!f.tabs.empty())
            out += "<w:pStyle w:val=\"" + ruler_of(f.tabs) + "\"/>";
        // keepNext_ stays set until the next place(), so without the test on `style` a note
        // written in between would take it over from the main text.
        if (!style && keepNext_)
            out += "<w:keepNext/>";
        if (!style && breakBefore_) {
            out += "<w:pageBreakBefore/>";
            breakBefore_ = false;
        }
        // A paragraph can name one style only, and a note's is already FootnoteText or
        // CommentText, so its stops are written out here instead of as a ruler.
        if (style && !f.tabs.empty())
            out += tabs_of(f.tabs);
        // Without a height the line spacing of the styles part applies. The number means twips
        // with "exact" but 240ths of a line with "auto".
        if (f.spacing.height > 0)
            out += "<w:spacing w:line=\"" + num(f.spacing.height) + "\" w:lineRule=\"" +
                   (f.spacing.kind == SpacingKind::Exact ? "exact" : "auto") + "\"/>";
        int32_t right = render::wrap_right_indent(f);
        // Main text only, as the reach is measured against the current page setup of flow_. A
        // result of 0 leaves the wrap indent as it is; another value replaces it.
        if (!style)
            if (const int32_t reach = render::hand_line_right_indent(
                    p, render::letter_right_margin(flow_.setup()) - render::kPaperEdge))
                right = reach;
        if (f.left != 0 || right != 0 || f.firstLine != f.left) {
            out += "<w:ind w:left=\"" + num(f.left) + "\" w:right=\"" + num(right) + "\"";
            // firstLine is measured from the same edge as left, while DOCX wants the difference:
            // left 720 with firstLine 0 gives -720, written as hanging 720. Widening to 64 bits
            // keeps the subtraction from overflowing.
            const int64_t first = int64_t{f.firstLine} - f.left;
            if (first > 0)
                out += " w:firstLine=\"" + num(first) + "\"";
            else if (first < 0)
                out += " w:hanging=\"" + num(-first) + "\"";
            out += "/>";
        }
        // Other alignments write nothing and so fall back to the default.
        if (f.alignment == Alignment::Centre)
            out += "<w:jc w:val=\"center\"/>";
        out += "</w:pPr>";
    }

    // Runs mostly look like the one before them: its properties are kept.
    void run_properties(std::string &out, const CharFormat &f) {
        // The kept properties serve main text and notes alike, since properties_of depends on the
        // format alone. Skipping that call loses no font: the first run with this look has already
        // added it to fonts_.
        if (!lastLookSet_ || !same_look(lastLook_, f)) {
            lastLook_ = f;
            lastLookSet_ = true;
            lastProps_ = properties_of(f);
        }
        out += lastProps_;
    }

    std::string properties_of(const CharFormat &f) {
        std::string props;
        const std::string_view font = FontList::of(f.fontName);
        // Added even when it is the default font and no <w:rFonts> follows, so that the font table
        // gets the names the text uses.
        fonts_.add(font);
        // Runs in the default font leave it to the document defaults, where finish_package names
        // fonts_.default_face(). As in paragraph_properties, the schema fixes the order of the
        // elements below.
        if (font != render::kDefaultFontName) {
            const std::string name = markup_escape(font);
            props += "<w:rFonts w:ascii=\"" + name + "\" w:hAnsi=\"" + name + "\" w:cs=\"" + name +
                     "\"/>";
        }
        if (f.bold)
            props += "<w:b/>";
        if (f.italic)
            props += "<w:i/>";
        // A size of 0 or less counts as not set. Larger ones are capped, so 4000 is written as
        // 3276.
        if (f.size > 0 && f.size != kDefaultFontSize)
            props += "<w:sz w:val=\"" + num(std::min(f.size, kMaxHalfPoints)) + "\"/>";
        if (f.underline)
            props += "<w:u w:val=\"single\"/>";
        // Word has one vertical position for a run; where both flags are set, superscript wins.
        if (f.superscript || f.subscript)
            props += f.superscript ? "<w:vertAlign w:val=\"superscript\"/>"
                                   : "<w:vertAlign w:val=\"subscript\"/>";
        return props.empty() ? props : "<w:rPr>" + props + "</w:rPr>";
    }

    // The paragraph's runs; `main` is false inside a note, where no note is referred to and
    // no page ends.
    void content(std::string &out, const Paragraph &p, bool main) {
        // Points into the paragraph's own items, which stay unchanged during the loop; no format
        // is copied.
        const CharFormat *look = nullptr; // the open run's, null when none is open
        bool inText = false;
        auto close_text = [&] {
            if (inText)
                out += "</w:t>";
            inText = false;
        };
        auto close_run = [&] {
            close_text();
            if (look)
                out += "</w:r>";
            look = nullptr;
        };
        auto open_run = [&](const CharFormat &f) {
            // Items of one look stay in one run: the text "ab", a tab and "cd" in the default look
            // give <w:r><w:t>ab</w:t><w:tab/><w:t>cd</w:t></w:r>, apart from the xml:space
            // attributes.
            if (look && same_look(*look, f))
                return;
            close_run();
            out += "<w:r>";
            run_properties(out, f);
            look = &f;
        };
        for (size_t i = 0; i < p.content.size(); ++i) {
            const Inline &item = p.content[i];
            switch (item.kind) {
            case InlineKind::Text:
                open_run(item.format);
                if (!inText)
                    out += "<w:t xml:space=\"preserve\">";
                inText = true;
                for (char code : item.text)
                    out += codes_[static_cast<uint8_t>(code)];
                break;
            case InlineKind::Tab:
                open_run(item.format);
                // Tabs and soft hyphens are elements beside <w:t>, not inside it, so the text is
                // closed but the run stays open.
                close_text();
                out += "<w:tab/>";
                break;
            case InlineKind::SoftHyphen:
                open_run(item.format);
                close_text();
                out += "<w:softHyphen/>";
                break;
            case InlineKind::PageBreak: // the editor's stored page end: Word paginates itself
                break;
            case InlineKind::NoteRef:
                // reference() writes runs of its own and runs cannot be nested, so the open one is
                // closed first; text after the mark opens a new run.
                close_run();
                if (main)
                    reference(out, item.note);
                break;
            }
        }
        close_run();
    }

    void reference(std::string &out, size_t index) {
        // A note not written yet has no id to point to, so nothing is written rather than a
        // reference to an id the notes part lacks.
        if (index >= slots_.size() || slots_[index].slot == Slot::None)
            return;
        const NoteSlot &s = slots_[index];
        const std::string id = num(s.id);
        if (s.slot == Slot::Comment) {
            // The range starts and ends at the same place, since an annotation belongs to a point
            // in the text and not to a stretch of it.
            out += "<w:commentRangeStart w:id=\"" + id + "\"/><w:commentRangeEnd w:id=\"" + id +
                   "\"/><w:r><w:rPr><w:rStyle w:val=\"CommentReference\"/></w:rPr>"
                   "<w:commentReference w:id=\"" +
                   id + "\"/></w:r>";
            return;
        }
        out += "<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/></w:rPr>";
        // With customMarkFollows the text after the reference is the mark and Word gives the note
        // no number of its own.
        if (s.label.empty())
            out += "<w:footnoteReference w:id=\"" + id + "\"/>";
        else
            out += "<w:footnoteReference w:customMarkFollows=\"1\" w:id=\"" + id + "\"/><w:t>" +
                   s.label + "</w:t>";
        out += "</w:r>";
    }

    void write_note(const Note &note, size_t index) {
        // Indexes may come in any order; the gaps are filled with empty slots. `s` below stays
        // valid because nothing later in this call resizes slots_.
        if (slots_.size() <= index)
            slots_.resize(index + 1);
        NoteSlot &s = slots_[index];
        if (s.slot != Slot::None)
            return;
        const bool comment = note.kind == NoteKind::Other;
        s.slot = comment ? Slot::Comment : Slot::Footnote;
        // Comment ids start at 0, footnote ids at 1, because kSeparators takes -1 and 0. After
        // three of each, the last ids are 2 and 3 and both counters stand at 3, which is why
        // finish_package can test them for > 0.
        s.id = comment ? comments_++ : ++footnotes_;
        // Asked for once per footnote, in the order of delivery, thanks to the early return above.
        if (!comment)
            s.label = numbering_.label(note.number);

        std::string xml;
        const char *style = comment ? "CommentText" : "FootnoteText";
        if (comment)
            xml += "<w:comment w:id=\"" + num(s.id) + "\" w:author=\"\" w:initials=\"\">";
        else
            xml += "<w:footnote w:id=\"" + num(s.id) + "\">";
        const Paragraph empty;
        // A note without paragraphs still gets one, as the mark written for k == 0 needs a
        // paragraph to stand in.
        const size_t count = std::max<size_t>(1, note.paragraphs.size());
        for (size_t k = 0; k < count; ++k) {
            const Paragraph &p = k < note.paragraphs.size() ? note.paragraphs[k] : empty;
            xml += "<w:p>";
            paragraph_properties(xml, p, style);
            if (k == 0) {
                if (comment)
                    xml += "<w:r><w:rPr><w:rStyle w:val=\"CommentReference\"/></w:rPr>"
                           "<w:annotationRef/></w:r>";
                else
                    // The note's mark, its own label too: written out as text, LibreOffice
                    // shows it twice.
                    xml += "<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/></w:rPr>"
                           "<w:footnoteRef/></w:r><w:r><w:t xml:space=\"preserve\"> </w:t></w:r>";
            }
            content(xml, p, false);
            xml += "</w:p>";
        }
        xml += comment ? "</w:comment>\n" : "</w:footnote>\n";
        DeflatedPart &part = comment ? comments_xml_ : footnotes_xml_;
        // A size of 0 is taken to mean the part has not been begun, so its head goes in before the
        // first note. The closing tag is added by finish_package.
        if (part.size() == 0)
            part.write(std::string(kXmlHead) + "<" + (comment ? "w:comments" : "w:footnotes") +
                       " xmlns:w=\"" + std::string(kW) + "\">\n" + (comment ? "" : kSeparators));
        part.write(xml);
    }

    static const char *family(const std::string &name) {
        switch (render::font_family(name)) {
        case render::FontFamily::Serif:
            return "roman";
        case render::FontFamily::Sans:
            return "swiss";
        case render::FontFamily::Mono:
            return "modern";
        case render::FontFamily::Script:
            return "script";
        case render::FontFamily::Decorative:
            return "decorative";
        }
        // Reached only for a value that matches no case above.
        return "auto";
    }

    std::string xml_part(std::string_view root, std::string_view body) const {
        return std::string(kXmlHead) + std::string(root) + std::string(body);
    }

    void finish_package() {
        // These two decide alike on the part, its content type and its relationship; a part listed
        // in one place but not in another would leave the package inconsistent.
        const bool footnotes = footnotes_ > 0, comments = comments_ > 0;
        const std::string w = "xmlns:w=\"" + std::string(kW) + "\"";

        const std::string fontName = markup_escape(fonts_.default_face());
        std::string rulers;
        // rulerOrder_ gives the order of first use, which the map does not keep; position i is the
        // style that ruler_of named "Ruler" with i + 1.
        for (size_t i = 0; i < rulerOrder_.size(); ++i)
            rulers += "<w:style w:type=\"paragraph\" w:customStyle=\"1\" w:styleId=\"Ruler" +
                      num(i + 1) + "\"><w:name w:val=\"Ruler " + num(i + 1) +
                      "\"/><w:basedOn w:val=\"Normal\"/><w:pPr>" + *rulerOrder_[i] +
                      "</w:pPr></w:style>\n";
        zip_.add("word/styles.xml",
                 xml_part("<w:styles " + w + ">\n",
                          "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"" + fontName +
                              "\" w:eastAsia=\"" + fontName + "\" w:hAnsi=\"" + fontName +
                              "\" w:cs=\"" + fontName +
                              "\"/><w:sz w:val=\"24\"/><w:szCs w:val=\"24\"/></w:rPr>"
                              "</w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after=\"0\" "
                              "w:line=\"240\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault>"
                              "</w:docDefaults>\n"
                              "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"
                              "<w:name w:val=\"Normal\"/><w:qFormat/></w:style>\n"
                              "<w:style w:type=\"character\" w:default=\"1\" "
                              "w:styleId=\"DefaultParagraphFont\"><w:name w:val=\"Default "
                              "Paragraph Font\"/><w:uiPriority w:val=\"1\"/><w:semiHidden/>"
                              "<w:unhideWhenUsed/></w:style>\n"
                              "<w:style w:type=\"paragraph\" w:styleId=\"FootnoteText\"><w:name "
                              "w:val=\"footnote text\"/><w:basedOn w:val=\"Normal\"/></w:style>\n"
                              "<w:style w:type=\"character\" w:styleId=\"FootnoteReference\">"
                              "<w:name w:val=\"footnote reference\"/><w:rPr><w:vertAlign "
                              "w:val=\"superscript\"/></w:rPr></w:style>\n"
                              "<w:style w:type=\"paragraph\" w:styleId=\"CommentText\"><w:name "
                              "w:val=\"annotation text\"/><w:basedOn w:val=\"Normal\"/></w:style>\n"
                              "<w:style w:type=\"character\" w:styleId=\"CommentReference\">"
                              "<w:name w:val=\"annotation reference\"/></w:style>\n" +
                              rulers + "</w:styles>\n"));

        std::string settings = "<w:defaultTabStop w:val=\"" + num(kTabDistance) + "\"/>";
        // The two ids are those of kSeparators, which exist only where there is a footnotes part.
        if (footnotes)
            settings += "<w:footnotePr><w:footnote w:id=\"-1\"/><w:footnote w:id=\"0\"/>"
                        "</w:footnotePr>";
        std::string decimal;
        append_markup(decimal, decimal_ ? decimal_ : '.');
        settings += "<w:decimalSymbol w:val=\"" + decimal + "\"/>";
        zip_.add("word/settings.xml",
                 xml_part("<w:settings " + w + ">\n", settings + "\n</w:settings>\n"));

        std::string fonts;
        // Complete only once the body and the notes have been through properties_of, so the font
        // table cannot be written earlier.
        for (const std::string &name : fonts_.names()) {
            const bool fixed = render::font_family(name) == render::FontFamily::Mono;
            fonts += "<w:font w:name=\"" + markup_escape(name) + "\"><w:family w:val=\"" +
                     family(name) + "\"/><w:pitch w:val=\"" + (fixed ? "fixed" : "variable") +
                     "\"/></w:font>\n";
        }
        zip_.add("word/fontTable.xml", xml_part("<w:fonts " + w + ">\n", fonts + "</w:fonts>\n"));

        // The root element that write_note opened must be closed before the part is added.
        if (footnotes) {
            footnotes_xml_.write("</w:footnotes>\n");
            zip_.add("word/footnotes.xml", footnotes_xml_);
        }
        if (comments) {
            comments_xml_.write("</w:comments>\n");
            zip_.add("word/comments.xml", comments_xml_);
        }
        // Part names, content types and relationships use the same number and the same header_part
        // and footer_part tests as section_properties did; change one and the others have to
        // follow.
        for (size_t i = 0; i < sections_.size(); ++i) {
            const std::string n = num(i + 1);
            if (header_part(sections_, i + 1))
                zip_.add("word/header" + n + ".xml",
                         margin_part("w:hdr", sections_[i], sections_[i].setup.header));
            if (footer_part(sections_, i + 1))
                zip_.add("word/footer" + n + ".xml",
                         margin_part("w:ftr", sections_[i], sections_[i].setup.footer));
        }

        std::string props = "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/"
                            "package/2006/metadata/core-properties\" "
                            "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">";
        if (!title_.empty())
            props += "<dc:title>" + markup_escape(title_) + "</dc:title>";
        zip_.add("docProps/core.xml", xml_part(props, "</cp:coreProperties>\n"));
        zip_.add("docProps/app.xml",
                 xml_part("<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/"
                          "2006/extended-properties\">",
                          "<Application>" + std::string(render::kProgram) +
                              "</Application><AppVersion>" + app_version() +
                              "</AppVersion></Properties>\n"));

        const std::string ct = "application/vnd.openxmlformats-officedocument.wordprocessingml.";
        std::string types =
            "<Default Extension=\"rels\" "
            "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>\n";
        // `override` is a keyword only in a member function's declaration, so it can name this
        // lambda. The entries are needed because the default for "xml" is plain application/xml.
        auto override = [&](std::string_view part, const std::string &type) {
            types +=
                "<Override PartName=\"" + std::string(part) + "\" ContentType=\"" + type + "\"/>\n";
        };
        override("/word/document.xml", ct + "document.main+xml");
        override("/word/styles.xml", ct + "styles+xml");
        override("/word/settings.xml", ct + "settings+xml");
        override("/word/fontTable.xml", ct + "fontTable+xml");
        if (footnotes)
            override("/word/footnotes.xml", ct + "footnotes+xml");
        if (comments)
            override("/word/comments.xml", ct + "comments+xml");
        for (size_t i = 1; i <= sections_.size(); ++i) {
            if (header_part(sections_, i))
                override("/word/header" + num(i) + ".xml", ct + "header+xml");
            if (footer_part(sections_, i))
                override("/word/footer" + num(i) + ".xml", ct + "footer+xml");
        }
        override("/docProps/core.xml",
                 "application/vnd.openxmlformats-package.core-properties+xml");
        override("/docProps/app.xml",
                 "application/vnd.openxmlformats-officedocument.extended-properties+xml");
        zip_.add("[Content_Types].xml",
                 xml_part("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                          "content-types\">\n",
                          types + "</Types>\n"));

        const std::string rel = std::string(kR) + "/";
        std::string rels;
        int id = 0;
        // Ids count up from rId1 for styles, and nothing in the main part refers to them. The
        // section properties were written long before this, so headers and footers have ids made
        // from the section number instead.
        auto relation = [&](const std::string &type, std::string_view target) {
            rels += "<Relationship Id=\"rId" + num(++id) + "\" Type=\"" + type + "\" Target=\"" +
                    std::string(target) + "\"/>\n";
        };
        // Targets in this list are relative to the word folder, where the main part lies.
        relation(rel + "styles", "styles.xml");
        relation(rel + "settings", "settings.xml");
        relation(rel + "fontTable", "fontTable.xml");
        if (footnotes)
            relation(rel + "footnotes", "footnotes.xml");
        if (comments)
            relation(rel + "comments", "comments.xml");
        for (size_t i = 1; i <= sections_.size(); ++i) {
            const std::string n = num(i);
            if (header_part(sections_, i))
                rels += "<Relationship Id=\"rIdHeader" + n + "\" Type=\"" + rel +
                        "header\" Target=\"header" + n + ".xml\"/>\n";
            if (footer_part(sections_, i))
                rels += "<Relationship Id=\"rIdFooter" + n + "\" Type=\"" + rel +
                        "footer\" Target=\"footer" + n + ".xml\"/>\n";
        }
        const std::string relsRoot =
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
            "relationships\">\n";
        zip_.add("word/_rels/document.xml.rels", xml_part(relsRoot, rels + "</Relationships>\n"));
        // The lambda holds `rels` and `id` by reference, so resetting both lets it build the
        // package's own list. Ids need to be unique only within one such file, and targets are now
        // relative to the package root.
        rels.clear();
        id = 0;
        relation(rel + "officeDocument", "word/document.xml");
        relation("http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
                 "core-properties",
                 "docProps/core.xml");
        relation(rel + "extended-properties", "docProps/app.xml");
        zip_.add("_rels/.rels", xml_part(relsRoot, rels + "</Relationships>\n"));
        zip_.finish();
    }

    // Word wants the version as digits, a point and four digits ("1.0000" for 1.0.0).
    static std::string app_version() {
        // Stay 0 where the version has fewer fields. Version 1.2.3 becomes "1.0203"; the clamp to
        // 99 keeps the minor and patch fields at two digits each.
        int major = 0, minor = 0, patch = 0;
        std::sscanf(std::string(render::kVersion).c_str(), "%d.%d.%d", &major, &minor, &patch);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%d.%02d%02d", std::clamp(major, 0, 99),
                      std::clamp(minor, 0, 99), std::clamp(patch, 0, 99));
        return buf;
    }

    render::XmlCodes codes_;
    // Must be declared before breaks_, which is built from it.
    render::PageFlow flow_{true};
    render::BreakPlacement breaks_{flow_};
    bool keepNext_ = false;
    std::string title_;
    render::ZipWriter zip_;
    bool started_ = false;
    std::string body_; // main-part XML not yet deflated
    std::string last_; // the last paragraph, which may yet end its section
    std::vector<render::PageFlow::Section> sections_; // all of them, once the body is written
    bool breakBefore_ = false;
    // 0 until a decimal tab names a character.
    uint16_t decimal_ = 0;
    FontList fonts_;
    std::unordered_map<std::string, int> rulers_; // tab stops as XML -> ruler number
    // Point at the keys of rulers_, ruler 1 first.
    std::vector<const std::string *> rulerOrder_;
    std::vector<TabStop> lastTabs_; // those of the last ruler used
    int lastRuler_ = 0;
    CharFormat lastLook_; // the format of the last run, and its properties
    bool lastLookSet_ = false;
    std::string lastProps_;
    std::vector<NoteSlot> slots_; // by note index
    render::NoteNumbering numbering_;
    int footnotes_ = 0, comments_ = 0;
    // Filled by write_note, closed and added by finish_package.
    DeflatedPart footnotes_xml_, comments_xml_;
};

} // namespace

std::unique_ptr<Renderer> make_docx_renderer(const RenderOptions &options, std::ostream &out) {
    // The package is written to `out` as the document is read, so the stream must outlive the
    // calls up to end().
    return std::make_unique<DocxRenderer>(options, out);
}

} // namespace ruzur::host
