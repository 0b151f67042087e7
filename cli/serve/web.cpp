/*
 * Splits a request target into a decoded path and query pairs, and encodes text for output.
 * parse_target cuts at '?', '&' and '=' before it calls decode on each piece, so an encoded
 * delimiter stays data. One piece that fails to decode rejects the whole target.
 */
#include "web.h"

#include "ruzur/markup_text.h"

namespace ruzur::serve {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::string> decode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Both digits must lie within the text: "%41" passes at i = 0, "%4" does not.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int hi = hex_value(text[i + 1]);
            const int lo = hex_value(text[i + 2]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            c = ' ';
        }
        // Tested after decoding, so "%00" is refused like a raw NUL. The unsigned cast keeps bytes
        // from 0x80 up from comparing as negative where char is signed.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            return std::nullopt;
        out += c;
    }
    return out;
}

} // namespace

const std::string *Target::param(std::string_view name) const {
    for (const auto &[key, value] : params)
        if (key == name)
            return &value;
    return nullptr;
}

std::optional<Target> parse_target(std::string_view raw) {
    if (raw.empty() || raw.front() != '/')
        return std::nullopt;
    const size_t question = raw.find('?');
    Target target;
    // A '+' in the path stays a plus; only query pieces turn it into a space.
    auto path = decode(raw.substr(0, question), false);
    if (!path)
        return std::nullopt;
    target.path = std::move(*path);
    if (question == std::string_view::npos)
        return target;
    std::string_view query = raw.substr(question + 1);
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        // Advances before the empty-pair test, so the continue below cannot loop forever on
        // "a=1&&b=2".
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty())
            continue;
        const size_t eq = pair.find('=');
        auto key = decode(pair.substr(0, eq), true);
        // Only the first '=' splits: "a=b=c" gives the value "b=c", and a bare "a" gives an empty
        // one.
        auto value =
            decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
        if (!key || !value)
            return std::nullopt;
        target.params.emplace_back(std::move(*key), std::move(*value));
    }
    return target;
}

std::string html(std::string_view text) {
    return host::markup_escape(text);
}

std::string url_component(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            // Works byte by byte, high digit first: 0xE9 gives indexes 14 and 9, so "%E9".
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

} // namespace ruzur::serve
