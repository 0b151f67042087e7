// One typed call per output routine. Each casts the stored pointer to the routine's exact
// signature and appends the two user words; nothing else in the filter casts a routine.
#pragma once

#include "ws_proc.h"

namespace ruzur {

// Table position of each output routine id: ids 14, 15 and 16 are rotated.
constexpr int so_position(int id) {
    // Positions count from 1, and so_routine subtracts 1 to get the array index. Id 14 goes to
    // position 16 (index 15), id 15 to position 14 (index 13) and id 16 to position 15 (index 14);
    // any other id keeps its own number.
    return id == 14 ? 16 : id == 15 ? 14 : id == 16 ? 15 : id;
}

// The cast accepts any Fn, so the compiler cannot catch a signature paired with the wrong id; each
// wrapper below must name the matching type and id together. Neither the id's range nor a null
// entry is checked, and id 0 would index before the table.
template <typename Fn> inline Fn so_routine(const WsProc *proc, int id) {
    return reinterpret_cast<Fn>(proc->soRtnTable[so_position(id) - 1]);
}

// The routine's result goes back unexamined, here and in the wrappers below, so reacting to it is
// left to the caller.
inline int32_t emit_char(WsProc *p, int32_t code) {
    return so_routine<SoEmitCharFn>(p, SO_EMIT_CHAR)(code, p->userData1, p->userData2);
}
inline int32_t emit_special(WsProc *p, int32_t kind, int32_t flag) {
    return so_routine<SoEmitSpecialFn>(p, SO_EMIT_SPECIAL)(kind, flag, p->userData1, p->userData2);
}
inline int32_t set_attribute(WsProc *p, int32_t attribute, int32_t state) {
    return so_routine<SoSetAttributeFn>(p, SO_SET_ATTRIBUTE)(attribute, state, p->userData1,
                                                             p->userData2);
}
inline int32_t set_font_size(WsProc *p, int32_t size) {
    return so_routine<SoSetFontSizeFn>(p, SO_SET_FONT_SIZE)(size, p->userData1, p->userData2);
}
inline int32_t set_alignment(WsProc *p, int32_t code) {
    return so_routine<SoSetAlignmentFn>(p, SO_SET_ALIGNMENT)(code, p->userData1, p->userData2);
}
inline int32_t set_indents(WsProc *p, int32_t left, int32_t right, int32_t firstLine) {
    return so_routine<SoSetIndentsFn>(p, SO_SET_INDENTS)(left, right, firstLine, p->userData1,
                                                         p->userData2);
}
inline int32_t begin_tab_stops(WsProc *p) {
    return so_routine<SoBeginTabStopsFn>(p, SO_BEGIN_TAB_STOPS)(p->userData1, p->userData2);
}
inline int32_t end_tab_stops(WsProc *p) {
    return so_routine<SoEndTabStopsFn>(p, SO_END_TAB_STOPS)(p->userData1, p->userData2);
}
// The pointer is passed on as it is, so the record must stay valid at least until the call
// returns.
inline int32_t add_tab_stop(WsProc *p, const TabStopRecord *stop) {
    return so_routine<SoAddTabStopFn>(p, SO_ADD_TAB_STOP)(stop, p->userData1, p->userData2);
}
inline int32_t set_text_area(WsProc *p, int32_t left, int32_t right) {
    return so_routine<SoSetTextAreaFn>(p, SO_SET_TEXT_AREA)(left, right, p->userData1,
                                                            p->userData2);
}
inline int32_t note_info(WsProc *p, int32_t kind, int32_t value) {
    return so_routine<SoNoteInfoFn>(p, SO_NOTE_INFO)(kind, value, p->userData1, p->userData2);
}
inline int32_t emit_break(WsProc *p, int32_t kind) {
    // The second argument is fixed at 0, so callers choose only the kind.
    return so_routine<SoEmitBreakFn>(p, SO_EMIT_BREAK)(kind, 0, p->userData1, p->userData2);
}
inline int32_t section_start(WsProc *p) {
    return so_routine<SoSectionStartFn>(p, SO_SECTION_START)(0, p->userData1, p->userData2);
}
inline int32_t so_abort(WsProc *p, int32_t reason) {
    return so_routine<SoAbortFn>(p, SO_ABORT)(reason, p->userData1, p->userData2);
}
inline int32_t set_font(WsProc *p, int32_t font) {
    return so_routine<SoSetFontFn>(p, SO_SET_FONT)(font, p->userData1, p->userData2);
}
inline int32_t set_line_spacing(WsProc *p, int32_t kind, int32_t height) {
    return so_routine<SoSetLineSpacingFn>(p, SO_SET_LINE_SPACING)(kind, height, 0, 0, p->userData1,
                                                                  p->userData2);
}

// The line spacing report shared by the chunk start and the .LS and .LH commands.
inline int32_t report_line_spacing(WsProc *p) {
    const WsSave &s = p->save;
    // Widening to unsigned 32 bits keeps the products below out of signed overflow; a product too
    // large wraps instead.
    const uint32_t spacing = s.lineSpacing;
    // With spacing 2 and lineHeight 360, this reports an exact height of 720. A zero or negative
    // lineHeight falls through to the default of 240, so spacing 2 then reports 480 as single.
    if (s.lineHeight > 0)
        return set_line_spacing(
            p, SO_SPACING_EXACT,
            static_cast<int32_t>(spacing * static_cast<uint32_t>(s.lineHeight)));
    return set_line_spacing(p, SO_SPACING_SINGLE,
                            static_cast<int32_t>(spacing * kDefaultLineHeight));
}

} // namespace ruzur
