// Records every output routine call as an event: the name and the arguments, as a trace
// line "SoEmitChar 72".
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ruzur/output_sink.h"

namespace ruzur::host {

struct Event {
    int id;                    // SoRtnId
    std::vector<int32_t> args; // the routine's own arguments; a tab stop as kind, char, pos
    std::string text() const;
    bool operator==(const Event &) const = default;
};

const char *routine_name(int id);

class EventRecorder : public OutputSink {
  public:
    std::vector<Event> events;
    // What SoEmitBreak (1, 0) answers; by default 0, so a read call goes on.
    std::function<int32_t(const EventRecorder &)> paragraph_answer;

    std::vector<std::string> lines() const;

    void on_char(int32_t c) override { add(SO_EMIT_CHAR, {c}); }
    void on_special(int32_t kind, int32_t flag) override { add(SO_EMIT_SPECIAL, {kind, flag}); }
    void on_attribute(int32_t a, int32_t state) override { add(SO_SET_ATTRIBUTE, {a, state}); }
    void on_font_size(int32_t size) override { add(SO_SET_FONT_SIZE, {size}); }
    void on_alignment(int32_t code) override { add(SO_SET_ALIGNMENT, {code}); }
    void on_indents(int32_t l, int32_t r, int32_t f) override { add(SO_SET_INDENTS, {l, r, f}); }
    void on_begin_tab_stops() override { add(SO_BEGIN_TAB_STOPS, {}); }
    void on_end_tab_stops() override { add(SO_END_TAB_STOPS, {}); }
    void on_add_tab_stop(const TabStopRecord &stop) override {
        add(SO_ADD_TAB_STOP, {stop.kind, stop.character, stop.position});
    }
    void on_text_area(int32_t l, int32_t r) override { add(SO_SET_TEXT_AREA, {l, r}); }
    void on_note_info(int32_t kind, int32_t value) override { add(SO_NOTE_INFO, {kind, value}); }
    int32_t on_break(int32_t kind) override;
    void on_section_start() override { add(SO_SECTION_START, {0}); }
    void on_abort(int32_t reason) override { add(SO_ABORT, {reason}); }
    void on_font(int32_t font) override { add(SO_SET_FONT, {font}); }
    void on_line_spacing(int32_t kind, int32_t height) override {
        add(SO_SET_LINE_SPACING, {kind, height, 0, 0});
    }

  private:
    void add(int id, std::vector<int32_t> args) { events.push_back({id, std::move(args)}); }
};

} // namespace ruzur::host
