// Turns the filter's output routine calls into the document model, paragraph by paragraph.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include <ruzur_ar/vw_filter.h>

#include "ruzur/document.h"
#include "ruzur/layout_placement.h"
#include "ruzur/output_sink.h"
#include "ruzur/spare_text.h"

namespace ruzur::host {

// What the builder reads from the document as a whole rather than from the calls in hand,
// kept where a read stops so that a read restored there goes on as one from the start would.
struct DocumentReading {
    int32_t lastNumber = 0;       // the number of the last numbered note
    bool tabBytesAtEight = false; // a WordStar 3/4 document with no stops of its own yet
    bool operator==(const DocumentReading &) const = default;
};

// The calls of every read call go to one builder, so the reports each read call starts with
// only re-state what the builder already holds: they change no paragraph and add no run.
//
// Notes: SoEmitBreak (6) where a note begins puts a reference into the paragraph and opens the
// note; the paragraph end that the filter reports right after it ends the line that held the
// reference, not the paragraph, so it is dropped; the note's text follows, and after
// SoEmitBreak (7) the main paragraph goes on. Inside a note the filter clears the attributes
// and the alignment without reporting it, and restores them after the note; the builder does
// the same.
class ModelBuilder final : public CursorSink {
  public:
    // `fonts` gives the font names (the filter's WsInit); may be null.
    ModelBuilder(DocumentSink &sink, const WsFontTable *fonts);

    // Passes the document's description on; call before the first read.
    void begin(const DocumentInfo &info);
    // The reading so far, and a reading to go on from (after begin, before a restored read).
    const DocumentReading &reading() const { return reading_; }
    void resume(const DocumentReading &reading) { reading_ = reading; }
    // True once the document has ended (end mark, end of input or a failed seek).
    bool finished() const { return finished_; }
    // Ends the document as if the input had run out, if it has not ended yet.
    void finish(DocumentEnd how = DocumentEnd::EndOfInput);

    // The hot path: one call per character of text, appended to the run in progress.
    void on_char(int32_t c) override {
        RunCursor &run = cursor();
        if (run.pos != run.end) {
            *run.pos++ = static_cast<char>(static_cast<uint8_t>(c));
            return;
        }
        char_slow(c);
    }
    // A new run, or a full buffer.
    void char_slow(int32_t c) override;
    // Characters in a row: on_char for each.
    void on_text(const char *text, size_t size) {
        while (size != 0) {
            RunCursor &run = cursor();
            if (run.pos == run.end) {
                char_slow(static_cast<uint8_t>(*text++));
                --size;
                continue;
            }
            const size_t n = std::min(size, static_cast<size_t>(run.end - run.pos));
            std::memcpy(run.pos, text, n);
            run.pos += n;
            text += n;
            size -= n;
        }
    }
    void on_special(int32_t kind, int32_t flag) override;
    void on_attribute(int32_t attribute, int32_t state) override;
    void on_font_size(int32_t halfPoints) override {
        if (format_.size != halfPoints)
            close_run();
        format_.size = halfPoints;
    }
    void on_alignment(int32_t code) override;
    void on_indents(int32_t left, int32_t right, int32_t firstLine) override;
    void on_begin_tab_stops() override;
    void on_end_tab_stops() override;
    void on_add_tab_stop(const TabStopRecord &stop) override;
    void on_text_area(int32_t left, int32_t right) override;
    void on_note_info(int32_t kind, int32_t value) override;
    // Answers a paragraph end (kind 1) with `paragraphAnswer` (0 unless set), anything else 0.
    int32_t on_break(int32_t kind) override;
    // What paragraph ends are answered: 1 makes every read call stop there. A sink may change
    // it while it takes a paragraph: the end of that paragraph gets the new answer.
    void set_paragraph_answer(int32_t answer) { paragraphAnswer_ = answer; }
    // Another reason to stop at a paragraph end (the page-layout placer's).
    void set_stop_check(StopCheck check) { stopCheck_ = check; }
    void on_abort(int32_t reason) override;
    void on_font(int32_t font) override;
    void on_line_spacing(int32_t kind, int32_t height) override;
    // Page-layout commands for the next main-text paragraph that ends (LayoutPlacer).
    void place_layout(LayoutPlacement placement);
    // A .PA or .CP line stands inside the paragraph being read: it is split at a character
    // count, so every character of it must come in.
    bool split_pending() const { return !splits_.empty(); }

  private:
    Paragraph &target() { return inNote_ ? noteParagraph_ : paragraph_; }
    // Puts the buffered characters into the run and lets the next character decide about a
    // new run.
    void close_run() {
        if (run_) {
            append_buffer();
            if (run_->empty()) // the run held only deletion fillers
                target().content.pop_back();
        }
        run_ = nullptr;
        cursor().pos = cursor().end = nullptr;
    }
    // Moves the buffered characters into the run. 0x7F (also 0xFF, which the filter reports
    // as 0x7F) is WordStar's filler for deleted text, never a character: it is dropped here.
    void append_buffer() {
        const char *from = runBuffer_;
        const char *const end = cursor().pos;
        while (const void *del = std::memchr(from, 0x7F, static_cast<size_t>(end - from))) {
            run_->append(from, static_cast<size_t>(static_cast<const char *>(del) - from));
            from = static_cast<const char *>(del) + 1;
        }
        run_->append(from, static_cast<size_t>(end - from));
    }
    void add_item(InlineKind kind);
    void end_paragraph();
    void hand_on_split(Paragraph &p);
    void end_note(bool ended);

    DocumentSink &sink_;
    const WsFontTable *fonts_;
    CharFormat format_;
    ParagraphFormat paragraphFormat_;
    std::vector<TabStop> pendingTabs_;
    Paragraph paragraph_;     // the main-text paragraph being read
    Paragraph noteParagraph_; // the note paragraph being read
    std::vector<Note> notes_;
    DocumentReading reading_;
    SpareText spare_;                       // the text storage of the paragraphs handed on
    std::vector<PageCommand> pageCommands_; // for the next main-text paragraph
    std::vector<LayoutPlacement> splits_;   // places inside it where it is split
    bool inNote_ = false;
    bool lineEndOfReference_ = false; // the next paragraph end only ends the reference's line
    CharFormat savedFormat_;          // the attributes in force where the note began
    Alignment savedAlignment_ = Alignment::Normal;
    bool finished_ = false;
    int32_t paragraphAnswer_ = 0;
    StopCheck stopCheck_;
    // The text of the run characters go to: the target's last item, a Text item in format_.
    // Null whenever the next character may need a new run (a format change, another item,
    // a paragraph or note boundary, the document's end), so on_char need not compare formats.
    // While a run is open its characters go to runBuffer_, a fixed block that needs no
    // check but its end.
    std::string *run_ = nullptr;
    char runBuffer_[4096]; // the open run's latest characters, appended to it when it closes
};

} // namespace ruzur::host
