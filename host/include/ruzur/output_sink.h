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

// Why a read call returned, as its last output routine call shows.
enum class ReadEnd { None, Paragraph, Document, EndOfInput, SeekFailed };

} // namespace ruzur::host
