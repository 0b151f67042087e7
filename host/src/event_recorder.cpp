/*
 * Keeps the filter's output calls as events and turns them into text, one line per event. A
 * paragraph break can also be answered by a callback, whose result goes back to the caller.
 */
#include "ruzur/event_recorder.h"

namespace ruzur::host {

const char *routine_name(int id) {
    switch (id) {
    case SO_EMIT_CHAR:
        return "SoEmitChar";
    case SO_EMIT_SPECIAL:
        return "SoEmitSpecial";
    case SO_SET_ATTRIBUTE:
        return "SoSetAttribute";
    case SO_SET_FONT_SIZE:
        return "SoSetFontSize";
    case SO_SET_ALIGNMENT:
        return "SoSetAlignment";
    case SO_SET_INDENTS:
        return "SoSetIndents";
    case SO_BEGIN_TAB_STOPS:
        return "SoBeginTabStops";
    case SO_END_TAB_STOPS:
        return "SoEndTabStops";
    case SO_ADD_TAB_STOP:
        return "SoAddTabStop";
    case SO_SET_TEXT_AREA:
        return "SoSetTextArea";
    case SO_NOTE_INFO:
        return "SoNoteInfo";
    case SO_EMIT_BREAK:
        return "SoEmitBreak";
    case SO_SECTION_START:
        return "SoSectionStart";
    case SO_ABORT:
        return "SoAbort";
    case SO_SET_FONT:
        return "SoSetFont";
    case SO_SET_LINE_SPACING:
        return "SoSetLineSpacing";
    // An id with no case still yields a line, but its number does not appear in the text.
    default:
        return "SoUnknown";
    }
}

std::string Event::text() const {
    std::string line = routine_name(id);
    // A break of kind 2 is recorded with arguments 2 and 0 and reads "SoEmitBreak 2 0".
    for (int32_t arg : args) {
        line += ' ';
        line += std::to_string(arg);
    }
    return line;
}

std::vector<std::string> EventRecorder::lines() const {
    std::vector<std::string> out;
    out.reserve(events.size());
    for (const Event &e : events)
        out.push_back(e.text());
    return out;
}

int32_t EventRecorder::on_break(int32_t kind) {
    add(SO_EMIT_BREAK, {kind, 0});
    // The break is added first, so the callback finds it already in the recorder. Other kinds, or
    // no callback, answer 0.
    if (kind == SO_BREAK_PARAGRAPH && paragraph_answer)
        return paragraph_answer(*this);
    return 0;
}

} // namespace ruzur::host
