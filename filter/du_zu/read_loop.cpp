// The read loop: one call reads one chunk, from a re-statement of the formatting state to a
// paragraph end the host stops at, the end-of-document mark, or the end of the input.
#include <cstdint>

#include <ruzur_ar/vw_filter.h>

#include "byte_handlers.h"
#include "reader.h"
#include "ws/ws_bytes.h"
#include "ws/ws_filter.h"

namespace ruzur {

int ws_getc(CharFile *stream, WsProc *proc) {
    return counted_fetch(stream, proc->save);
}

namespace {

// A host that restored a saved state learns everything it needs again here.
void chunk_start(WsProc *proc, LineState &line) {
    line.paragraphStart = 1;
    line.firstLineIndent = 0;
    line.joinBlank = 0;
    line.dropBlanks = 0;
    check_attributes(proc);
    PutTabstop(proc);
    set_text_area(proc, 0, kTextAreaTwips);
    report_indents(proc);
    set_alignment(proc, SO_ALIGN_NORMAL);
    report_line_spacing(proc);
    set_font(proc, proc->save.fontId);
    set_font_size(proc, proc->save.fontSize);
}

void line_start(WsProc *proc, LineState &line) {
    line.lineIndent = 0;
    line.lineColumns = 0;
    line.inLeadingBlanks = 1;
    for (uint8_t &letter : line.dotLetters)
        letter = 0;
    line.dotLetterCount = 0;
    line.dotCommandDone = 0;
    line.inDotLine = 0;
    line.dotAllowed = 1;
    line.alignmentRequest = 0;
    line.plainText = 0;
    line.noteEnded = 0;
    line.marginsChanged = 0;
    line.dotToggled = 0;
    line.dotReported = 0;
    line.lastReport = kReportedNothing;
    line.reportBefore = kReportedNothing;
    line.softRunLeft = 0;
    line.softRunBlanks = 0;

    WsSave &s = proc->save;
    s.prevSoftEnd = s.softEnd;
    // An alignment request holds to the end of its paragraph.
    if (s.alignment == SO_ALIGN_CENTRE && !s.softEnd) {
        s.alignment = SO_ALIGN_NORMAL;
        set_alignment(proc, SO_ALIGN_NORMAL);
    }
    line.lineOpen = 1;
}

// Bytes after the '.' of a dot line are kept, whatever they are; the interpreter gets the
// first two.
inline bool collect_dot_letter(LineState &line, int c) {
    uint8_t letter = static_cast<uint8_t>(c);
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<uint8_t>(letter - 'a' + 'A');
    line.dotLetters[line.dotLetterCount++] = letter;
    return line.dotLetterCount == 2;
}

bool breaks_no_word(ByteClass cls) {
    return cls == ByteClass::kIgnored || cls == ByteClass::kBlankBreaker ||
           (cls >= ByteClass::kBold && cls <= ByteClass::kSubscript);
}

// The margins in force that a ruler line may change.
struct Margins {
    int16_t left, right, first;
    bool operator==(const Margins &) const = default;
};
Margins margins(const WsSave &s) {
    return {s.leftMargin, s.rightMargin, s.paraIndent};
}

} // namespace

// Looks ahead over the run's soft spaces and the bytes that report nothing (attribute
// toggles, ignored bytes) to the next byte of the line, and puts the stream back. Inside a
// note a byte that may be its trailer ends the look-ahead: the note's end separates nothing.
void start_soft_run(CharFile *stream, WsProc *proc, LineState &line) {
    line.softRunLeft = 1;
    line.softRunBlanks = 0;
    if (!after_word(line))
        return;
    const WsSave &s = proc->save;
    // Most often one soft space stands before a letter: the byte after it, still in the
    // stream's buffer, says so without a look-ahead and a seek back.
    if (!s.inNote && stream->count > 0 && kByteClass[*stream->next] == ByteClass::kText) {
        line.softRunBlanks = (*stream->next & 0x7F) != ' ' ? 1 : 0;
        return;
    }
    const uint32_t start = VwCharTell(stream);
    int16_t noteLeft = s.noteBytesLeft;
    int32_t count = 1;
    bool word = false;
    for (;;) {
        const int c = vw_char_next(stream);
        if (noteLeft > 0)
            --noteLeft;
        if (c < 0 || (s.inNote && c == s.noteLenLow && noteLeft <= 2))
            break;
        const ByteClass cls = kByteClass[c];
        if (cls == ByteClass::kSoftSpace) {
            if (count < INT32_MAX)
                ++count;
            continue;
        }
        if (breaks_no_word(cls))
            continue;
        if (cls == ByteClass::kText) {
            word = (c & 0x7F) != ' ';
        } else if (cls == ByteClass::kEscape) {
            const int e = vw_char_next(stream);
            word = e >= 0 && e != 0xFF && e != ' ';
        }
        break; // a tab, a line end, a sequence, anything else: no word follows on the line
    }
    VwCharSeek(stream, start, VW_CHAR_SEEK_SET);
    line.softRunLeft = count;
    line.softRunBlanks = word ? 1 : 0;
}

namespace {

// The text byte before the hyphen the stream has just passed, and the byte after it: the
// third byte back, from the buffer where it still holds it, else read again.
int16_t text_before_hyphen(CharFile *stream) {
    if (stream->next - 3 >= stream->buffer)
        return static_cast<int16_t>(stream->next[-3] & 0x7F);
    const uint32_t at = VwCharTell(stream);
    VwCharSeek(stream, at - 3, VW_CHAR_SEEK_SET);
    const int b = vw_char_next(stream);
    VwCharSeek(stream, at, VW_CHAR_SEEK_SET);
    return b < 0 ? kReportedNothing : static_cast<int16_t>(b & 0x7F);
}

// One step of the fetch loop, on the byte c just fetched.
Flow step(CharFile *stream, WsProc *proc, LineState &line, int c) {
    WsSave &s = proc->save;
    if (s.inNote)
        c = note_trailer_test(stream, proc, line, c);

    bool secondLetter = false;
    if (line.inDotLine && line.dotLetterCount < kDotLetterCapacity)
        secondLetter = collect_dot_letter(line, c);

    if (c < 0) {
        so_abort(proc, SO_ABORT_END_OF_INPUT);
        return Flow::kStop;
    }
    const ByteClass cls = kByteClass[c];
    switch (cls) {
    case ByteClass::kIgnored:
    case ByteClass::kEndOfInput: // handled above; never in the table
        break;
    case ByteClass::kText:
        leading_text(proc, line, c);
        break;
    case ByteClass::kSoftSpace:
        soft_space(stream, proc, line);
        break;
    case ByteClass::kBindingSpace:
        binding_space(proc, line);
        break;
    case ByteClass::kTab:
        tab(proc, line);
        break;
    case ByteClass::kSoftHyphen:
        soft_hyphen(proc, line);
        break;
    case ByteClass::kEscape:
        escape(stream, proc, line);
        break;
    case ByteClass::kBlankBreaker:
        line.inLeadingBlanks = 0;
        break;
    case ByteClass::kBold:
    case ByteClass::kUnderline:
    case ByteClass::kItalic:
    case ByteClass::kSuperscript:
    case ByteClass::kSubscript:
        toggle_attribute(proc, line, cls);
        break;
    case ByteClass::kEndOfDocument:
        ++line.lineColumns;
        emit_break(proc, SO_BREAK_DOCUMENT);
        return Flow::kStop;
    case ByteClass::kHardReturn:
        hard_line_end(stream, proc, line);
        break;
    case ByteClass::kSoftReturn:
        soft_line_end(stream, proc, line);
        break;
    case ByteClass::kSequence:
        if (extended_sequence(stream, proc, line) == Flow::kStop)
            return Flow::kStop;
        break;
    }

    if (secondLetter && line.lineOpen) {
        // The interpreter reads ahead and puts the stream back; the line is still read here,
        // with its attributes set aside until it ends.
        const Margins before = margins(s);
        ProcessDotCommand(stream, line.dotLetters, proc);
        if (!(margins(s) == before))
            line.marginsChanged = 1;
        line.dotCommandDone = 1;
        line.attrFlagsBeforeDot = s.attrFlags;
        s.attrFlags = 0;
    }
    // One test of all five, not five branches: which of them holds changes from step to step.
    line.plainText =
        (line.inLeadingBlanks | line.inDotLine | s.inNote | line.joinBlank | line.dropBlanks) == 0;
    return Flow::kGoOn;
}

// Reads until the line closes. Ordinary text on a plain line goes straight out.
Flow read_line(CharFile *stream, WsProc *proc, LineState &line) {
    WsSave &s = proc->save;
    for (;;) {
        int c = counted_fetch(stream, s);
        if (line.inLeadingBlanks && !line.inDotLine && !s.inNote && s.noteBytesLeft <= 0) {
            // The line's start, outside notes: its leading soft spaces (the indent) and its
            // first letter, taken as soft_space and leading_text take them but without a step
            // each. Half of a justified document's exits from the plain loop were these.
            while (c >= 0 && kByteClass[c] == ByteClass::kSoftSpace) {
                line.dotAllowed = 0;
                leading_soft_space(line);
                c = vw_char_next(stream);
            }
            if (c >= 0 && kByteClass[c] == ByteClass::kText &&
                !((c & 0x7F) == '.' && line.dotAllowed)) {
                leading_text(proc, line, c); // no dot line: it reports the letter
                // and takes the join blank; blanks typed after a soft hyphen's line end are
                // still to be dropped, which the plain loop does not do
                line.plainText = !line.dropBlanks;
                c = vw_char_next(stream);
            }
        }
        if (line.plainText) {
            if (s.noteBytesLeft <= 0) {
                // Nothing is counted outside a note, and no output routine sees the column
                // count: both stay out of the loop, which is then the stream's fetch, the
                // class lookup and the call.
                int16_t columns = line.lineColumns;
                int16_t last = line.lastReport;
                for (;;) {
                    while (c >= 0 && kByteClass[c] == ByteClass::kText) {
                        last = static_cast<int16_t>(c & 0x7F);
                        emit_char(proc, last);
                        ++columns;
                        c = vw_char_next(stream);
                    }
                    // A soft space between two words, the commonest way out of the text:
                    // what soft_space does with one whose next byte, in the buffer, is text,
                    // without a step.
                    if (c < 0 || kByteClass[c] != ByteClass::kSoftSpace || line.softRunLeft > 0 ||
                        stream->count <= 0 || kByteClass[*stream->next] != ByteClass::kText)
                        break;
                    if (!word_report(last))
                        break;
                    line.dotAllowed = 0;
                    ++columns;
                    line.softRunBlanks = (*stream->next & 0x7F) != ' ' ? 1 : 0;
                    if (line.softRunBlanks) {
                        emit_char(proc, ' ');
                        last = ' ';
                    }
                    c = vw_char_next(stream);
                }
                // What stood before a hyphen decides how a soft line end after it joins
                // (end_line); it is looked up here, off the loop, only for a hyphen. The line
                // still holds the state from before the loop.
                if (last == '-' && columns != line.lineColumns && c >= 0)
                    line.reportBefore = columns - line.lineColumns == 1
                                            ? line.lastReport
                                            : text_before_hyphen(stream);
                line.lineColumns = columns;
                line.lastReport = last;
            } else {
                while (c >= 0 && kByteClass[c] == ByteClass::kText) {
                    if ((c & 0x7F) == '-')
                        line.reportBefore = line.lastReport;
                    line.lastReport = static_cast<int16_t>(c & 0x7F);
                    emit_char(proc, line.lastReport);
                    ++line.lineColumns;
                    c = counted_fetch(stream, s);
                }
            }
        }
        if (line.plainText && c >= 0) {
            // A plain line is no dot line and no note's: its line end is the handler alone,
            // which closes it; the commonest, with a line feed after it, not even that.
            const ByteClass cls = kByteClass[c];
            if (cls == ByteClass::kHardReturn || cls == ByteClass::kSoftReturn) {
                if (stream->count > 0 && *stream->next == kLineFeed) {
                    (void)counted_fetch(stream, s);
                    s.softEnd = cls == ByteClass::kSoftReturn ? 1 : 0;
                    ++line.lineColumns;
                    line.lineOpen = 0;
                } else if (cls == ByteClass::kHardReturn) {
                    hard_line_end(stream, proc, line);
                } else {
                    soft_line_end(stream, proc, line);
                }
                return Flow::kGoOn;
            }
        }
        if (step(stream, proc, line, c) == Flow::kStop)
            return Flow::kStop;
        if (!line.lineOpen)
            return Flow::kGoOn;
    }
}

} // namespace
} // namespace ruzur

extern "C" VW_EXPORT int32_t VwStreamRead(CharFile *stream, WsProc *proc) {
    using namespace ruzur;
    LineState line{};
    chunk_start(proc, line);
    for (;;) {
        line_start(proc, line);
        if (read_line(stream, proc, line) == Flow::kStop)
            return 0;
        if (end_line(proc, line) == Flow::kStop)
            return 0;
    }
}
