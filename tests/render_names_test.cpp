// A source name is bytes: one that is not UTF-8 reaches every output by that output's rules
// (U+FFFD in its place), never raw and never as a failure half-way through the file.
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "ruzur/codepage.h"
#include "ruzur/filter_module.h"
#include "ruzur/renderer.h"
#include "ruzur/session.h"

namespace ruzur::host {
namespace {

const FilterModule &module() {
    static const FilterModule filter(RUZUR_FILTER_PATH);
    return filter;
}

TEST(ValidUtf8, ReplacesEachByteOutsideAValidSequence) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"caf\xE9.ws", "caf\xEF\xBF\xBD.ws"},                     // Latin-1
        {"\xC0\xAE", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong '.'
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // a surrogate
        {"a\xE2\x82", "a\xEF\xBF\xBD\xEF\xBF\xBD"},               // cut short at the end
        {"\x80x", "\xEF\xBF\xBDx"},                               // a lone continuation
        {"\xF4\x90\x80\x80",                                      // beyond U+10FFFF
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(valid_utf8(c.in), c.out) << c.in;
}

std::string convert(std::string_view format, const std::string &source, const std::string &title) {
    SessionOptions options;
    options.source = source;
    Session session(module(), Input::from_bytes({'H', 'i', '\r', '\n'}), options);
    std::ostringstream out;
    RenderOptions render;
    render.title = title;
    auto renderer = make_renderer(format, render, out);
    host::render(session, *renderer);
    return out.str();
}

TEST(RenderNames, ANameThatIsNotUtf8LeavesEveryOutputValid) {
    const std::string name = "caf\xE9.ws", shown = "caf\xEF\xBF\xBD.ws";
    // The name as the source alone, and as the title too (the converter gives both).
    for (const std::string &title : {std::string(), name}) {
        SCOPED_TRACE(title.empty() ? "source only" : "source and title");
        for (const FormatInfo &f : formats()) {
            std::string out;
            ASSERT_NO_THROW(out = convert(f.name, name, title)) << f.name;
            if (!f.binary) {
                EXPECT_EQ(valid_utf8(out), out) << f.name << " is not UTF-8";
            }
            if (f.name == "json") {
                EXPECT_NE(out.find("\"source\":\"" + shown + "\""), std::string::npos) << out;
            } else if (f.name == "html") {
                EXPECT_NE(out.find("<title>" + shown + "</title>"), std::string::npos) << out;
            } else if (f.name == "pdf") {
                EXPECT_TRUE(out.ends_with("%%EOF\n"));
            }
        }
    }
}

} // namespace
} // namespace ruzur::host
