// A document read straight through and read in chunks must give the same events, apart from
// the formatting reports every read call starts with. The chunked read stops at every
// paragraph end and, as the input chooses, saves and restores each boundary, reads each chunk
// twice (both readings must agree in full), or reads each chunk with a new instance restored
// from the boundary alone; or two instances read the document chunk by chunk in turn.
//
// Input: a mode byte (bits 0-1 the chunking, bits 2-4 short host reads, bit 5 two instances
// in turn), then the document.
#include <memory>

#include "fuzz_support.h"
#include "ruzur/event_recorder.h"
#include "trace_support.h"

namespace {

using namespace ruzur;
using test::Trace;

constexpr size_t kMaxDifferential = 64 * 1024; // two full reads and a trace per input

bool finished(host::ReadEnd end) {
    return end == host::ReadEnd::EndOfInput || end == host::ReadEnd::SeekFailed;
}

struct Reader {
    host::MemoryBlockFile file;
    host::EventRecorder recorder;
    host::FilterInstance doc;

    Reader(const std::vector<uint8_t> &document, size_t readLimit, bool stopAtParagraphs)
        : file(document), doc(fuzz::rtns(), file.handle(), recorder) {
        file.set_read_limit(readLimit);
        if (stopAtParagraphs)
            recorder.paragraph_answer = [](const host::EventRecorder &) { return 1; };
        doc.open(VW_TYPE_WS7);
        doc.section();
        recorder.events.clear();
    }
    Trace take() {
        Trace lines = recorder.lines();
        recorder.events.clear();
        return lines;
    }
};

enum class Mode { Plain, SaveRestore, ReReadTwice, FreshInstance };

std::vector<Trace> read_straight(const std::vector<uint8_t> &document, size_t readLimit) {
    Reader reader(document, readLimit, false);
    std::vector<Trace> calls;
    for (size_t n = 0;; ++n) {
        RUZUR_FUZZ_CHECK(n <= fuzz::call_budget(document.size()));
        const host::ReadEnd end = reader.doc.read();
        calls.push_back(reader.take());
        if (finished(end))
            return calls;
    }
}

std::vector<Trace> read_chunked(const std::vector<uint8_t> &document, size_t readLimit, Mode mode) {
    auto reader = std::make_unique<Reader>(document, readLimit, true);
    host::SavedState boundary = reader->doc.save();
    std::vector<Trace> calls;
    for (size_t n = 0;; ++n) {
        RUZUR_FUZZ_CHECK(n <= fuzz::call_budget(document.size()));
        if (mode == Mode::FreshInstance && n > 0) {
            reader = std::make_unique<Reader>(document, readLimit, true);
            reader->doc.restore(boundary);
        }
        host::ReadEnd end = reader->doc.read();
        Trace call = reader->take();
        if (mode == Mode::ReReadTwice) {
            reader->doc.restore(boundary);
            const host::ReadEnd again = reader->doc.read();
            RUZUR_FUZZ_CHECK(again == end);
            RUZUR_FUZZ_CHECK(reader->take() == call);
        }
        calls.push_back(std::move(call));
        if (finished(end))
            return calls;
        if (mode != Mode::Plain) {
            boundary = reader->doc.save();
            if (mode == Mode::SaveRestore)
                reader->doc.restore(boundary);
        }
    }
}

// Two instances over the same document, their read calls taken in turn: neither may see the
// other, since everything a document has lives in its own instance block and stream.
std::vector<Trace> read_interleaved(const std::vector<uint8_t> &document, size_t readLimit,
                                    std::vector<Trace> &other) {
    Reader a(document, readLimit, true);
    Reader b(document, 0, true);
    std::vector<Trace> calls;
    bool aDone = false, bDone = false;
    for (size_t n = 0; !aDone || !bDone; ++n) {
        RUZUR_FUZZ_CHECK(n <= fuzz::call_budget(document.size()));
        if (!aDone) {
            aDone = finished(a.doc.read());
            calls.push_back(a.take());
        }
        if (!bDone) {
            bDone = finished(b.doc.read());
            other.push_back(b.take());
        }
    }
    return calls;
}

void expect_same(const Trace &straight, const Trace &other, const char *what) {
    if (straight == other)
        return;
    size_t i = 0;
    while (i < straight.size() && i < other.size() && straight[i] == other[i])
        ++i;
    std::fprintf(stderr, "%s: traces differ at event %zu: straight '%s', other '%s'\n", what, i,
                 i < straight.size() ? straight[i].c_str() : "(end)",
                 i < other.size() ? other[i].c_str() : "(end)");
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > kMaxDifferential)
        return 0;
    const Mode mode = static_cast<Mode>(data[0] & 3);
    const size_t readLimit = fuzz::read_limit(data[0] >> 2);
    const std::vector<uint8_t> document(data + 1, data + size);

    const Trace straight = test::join_chunks(read_straight(document, readLimit));
    if (data[0] & 0x20) {
        std::vector<Trace> second;
        const Trace first = test::join_chunks(read_interleaved(document, readLimit, second));
        expect_same(straight, first, "interleaved, first instance");
        expect_same(straight, test::join_chunks(second), "interleaved, second instance");
    } else {
        expect_same(straight, test::join_chunks(read_chunked(document, readLimit, mode)),
                    "chunked");
    }
    return 0;
}
