// Document text for XML documents, escaped as ruzur/markup_text.h says.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ruzur/codepage.h"
#include "ruzur/markup_text.h"

namespace ruzur::host::render {

// A code page's 256 codes as XML text, looked up once per character.
class XmlCodes {
  public:
    explicit XmlCodes(const CodePage &page);
    const std::string &operator[](uint8_t code) const { return codes_[code]; }
    // True when the code is a blank (U+0020) in the page.
    bool blank(uint8_t code) const { return blank_[code]; }
    // True when the code is written as that very byte and is no blank: runs of such codes
    // can be copied as they are.
    bool plain(uint8_t code) const { return plain_[code]; }

  private:
    std::string codes_[256];
    bool blank_[256];
    bool plain_[256];
};

} // namespace ruzur::host::render
