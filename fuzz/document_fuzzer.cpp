// A whole document through the entry point table, as a host reads it: memory input, every
// output routine the do-nothing one except the two that tell why a read call ended.
#include "fuzz_support.h"

namespace {

using namespace ruzur;

enum class End { None, Document, EndOfInput, SeekFailed };

// The harness is single-threaded; the filter itself keeps nothing global.
End g_end = End::None;

int32_t on_break(int32_t kind, int32_t, uint32_t, uint32_t) {
    if (kind == SO_BREAK_DOCUMENT)
        g_end = End::Document;
    return 0;
}

int32_t on_abort(int32_t reason, uint32_t, uint32_t) {
    g_end = reason == SO_ABORT_SEEK ? End::SeekFailed : End::EndOfInput;
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > fuzz::kMaxDocument)
        return 0;
    host::MemoryBlockFile file(std::vector<uint8_t>(data, data + size));
    const FilterRtns &r = fuzz::rtns();

    WsProc *proc = r.AllocProc();
    RUZUR_FUZZ_CHECK(proc != nullptr);
    CharFile *stream = nullptr;
    r.LocalUp(file.handle(), &stream, proc);
    RUZUR_FUZZ_CHECK(stream != nullptr);
    r.SetSoRtn(SO_EMIT_BREAK, reinterpret_cast<SoRtn>(on_break), proc);
    r.SetSoRtn(SO_ABORT, reinterpret_cast<SoRtn>(on_abort), proc);
    r.SetUser(0x12345678u, 0x9abcdef0u, proc);
    FileTypeRecord record;
    RUZUR_FUZZ_CHECK(r.StreamOpen(stream, VW_TYPE_WS7, nullptr, &record, proc) == 0);
    RUZUR_FUZZ_CHECK(r.StreamSection(stream, proc) == 0);

    // Past an end-of-document mark the reader reads on; the input's end holds for good, and a
    // host may keep calling after it.
    size_t calls = 0;
    int endsSeen = 0;
    while (endsSeen < 3) {
        g_end = End::None;
        RUZUR_FUZZ_CHECK(r.StreamRead(stream, proc) == 0);
        RUZUR_FUZZ_CHECK(g_end != End::None); // nothing else ends a call here
        if (g_end != End::Document)
            ++endsSeen;
        RUZUR_FUZZ_CHECK(++calls <= fuzz::call_budget(size));
    }

    r.StreamClose(stream, proc);
    BlockFile back = nullptr;
    r.LocalDown(stream, &back, proc);
    RUZUR_FUZZ_CHECK(back == file.handle());
    r.FreeProc(proc);
    return 0;
}
