// The contract floor: each byte taken from the 2048-byte buffer with the inline next-byte
// operation and handed to a do-nothing routine through a pointer, as SoEmitChar is. Nothing
// that keeps the one-call-per-character contract can read a document faster.
#pragma once

#include <cstdint>
#include <vector>

#include <ruzur_ar/ruzur_ar.h>

#include "documents.h"

namespace ruzur::bench {

__attribute__((noinline)) inline int32_t do_nothing(int32_t, uint32_t, uint32_t) {
    return 0;
}
inline SoEmitCharFn volatile g_nothing = do_nothing; // read once per document, not inlined

inline void read_floor(const std::vector<uint8_t> &doc) {
    MemoryView view(doc.data(), doc.size());
    CharFile *stream = VwBlockToChar(view.handle());
    const SoEmitCharFn routine = g_nothing;
    int c;
    while ((c = vw_char_next(stream)) >= 0)
        routine(c, 0, 0);
    VwCharToBlock(stream);
}

} // namespace ruzur::bench
