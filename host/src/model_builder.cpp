/*
 * Turns the filter's calls for text, formats and breaks into paragraphs and notes for a
 * DocumentSink. Characters gather in a buffer for the open run, which is closed before anything
 * that changes the format or adds another item. Formats are kept as running state and copied into
 * a paragraph when it ends; notes are built beside the main paragraph, which holds a reference to
 * each by index. Calls to finish close what is still open, and only the first one ends the
 * document.
 */
#include "ruzur/model_builder.h"

namespace ruzur::host {

ModelBuilder::ModelBuilder(DocumentSink &sink, const WsFontTable *fonts)
    : sink_(sink), fonts_(fonts) {
    // Gives the format a font number and name before the filter reports any font; it reads fonts_,
    // which is set by then.
    on_font(kDefaultFont);
}

namespace {

// WordStar 3 and 4 wrote the tab key's columns as blanks to the ruler's stops in document
// mode; the tab bytes a document keeps were written at stops every 8 columns.
constexpr int32_t kTabByteColumns = 8;

// The stops the filter reports for a document that sets none: every 5 columns inside the
// text area.
bool filter_default_stops(const std::vector<TabStop> &tabs) {
    constexpr int32_t step = 5 * kTwipsPerColumn;
    // The count leaves out a stop on the area's right edge: an area exactly 13 steps wide has 12
    // stops.
    if (tabs.size() != static_cast<size_t>((kTextAreaTwips - 1) / step))
        return false;
    for (size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i] != TabStop{TabKind::Ordinary, 0, step * static_cast<int32_t>(i + 1)})
            return false;
    return true;
}

const std::vector<TabStop> &tab_byte_stops() {
    static const std::vector<TabStop> stops = [] {
        std::vector<TabStop> out;
        constexpr int32_t step = kTabByteColumns * kTwipsPerColumn;
        for (int32_t at = step; at < kTextAreaTwips; at += step)
            out.push_back({TabKind::Ordinary, 0, at});
        return out;
    }();
    return stops;
}

} // namespace

void ModelBuilder::begin(const DocumentInfo &info) {
    // "WordStar 4 and Below": documents of WordStar 3 and 4 and of unknown origin.
    reading_.tabBytesAtEight = info.fileType == VW_TYPE_WS4;
    sink_.begin(info);
}

// Takes the characters that find no room in the buffer: it empties a full buffer into the open
// run, or opens a run if there is none, then stores c as the buffer's first byte.
void ModelBuilder::char_slow(int32_t c) {
    if (run_) {
        append_buffer(); // it is full
    } else {
        if (finished_)
            return;
        lineEndOfReference_ = false;
        Paragraph &p = target();
        // The last text item is continued if its format is the same, so bold switched on and off
        // again with no text between does not split the run.
        if (p.content.empty() || p.content.back().kind != InlineKind::Text ||
            p.content.back().format != format_) {
            p.content.push_back(Inline{InlineKind::Text, format_, spare_.take(), size_t{0}});
        }
        run_ = &p.content.back().text;
        cursor().end = runBuffer_ + sizeof runBuffer_;
    }
    cursor().pos = runBuffer_;
    *cursor().pos++ = static_cast<char>(static_cast<uint8_t>(c));
}

void ModelBuilder::add_item(InlineKind kind) {
    // The run must be closed first: run_ points into the content vector, and adding an item can
    // move its elements.
    close_run();
    lineEndOfReference_ = false;
    target().content.push_back({kind, format_, {}, 0});
}

void ModelBuilder::on_special(int32_t kind, int32_t) {
    if (finished_)
        return;
    switch (kind) {
    case SO_SPECIAL_TAB:
        add_item(InlineKind::Tab);
        break;
    case SO_SPECIAL_SOFT_HYPHEN:
        add_item(InlineKind::SoftHyphen);
        break;
    case SO_SPECIAL_PAGE_END:
        add_item(InlineKind::PageBreak);
        break;
    default:
        break;
    }
}

void ModelBuilder::on_attribute(int32_t attribute, int32_t state) {
    // Without this, text after the change would go on into the open run, which has the old format.
    close_run();
    const bool on = state != 0;
    switch (attribute) {
    case SO_ATTR_BOLD:
        format_.bold = on;
        break;
    case SO_ATTR_ITALIC:
        format_.italic = on;
        break;
    case SO_ATTR_UNDERLINE:
        format_.underline = on;
        break;
    case SO_ATTR_SUBSCRIPT:
        format_.subscript = on;
        break;
    case SO_ATTR_SUPERSCRIPT:
        format_.superscript = on;
        break;
    default:
        break;
    }
}

void ModelBuilder::on_font(int32_t font) {
    close_run();
    format_.font = font;
    const char *name = nullptr;
    // With no table or a number outside it the name is empty, but the font number is still kept.
    if (fonts_ && font >= 0 && font < VW_FONT_COUNT)
        name = fonts_->fonts[font].name;
    format_.fontName = name ? name : "";
}

void ModelBuilder::on_alignment(int32_t code) {
    paragraphFormat_.alignment = code == SO_ALIGN_CENTRE ? Alignment::Centre : Alignment::Normal;
}

// Like the other paragraph settings, these are only copied at the paragraph's end, so the values
// in force there apply to the whole paragraph.
void ModelBuilder::on_indents(int32_t left, int32_t right, int32_t firstLine) {
    paragraphFormat_.left = left;
    paragraphFormat_.right = right;
    paragraphFormat_.firstLine = firstLine;
}

void ModelBuilder::on_begin_tab_stops() {
    pendingTabs_.clear();
}

void ModelBuilder::on_add_tab_stop(const TabStopRecord &stop) {
    const TabKind kind = stop.kind == SO_TAB_DECIMAL ? TabKind::Decimal : TabKind::Ordinary;
    pendingTabs_.push_back({kind, stop.character, stop.position});
}

void ModelBuilder::on_end_tab_stops() {
    // Until such a document sets stops of its own, its tab bytes go to every 8 columns.
    if (reading_.tabBytesAtEight && !filter_default_stops(pendingTabs_))
        reading_.tabBytesAtEight = false;
    // Once cleared, the flag stays so until the next begin, even if the default stops are reported
    // again.
    paragraphFormat_.tabs = reading_.tabBytesAtEight ? tab_byte_stops() : pendingTabs_;
}

void ModelBuilder::on_text_area(int32_t left, int32_t right) {
    paragraphFormat_.areaLeft = left;
    paragraphFormat_.areaRight = right;
}

void ModelBuilder::on_line_spacing(int32_t kind, int32_t height) {
    paragraphFormat_.spacing.kind =
        kind == SO_SPACING_SINGLE ? SpacingKind::Multiple : SpacingKind::Exact;
    paragraphFormat_.spacing.height = height;
}

void ModelBuilder::on_note_info(int32_t kind, int32_t value) {
    if (!inNote_ || notes_.empty())
        return;
    Note &note = notes_.back();
    note.kind = kind == SO_NOTE_OTHER ? NoteKind::Other : NoteKind::Numbered;
    note.number = value;
    // After note 4, records of 0, 7 and 0 become 5, 7 and 8. Notes of the other kind keep their
    // value and leave the count alone.
    if (note.kind == NoteKind::Numbered) {
        // WordStar numbers notes itself when it prints: a record of 0 takes the next number.
        if (note.number == 0)
            note.number = reading_.lastNumber + 1;
        reading_.lastNumber = note.number;
    }
}

// A finished paragraph goes one of three ways: into the current note, to the sink in pieces if
// splits are waiting, or to the sink whole. Page commands stay pending while a note's paragraphs
// end, since those never take them.
void ModelBuilder::end_paragraph() {
    close_run();
    Paragraph &p = target();
    p.format = paragraphFormat_;
    if (inNote_) {
        notes_.back().paragraphs.push_back(std::move(p));
        p = Paragraph{};
    } else if (!splits_.empty()) {
        hand_on_split(p);
    } else {
        if (!pageCommands_.empty())
            p.pageCommands = std::move(pageCommands_);
        sink_.take_paragraph(p);
        spare_.clear(p.content); // keeps its capacity, and its items' text, for the next one
        p.pageCommands.clear();
        pageCommands_.clear();
        // Puts back the normal value, as finish clears it for a paragraph cut off by the end of
        // the input.
        p.ended = true;
    }
}

void ModelBuilder::place_layout(LayoutPlacement placement) {
    // A split waits for the end of the paragraph it falls in; other commands join those for the
    // next paragraph handed to the sink outside a note.
    if (placement.split)
        splits_.push_back(std::move(placement));
    else
        pageCommands_.insert(pageCommands_.end(), placement.commands.begin(),
                             placement.commands.end());
}

// The paragraph in pieces, each place a .PA or .CP line stood inside it ending one: the
// commands placed before it go with the first piece, each split's with the piece after it.
void ModelBuilder::hand_on_split(Paragraph &p) {
    std::vector<Inline> content = std::move(p.content);
    std::vector<LayoutPlacement> splits = std::move(splits_);
    splits_.clear();
    const bool ended = p.ended;
    Paragraph piece;
    piece.format = p.format;
    piece.pageCommands = std::move(pageCommands_);
    pageCommands_.clear();
    size_t item = 0, offset = 0; // where the next piece starts in `content`
    // Moves content into the piece up to a place given as whole items plus characters into the
    // next one. For "abc def", a tab and "xyz" split at 0 items and 4 characters, the first call
    // takes "abc " and leaves offset at 4; the last call takes "def", the tab and "xyz". The
    // characters count from the item's start, so a second split in the same item takes only what
    // lies between.
    auto take_until = [&](size_t items, size_t chars) {
        for (; item < content.size() && item < items; ++item, offset = 0) {
            Inline &in = content[item];
            if (offset == 0)
                piece.content.push_back(std::move(in));
            else
                piece.content.push_back({in.kind, in.format, in.text.substr(offset), in.note});
        }
        if (chars > offset && item < content.size() && content[item].kind == InlineKind::Text) {
            const Inline &in = content[item];
            piece.content.push_back(
                {in.kind, in.format, in.text.substr(offset, chars - offset), in.note});
            offset = chars;
            // An item used up exactly is stepped over, so the next piece does not start with an
            // empty text.
            if (offset >= in.text.size()) {
                ++item;
                offset = 0;
            }
        }
    };
    // The blank that joined the lines on either side of the dot line goes with the split.
    auto trim = [](std::vector<Inline> &items, bool front) {
        if (items.empty())
            return;
        Inline &edge = front ? items.front() : items.back();
        if (edge.kind != InlineKind::Text)
            return;
        // Text of blanks alone is erased whole either way: at the front the search gives npos as
        // the length, at the back npos + 1 wraps to 0.
        if (front)
            edge.text.erase(0, edge.text.find_first_not_of(' '));
        else
            edge.text.erase(edge.text.find_last_not_of(' ') + 1);
        if (edge.text.empty())
            items.erase(front ? items.begin() : items.end() - 1);
    };
    for (LayoutPlacement &split : splits) {
        take_until(split.items, split.chars);
        trim(piece.content, true);
        trim(piece.content, false);
        // An empty piece is not handed on; it stays with its commands, and those of the next split
        // are added to them.
        if (!piece.content.empty()) {
            sink_.take_paragraph(piece);
            piece = Paragraph{};
            piece.format = p.format;
        }
        piece.pageCommands.insert(piece.pageCommands.end(), split.commands.begin(),
                                  split.commands.end());
    }
    take_until(content.size(), 0);
    trim(piece.content, true);
    // The last piece goes out even when empty, so the commands of the last split are not lost. It
    // alone takes over the paragraph's own ended flag.
    piece.ended = ended;
    sink_.take_paragraph(piece);
    p = Paragraph{};
}

void ModelBuilder::end_note(bool ended) {
    close_run();
    // A note without content gets no paragraph. This must run while inNote_ is still set, or
    // end_paragraph would send the text to the sink as a main paragraph.
    if (!noteParagraph_.content.empty()) {
        noteParagraph_.ended = ended;
        end_paragraph();
    }
    Note &note = notes_.back();
    note.ended = ended;
    inNote_ = false;
    lineEndOfReference_ = false;
    sink_.note(note, notes_.size() - 1);
}

int32_t ModelBuilder::on_break(int32_t kind) {
    // Read after the paragraph has gone to the sink, which may change it (a page index stops
    // after its Nth paragraph).
    auto answer = [&] { return kind == SO_BREAK_PARAGRAPH ? paragraphAnswer_ | stopCheck_() : 0; };
    if (finished_)
        return answer();
    close_run();
    switch (kind) {
    case SO_BREAK_PARAGRAPH:
        // A paragraph break that comes before any content in a note is dropped, so the note does
        // not start with an empty paragraph. Text, an added item or the note's end clears the
        // flag.
        if (lineEndOfReference_)
            lineEndOfReference_ = false;
        else
            end_paragraph();
        break;
    case SO_BREAK_NOTE_BEGIN:
        if (inNote_)
            break; // the filter never nests notes
        // The reference goes into the main paragraph before the note is added, so the size is the
        // index the note is about to get, the same one end_note passes to the sink.
        paragraph_.content.push_back({InlineKind::NoteRef, format_, {}, notes_.size()});
        notes_.emplace_back();
        inNote_ = true;
        lineEndOfReference_ = true;
        savedFormat_ = format_;
        savedAlignment_ = paragraphFormat_.alignment;
        format_.bold = format_.italic = format_.underline = false;
        format_.superscript = format_.subscript = false;
        paragraphFormat_.alignment = Alignment::Normal;
        break;
    case SO_BREAK_NOTE_END:
        if (!inNote_)
            break;
        end_note(true);
        // Restored one by one because the font is left out: a font set inside the note stays in
        // force after it.
        format_.bold = savedFormat_.bold;
        format_.italic = savedFormat_.italic;
        format_.underline = savedFormat_.underline;
        format_.superscript = savedFormat_.superscript;
        format_.subscript = savedFormat_.subscript;
        paragraphFormat_.alignment = savedAlignment_;
        break;
    case SO_BREAK_DOCUMENT:
        finish(DocumentEnd::EndMark);
        break;
    default:
        break;
    }
    return answer();
}

void ModelBuilder::on_abort(int32_t reason) {
    finish(reason == SO_ABORT_SEEK ? DocumentEnd::SeekFailed : DocumentEnd::EndOfInput);
}

void ModelBuilder::finish(DocumentEnd how) {
    close_run();
    // An abort after the end mark changes nothing: the sink hears of the end once, with the first
    // reason.
    if (finished_)
        return;
    // The note comes first: ending it clears inNote_, so the end_paragraph below takes the main
    // paragraph, which holds the note's reference.
    if (inNote_)
        end_note(false);
    if (!paragraph_.content.empty()) {
        paragraph_.ended = false;
        end_paragraph();
    }
    finished_ = true;
    sink_.end(notes_, how);
}

} // namespace ruzur::host
