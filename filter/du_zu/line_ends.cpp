// Hard and soft line ends, paragraph ends, and the margins measured from the shape of lines.
#include "reader.h"
#include "ws/byte_class.h"
#include "ws/ws_bytes.h"
#include "ws/ws_filter.h"

namespace ruzur {

void hard_line_end(CharFile *stream, WsProc *proc, LineState &line) {
    WsSave &s = proc->save;
    const int b = counted_fetch(stream, s);
    if (b == kSoftLineFeed) {
        emit_special(proc, SO_SPECIAL_PAGE_END, 0);
    } else if (b != kSoftFormFeed && b != kLineFeed) {
        // The byte starts the next line; inside a note it is counted again there.
        vw_char_back(stream);
        if (s.inNote)
            ++s.noteBytesLeft;
    }
    // A line of nothing but leading blanks ends its paragraph only with a true line feed.
    s.softEnd = (line.inDotLine || (b != kLineFeed && line.inLeadingBlanks)) ? 1 : 0;
    ++line.lineColumns;
    line.lineOpen = 0;
}

void soft_line_end(CharFile *stream, WsProc *proc, LineState &line) {
    WsSave &s = proc->save;
    const int b = counted_fetch(stream, s);
    if (b == kSoftLineFeed || b == kSoftFormFeed || b == kLineFeed) {
        s.softEnd = 1;
    } else {
        if (s.inNote)
            ++s.noteBytesLeft;
        vw_char_back(stream);
        s.softEnd = line.inDotLine ? 1 : 0;
    }
    ++line.lineColumns;
    line.lineOpen = 0;
}

// Whether a line wrapped, and whether the one before it did, changes from line to line with
// no pattern a predictor learns: the cases are worked out and one selected, which the
// compiler does with conditional moves where it can.
int ws_set_margins(int16_t width, WsProc *proc) {
    WsSave &s = proc->save;
    const int w = width, margin = s.wrapMargin, right = s.rightMargin;
    const bool prevWrapped = s.prevSoftEnd != 0;
    // A middle line of a paragraph: the widest counts; its first wrapped line sets it.
    int wrapped = w > margin ? w : margin;
    const int first = w != 0 ? w : margin;
    wrapped = prevWrapped ? wrapped : first;
    wrapped = wrapped > right ? right : wrapped;
    // A paragraph of one line has the full width.
    const int unwrapped = !prevWrapped && w <= kTextColumns ? kTextColumns : margin;
    s.wrapMargin = static_cast<int16_t>(s.softEnd ? wrapped : unwrapped);
    return 0;
}

namespace {

// The attributes a dot line gave back without a report: each one the line toggled is told
// to the host where its last report differs. Only the line itself counts, so a straight read
// and one restored at any chunk boundary report alike.
void restate_attributes(WsProc *proc, const LineState &line) {
    const uint8_t differ = line.dotToggled & (line.dotReported ^ line.attrFlagsBeforeDot);
    for (const AttributeToggle &toggle : kAttributeToggles)
        if (differ & toggle.bit)
            set_attribute(proc, toggle.number, (line.attrFlagsBeforeDot & toggle.bit) ? 1 : 0);
}

} // namespace

void give_back_dot_attributes(WsProc *proc, LineState &line) {
    if (!line.dotCommandDone)
        return;
    proc->save.attrFlags = line.attrFlagsBeforeDot;
    restate_attributes(proc, line);
    line.dotCommandDone = 0;
}

Flow end_line(WsProc *proc, LineState &line) {
    WsSave &s = proc->save;
    give_back_dot_attributes(proc, line);
    // What a ruler set holds from here on: the host hears it before the text it governs.
    if (line.marginsChanged)
        report_indents(proc);

    // The line end (or note boundary) took a column of its own.
    int16_t width = static_cast<int16_t>(line.lineColumns - 1);
    if (width == -1)
        width = 0;

    if (s.firstLine) {
        s.firstLine = 0;
        if (!s.softEnd && width > kTextColumns)
            s.wrapMargin = width;
        if (s.wrapMargin > s.rightMargin)
            s.wrapMargin = s.rightMargin;
    } else if (!line.inDotLine && !line.noteEnded) {
        // The last line of a note's text is no line of the main paragraph that goes on after
        // it: measured, a short note would narrow that paragraph's right margin to its width.
        ws_set_margins(width, proc);
    }

    if (!s.softEnd) {
        if (!line.inDotLine && (s.wrapMargin != s.rightMargin || line.lineIndent != s.leftMargin ||
                                (line.firstLineIndent != s.paraIndent && !line.inLeadingBlanks))) {
            s.leftMargin = line.lineIndent; // the indent of the paragraph's last line
            s.rightMargin = s.wrapMargin;
            if (!line.inLeadingBlanks)
                s.paraIndent = line.firstLineIndent;
            report_indents(proc);
        }
        line.joinBlank = 0;
        line.dropBlanks = 0;
        if (emit_break(proc, SO_BREAK_PARAGRAPH) == 1)
            return Flow::kStop;
        line.paragraphStart = 1;
        line.firstLineIndent = 0;
    } else if (!line.inDotLine) {
        line.paragraphStart = 0;
        // A wrapped line that ends in a word, not a blank, broke at a word boundary; so did
        // one that ends in a dash, unless the hyphen joins two parts of a word ("RAM-" and
        // "Floppy", "10-" and "16"). A line that ends in a soft hyphen goes on in the middle of
        // a word. A line that reported nothing leaves the question to the line before it.
        if (line.noteEnded) {
            line.joinBlank = 0;
            line.dropBlanks = 0;
        } else if (line.lastReport != kReportedNothing) {
            const bool compound = line.lastReport == '-' && letter_or_digit(line.reportBefore);
            line.joinBlank = after_word(line) && !compound ? 1 : 0;
            line.dropBlanks = line.lastReport == kReportedSoftHyphen ? 1 : 0;
        }
    }
    return Flow::kGoOn;
}

} // namespace ruzur
