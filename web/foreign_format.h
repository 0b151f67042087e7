// Files that announce another format in their first bytes, which the page refuses rather
// than show them read as WordStar 4 text (which every byte string is).
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

namespace ruzur::web {

// The name of the format whose signature `head` begins with, or null.
inline const char *foreign_format(std::span<const uint8_t> head) {
    static const struct {
        const char *signature;
        size_t size;
        const char *name;
    } kSignatures[] = {
        {"\x89PNG\r\n\x1a\n", 8, "a PNG image"},
        {"\xff\xd8\xff", 3, "a JPEG image"},
        {"GIF8", 4, "a GIF image"},
        {"%PDF-", 5, "a PDF document"},
        {"PK\x03\x04", 4, "a zip archive"},
        {"\x7f"
         "ELF",
         4, "an executable"},
        {"{\\rtf", 5, "an RTF document"},
        {"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8, "an OLE (Word 97 or Excel) file"},
        {"\xef\xbb\xbf", 3, "UTF-8 text with a byte-order mark"},
        {"\xff\xfe", 2, "UTF-16 text"},
        {"\xfe\xff", 2, "UTF-16 text"},
    };
    for (const auto &s : kSignatures)
        if (head.size() >= s.size && std::memcmp(head.data(), s.signature, s.size) == 0)
            return s.name;
    return nullptr;
}

} // namespace ruzur::web
