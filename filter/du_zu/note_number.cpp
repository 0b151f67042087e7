// Note number look-ahead: scans the start of a note's text for the small record that
// carries the note's number, then puts the stream back.
#include "ws/ws_bytes.h"
#include "ws/ws_filter.h"

namespace ruzur {

namespace {

constexpr int16_t kNumberRecordLength = 8; // bytes after the type byte
constexpr int16_t kNumberFlags = 0x10 | 0x20;

// A unit of budget pays for at most this many bytes while every item the scan meets costs
// something: a sequence of 5 bytes after its type costs 1 and takes 9. A sequence whose
// length gives fewer than 5 bytes after its type, and a number record without the flags,
// cost nothing or even raise the budget, so with them the scan could run on to the end of the
// input at every note. Capping the bytes examined at what the budget could pay for bounds the
// scan by the note's own length, and changes nothing for a scan that the budget alone ends.
constexpr int32_t kBytesPerBudgetUnit = 9;

// The stream's next byte, counted against the scan's limit.
struct Scan {
    CharFile *stream;
    int32_t taken;
    int32_t limit;

    int next() {
        ++taken;
        return vw_char_next(stream);
    }
    bool exhausted() const { return taken >= limit; }
};

} // namespace

int get_note_number(CharFile *stream, int16_t budget, uint16_t *number, WsProc *) {
    const uint32_t start = VwCharTell(stream);
    int found = 0;
    Scan scan{stream, 0, int32_t{budget} * kBytesPerBudgetUnit};
    // The byte widths below are deliberate: an end of input read as a length or number byte
    // becomes 0xFF, while a type or flags byte keeps -1 (every bit set).
    while (budget > 1 && !scan.exhausted()) {
        const int16_t c = static_cast<int16_t>(scan.next());
        if (c == kEndOfInput) {
            budget = 0;
        } else if (c == kSequence || c == kSequenceHigh) {
            const uint8_t low = static_cast<uint8_t>(scan.next());
            const uint8_t high = static_cast<uint8_t>(scan.next());
            const int16_t len = static_cast<int16_t>(high * 256 + low - 1);
            const int16_t type = static_cast<int16_t>(scan.next());
            if (type >= kSeqNoteFirst && type <= kSeqNoteLast) {
                if (len != kNumberRecordLength) {
                    budget = 0; // another note's header: this note has no number record
                } else {
                    scan.next();
                    scan.next();
                    const uint8_t numberLow = static_cast<uint8_t>(scan.next());
                    const uint8_t numberHigh = static_cast<uint8_t>(scan.next());
                    const int16_t flags = static_cast<int16_t>(scan.next());
                    if ((flags & kNumberFlags) == kNumberFlags) {
                        *number = static_cast<uint16_t>(numberHigh * 256 + numberLow);
                        found = 1;
                        budget = 0;
                    }
                }
            } else {
                for (int i = 0; i < len && !scan.exhausted(); ++i)
                    scan.next();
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
