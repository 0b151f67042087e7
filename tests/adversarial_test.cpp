// Work must grow linearly with the document, whatever it holds. Each case builds the same
// hostile pattern at 1 MB and at 8 MB and compares the work the reader did on both: host
// calls (each read fetches a block) and output routine calls, never seconds.
#include <cctype>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ruzur/filter_instance.h"
#include "ruzur/memory_block_file.h"
#include "ruzur/output_sink.h"
#include "trace_support.h"

namespace ruzur {
namespace {

using test::b;
using test::Bytes;
using test::text;
using test::operator+;

constexpr size_t kSmall = 1 << 20;
constexpr size_t kLarge = 8 << 20;

// Counts calls; every paragraph end can end the read call, as a viewer's would.
class CountingSink : public host::OutputSink {
  public:
    uint64_t calls = 0;
    bool stopAtParagraphs = false;
    void on_char(int32_t) override { ++calls; }
    void on_special(int32_t, int32_t) override { ++calls; }
    void on_attribute(int32_t, int32_t) override { ++calls; }
    void on_font_size(int32_t) override { ++calls; }
    void on_alignment(int32_t) override { ++calls; }
    void on_indents(int32_t, int32_t, int32_t) override { ++calls; }
    void on_add_tab_stop(const TabStopRecord &) override { ++calls; }
    void on_note_info(int32_t, int32_t) override { ++calls; }
    int32_t on_break(int32_t kind) override {
        ++calls;
        return stopAtParagraphs && kind == SO_BREAK_PARAGRAPH ? 1 : 0;
    }
    void on_abort(int32_t) override { ++calls; }
    void on_font(int32_t) override { ++calls; }
    void on_line_spacing(int32_t, int32_t) override { ++calls; }
};

struct Work {
    uint64_t hostCalls = 0;
    uint64_t outputCalls = 0;
    uint64_t total() const { return hostCalls + outputCalls; }
};

// Reads the whole document, every end-of-document mark read past; in chunks, the boundary of
// each is saved and restored as a viewer going back to it would.
Work read_all(const Bytes &document, bool chunked) {
    host::MemoryBlockFile file(document);
    CountingSink sink;
    sink.stopAtParagraphs = chunked;
    host::FilterInstance doc(test::static_rtns(), file.handle(), sink);
    doc.open(VW_TYPE_WS7);
    doc.section();
    for (size_t calls = 0; calls <= 2 * document.size() + 16; ++calls) {
        const host::ReadEnd end = doc.read();
        if (end == host::ReadEnd::EndOfInput || end == host::ReadEnd::SeekFailed)
            break;
        if (chunked)
            doc.restore(doc.save());
    }
    return {static_cast<uint64_t>(file.calls().total()), sink.calls};
}

// The pattern repeated to at least `size` bytes.
Bytes fill(const Bytes &unit, size_t size) {
    Bytes out;
    out.reserve(size + unit.size());
    while (out.size() < size)
        out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

// A sequence of type 7 whose length counts 0 to 3 bytes after the type byte. The reader skips
// it in a few bytes, but the note look-ahead counts it as fewer than nothing: its budget grows.
Bytes short_sequence(int after) {
    Bytes s = b({0x1D, after + 1, 0x00, 0x07});
    s.insert(s.end(), static_cast<size_t>(after), 'y');
    return s;
}

// A note of type 3 with the given text.
Bytes note(const Bytes &noteText) {
    const size_t length = noteText.size() + 9; // type byte, five header bytes, trailer
    const uint8_t lo = static_cast<uint8_t>(length), hi = static_cast<uint8_t>(length >> 8);
    return Bytes{0x1D, lo, hi, 0x03, 0, 0, 0, 0, 0} + noteText + Bytes{lo, hi, 0x1D};
}

struct Case {
    const char *name;
    std::function<Bytes(size_t)> build;
    bool paragraphs = true; // has paragraph ends, so a chunked read differs from a straight one
};

const Case kCases[] = {
    // Notes with no text of their own (length 9) whose look-ahead finds sequences that raise
    // its budget by as much as the trailer and the text after the note take off it again: the
    // scan never runs out, and no note header of another length stops it.
    {"notes whose look-ahead budget grows",
     [](size_t size) {
         const Bytes unit = b({0x1D, 0x09, 0x00, 0x03, 0, 0, 0, 0, 0}) + short_sequence(0) +
                            short_sequence(1) + short_sequence(2) + short_sequence(3) +
                            b({0x09, 0x00, 0x00}) + text("xxxxxx");
         return fill(unit, size);
     }},
    // Dot lines ended by a lone carriage return: the reader ends each line there, while the
    // collector drops a lone carriage return and reads on into the next line, up to the
    // working line's capacity (lines of 64 bytes keep that to about 16 times the input).
    {"dot lines ended by lone carriage returns",
     [](size_t size) { return fill(text(".AB") + Bytes(60, 'x') + text("\r"), size); }, false},
    {"one very long dot line",
     [](size_t size) {
         return text(".LS") + Bytes(size, '7') + b({0x0D, 0x0A});
     }},
    {"runs of 64 KB of escapes",
     [](size_t size) {
         Bytes run = fill(b({0x1B, 0xC1, 0x1C}), 64 * 1024) + b({0x0D, 0x0A});
         return fill(run, size);
     }},
    {"runs of short extended sequences",
     [](size_t size) {
         return fill(short_sequence(0) + short_sequence(1) + short_sequence(3) + text("t"), size);
     }},
    // Type 9 with a length of 2: after reading its six bytes the skip goes back to the byte
    // after the type byte, where the next sequence starts.
    {"type-9 sequences whose skip goes back",
     [](size_t size) {
         return fill(b({0x1D, 0x02, 0x00, 0x09, 'a'}), size);
     }},
    // The same inside notes, and notes that end and begin again.
    {"notes of short sequences",
     [](size_t size) {
         return fill(note(fill(b({0x1D, 0x02, 0x00, 0x09, 'a'}) + short_sequence(0), 400)) +
                         text("main text") + b({0x0D, 0x0A}),
                     size);
     }},
};

class Adversarial : public testing::TestWithParam<Case> {};

TEST_P(Adversarial, WorkGrowsLinearly) {
    const Case &c = GetParam();
    const Bytes small = c.build(kSmall);
    const Bytes large = c.build(kLarge);
    for (bool chunked : {false, true}) {
        if (chunked && !c.paragraphs)
            continue;
        const Work a = read_all(small, chunked);
        const Work z = read_all(large, chunked);
        SCOPED_TRACE(std::string(chunked ? "chunked: " : "straight: ") + "host calls " +
                     std::to_string(a.hostCalls) + " -> " + std::to_string(z.hostCalls) +
                     ", output calls " + std::to_string(a.outputCalls) + " -> " +
                     std::to_string(z.outputCalls));
        EXPECT_GT(a.total(), 0u);
        // 8 times the input: about 8 times the work, never more than 10.
        EXPECT_LE(z.total(), 10 * a.total());
        // And a bounded number of host calls per block of 2048 bytes: going back after a
        // look-ahead into the next block costs a few.
        EXPECT_LE(z.hostCalls, 64 * (kLarge / 2048));
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, Adversarial, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &info) {
                             std::string name;
                             for (const char *p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

} // namespace
} // namespace ruzur
