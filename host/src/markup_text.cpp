#include "ruzur/markup_text.h"

#include "ruzur/codepage.h"

namespace ruzur::host {

void append_markup(std::string &out, char32_t c) {
    switch (c) {
    case '&':
        out += "&amp;";
        return;
    case '<':
        out += "&lt;";
        return;
    case '>':
        out += "&gt;";
        return;
    case '"':
        out += "&quot;";
        return;
    case '\'':
        out += "&#39;";
        return;
    default:
        append_utf8(out, c >= 0x20 && xml_allowed(c) ? c : char32_t{0xFFFD});
    }
}

std::string markup_escape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t c;
        const size_t length = decode_utf8(s, i, c);
        // What is no sequence is U+FFFD for its first byte, and reading resumes at the next;
        // what XML forbids (surrogates too) append_markup replaces.
        append_markup(out, length ? c : char32_t{0xFFFD});
        i += length ? length : 1;
    }
    return out;
}

} // namespace ruzur::host
