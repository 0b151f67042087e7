// Whether LibreOffice's type detection should hand a file to the WordStar import filter,
// judged from its first bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ruzur::libreoffice {

enum class ClaimMode {
    // The file's name is WordStar's own (.ws, .ws3 to .ws7, .wsd): any bytes are a WordStar
    // document unless another format's signature says otherwise.
    ByName,
    // Any other name (.doc, .txt, none): the bytes must look like WordStar themselves.
    ByContent,
};

// True when the bytes begin with the signature of a format that is not WordStar: an OLE2
// compound file (Word, Works), RTF, a zip package (DOCX, ODT), PDF, a byte-order mark, XML or
// HTML, WordPerfect, Word for DOS or Write, and common archives, images and executables.
bool has_foreign_signature(std::span<const uint8_t> head);

// True when the bytes are valid UTF-8 with at least one character outside ASCII (a truncated
// last character counts as valid): a text file of today, which WordStar never wrote.
bool is_utf8_text(std::span<const uint8_t> head);

// What in the bytes only WordStar 3 and 4 write, counted over `head`.
struct WordStarTraits {
    size_t softReturns = 0;  // 0x8D 0x0A, a line end the editor made by wrapping
    size_t highWordEnds = 0; // a letter with the high bit set before a blank or a line end
    size_t dotCommands = 0;  // a line beginning with a dot command (".PL 66", ".." ...)
    size_t printCodes = 0;   // ^B, ^S, ^Y, ^T, ^V, ^D, ^X: the attribute toggles
    size_t nulBytes = 0;     // never in a WordStar 3 or 4 document
};
WordStarTraits wordstar_traits(std::span<const uint8_t> head);

// The file type the filter should open the bytes with (VW_TYPE_WS4 to VW_TYPE_WS7), or 0 when
// the file is not claimed.
int16_t claim(std::span<const uint8_t> head, ClaimMode mode);

} // namespace ruzur::libreoffice
