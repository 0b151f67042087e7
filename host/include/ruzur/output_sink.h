// What a host does with the filter's output routine calls: one virtual per routine.
#pragma once

#include <cstdint>

#include <ruzur_ar/so_rtn.h>

namespace ruzur::host {

class OutputSink {
  public:
    virtual ~OutputSink() = default;
    virtual void on_char(int32_t) {}
    virtual void on_special(int32_t /*kind*/, int32_t /*flag*/) {}
    virtual void on_attribute(int32_t /*attribute*/, int32_t /*state*/) {}
    virtual void on_font_size(int32_t /*halfPoints*/) {}
    virtual void on_alignment(int32_t) {}
    virtual void on_indents(int32_t /*left*/, int32_t /*right*/, int32_t /*firstLine*/) {}
    virtual void on_begin_tab_stops() {}
    virtual void on_end_tab_stops() {}
    virtual void on_add_tab_stop(const TabStopRecord &) {}
    virtual void on_text_area(int32_t /*left*/, int32_t /*right*/) {}
    virtual void on_note_info(int32_t /*kind*/, int32_t /*value*/) {}
    // The answer to a paragraph end (kind 1) decides whether the read call goes on: 1 stops.
    virtual int32_t on_break(int32_t /*kind*/) { return 0; }
    virtual void on_section_start() {}
    virtual void on_abort(int32_t /*reason*/) {}
    virtual void on_font(int32_t) {}
    virtual void on_line_spacing(int32_t /*kind*/, int32_t /*height*/) {}
};

// Where a sink's next character goes, and the end of the room for it.
struct RunCursor {
    char *pos = nullptr;
    char *end = nullptr;
};

// A sink whose characters the sink table's character routine stores itself, through a cursor
// that the table keeps in the sink's slot beside the words every call reads anyway: a
// character costs the slot check and a store. Only when the cursor is at its end does the
// sink hear of the character.
class CursorSink : public OutputSink {
  public:
    // A character that found the cursor at its end.
    virtual void char_slow(int32_t c) = 0;
    // Keeps the cursor at `place` from now on (null: in the sink itself).
    void place_cursor(RunCursor *place) {
        RunCursor *to = place ? place : &own_;
        *to = *cursor_;
        cursor_ = to;
    }

  protected:
    RunCursor &cursor() { return *cursor_; }

  private:
    RunCursor own_;
    RunCursor *cursor_ = &own_;
};

// Why a read call returned, as its last output routine call shows.
enum class ReadEnd { None, Paragraph, Document, EndOfInput, SeekFailed };

} // namespace ruzur::host
