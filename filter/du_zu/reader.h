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

// A character of the text. After a line that wrapped right after a word, the word boundary
// the soft line end stood for is a blank before it.
inline void report_char(WsProc *proc, LineState &line, int code) {
    if (line.joinBlank | line.dropBlanks) { // rare: right after a soft line end
        if (line.dropBlanks) {
            if (code == ' ')
                return;
            line.dropBlanks = 0;
        }
        if (line.joinBlank) {
            line.joinBlank = 0;
            if (code != ' ')
                emit_char(proc, ' ');
        }
    }
    emit_char(proc, code);
    if (code == '-')
        line.reportBefore = line.lastReport;
    line.lastReport = static_cast<int16_t>(code);
}

// A tab or soft hyphen: no word boundary needs a blank beside it.
inline void report_special(WsProc *proc, LineState &line, int32_t kind) {
    line.joinBlank = 0;
    line.dropBlanks = 0;
    emit_special(proc, kind, 1);
    line.reportBefore = line.lastReport;
    line.lastReport = kind == SO_SPECIAL_SOFT_HYPHEN ? kReportedSoftHyphen : kReportedSpecial;
}

// A report (LineState::lastReport) that is a character of a word.
inline bool word_report(int16_t report) {
    return report > kReportedNothing && report < kReportedSpecial && report != ' ';
}

// The line so far ends in a character that is part of a word.
inline bool after_word(const LineState &line) {
    return word_report(line.lastReport);
}

inline bool letter_or_digit(int16_t code) {
    return (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z') ||
           (code >= 'a' && code <= 'z');
}

inline void report_indents(WsProc *proc) {
    const WsSave &s = proc->save;
    set_indents(proc, int32_t{s.leftMargin} * kTwipsPerColumn,
                (kTextColumns - int32_t{s.rightMargin}) * kTwipsPerColumn,
                int32_t{s.paraIndent} * kTwipsPerColumn);
}

// Decides whether the run of soft spaces that starts with the one just read stands between
// two words, and how many soft spaces it holds.
void start_soft_run(CharFile *stream, WsProc *proc, LineState &line);

// Line ends (0x0D, 0x8D): they read the byte after them and close the line.
void hard_line_end(CharFile *stream, WsProc *proc, LineState &line);
void soft_line_end(CharFile *stream, WsProc *proc, LineState &line);
// After every line that closed: margins, indents and the paragraph end.
Flow end_line(WsProc *proc, LineState &line);
// A dot line on which the interpreter ran holds its attributes aside until it ends; this
// gives them back (reporting what the line toggled). A note boundary inside the line calls
// it first: the attributes belong to the text the line began in, not to the other side.
void give_back_dot_attributes(WsProc *proc, LineState &line);

// Extended sequence (0x1D, 0x9D), from its length bytes to the skip past it.
Flow extended_sequence(CharFile *stream, WsProc *proc, LineState &line);
// Inside a note: ends the note when c and the byte after it are its trailer, giving 0 for c.
int note_trailer_test(CharFile *stream, WsProc *proc, LineState &line, int c);

} // namespace ruzur
