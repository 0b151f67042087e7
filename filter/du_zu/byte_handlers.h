// Handlers of the single-byte classes: text, blanks, hyphens, tabs, escapes, attribute
// toggles and the end-of-document mark. Inline, so that the read loop's switch holds them.
#pragma once

#include "reader.h"
#include "ws/byte_class.h"

namespace ruzur {

// A byte of text while the line is not yet plain: it may make the line a dot line.
inline void leading_text(WsProc *proc, LineState &line, int c) {
    const int v = c & 0x7F;
    if (line.inLeadingBlanks) {
        if (v == '.' && line.dotAllowed) {
            line.inDotLine = 1;
            line.dotLetterCount = 0;
        }
        line.inLeadingBlanks = 0;
    }
    if (!line.inDotLine)
        report_char(proc, line, v);
    ++line.lineColumns;
}

// Leading soft spaces are the line's indent. Inside a line a soft space keeps its column;
// it is reported as a blank only where it is all that separates two words (a soft space
// beside a typed blank is justification and is dropped).
inline void soft_space(CharFile *stream, WsProc *proc, LineState &line) {
    line.dotAllowed = 0;
    if (line.inLeadingBlanks) {
        if (line.paragraphStart)
            ++line.firstLineIndent;
        ++line.lineIndent;
        ++line.lineColumns;
    } else if (!line.inDotLine) {
        ++line.lineColumns;
        if (line.softRunLeft <= 0)
            start_soft_run(stream, proc, line);
        --line.softRunLeft;
        if (line.softRunBlanks) {
            emit_char(proc, ' ');
            line.lastReport = ' ';
        }
    }
}

inline void binding_space(WsProc *proc, LineState &line) {
    line.inLeadingBlanks = 0;
    line.dotAllowed = 0;
    if (!line.inDotLine) {
        report_char(proc, line, ' ');
        ++line.lineColumns;
    }
}

inline void tab(WsProc *proc, LineState &line) {
    line.inLeadingBlanks = 0;
    line.lineColumns = static_cast<int16_t>(line.lineColumns + 8);
    if (!line.inDotLine)
        report_special(proc, line, SO_SPECIAL_TAB);
}

inline void soft_hyphen(WsProc *proc, LineState &line) {
    line.dotAllowed = 0;
    line.inLeadingBlanks = 0;
    if (!line.inDotLine) {
        report_special(proc, line, SO_SPECIAL_SOFT_HYPHEN);
        ++line.lineColumns;
    }
}

// The escaped character comes whole, high bit and all; one more byte closes the construct.
inline void escape(CharFile *stream, WsProc *proc, LineState &line) {
    line.dotAllowed = 0;
    line.inLeadingBlanks = 0;
    const int e = counted_fetch(stream, proc->save);
    (void)counted_fetch(stream, proc->save);
    // An escaped 0xFF is dropped, and so is the missing byte of an escape cut off by the end
    // of the input.
    if (!line.inDotLine && e >= 0 && e != 0xFF) {
        report_char(proc, line, e);
        ++line.lineColumns;
    }
}

inline void toggle_attribute(WsProc *proc, LineState &line, ByteClass cls) {
    const AttributeToggle &toggle = attribute_toggle(cls);
    line.dotAllowed = 0;
    WsSave &s = proc->save;
    s.attrFlags ^= toggle.bit;
    if (line.dotCommandDone) {
        line.dotToggled |= toggle.bit;
        line.dotReported =
            static_cast<uint8_t>((line.dotReported & ~toggle.bit) | (s.attrFlags & toggle.bit));
    }
    set_attribute(proc, toggle.number, (s.attrFlags & toggle.bit) ? 1 : 0);
}

} // namespace ruzur
