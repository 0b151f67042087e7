// What each of the 256 byte values means at the start of a read step. The read loop tests
// for the end of input first and then looks the byte up here once.
#pragma once

#include <cstdint>

#include <ruzur_ar/so_rtn.h>

#include "ws_save.h"

namespace ruzur {

enum class ByteClass : uint8_t {
    kIgnored,       // control codes without a meaning of their own: nothing happens
    kText,          // reported as its low 7 bits
    kSoftSpace,     // 0xA0: an indent at the line start, dropped elsewhere
    kBindingSpace,  // 0x0F: a blank that does not break
    kTab,           // 0x09, 0x89
    kSoftHyphen,    // 0x1E, 0x1F, 0x9E, 0x9F
    kEscape,        // 0x1B, 0x9B: the next byte is the character, one more closes it
    kBlankBreaker,  // 0x06, 0x07, 0x86, 0x87: end the leading blanks, nothing else
    kBold,          // the five attribute toggles, in the order of kAttributeToggles
    kUnderline,     //
    kItalic,        //
    kSuperscript,   //
    kSubscript,     //
    kEndOfDocument, // 0x1A
    kHardReturn,    // 0x0D
    kSoftReturn,    // 0x8D
    kSequence,      // 0x1D, 0x9D: an extended sequence
    kEndOfInput,    // no byte: the stream is exhausted (never in the table)
};

namespace byte_class_table {
constexpr ByteClass IG = ByteClass::kIgnored, TX = ByteClass::kText, SS = ByteClass::kSoftSpace,
                    BS = ByteClass::kBindingSpace, TB = ByteClass::kTab,
                    SH = ByteClass::kSoftHyphen, ES = ByteClass::kEscape,
                    BR = ByteClass::kBlankBreaker, AB = ByteClass::kBold,
                    AU = ByteClass::kUnderline, AI = ByteClass::kItalic,
                    AP = ByteClass::kSuperscript, AD = ByteClass::kSubscript,
                    ED = ByteClass::kEndOfDocument, HR = ByteClass::kHardReturn,
                    SR = ByteClass::kSoftReturn, XS = ByteClass::kSequence;

// clang-format off
inline constexpr ByteClass kByteClass[256] = {
    // The high-bit forms of 0x0F and 0x1A are not recognised; 0x0A, 0x8A and 0x8C mean
    // something only after a line end and are handled there.
    /* 0x00 */ IG, IG, AB, IG, IG, IG, BR, BR, IG, TB, IG, IG, IG, HR, IG, BS,
    /* 0x10 */ IG, IG, IG, AU, AP, IG, AD, IG, IG, AI, ED, ES, IG, XS, SH, SH,
    /* 0x20 */ TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX,
    /* 0x30 */ TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX,
    /* 0x40 */ TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX,
    /* 0x50 */ TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX,
    /* 0x60 */ TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX,
    /* 0x70 */ TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX,
    /* 0x80 */ IG, IG, AB, IG, IG, IG, BR, BR, IG, TB, IG, IG, IG, SR, IG, IG,
    /* 0x90 */ IG, IG, IG, AU, AP, IG, AD, IG, IG, AI, IG, ES, IG, XS, SH, SH,
    /* 0xA0 */ SS, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX,
    /* 0xB0 */ TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX,
    /* 0xC0 */ TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX,
    /* 0xD0 */ TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX,
    /* 0xE0 */ TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX,
    /* 0xF0 */ TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX, TX,
};
// clang-format on
} // namespace byte_class_table

using byte_class_table::kByteClass;

// A fetched value: a byte 0..255, or -1 at the end of the input.
constexpr ByteClass classify(int c) {
    return c < 0 ? ByteClass::kEndOfInput : kByteClass[c];
}

// The attribute toggles: the bit of attrFlags and the number reported with it.
struct AttributeToggle {
    uint8_t bit;
    uint8_t number;
};
inline constexpr AttributeToggle kAttributeToggles[] = {
    {kAttrBold, SO_ATTR_BOLD},           {kAttrUnderline, SO_ATTR_UNDERLINE},
    {kAttrItalic, SO_ATTR_ITALIC},       {kAttrSuperscript, SO_ATTR_SUPERSCRIPT},
    {kAttrSubscript, SO_ATTR_SUBSCRIPT},
};

constexpr const AttributeToggle &attribute_toggle(ByteClass c) {
    return kAttributeToggles[static_cast<int>(c) - static_cast<int>(ByteClass::kBold)];
}

} // namespace ruzur
