// A document read straight through and read in chunks must give the same events, apart from
// the formatting reports every read call starts with. The chunked read stops at every
// paragraph end and, as the input chooses, saves and restores each boundary, reads each chunk
// twice (both readings must agree in full), or reads each chunk with a new instance restored
// from the boundary alone.
//
// Input: a mode byte, then the document.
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > kMaxDifferential)
        return 0;
    const Mode mode = static_cast<Mode>(data[0] & 3);
    const size_t readLimit = fuzz::read_limit(data[0] >> 2);
    const std::vector<uint8_t> document(data + 1, data + size);

    const Trace straight = test::join_chunks(read_straight(document, readLimit));
    const Trace chunked = test::join_chunks(read_chunked(document, readLimit, mode));
    if (straight != chunked) {
        size_t i = 0;
        while (i < straight.size() && i < chunked.size() && straight[i] == chunked[i])
            ++i;
        std::fprintf(stderr, "traces differ at event %zu: straight '%s', chunked '%s'\n", i,
                     i < straight.size() ? straight[i].c_str() : "(end)",
                     i < chunked.size() ? chunked[i].c_str() : "(end)");
        std::abort();
    }
    return 0;
}
