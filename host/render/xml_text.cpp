/*
 * Fills the per-code tables once, so that later lookups need no conversion.
 */
#include "xml_text.h"

namespace ruzur::host::render {

XmlCodes::XmlCodes(const CodePage &page) {
    for (int code = 0; code < 256; ++code) {
        const char32_t c = page.to_unicode(static_cast<uint8_t>(code));
        append_markup(codes_[code], c);
        blank_[code] = c == 0x20;
        // A code written as several bytes, such as an escape, fails the size test.
        plain_[code] =
            !blank_[code] && codes_[code].size() == 1 && codes_[code][0] == static_cast<char>(code);
    }
}

} // namespace ruzur::host::render
