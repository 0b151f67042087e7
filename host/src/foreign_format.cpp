/*
 * Recognizes files of other formats by their first bytes and returns a phrase for a message, or an
 * empty view when no signature fits.
 */
#include "ruzur/foreign_format.h"

#include <algorithm>

namespace ruzur::host {
namespace {

// The sv suffix keeps NUL bytes inside a signature, where a plain C string would end at the first
// one. Some literals are split in two because a hex escape would otherwise swallow a following hex
// digit.
struct Signature {
    std::string_view bytes;
    std::string_view what;
};

using namespace std::string_view_literals;

// Binary magic numbers (bytes no document begins with: NULs, control codes, runs of bytes above
// 0x7F) and headers that a letter or a report never starts with.
constexpr Signature kSignatures[] = {
    {"\x89PNG\r\n\x1a\n"sv, "a PNG image"},
    {"\xff\xd8\xff"sv, "a JPEG image"},
    {"GIF87a"sv, "a GIF image"},
    {"GIF89a"sv, "a GIF image"},
    {"II*\0"sv, "a TIFF image"},
    {"MM\0*"sv, "a TIFF image"},
    {"%PDF-"sv, "a PDF document"},
    {"PK\x03\x04"sv, "a ZIP archive (DOCX, ODT, ...)"},
    {"PK\x05\x06"sv, "a ZIP archive (DOCX, ODT, ...)"},
    {"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"sv, "an OLE2 compound file (Word 97, Excel, ...)"},
    {"{\\rtf"sv, "an RTF document"},
    {"\xffWPC"sv, "a WordPerfect document"},
    {"\x31\xbe\0\0"sv, "a Word for DOS or Write document"},
    {"\x32\xbe\0\0"sv, "a Word for DOS or Write document"},
    {"\xdb\xa5\x2d\0"sv, "a Word 2 document"},
    {"%!PS"sv, "a PostScript file"},
    {"\x7f"
     "ELF"sv,
     "an ELF executable"},
    {"\x1f\x8b"sv, "a gzip archive"},
    {"\xfd"
     "7zXZ\0"sv,
     "an xz archive"},
    {"7z\xbc\xaf\x27\x1c"sv, "a 7-Zip archive"},
    {"Rar!\x1a\x07"sv, "a RAR archive"},
    {"SQLite format 3\0"sv, "an SQLite database"},
    {"\xef\xbb\xbf"sv, "UTF-8 text with a byte-order mark"},
    {"\xff\xfe"sv, "UTF-16 text with a byte-order mark"},
    {"\xfe\xff"sv, "UTF-16 text with a byte-order mark"},
};

} // namespace

// A head shorter than a signature cannot match it, so pass enough bytes for the longest. The cast
// matters where char is signed: 0x89 would be -119 there and never equal 137. The result points to
// static text and stays valid.
std::string_view foreign_format(std::span<const uint8_t> head) {
    for (const Signature &s : kSignatures)
        if (head.size() >= s.bytes.size() &&
            std::equal(s.bytes.begin(), s.bytes.end(), head.begin(),
                       [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }))
            return s.what;
    return {};
}

} // namespace ruzur::host
