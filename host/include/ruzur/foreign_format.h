// Files that are plainly not WordStar documents: those that begin with another format's
// signature. WordStar 3 and 4 documents may hold nothing but 7-bit text, so only signatures
// that text does not begin with are taken (binary magic numbers, byte-order marks, "{\rtf").
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace ruzur::host {

// What the file is, "a PNG image", when its first bytes are another format's signature;
// empty when nothing says it is not a WordStar document.
std::string_view foreign_format(std::span<const uint8_t> head);

} // namespace ruzur::host
