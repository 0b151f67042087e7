// Extended sequences of WordStar 5 and later: sequence byte, 16-bit length, type, data. The
// version, font, note and tab types are read; every other sequence is skipped by a seek.
#include "reader.h"
#include "ws/ws_bytes.h"
#include "ws/ws_filter.h"

namespace ruzur {
namespace {

// A 16-bit word of sequence data, low byte first.
int16_t counted_word(CharFile *stream, WsSave &s) {
    const uint8_t lo = static_cast<uint8_t>(counted_fetch(stream, s));
    const uint8_t hi = static_cast<uint8_t>(counted_fetch(stream, s));
    return static_cast<int16_t>(hi << 8 | lo);
}

void version_sequence(CharFile *stream, WsSave &s, LineState &line) {
    line.seqRemaining -= 1;
    const int release = counted_fetch(stream, s);
    // Every release from 0x60 on (WordStar 7 writes 0x70) has the measurement units of the
    // latest generation.
    if (release >= kReleaseLevel3)
        s.formatLevel = 3;
    else if (release == kReleaseLevel2)
        s.formatLevel = 2;
    else
        s.formatLevel = 1;
    line.dotAllowed = 1;
    line.seqResume = VwCharTell(stream);
}

void font_sequence(CharFile *stream, WsProc *proc, LineState &line) {
    WsSave &s = proc->save;
    line.seqRemaining -= 6;
    const int16_t w1 = counted_word(stream, s);
    const int16_t w2 = counted_word(stream, s);
    const int16_t w3 = counted_word(stream, s);
    s.fontId = static_cast<uint8_t>(w3);
    // Bit 15 of the third word says the size is given in tenths of a point, not 1/15 halves.
    s.fontSize = static_cast<int16_t>((w3 & 0x8000) ? w2 / 10 : (w1 * 2) / 15);
    set_font(proc, s.fontId);
    set_font_size(proc, s.fontSize);
    line.seqResume = VwCharTell(stream);
}

// Type 9: a tab, a run of leading blank columns, or an alignment request. Its bytes are not
// counted off the note; the skip afterwards accounts for them.
void tab_sequence(CharFile *stream, WsProc *proc, LineState &line) {
    for (int i = 0; i < 4; ++i)
        (void)vw_char_next(stream);
    const int kind = vw_char_next(stream);
    if (kind == '!')
        line.alignmentRequest = 1;
    else if (kind != kSoftSpace)
        line.inLeadingBlanks = 0;
    int n = static_cast<uint8_t>(vw_char_next(stream));
    if (n == 0)
        n = 1;

    if (line.alignmentRequest) {
        set_alignment(proc, SO_ALIGN_CENTRE);
        proc->save.alignment = SO_ALIGN_CENTRE;
    } else if (line.inLeadingBlanks) {
        if (line.paragraphStart)
            line.firstLineIndent = static_cast<int16_t>(line.firstLineIndent + n);
        line.lineIndent = static_cast<int16_t>(line.lineIndent + n);
    } else if (!line.inDotLine) {
        report_special(proc, line, SO_SPECIAL_TAB);
    }
    line.lineColumns = static_cast<int16_t>(line.lineColumns + n);
}

// The note's text follows in line; the line holding its reference ends as a paragraph end.
void note_begin(CharFile *stream, WsProc *proc, LineState &line, uint8_t lo, uint8_t hi, int type) {
    WsSave &s = proc->save;
    s.noteLenLow = lo;
    s.noteLenHigh = hi;
    s.inNote = 1;
    give_back_dot_attributes(proc, line);
    s.savedAttrFlags = s.attrFlags;
    s.attrFlags = 0;
    s.savedAlignment = s.alignment;
    s.alignment = SO_ALIGN_NORMAL;
    s.noteBytesLeft = static_cast<int16_t>(line.seqRemaining - 5);
    for (int i = 0; i < 5; ++i)
        (void)vw_char_next(stream);

    uint16_t number = 1;
    if (type != kSeqNoteOther) {
        uint16_t found = 0;
        if (get_note_number(stream, s.noteBytesLeft, &found, proc) != 0)
            number = found;
    }

    ++line.lineColumns;
    emit_break(proc, SO_BREAK_NOTE_BEGIN);
    if (type == kSeqNoteOther)
        note_info(proc, SO_NOTE_OTHER, 4);
    else
        note_info(proc, SO_NOTE_NUMBERED, number);
    line.lineOpen = 0;
    s.softEnd = 0;
    line.seqRemaining = 0;
}

void note_end(CharFile *stream, WsProc *proc, LineState &line) {
    WsSave &s = proc->save;
    ++line.lineColumns;
    (void)vw_char_next(stream); // the closing byte
    s.softEnd = 1;
    line.lineOpen = 0;
    line.noteEnded = 1;
    // The note's last paragraph ends with it, unfinished: its measure is no measure of the
    // main text that goes on.
    s.wrapMargin = s.rightMargin;
    give_back_dot_attributes(proc, line);
    s.attrFlags = s.savedAttrFlags;
    s.alignment = s.savedAlignment;
    s.noteBytesLeft = 0;
    s.noteLenHigh = 0;
    s.noteLenLow = 0;
    s.inNote = 0;
    emit_break(proc, SO_BREAK_NOTE_END);
}

} // namespace

Flow extended_sequence(CharFile *stream, WsProc *proc, LineState &line) {
    WsSave &s = proc->save;
    const uint8_t lo = static_cast<uint8_t>(counted_fetch(stream, s));
    const uint8_t hi = static_cast<uint8_t>(counted_fetch(stream, s));
    line.seqRemaining = hi * 256 + lo - 1;
    const int type = counted_fetch(stream, s);

    switch (type) {
    case kSeqVersion:
        version_sequence(stream, s, line);
        break;
    case kSeqFont:
        font_sequence(stream, proc, line);
        break;
    case 3:
    case 4:
    case 5:
    case 6:
        if (!s.inNote) {
            note_begin(stream, proc, line, lo, hi, type);
            break;
        }
        // A note inside a note is skipped whole, its text unread.
        line.dotAllowed = 0;
        line.seqResume = VwCharTell(stream);
        break;
    case kSeqTab:
        line.dotAllowed = 0;
        line.seqResume = VwCharTell(stream);
        tab_sequence(stream, proc, line);
        break;
    default: // every other type, and the end of input
        line.dotAllowed = 0;
        line.seqResume = VwCharTell(stream);
        break;
    }

    if (line.seqRemaining > 0) {
        if (s.noteBytesLeft > 0)
            s.noteBytesLeft = static_cast<int16_t>(s.noteBytesLeft - line.seqRemaining);
        const uint32_t resume = line.seqResume + static_cast<uint32_t>(line.seqRemaining);
        if (VwCharSeek(stream, resume, VW_CHAR_SEEK_SET) == -1) {
            so_abort(proc, SO_ABORT_SEEK);
            return Flow::kStop;
        }
    }
    return Flow::kGoOn;
}

int note_trailer_test(CharFile *stream, WsProc *proc, LineState &line, int c) {
    WsSave &s = proc->save;
    if (c < 0 || c != s.noteLenLow || s.noteBytesLeft > 2)
        return c;
    const int b = counted_fetch(stream, s);
    if (b == s.noteLenHigh) {
        note_end(stream, proc, line);
        return 0;
    }
    vw_char_back(stream);
    ++s.noteBytesLeft;
    return c;
}

} // namespace ruzur
