// Which files LibreOffice's type detection hands to the WordStar import filter.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <ruzur_ar/vw_filter.h>

#include "ruzur/session.h"
#include "wordstar_claim.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using ruzur::libreoffice::claim;
using ruzur::libreoffice::ClaimMode;

std::vector<uint8_t> bytes_of(const std::string &s) {
    return {s.begin(), s.end()};
}

std::vector<uint8_t> head_of(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    bytes.resize(std::min<size_t>(bytes.size(), ruzur::host::kDetectBytes));
    return bytes;
}

// A WordStar 7 file's version header: 0x1D, a length, type 0, release 0x70, padding.
std::string ws7_header() {
    std::string h = "\x1D\x7D\x00\x00\x70"s;
    h.resize(128, '\0');
    h[127] = '\x7D';
    return h;
}

struct Case {
    const char *what;
    std::string bytes;
    int16_t byContent; // the type claimed under a .doc or .txt name, 0 for none
    int16_t byName;    // under a .ws name
};

TEST(LibreOfficeClaim, TableOfFirstBytes) {
    const std::string ole2 = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"s + std::string(504, '\0');
    const Case cases[] = {
        // WordStar 3 and 4: each mark alone is enough.
        {"soft return", "The first line of a\x8D\nparagraph.\r\n", VW_TYPE_WS4, VW_TYPE_WS4},
        {"high-bit word ends", "Thi\xF3 i\xF3 a tex\xF4 \r\n", VW_TYPE_WS4, VW_TYPE_WS4},
        {"dot command, lower case", ".mb5\r\n.po12\r\nText.\r\n", VW_TYPE_WS4, VW_TYPE_WS4},
        {"dot comment", "..a note to self\r\nText.\r\n", VW_TYPE_WS4, VW_TYPE_WS4},
        {"bold and underline toggles",
         "A \x02"
         "bold\x02 and \x13under\x13.\r\n",
         VW_TYPE_WS4, VW_TYPE_WS4},
        // WordStar 5 to 7: the host's identification.
        {"WordStar 7 header", ws7_header() + "Text\r\n", VW_TYPE_WS7, VW_TYPE_WS7},
        // Plain text of today is not WordStar's, whatever its name.
        {"plain ASCII", "Dear Sir,\r\nplain text... with a dot.\r\n...and an ellipsis\r\n", 0,
         VW_TYPE_WS4},
        {"word starting a line with a dot command's letters", ".place\r\n", 0, VW_TYPE_WS4},
        {"UTF-8 with high-bit bytes",
         "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
         "e \r\n",
         0, VW_TYPE_WS4},
        {"UTF-16 without a mark", "D\0e\0a\0r\0 \0\x02\0\x02\0"s, 0, VW_TYPE_WS4},
        {"one high-bit word end only (Latin-1 text)", "caf\xE9 au lait\r\n", 0, VW_TYPE_WS4},
        {"empty", "", 0, VW_TYPE_WS4},
        // Other formats' signatures, even with WordStar's marks after them, under any name.
        {"OLE2 compound file (Word)", ole2 + "tex\xF4 \x8D\n", 0, 0},
        {"RTF", "{\\rtf1\\ansi tex\xF4 \x8D\n}", 0, 0},
        {"zip package", "PK\x03\x04\x14\0"s + ".PA\r\n", 0, 0},
        {"PDF", "%PDF-1.7\n\x8D\n", 0, 0},
        {"UTF-8 mark", "\xEF\xBB\xBF.PA\r\n", 0, 0},
        {"HTML in upper case", "<HTML><BODY>.PA\r\n", 0, 0},
        {"WordPerfect", "\xFFWPC\x10\0\0\0"s, 0, 0},
        {"Word for DOS", "\x31\xBE\0\0\0\xAB\0\0"s + "\x8D\n", 0, 0},
    };
    for (const Case &c : cases) {
        const auto bytes = bytes_of(c.bytes);
        EXPECT_EQ(claim(bytes, ClaimMode::ByContent), c.byContent) << c.what << " (by content)";
        EXPECT_EQ(claim(bytes, ClaimMode::ByName), c.byName) << c.what << " (by name)";
    }
}

// Every real WordStar document, under whatever name it came with, and the examples.
TEST(LibreOfficeClaim, EveryCorpusDocumentAndExampleIsClaimedByContent) {
    std::vector<fs::path> documents = {fs::path(RUZUR_SOURCE_DIR) / "examples/letter.ws",
                                       fs::path(RUZUR_SOURCE_DIR) / "examples/report.ws"};
    if (fs::is_directory(RUZUR_CORPUS_DIR))
        for (const auto &entry : fs::directory_iterator(RUZUR_CORPUS_DIR)) {
            const std::string ext = entry.path().extension().string();
            if (entry.is_regular_file() && ext != ".md" && ext != ".tsv")
                documents.push_back(entry.path());
        }
    for (const fs::path &path : documents)
        EXPECT_NE(claim(head_of(path), ClaimMode::ByContent), 0) << path;
}

} // namespace
