// Text inside HTML and XML markup, for the renderers and the viewer's pages alike: the
// markup characters as entities, and what XML 1.0 forbids (most C0 controls, lone surrogates,
// U+FFFE and U+FFFF) or is not UTF-8 as U+FFFD, never written raw.
#pragma once

#include <string>
#include <string_view>

namespace ruzur::host {

// What XML 1.0 allows in a document. Tab, line feed and carriage return are allowed, but in
// text they are white space a reader may fold, so they are passed on only where asked.
inline bool xml_allowed(char32_t c) {
    return (c >= 0x20 && c < 0xD800) || (c >= 0xE000 && c < 0xFFFE) ||
           (c >= 0x10000 && c <= 0x10FFFF) || c == 0x09 || c == 0x0A || c == 0x0D;
}

// One character as text or as an attribute value in either quotes: & < > " ' as entities,
// controls (tab, line feed and carriage return too) and forbidden characters as U+FFFD.
void append_markup(std::string &out, char32_t c);

// UTF-8 from outside the document (titles, file and font names) as markup text.
std::string markup_escape(std::string_view utf8);

} // namespace ruzur::host
