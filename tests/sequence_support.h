// WordStar 5 to 7 documents built byte by byte: text and extended sequences.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace ruzur::test {

inline void put(std::vector<uint8_t> &out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

// An extended sequence: length (type byte to trailer), type, data, trailer.
inline void sequence(std::vector<uint8_t> &out, uint8_t type, const std::vector<uint8_t> &data) {
    const size_t length = 1 + data.size() + 3;
    const uint8_t lo = length & 0xFF, hi = length >> 8;
    out.insert(out.end(), {0x1D, lo, hi, type});
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), {lo, hi, 0x1D});
}

} // namespace ruzur::test
