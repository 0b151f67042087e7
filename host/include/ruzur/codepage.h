// The document's 8-bit character codes in Unicode. WordStar stored whatever the machine's
// code page held; on a PC that is CP437 unless the user set up another one.
//
// 0x20-0x7E are ASCII in every page. The upper half comes from tables checked against
// glibc's iconv. The codes below 0x20 and 0x7F (they reach the text only through WordStar's
// escape byte) never become control characters: the DOS pages give them the PC's glyphs
// (0x01 is U+263A, 0x7F is U+2302, 0x00 a blank), cp1252 gives U+FFFD. Codes a page does not
// define (0x81 in cp1252) also give U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ruzur::host {

class CodePage {
  public:
    // By name, case-insensitively: "cp437", "437", "ibm437" and "cp1252", "windows-1252" etc.
    // Null for a page this host does not know.
    static const CodePage *find(std::string_view name);
    static const CodePage &cp437();
    // Any other single-byte page glibc's iconv knows ("koi8-r", "iso-8859-2", ...), its
    // upper half converted through iconv once and kept for the life of the process; its lower
    // half is ASCII with U+FFFD for the control codes. Null when iconv does not know the name
    // or the page is not single-byte.
    static const CodePage *from_iconv(std::string_view name);
    // find(), else from_iconv().
    static const CodePage *lookup(std::string_view name);
    // The canonical names: cp437, cp737, cp850, cp865, cp1252.
    static std::vector<std::string_view> names();

    std::string_view name() const { return name_; }
    char32_t to_unicode(uint8_t code) const {
        return code < 0x80 ? lower_[code] : upper_[code - 0x80];
    }
    // Appends the UTF-8 form of one code.
    void append_utf8(std::string &out, uint8_t code) const;
    std::string to_utf8(std::string_view codes) const;

    CodePage(std::string_view name, const char32_t (&lower)[128], const char32_t (&upper)[128])
        : name_(name), lower_(lower), upper_(upper) {}

  private:
    std::string_view name_;
    const char32_t *lower_;
    const char32_t *upper_;
};

// Appends the UTF-8 encoding of a code point.
void append_utf8(std::string &out, char32_t c);

// The length (1 to 4) of the UTF-8 sequence at `at` and its code point in `c`, or 0 when the
// bytes there are no sequence: a stray or unused byte, one cut short, an overlong form.
// Surrogates and values past U+10FFFF are decoded: what may stand is the caller's to say.
size_t decode_utf8(std::string_view bytes, size_t at, char32_t &c);

// `bytes` with every byte that does not belong to a valid UTF-8 sequence replaced by U+FFFD:
// for names (a file name is bytes) written into outputs that must be UTF-8.
std::string valid_utf8(std::string_view bytes);

} // namespace ruzur::host
