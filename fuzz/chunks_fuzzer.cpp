// A document read in chunks the way a viewer reads it, with the input also choosing the
// host's side: which paragraph ends stop a read call, when the host saves the boundary and
// when it goes back to an earlier one and reads again, how short its reads are, and which of
// its seeks and reads fail.
//
// Input: a flags byte, a script length byte, that many script bytes, then the document.
#include "fuzz_support.h"

namespace {

using namespace ruzur;

class ScriptedSink : public host::OutputSink {
  public:
    explicit ScriptedSink(fuzz::Script &script) : script_(script) {}
    int32_t on_break(int32_t kind) override {
        if (kind != SO_BREAK_PARAGRAPH)
            return 0;
        static constexpr int32_t kAnswers[] = {0, 1, 1, 2}; // 2: anything but 1 reads on
        return kAnswers[script_.bits(2)];
    }

  private:
    fuzz::Script &script_;
};

constexpr int kMaxRestores = 8;

// Reads of a few bytes make every look-ahead a host call per byte: keep them to documents
// small enough that the run stays fast.
constexpr size_t kMaxTinyReadDocument = 2048;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size > fuzz::kMaxDocument)
        return 0;
    const uint8_t flags = data[0];
    fuzz::Split in = fuzz::split_input(data + 2, size - 2, data[1] % 64);
    fuzz::Script &script = in.script;

    host::MemoryBlockFile file(in.document);
    const size_t readLimit = fuzz::read_limit(flags & 7);
    file.set_read_limit(
        readLimit != 0 && readLimit < 64 && in.document.size() > kMaxTinyReadDocument ? 64
                                                                                      : readLimit);
    if (flags & 0x08)
        file.set_seek_failure([&](int32_t, int32_t) { return script.bits(3) == 0; });

    ScriptedSink sink(script);
    host::FilterInstance doc(fuzz::rtns(), file.handle(), sink);
    doc.open(VW_TYPE_WS7);
    doc.section();

    host::SavedState boundary = doc.save();
    int restores = 0;
    int stops = 0; // calls that ended at the input's end or a failed seek
    size_t calls = 0;
    const size_t budget = fuzz::call_budget(in.document.size()) * (kMaxRestores + 1);
    for (;;) {
        // A failing host read looks like the end of the input to the filter, for this call.
        file.set_fail_reads((flags & 0x10) && script.bits(3) == 0);
        const host::ReadEnd end = doc.read();
        RUZUR_FUZZ_CHECK(end != host::ReadEnd::None);
        RUZUR_FUZZ_CHECK(++calls <= budget);
        if (end == host::ReadEnd::EndOfInput || end == host::ReadEnd::SeekFailed) {
            // Reading on after either is allowed: the stream tries its position again.
            if (end == host::ReadEnd::EndOfInput && !(flags & 0x18))
                break;
            if (++stops == 8 || script.bit())
                break;
        }

        switch (script.bits(2)) {
        case 0: // read on
            break;
        case 1: // keep this boundary
            boundary = doc.save();
            break;
        case 2: // go back to the kept boundary and read that stretch again
            if (restores < kMaxRestores) {
                ++restores;
                doc.restore(boundary);
            }
            break;
        case 3: // save and restore at once: nothing may change
            boundary = doc.save();
            doc.restore(boundary);
            break;
        }
    }
    return 0;
}
