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
    size_t i = 0;
    while (i < s.size()) {
        const auto lead = static_cast<unsigned char>(s[i]);
        int extra = 0;
        char32_t c = lead;
        if (lead >= 0xF0 && lead < 0xF5) {
            extra = 3;
            c = lead & 0x07;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            extra = 2;
            c = lead & 0x0F;
        } else if (lead >= 0xC2 && lead < 0xE0) {
            extra = 1;
            c = lead & 0x1F;
        } else if (lead >= 0x80) {
            extra = -1; // a continuation byte or a lead byte UTF-8 never uses
        }
        bool ok = extra >= 0 && i + static_cast<size_t>(extra) < s.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            ok = (d & 0xC0) == 0x80;
            c = c << 6 | (d & 0x3F);
        }
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (ok && extra > 0 && c < kMin[extra])
            ok = false; // an overlong form
        if (!ok) {
            append_markup(out, 0xFFFD);
            ++i; // resynchronise at the next byte
            continue;
        }
        append_markup(out, c);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

} // namespace ruzur::host
