// The code-page tables against glibc's iconv, and what no table may produce.
#include <iconv.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ruzur/codepage.h"

namespace ruzur::host {
namespace {

// The code point iconv gives for one byte, or nothing when the page does not define it.
std::optional<char32_t> iconv_one(const char *page, uint8_t code) {
    // UTF-32LE names its byte order, so iconv writes no byte-order mark first and a single code
    // point fills exactly four bytes.
    iconv_t cd = iconv_open("UTF-32LE", page);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    char in[1] = {static_cast<char>(code)};
    // There is room for two code points, so that a byte which maps to more than one shows up as
    // outLeft not being 4, and is then treated like an undefined one.
    unsigned char out[8] = {};
    char *inp = in, *outp = reinterpret_cast<char *>(out);
    size_t inLeft = 1, outLeft = sizeof out;
    const size_t done = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    if (done == static_cast<size_t>(-1) || outLeft != 4)
        return std::nullopt;
    // The least significant byte comes first: E9 00 00 00 gives U+00E9.
    return static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
}

TEST(CodePage, UpperHalvesMatchIconv) {
    const std::pair<const char *, const char *> pages[] = {{"cp437", "CP437"},
                                                           {"cp737", "CP737"},
                                                           {"cp850", "CP850"},
                                                           {"cp865", "CP865"},
                                                           {"cp1252", "CP1252"}};
    for (const auto &[name, iconvName] : pages) {
        const CodePage *page = CodePage::find(name);
        ASSERT_NE(page, nullptr) << name;
        // iconv_one returns nothing both for an unknown page and for an undefined byte. Without
        // this probe, a page iconv lacks would turn every expected value below into U+FFFD.
        ASSERT_TRUE(iconv_one(iconvName, 'A')) << iconvName << " is not known to iconv";
        for (int code = 0x80; code <= 0xFF; ++code) {
            const auto expected = iconv_one(iconvName, static_cast<uint8_t>(code));
            // A byte iconv leaves undefined must come out as the replacement character, not as the
            // byte's own value.
            EXPECT_EQ(page->to_unicode(static_cast<uint8_t>(code)), expected.value_or(0xFFFD))
                << name << " code " << code;
        }
    }
}

TEST(CodePage, NoCodeBecomesAControlCharacter) {
    for (std::string_view name : CodePage::names()) {
        const CodePage &page = *CodePage::find(name);
        for (int code = 0; code <= 0xFF; ++code) {
            const char32_t c = page.to_unicode(static_cast<uint8_t>(code));
            // Three ranges are barred: below 0x20, 0x7F itself, and 0x80 to 0x9F.
            EXPECT_FALSE(c < 0x20 || (c >= 0x7F && c < 0xA0)) << name << " code " << code;
            if (code >= 0x20 && code < 0x7F) {
                EXPECT_EQ(c, static_cast<char32_t>(code));
            }
        }
    }
    EXPECT_EQ(CodePage::cp437().to_unicode(0x01), U'\u263A');
    EXPECT_EQ(CodePage::cp437().to_unicode(0x7F), U'\u2302');
}

TEST(CodePage, NamesAndUtf8) {
    // Comparing pointers shows that an alias leads to the very same table, not to an equal copy.
    EXPECT_EQ(CodePage::find("IBM850"), CodePage::find("cp850"));
    EXPECT_EQ(CodePage::find("437"), &CodePage::cp437());
    EXPECT_EQ(CodePage::find("Windows-1252")->name(), "cp1252");
    EXPECT_EQ(CodePage::find("koi8-r"), nullptr);
    EXPECT_EQ(CodePage::cp437().to_utf8("Caf\x82 \xE1\xDB"), "Caf\u00E9 \u00DF\u2588");
    // 0x81 has no character in this page, so it becomes U+FFFD while its neighbour 0x80 converts
    // normally.
    EXPECT_EQ(CodePage::find("cp1252")->to_utf8("\x80\x81"), "\u20AC\uFFFD");
}

TEST(CodePage, OtherSinglePagesComeFromIconv) {
    const CodePage *koi8 = CodePage::lookup("KOI8-R");
    ASSERT_NE(koi8, nullptr);
    EXPECT_EQ(koi8, CodePage::lookup("KOI8-R")); // built once
    EXPECT_EQ(koi8->to_utf8("\xC1 ok"), "\u0430 ok");
    EXPECT_EQ(CodePage::lookup("ISO-8859-1")->to_unicode(0x85), U'\uFFFD'); // C1 control
    EXPECT_EQ(CodePage::lookup("ISO-8859-1")->to_unicode(0x01), U'\uFFFD');
    EXPECT_EQ(CodePage::lookup("cp850"), CodePage::find("cp850"));
    // A table holds one character per byte, so multi-byte encodings are turned down just like a
    // name nobody knows.
    for (const char *unusable : {"UTF-8", "UTF-16", "no-such-page"})
        EXPECT_EQ(CodePage::lookup(unusable), nullptr) << unusable;
}

} // namespace
} // namespace ruzur::host
