// The document state record: everything the reader keeps from one read call to the next.
// Its layout is part of the contract with hosts, which store it as 840 opaque bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ruzur {

constexpr int kTabTableSize = 100;
constexpr int kMaxBuiltTabs = 99; // a rebuilt table keeps room for its end marker
constexpr int kDefaultTabCount = 12;
constexpr int kTextColumns = 65;
constexpr int kTwipsPerColumn = 144;
constexpr int kTextAreaTwips = kTextColumns * kTwipsPerColumn; // 9360
constexpr int kDefaultLineHeight = 240;                        // twips: six lines per inch
constexpr int kDefaultFontId = 5;                              // "Tms Rmn"
constexpr int kDefaultFontSize = 24;                           // half points

// Bits of attrFlags.
constexpr uint8_t kAttrBold = 0x01;
constexpr uint8_t kAttrUnderline = 0x02;
constexpr uint8_t kAttrItalic = 0x04;
constexpr uint8_t kAttrSuperscript = 0x08;
constexpr uint8_t kAttrSubscript = 0x10;

constexpr uint8_t kTabOrdinary = 1;
constexpr uint8_t kTabDecimal = '.';

struct TabStop {
    int32_t position; // hundredths of a column from the left edge
    uint8_t kind;     // kTabOrdinary, kTabDecimal, or 0 in the end marker
};

struct WsSave {
    uint32_t savedPosition;
    int32_t lineHeight;
    uint16_t lineSpacing;
    uint8_t attrFlags;
    uint8_t savedAttrFlags;
    uint8_t inNote;
    uint8_t formatLevel;
    uint8_t prevSoftEnd;
    uint8_t softEnd;
    uint8_t noteLenHigh;
    uint8_t noteLenLow;
    uint8_t alignment;
    uint8_t savedAlignment;
    uint8_t firstLine;
    int16_t noteBytesLeft;
    int16_t leftMargin;
    int16_t rightMargin;
    int16_t wrapMargin;
    int16_t paraIndent;
    int16_t tabCount;
    uint16_t fontId;
    int16_t fontSize;
    TabStop tabs[kTabTableSize];
};

static_assert(sizeof(TabStop) == 8);
static_assert(offsetof(WsSave, savedPosition) == 0);
static_assert(offsetof(WsSave, lineHeight) == 4);
static_assert(offsetof(WsSave, lineSpacing) == 8);
static_assert(offsetof(WsSave, attrFlags) == 10);
static_assert(offsetof(WsSave, savedAttrFlags) == 11);
static_assert(offsetof(WsSave, inNote) == 12);
static_assert(offsetof(WsSave, formatLevel) == 13);
static_assert(offsetof(WsSave, prevSoftEnd) == 14);
static_assert(offsetof(WsSave, softEnd) == 15);
static_assert(offsetof(WsSave, noteLenHigh) == 16);
static_assert(offsetof(WsSave, noteLenLow) == 17);
static_assert(offsetof(WsSave, alignment) == 18);
static_assert(offsetof(WsSave, savedAlignment) == 19);
static_assert(offsetof(WsSave, firstLine) == 20);
static_assert(offsetof(WsSave, noteBytesLeft) == 22);
static_assert(offsetof(WsSave, leftMargin) == 24);
static_assert(offsetof(WsSave, rightMargin) == 26);
static_assert(offsetof(WsSave, wrapMargin) == 28);
static_assert(offsetof(WsSave, paraIndent) == 30);
static_assert(offsetof(WsSave, tabCount) == 32);
static_assert(offsetof(WsSave, fontId) == 34);
static_assert(offsetof(WsSave, fontSize) == 36);
static_assert(offsetof(WsSave, tabs) == 40);
static_assert(sizeof(WsSave) == 840);

} // namespace ruzur
