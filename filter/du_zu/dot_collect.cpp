// Dot-line collection: reads the argument text of a dot line ahead into the working line
// and puts the stream back, so the reader still disposes of the same bytes itself.
#include "ws/ws_bytes.h"
#include "ws/ws_filter.h"

namespace ruzur {

namespace {

// Stores units up to the working line's capacity, keeping the last unit for the terminator.
// Once it is full nothing read later can change what was collected, and the stream goes back
// to where collection began, so reading stops there. Reading on to the line end would read a
// long run of dot lines ended by lone carriage returns (the reader ends a line there, the
// collector drops it and reads on) to its end once for each of them.
struct Collector {
    WsProc *proc;
    int stored;

    bool full() const { return stored >= kLineBufUnits - 1; }
    void store(int value) {
        if (!full())
            proc->lineBuf[stored++] = static_cast<int16_t>(value);
    }
};

} // namespace

void fill_dot_buffer(CharFile *stream, WsProc *proc) {
    const uint32_t start = VwCharTell(stream);
    proc->lineLen = 0;
    Collector out{proc, 0};

    while (!out.full()) {
        const int c = vw_char_next(stream);
        if (c == kEndOfInput || c == kEndOfDocument || c == kSoftLineFeed || c == kSoftFormFeed ||
            c == kSoftReturn)
            break;
        if (c == kCarriageReturn) {
            const int after = vw_char_next(stream);
            if (after == kLineFeed || after == kSoftLineFeed)
                break;
            vw_char_back(stream); // a lone carriage return is dropped
            continue;
        }
        if (c == 0x0B || c == 0x8B || c == kSoftSpace) {
            out.store(c);
            continue;
        }
        if (c == kSequence || c == kSequenceHigh) {
            // The counted part is copied blind: a line end inside it does not end the line.
            out.store(kSequence);
            const int low = vw_char_next(stream);
            const int high = vw_char_next(stream);
            out.store(low);
            out.store(high);
            const int16_t count = static_cast<int16_t>(high * 256 + low);
            for (int i = 0; i < count && !out.full(); ++i)
                out.store(vw_char_next(stream));
            continue;
        }
        out.store(c & 0x7F);
    }

    proc->lineBuf[out.stored] = 0;
    proc->lineLen = static_cast<int16_t>(out.stored + 1);
    VwCharSeek(stream, start, VW_CHAR_SEEK_SET);
}

} // namespace ruzur
