// Text for XML documents: markup characters escaped, characters that XML 1.0 forbids (most
// C0 controls, lone surrogates, U+FFFE and U+FFFF) and bytes that are not UTF-8 replaced by
// U+FFFD, never written raw.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ruzur/codepage.h"

namespace ruzur::host::render {

// What XML 1.0 allows in a document. Tab, line feed and carriage return are allowed, but in
// text they are white space a reader may fold, so they are passed on only where asked.
inline bool xml_allowed(char32_t c) {
    return (c >= 0x20 && c < 0xD800) || (c >= 0xE000 && c < 0xFFFE) ||
           (c >= 0x10000 && c <= 0x10FFFF) || c == 0x09 || c == 0x0A || c == 0x0D;
}

// One character as XML text or attribute value: & < > " as entities, controls (tab, line
// feed and carriage return too) and forbidden characters as U+FFFD.
void append_xml(std::string &out, char32_t c);

// UTF-8 from outside the document (file names, font names) as XML text.
std::string xml_escape(std::string_view utf8);

// A code page's 256 codes as XML text, looked up once per character.
class XmlCodes {
  public:
    explicit XmlCodes(const CodePage &page);
    const std::string &operator[](uint8_t code) const { return codes_[code]; }
    // True when the code is a blank (U+0020) in the page.
    bool blank(uint8_t code) const { return blank_[code]; }

  private:
    std::string codes_[256];
    bool blank_[256];
};

} // namespace ruzur::host::render
