// The one escaping of text in HTML and XML markup, and the renderers that put a name from
// outside the document (the title) into their markup through it.
#include <gtest/gtest.h>

#include "package_support.h"
#include "render_support.h"
#include "ruzur/markup_text.h"

namespace ruzur::test {
namespace {

TEST(MarkupText, EscapesMarkupAndReplacesWhatXmlForbids) {
    const struct {
        std::string_view in, out;
    } cases[] = {
        {"plain é ✓ 𝄞", "plain é ✓ 𝄞"},
        {"a<b>&\"c\"'d'", "a&lt;b&gt;&amp;&quot;c&quot;&#39;d&#39;"},
        {"tab\tnl\nnul", "tab\xEF\xBF\xBDnl\xEF\xBF\xBDnul"},
        {std::string_view("\0x", 2), "\xEF\xBF\xBDx"},
        {"\x1B[0m", "\xEF\xBF\xBD[0m"},
        {"cp437 \x82t\xE9", "cp437 \xEF\xBF\xBDt\xEF\xBF\xBD"},     // not UTF-8
        {"\xC0\xAF overlong", "\xEF\xBF\xBD\xEF\xBF\xBD overlong"}, // '/' in two bytes
        {"\xED\xA0\x80 surrogate", "\xEF\xBF\xBD surrogate"},       // U+D800
        {"\xEF\xBF\xBE", "\xEF\xBF\xBD"},                           // U+FFFE
        {"cut \xE2\x9C", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},           // a sequence cut short
    };
    for (const auto &c : cases)
        EXPECT_EQ(host::markup_escape(c.in), c.out) << c.in;
}

// Where each format puts the title: the HTML head, the packages' document properties.
std::string title_markup(std::string_view format, const std::string &title) {
    host::RenderOptions options;
    options.title = title;
    Document doc;
    doc.paragraphs.push_back(para({run("x")}));
    const std::string out = render(doc, format, options);
    if (format == "html")
        return out;
    std::string xml;
    for (const Member &m : read_zip(out))
        if (m.name == "docProps/core.xml" || m.name == "meta.xml")
            xml += m.data;
    return xml;
}

TEST(MarkupText, EveryMarkupFormatEscapesATitleAlike) {
    const std::string title = "<i>Tom's</i> \"notes\" & \x01\x82.ws";
    const std::string escaped = host::markup_escape(title);
    for (const char *format : {"html", "docx", "odt"}) {
        const std::string markup = title_markup(format, title);
        EXPECT_NE(markup.find(escaped), std::string::npos) << format << "\n" << markup;
        EXPECT_EQ(markup.find("Tom's"), std::string::npos) << format;
        EXPECT_EQ(markup.find('\x01'), std::string::npos) << format;
        EXPECT_EQ(markup.find('\x82'), std::string::npos) << format;
    }
}

} // namespace
} // namespace ruzur::test
