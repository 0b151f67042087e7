// Shared pieces of the fuzz targets: a cursor over the control bytes a target takes from the
// front of its input, the document read loops, and the check that turns a broken promise into
// a crash the fuzzer reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <ruzur_ar/vw_filter.h>

#include "ruzur/filter_instance.h"
#include "ruzur/memory_block_file.h"
#include "ruzur/output_sink.h"

namespace ruzur::fuzz {

// Documents above this size add nothing a smaller one does not show, and slow the run down.
constexpr size_t kMaxDocument = 256 * 1024;

#define RUZUR_FUZZ_CHECK(condition)                                                                \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

// Control bytes, handed out cyclically so that a short script still decides every choice.
// An empty script answers 0 to everything.
class Script {
  public:
    Script() = default;
    Script(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    uint8_t byte() {
        if (size_ == 0)
            return 0;
        const uint8_t b = data_[next_ % size_];
        ++next_;
        return b;
    }
    bool bit() {
        if (bits_ == 0) {
            current_ = byte();
            bits_ = 8;
        }
        --bits_;
        const bool b = current_ & 1;
        current_ >>= 1;
        return b;
    }
    // 0 .. 2^n - 1 from the next n bits.
    unsigned bits(int n) {
        unsigned value = 0;
        for (int i = 0; i < n; ++i)
            value = value << 1 | (bit() ? 1u : 0u);
        return value;
    }

  private:
    const uint8_t *data_ = nullptr;
    size_t size_ = 0;
    size_t next_ = 0;
    uint8_t current_ = 0;
    int bits_ = 0;
};

// Splits an input into a script of `scriptSize` bytes (fewer when the input is short) and the
// document after it.
struct Split {
    Script script;
    std::vector<uint8_t> document;
};
inline Split split_input(const uint8_t *data, size_t size, size_t scriptSize) {
    const size_t n = size < scriptSize ? size : scriptSize;
    return {Script(data, n), std::vector<uint8_t>(data + n, data + size)};
}

// Read calls a document may take: every call but the last consumes at least one byte, so more
// than this means the reader stopped making progress.
inline size_t call_budget(size_t documentSize) {
    return 2 * documentSize + 16;
}

// The filter's own entry points from the static build.
inline const FilterRtns &rtns() {
    static const FilterRtns table = [] {
        FilterRtns t{};
        VwGetRtns(&t, VW_RTN_SLOTS);
        return t;
    }();
    return table;
}

// A short host read size chosen by 3 bits: none, 1, 2, 3, 7, 64, 511, 2047 bytes.
inline size_t read_limit(unsigned choice) {
    static constexpr size_t kLimits[] = {0, 1, 2, 3, 7, 64, 511, 2047};
    return kLimits[choice & 7];
}

} // namespace ruzur::fuzz
