// A host may put back any 840 bytes as the saved state: a record of its own making, one it
// stored badly, one from another version. The filter takes them as they are and must still
// read on safely. Input: the record, then the document.
#include <cstring>

#include "fuzz_support.h"

namespace {

using namespace ruzur;

class StoppingSink : public host::OutputSink {
  public:
    bool stop = false;
    int32_t on_break(int32_t kind) override {
        if (kind != SO_BREAK_PARAGRAPH)
            return 0;
        stop = !stop; // every other paragraph end ends a call
        return stop ? 1 : 0;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > fuzz::kMaxDocument + VW_SAVE_SIZE)
        return 0;
    host::SavedState record{};
    const size_t recordBytes = size < record.size() ? size : record.size();
    std::memcpy(record.data(), data, recordBytes);
    const std::vector<uint8_t> document(data + recordBytes, data + size);

    // The position travels in the record. One far outside the document only shows the end of
    // the input again, so most inputs land inside it; a set top bit keeps the position as is.
    uint32_t position;
    std::memcpy(&position, record.data(), sizeof position);
    if (!(position & 0x80000000u)) {
        position %= static_cast<uint32_t>(document.size() + 1);
        std::memcpy(record.data(), &position, sizeof position);
    }

    host::MemoryBlockFile file(document);
    StoppingSink sink;
    host::FilterInstance doc(fuzz::rtns(), file.handle(), sink);
    doc.open(VW_TYPE_WS7);
    doc.section();
    doc.restore(record);

    for (size_t calls = 0;; ++calls) {
        RUZUR_FUZZ_CHECK(calls <= fuzz::call_budget(document.size()));
        const host::ReadEnd end = doc.read();
        RUZUR_FUZZ_CHECK(end != host::ReadEnd::None);
        if (end == host::ReadEnd::EndOfInput || end == host::ReadEnd::SeekFailed)
            break;
        if (end == host::ReadEnd::Paragraph) {
            // A boundary taken from a state that began broken must restore like any other.
            const host::SavedState again = doc.save();
            doc.restore(again);
        }
    }
    return 0;
}
