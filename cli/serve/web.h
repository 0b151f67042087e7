// Request targets taken apart, and text made safe for HTML and URLs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ruzur::serve {

struct Target {
    std::string path; // percent-decoded once
    std::vector<std::pair<std::string, std::string>> params;
    // The first value given for `name`, or null.
    const std::string *param(std::string_view name) const;
};

// "/path?query" as a request line carries it. Nothing for a target that does not start with
// '/', holds a malformed escape, or decodes to a NUL or other control character.
std::optional<Target> parse_target(std::string_view raw);

// Escapes &, <, >, " and ' for text and attribute values as the renderers do; controls and
// bytes that are not UTF-8 become U+FFFD, so a file name in an old code page still shows.
std::string html(std::string_view text);
// Percent-encodes everything but letters, digits and -._~ (for one path component or value).
std::string url_component(std::string_view text);

} // namespace ruzur::serve
