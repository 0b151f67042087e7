// Type detection for LibreOffice: other formats' signatures first, then the host's file type
// detection (the version header of WordStar 5 to 7), then, for files whose name is not
// WordStar's own, the marks that WordStar 3 and 4 leave in their bytes.
#include "wordstar_claim.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include <ruzur_ar/vw_filter.h>

#include "ruzur/foreign_format.h"
#include "ruzur/session.h"

namespace ruzur::libreoffice {
namespace {

using namespace std::string_view_literals;

// Markup that LibreOffice opens with a filter of its own, beside the host's list of binary
// signatures; matched without regard to case.
constexpr std::array kMarkupSignatures = {"<?xml"sv, "<!doctype"sv, "<html"sv};

bool starts_with(std::span<const uint8_t> head, std::string_view signature) {
    if (head.size() < signature.size())
        return false;
    for (size_t i = 0; i < signature.size(); ++i) {
        uint8_t c = head[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<uint8_t>(c - 'A' + 'a');
        if (c != static_cast<uint8_t>(signature[i]))
            return false;
    }
    return true;
}

// The dot commands that WordStar 3 and 4 documents begin their lines with, upper case.
constexpr std::array kDotCommands = {
    "AV"sv, "AW"sv, "BN"sv, "BP"sv, "CC"sv, "CO"sv, "CP"sv, "CS"sv, "CV"sv, "CW"sv, "DF"sv, "DM"sv,
    "EI"sv, "EL"sv, "FI"sv, "FM"sv, "FO"sv, "F1"sv, "F2"sv, "F3"sv, "HE"sv, "H1"sv, "H2"sv, "H3"sv,
    "HM"sv, "IF"sv, "IG"sv, "IX"sv, "KR"sv, "L-"sv, "LH"sv, "LM"sv, "LQ"sv, "LS"sv, "MA"sv, "MB"sv,
    "MT"sv, "OC"sv, "OJ"sv, "OP"sv, "PA"sv, "PC"sv, "PE"sv, "PF"sv, "PG"sv, "PL"sv, "PM"sv, "PN"sv,
    "PO"sv, "PR"sv, "PS"sv, "RM"sv, "RP"sv, "RR"sv, "RV"sv, "SR"sv, "SV"sv, "TB"sv, "TC"sv, "UJ"sv,
    "UL"sv, "XE"sv, "XL"sv, "XQ"sv, "XR"sv, "XW"sv, "XX"sv,
};

bool is_letter(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_visible_ascii(uint8_t c) {
    return c > 0x20 && c < 0x7F;
}

// A dot command at `at`, the start of a line: "." and a command name that no letter follows
// (".PL66", ".mb5", ".HE" and a title), or ".." (a comment) but not an ellipsis.
bool dot_command_at(std::span<const uint8_t> head, size_t at) {
    if (at + 2 >= head.size() || head[at] != '.')
        return false;
    if (head[at + 1] == '.')
        return head[at + 2] != '.';
    char name[2];
    for (size_t k = 0; k < 2; ++k) {
        const uint8_t c = head[at + 1 + k];
        name[k] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    const std::string_view command(name, 2);
    if (std::find(kDotCommands.begin(), kDotCommands.end(), command) == kDotCommands.end())
        return false;
    return at + 3 >= head.size() || !is_letter(head[at + 3]);
}

} // namespace

bool has_foreign_signature(std::span<const uint8_t> head) {
    return !host::foreign_format(head).empty() ||
           std::any_of(kMarkupSignatures.begin(), kMarkupSignatures.end(),
                       [&](std::string_view s) { return starts_with(head, s); });
}

bool is_utf8_text(std::span<const uint8_t> head) {
    bool wide = false;
    for (size_t i = 0; i < head.size();) {
        const uint8_t c = head[i];
        size_t length;
        if (c < 0x80)
            length = 1;
        else if (c >= 0xC2 && c <= 0xDF)
            length = 2;
        else if (c >= 0xE0 && c <= 0xEF)
            length = 3;
        else if (c >= 0xF0 && c <= 0xF4)
            length = 4;
        else
            return false;
        for (size_t k = 1; k < length; ++k) {
            if (i + k == head.size())
                return wide || length > 1; // cut off at the end of what was read
            if ((head[i + k] & 0xC0) != 0x80)
                return false;
        }
        wide = wide || length > 1;
        i += length;
    }
    return wide;
}

WordStarTraits wordstar_traits(std::span<const uint8_t> head) {
    WordStarTraits t;
    for (size_t i = 0; i < head.size(); ++i) {
        const uint8_t c = head[i];
        const uint8_t next = i + 1 < head.size() ? head[i + 1] : 0x0D;
        if ((i == 0 || head[i - 1] == 0x0A) && dot_command_at(head, i))
            ++t.dotCommands;
        switch (c) {
        case 0x00:
            ++t.nulBytes;
            break;
        case 0x02:
        case 0x04:
        case 0x13:
        case 0x14:
        case 0x16:
        case 0x18:
        case 0x19:
            ++t.printCodes;
            break;
        case 0x8D:
            if (next == 0x0A)
                ++t.softReturns;
            break;
        default:
            if (c >= 0x80 && is_visible_ascii(c & 0x7F) && i > 0 && is_visible_ascii(head[i - 1]) &&
                (next == 0x20 || next == 0xA0 || next == 0x0D || next == 0x8D))
                ++t.highWordEnds;
            break;
        }
    }
    return t;
}

int16_t claim(std::span<const uint8_t> head, ClaimMode mode) {
    if (has_foreign_signature(head))
        return 0;
    const int16_t type = host::detect_file_type(head);
    if (mode == ClaimMode::ByName || type != VW_TYPE_WS4)
        return type;
    if (is_utf8_text(head))
        return 0;
    const WordStarTraits t = wordstar_traits(head);
    if (t.nulBytes > 0)
        return 0;
    const bool looks =
        t.softReturns > 0 || t.dotCommands > 0 || t.printCodes >= 2 || t.highWordEnds >= 2;
    return looks ? VW_TYPE_WS4 : 0;
}

} // namespace ruzur::libreoffice
