// Note number look-ahead: scans the start of a note's text for the small record that
// carries the note's number, then puts the stream back.
#include "ws/ws_bytes.h"
#include "ws/ws_filter.h"

namespace ruzur {

namespace {

constexpr int16_t kNumberRecordLength = 8; // bytes after the type byte
constexpr int16_t kNumberFlags = 0x10 | 0x20;

} // namespace

int get_note_number(CharFile *stream, int16_t budget, uint16_t *number, WsProc *) {
    const uint32_t start = VwCharTell(stream);
    int found = 0;
    // The byte widths below are deliberate: an end of input read as a length or number byte
    // becomes 0xFF, while a type or flags byte keeps -1 (every bit set).
    while (budget > 1) {
        const int16_t c = static_cast<int16_t>(vw_char_next(stream));
        if (c == kEndOfInput) {
            budget = 0;
        } else if (c == kSequence || c == kSequenceHigh) {
            const uint8_t low = static_cast<uint8_t>(vw_char_next(stream));
            const uint8_t high = static_cast<uint8_t>(vw_char_next(stream));
            const int16_t len = static_cast<int16_t>(high * 256 + low - 1);
            const int16_t type = static_cast<int16_t>(vw_char_next(stream));
            if (type >= kSeqNoteFirst && type <= kSeqNoteLast) {
                if (len != kNumberRecordLength) {
                    budget = 0; // another note's header: this note has no number record
                } else {
                    vw_char_next(stream);
                    vw_char_next(stream);
                    const uint8_t numberLow = static_cast<uint8_t>(vw_char_next(stream));
                    const uint8_t numberHigh = static_cast<uint8_t>(vw_char_next(stream));
                    const int16_t flags = static_cast<int16_t>(vw_char_next(stream));
                    if ((flags & kNumberFlags) == kNumberFlags) {
                        *number = static_cast<uint16_t>(numberHigh * 256 + numberLow);
                        found = 1;
                        budget = 0;
                    }
                }
            } else {
                for (int i = 0; i < len; ++i)
                    vw_char_next(stream);
                // Counts the sequence as len - 4 bytes, as notes have always been scanned.
                budget = static_cast<int16_t>(budget - (len - 4));
            }
        } else {
            --budget;
        }
    }
    VwCharSeek(stream, start, VW_CHAR_SEEK_SET);
    return found;
}

} // namespace ruzur
