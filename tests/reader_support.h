// Building WordStar byte strings and expected traces for the reader's tests.
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ruzur/event_recorder.h"
#include "trace_support.h"
#include "ws/ws_proc.h"

namespace ruzur::test {

inline const Bytes kHard = {0x0D, 0x0A}; // hard return: a paragraph end
inline const Bytes kSoft = {0x8D, 0x0A}; // soft return: word wrap

inline Bytes repeat(uint8_t byte, size_t n) {
    return Bytes(n, byte);
}

// An extended sequence: the sequence byte, the length, the type, the data and the trailer.
inline Bytes sequence(int type, const Bytes &data, uint8_t lead = 0x1D) {
    const size_t length = 1 + data.size() + 3;
    const uint8_t lo = static_cast<uint8_t>(length), hi = static_cast<uint8_t>(length >> 8);
    return Bytes{lead, lo, hi, static_cast<uint8_t>(type)} + data + Bytes{lo, hi, lead};
}
// A note of type 3 to 6: five header bytes, then its text.
inline Bytes note(int type, const Bytes &noteText) {
    return sequence(type, Bytes(5, 0) + noteText);
}
// The record in a note's text that carries its number.
inline Bytes number_record(int number, int flags = 0x30) {
    return b(
        {0x1D, 0x09, 0x00, 0x03, 0x00, 0x00, number & 0xFF, number >> 8, flags, 0x09, 0x00, 0x1D});
}
// Type 9: a tab, leading blank columns or an alignment request.
inline Bytes tab9(int kind, int count) {
    return sequence(9, b({0, 0, 0, 0, kind, count}));
}

inline Trace chars(std::string_view s) {
    Trace out;
    for (unsigned char c : s)
        out.push_back("SoEmitChar " + std::to_string(c));
    return out;
}

inline Trace operator+(Trace left, const Trace &right) {
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

// The events of a straight read after the chunk-start reports.
inline Trace body(const Bytes &document, const ReadOptions &options = {}) {
    const Trace all = read_straight(document, options);
    Trace rest = strip_chunk_start(all);
    EXPECT_LT(rest.size(), all.size()) << "the read did not begin with the chunk-start reports";
    return rest;
}

// One document in the filter, read call by call.
struct Session {
    host::MemoryBlockFile file;
    host::EventRecorder recorder;
    host::FilterInstance instance;

    explicit Session(const Bytes &document, int16_t fileType = VW_TYPE_WS4)
        : file(document), instance(static_rtns(), file.handle(), recorder) {
        instance.open(fileType);
        instance.section();
        recorder.events.clear();
    }
    Trace read() {
        instance.read();
        Trace lines = recorder.lines();
        recorder.events.clear();
        return lines;
    }
    WsSave &save() { return instance.proc()->save; }
};

} // namespace ruzur::test
