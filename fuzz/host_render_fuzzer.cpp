// The host's side: whatever the filter reports, the model builder and every renderer must
// produce valid UTF-8, and the HTML and JSON renderers well-formed documents; the packages
// (DOCX, ODT) must be valid zip archives whose parts are all well-formed XML, and a PDF a
// whole file.
//
// Input: a selector byte (bit 0 chunked reading, bits 1-3 the code page), then the document.
#include <cctype>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <libxml/parser.h>

#include "fuzz_support.h"
#include "package_support.h"
#include "ruzur/renderer.h"
#include "ruzur/session.h"

namespace {

using namespace ruzur;

// The limit counts the selector byte, so the largest document is 16383 bytes.
constexpr size_t kMaxRendered = 16 * 1024; // every renderer reads each input

// Decodes each sequence instead of only matching bit patterns, so overlong forms, surrogates and
// values past U+10FFFF fail too. E2 82 AC gives cp 0x2, then 0x82, then 0x20AC, which is above the
// three-byte minimum 0x800 and passes; C0 80 gives 0 and fails. An empty string is valid.
bool valid_utf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        int extra;
        char32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // i + extra is the index of the sequence's last byte, so a sequence cut off by the end of
        // the text is refused before the loop below could read past it.
        if (i + extra >= s.size())
            return false;
        for (int k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (d & 0x3F);
        }
        // The smallest code point that needs each number of extra bytes. Entry 0 is never used,
        // because ASCII bytes have already gone round the loop.
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// ---- JSON: a strict recursive-descent check ----

class JsonCheck {
  public:
    // Only the view is kept, so the text must outlive the checker. Nothing rewinds i_, so an
    // object is good for one document() call.
    explicit JsonCheck(std::string_view s) : s_(s) {}
    // One value, with optional white space around it, must take up the whole text. The final
    // position test rejects leftovers: for 01, number() stops after the 0 and i_ is 1, not 2.
    bool document() {
        ws();
        if (!value(0))
            return false;
        ws();
        return i_ == s_.size();
    }

  private:
    // Entered with i_ on the value's first character and, on success, left just past its last. The
    // depth limit bounds the recursion through object() and array(): the outermost value has depth
    // 0, so 65 nested empty arrays pass and 66 are refused.
    bool value(int depth) {
        if (depth > 64 || i_ >= s_.size())
            return false;
        switch (s_[i_]) {
        case '{':
            return object(depth);
        case '[':
            return array(depth);
        case '"':
            return string();
        case 't':
            return word("true");
        case 'f':
            return word("false");
        case 'n':
            return word("null");
        default:
            // Also the catch-all: a character that can start no value fails in number() for want
            // of a digit.
            return number();
        }
    }
    bool object(int depth) {
        ++i_;
        ws();
        // A closing brace with no member before it is accepted only here. After a comma the loop
        // insists on a quoted key, so {"a":1,} fails.
        if (peek('}'))
            return ++i_, true;
        for (;;) {
            ws();
            if (!peek('"') || !string())
                return false;
            ws();
            if (!peek(':'))
                return false;
            ++i_;
            ws();
            if (!value(depth + 1))
                return false;
            ws();
            if (peek('}'))
                return ++i_, true;
            if (!peek(','))
                return false;
            ++i_;
        }
    }
    bool array(int depth) {
        ++i_;
        ws();
        if (peek(']'))
            return ++i_, true;
        for (;;) {
            ws();
            // After a comma, a ']' ends up in number() and fails, so [1,] is refused.
            if (!value(depth + 1))
                return false;
            ws();
            if (peek(']'))
                return ++i_, true;
            if (!peek(','))
                return false;
            ++i_;
        }
    }
    // The callers have already seen the opening quote, so it is skipped untested. Bytes from 0x80
    // up pass unexamined, which is enough because valid_utf8() has accepted the output before this
    // check runs.
    bool string() {
        ++i_;
        while (i_ < s_.size()) {
            const auto c = static_cast<unsigned char>(s_[i_++]);
            if (c == '"')
                return true;
            if (c < 0x20)
                return false;
            if (c == '\\') {
                if (i_ >= s_.size())
                    return false;
                const char e = s_[i_++];
                if (e == 'u') {
                    for (int k = 0; k < 4; ++k, ++i_)
                        if (i_ >= s_.size() || !std::isxdigit(static_cast<unsigned char>(s_[i_])))
                            return false;
                } else if (!std::strchr("\"\\/bfnrt", e) || e == 0) {
                    // strchr also finds the terminating zero of its list, so a zero byte after the
                    // backslash needs the separate e == 0 test.
                    return false;
                }
            }
        }
        return false;
    }
    // Stops at the first character that cannot continue the number and leaves the caller to judge
    // it. A leading 0 ends the integer part at once; a '.' or an exponent must be followed by at
    // least one digit.
    bool number() {
        const size_t start = i_;
        if (peek('-'))
            ++i_;
        if (peek('0')) {
            ++i_;
        } else {
            if (!digits())
                return false;
        }
        if (peek('.')) {
            ++i_;
            if (!digits())
                return false;
        }
        if (peek('e') || peek('E')) {
            ++i_;
            if (peek('+') || peek('-'))
                ++i_;
            if (!digits())
                return false;
        }
        return i_ > start;
    }
    bool digits() {
        const size_t start = i_;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9')
            ++i_;
        return i_ > start;
    }
    bool word(std::string_view w) {
        // substr stops at the end of the text, so a word that is cut short compares unequal.
        if (s_.substr(i_, w.size()) != w)
            return false;
        i_ += w.size();
        return true;
    }
    bool peek(char c) const { return i_ < s_.size() && s_[i_] == c; }
    void ws() {
        // Without the last test a zero byte would count as white space, since strchr matches the
        // list's terminator.
        while (i_ < s_.size() && std::strchr(" \t\r\n", s_[i_]) && s_[i_] != 0)
            ++i_;
    }

    std::string_view s_;
    size_t i_ = 0;
};

// ---- HTML: tags nest and close, text holds no stray markup ----

bool is_name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
}

// Checks the form only; names are not looked up. For &#x41; at i = 0 the digits are at 3 and 4,
// the ';' at 5, and end becomes 6. end is set only on success.
bool entity_at(std::string_view s, size_t i, size_t &end) {
    // i is at '&'
    size_t j = i + 1;
    if (j < s.size() && s[j] == '#') {
        ++j;
        const bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
        if (hex)
            ++j;
        const size_t digitsStart = j;
        while (j < s.size() && (hex ? std::isxdigit(static_cast<unsigned char>(s[j]))
                                    : std::isdigit(static_cast<unsigned char>(s[j]))))
            ++j;
        if (j == digitsStart)
            return false;
    } else {
        const size_t nameStart = j;
        while (j < s.size() && std::isalnum(static_cast<unsigned char>(s[j])))
            ++j;
        if (j == nameStart)
            return false;
    }
    if (j >= s.size() || s[j] != ';')
        return false;
    end = j + 1;
    return true;
}

// Returns the first problem found, or an empty string if there is none. open holds the names of
// the elements still waiting for their closing tag, innermost last; names are compared with case.
std::string html_problem(std::string_view s) {
    static constexpr std::string_view kVoid[] = {"meta", "br", "hr", "img", "wbr", "link"};
    std::vector<std::string> open;
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '&') {
            size_t end;
            if (!entity_at(s, i, end))
                return "bare '&' at " + std::to_string(i);
            i = end;
            continue;
        }
        if (c != '<') {
            if (c == '>')
                return "stray '>' at " + std::to_string(i);
            ++i;
            continue;
        }
        // Has to come before the tag code, where '!' is no name character. A comment does get
        // there and is reported as a stray '<'.
        if (s.substr(i, 9) == "<!DOCTYPE") {
            const size_t end = s.find('>', i);
            if (end == std::string_view::npos)
                return "unterminated doctype";
            i = end + 1;
            continue;
        }
        const bool closing = i + 1 < s.size() && s[i + 1] == '/';
        size_t j = i + (closing ? 2 : 1);
        const size_t nameStart = j;
        while (j < s.size() && is_name_char(s[j]))
            ++j;
        const std::string name(s.substr(nameStart, j - nameStart));
        if (name.empty())
            return "stray '<' at " + std::to_string(i);
        // Attributes: name="value" with nothing unescaped inside the value.
        bool selfClosing = false;
        for (;;) {
            while (j < s.size() && s[j] == ' ')
                ++j;
            if (j >= s.size())
                return "unterminated tag " + name;
            if (s[j] == '>')
                break;
            if (s[j] == '/' && j + 1 < s.size() && s[j + 1] == '>') {
                selfClosing = true;
                // Steps onto the '>' so that both ways out of the loop leave j on it, as i = j + 1
                // below expects.
                ++j;
                break;
            }
            if (closing)
                return "attribute in a closing tag " + name;
            const size_t attrStart = j;
            while (j < s.size() && is_name_char(s[j]))
                ++j;
            // Only the name="value" form passes; a bare attribute name or a single-quoted value is
            // malformed here.
            if (j == attrStart || j + 1 >= s.size() || s[j] != '=' || s[j + 1] != '"')
                return "malformed attribute in " + name;
            j += 2;
            while (j < s.size() && s[j] != '"') {
                if (s[j] == '<')
                    return "'<' in an attribute of " + name;
                if (s[j] == '&') {
                    size_t end;
                    if (!entity_at(s, j, end))
                        return "bare '&' in an attribute of " + name;
                    j = end;
                } else {
                    ++j;
                }
            }
            if (j >= s.size())
                return "unterminated attribute in " + name;
            ++j;
        }
        i = j + 1;
        if (closing) {
            // Elements must close in the reverse of their opening order: in <b><i></b> the top is
            // i, so </b> is unmatched. The empty test comes first because back() needs an element.
            if (open.empty() || open.back() != name)
                return "unmatched </" + name + ">";
            open.pop_back();
            continue;
        }
        bool isVoid = selfClosing;
        for (std::string_view v : kVoid)
            isVoid = isVoid || name == v;
        if (isVoid)
            continue;
        // A '>' or '&' is ordinary in a style sheet or script and would be reported if scanned as
        // text. The element is skipped whole, closing tag included, so it never enters open.
        if (name == "style" || name == "script") {
            // Raw text up to the closing tag.
            const std::string end = "</" + name + ">";
            const size_t at = s.find(end, i);
            if (at == std::string_view::npos)
                return "unterminated " + name;
            i = at + end.size();
            continue;
        }
        open.push_back(name);
    }
    if (!open.empty())
        return "unclosed <" + open.back() + ">";
    return {};
}

// A valid zip (libzip checks every local header against the central directory) of
// well-formed UTF-8 XML parts; ODT's mimetype first and stored.
std::string package_problem(const std::string &package, std::string_view format) {
    std::string error;
    const std::vector<test::Member> members = test::read_zip(package, &error);
    // Also guarantees that members[0] exists for the test below.
    if (members.empty())
        return "not a zip archive: " + error;
    if (format == "odt" && (members[0].name != "mimetype" || !members[0].stored))
        return "the mimetype is not the first member, stored";
    for (const test::Member &m : members) {
        if (m.name == "mimetype")
            continue;
        // Without a recover option libxml2 returns null for a part that is not well-formed. The
        // other flags forbid network access and keep its own messages quiet.
        xmlDocPtr doc =
            xmlReadMemory(m.data.data(), static_cast<int>(m.data.size()), m.name.c_str(), "UTF-8",
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        if (!doc)
            return m.name + " is not well-formed XML";
        // The caller owns the parsed tree; unfreed, it would leak for each part on every run.
        xmlFreeDoc(doc);
    }
    return {};
}

std::string render(const std::vector<uint8_t> &document, std::string_view format,
                   const host::RenderOptions &options, host::ReadMode mode) {
    // Declared before the renderer that writes to it, so it is destroyed after it. The text is
    // copied out before the renderer and session are destroyed, so it holds what was written by
    // the end of read().
    std::ostringstream out;
    auto renderer = host::make_renderer(format, options, out);
    host::SessionOptions sessionOptions;
    sessionOptions.mode = mode;
    sessionOptions.source = "fuzz.ws";
    // Detected as a forced type: bytes with another format's signature are rendered too.
    sessionOptions.fileType = host::detect_file_type(document);
    host::Session session(fuzz::rtns(), &WsInit, host::Input::from_bytes(document), sessionOptions);
    session.read(*renderer, renderer->call_sink());
    return out.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > kMaxRendered)
        return 0;
    const std::vector<uint8_t> document(data + 1, data + size);
    const host::ReadMode mode = (data[0] & 1) ? host::ReadMode::Chunked : host::ReadMode::Straight;
    const std::vector<std::string_view> pages = host::CodePage::names();
    host::RenderOptions options;
    // All the bits above bit 0 choose the page, wrapped to the number of names: selector 0x0B
    // means chunked reading and page 5 % pages.size().
    options.codepage = host::CodePage::find(pages[(data[0] >> 1) % pages.size()]);
    RUZUR_FUZZ_CHECK(options.codepage != nullptr);
    // Copied unescaped into HTML text, this title would fail at the '&', which is followed by a
    // space and so starts no entity.
    options.title = "A <title> & \"quotes\"";

    for (const host::FormatInfo &format : host::formats()) {
        const std::string out = render(document, format.name, options, mode);
        // Binary output has to leave the loop body before the UTF-8 test, which is meant for text.
        if (format.binary) {
            if (format.name == "pdf") {
                RUZUR_FUZZ_CHECK(out.starts_with("%PDF-") && out.ends_with("%%EOF\n"));
                continue;
            }
            const std::string problem = package_problem(out, format.name);
            if (!problem.empty()) {
                std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(format.name.size()),
                             format.name.data(), problem.c_str());
                std::abort();
            }
            continue;
        }
        // For text formats other than html and json this is the only check.
        if (!valid_utf8(out)) {
            std::fprintf(stderr, "%.*s: output is not valid UTF-8\n",
                         static_cast<int>(format.name.size()), format.name.data());
            std::abort();
        }
        if (format.name == "html") {
            const std::string problem = html_problem(out);
            if (!problem.empty()) {
                std::fprintf(stderr, "html: %s\n", problem.c_str());
                std::abort();
            }
        } else if (format.name == "json") {
            RUZUR_FUZZ_CHECK(JsonCheck(out).document());
        }
    }
    return 0;
}
