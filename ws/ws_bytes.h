// WordStar byte values and extended-sequence types.
#pragma once

#include <cstdint>

namespace ruzur {

constexpr int kEndOfInput = -1;

constexpr uint8_t kBold = 0x02;
constexpr uint8_t kTab = 0x09;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kCarriageReturn = 0x0D; // hard line end
constexpr uint8_t kBindingSpace = 0x0F;
constexpr uint8_t kUnderline = 0x13;
constexpr uint8_t kSuperscript = 0x14;
constexpr uint8_t kSubscript = 0x16;
constexpr uint8_t kItalic = 0x19;
constexpr uint8_t kEndOfDocument = 0x1A;
constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kSequence = 0x1D;
constexpr uint8_t kSoftLineFeed = 0x8A; // after 0x0D: a page end
constexpr uint8_t kSoftFormFeed = 0x8C;
constexpr uint8_t kSoftReturn = 0x8D; // soft line end
constexpr uint8_t kSequenceHigh = 0x9D;
constexpr uint8_t kSoftSpace = 0xA0;
constexpr uint8_t kHighBit = 0x80;

// Extended-sequence types.
constexpr int kSeqVersion = 0;
constexpr int kSeqFont = 2;
constexpr int kSeqNoteFirst = 3;
constexpr int kSeqNoteLast = 6;
constexpr int kSeqNoteOther = 6; // reported as (4, 4), no number look-ahead
constexpr int kSeqTab = 9;

// Release bytes of the version sequence.
constexpr uint8_t kReleaseLevel2 = 0x55; // 'U'
constexpr uint8_t kReleaseLevel3 = 0x60; // '`'

} // namespace ruzur
