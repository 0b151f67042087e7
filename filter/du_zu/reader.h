// The reader's stages. Each works on the stream, the instance block and the line state of the
// read call in progress.
#pragma once

#include <ruzur_ar/char_file.h>

#include "ws/line_state.h"
#include "ws/so_call.h"

namespace ruzur {

// Counted fetch: inside a note every byte taken counts off noteBytesLeft.
inline int counted_fetch(CharFile *stream, WsSave &save) {
    if (save.noteBytesLeft > 0)
        --save.noteBytesLeft;
    return vw_char_next(stream);
}

inline void report_indents(WsProc *proc) {
    const WsSave &s = proc->save;
    set_indents(proc, int32_t{s.leftMargin} * kTwipsPerColumn,
                (kTextColumns - int32_t{s.rightMargin}) * kTwipsPerColumn,
                int32_t{s.paraIndent} * kTwipsPerColumn);
}

// Line ends (0x0D, 0x8D): they read the byte after them and close the line.
void hard_line_end(CharFile *stream, WsProc *proc, LineState &line);
void soft_line_end(CharFile *stream, WsProc *proc, LineState &line);
// After every line that closed: margins, indents and the paragraph end.
Flow end_line(WsProc *proc, LineState &line);

// Extended sequence (0x1D, 0x9D), from its length bytes to the skip past it.
Flow extended_sequence(CharFile *stream, WsProc *proc, LineState &line);
// Inside a note: ends the note when c and the byte after it are its trailer, giving 0 for c.
int note_trailer_test(CharFile *stream, WsProc *proc, LineState &line, int c);

} // namespace ruzur
