// What every format shows of documents read through the filter: the words a reader sees in
// each output, whatever markup carries them (the packages' XML, the PDF's text read back).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "golden_support.h"
#include "package_support.h"
#include "render_support.h"
#include "ruzur/session.h"
#include "sequence_support.h"

namespace ruzur::test {
namespace {

using Bytes = std::vector<uint8_t>;

// A WordStar 7 footnote whose number record carries `number`, with its text.
void footnote(Bytes &out, int number, std::string_view text) {
    Bytes note(5, 0);
    sequence(note, 3, {0, 0, static_cast<uint8_t>(number), 0, 0x30});
    put(note, text);
    sequence(out, 3, note);
}

std::string convert(const Bytes &bytes, std::string_view format) {
    host::Session session(filter_module(), host::Input::from_bytes(bytes));
    std::ostringstream out;
    auto renderer = host::make_renderer(format, host::RenderOptions{}, out);
    host::render(session, *renderer);
    return out.str();
}

// What a reader of the format sees as text: the output itself, the packages' main parts, the
// PDF through pdftotext. Empty when the format is not built or its reader is missing.
std::string visible(const Bytes &bytes, std::string_view format) {
    if (!host::find_format(format))
        return {};
    const std::string out = convert(bytes, format);
    if (format == "docx" || format == "odt") {
        std::string xml;
        for (const Member &m : read_zip(out))
            if (m.name.ends_with(".xml"))
                xml += m.data;
        return xml;
    }
    if (format == "pdf") {
        if (!have_tool("pdftotext"))
            return {};
        return run_tool("pdftotext \"$1\" -", out, ".pdf").out;
    }
    return out;
}

Bytes read_bytes(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

const std::vector<std::string> kShown = {"text", "markdown", "html", "rtf",
                                         "docx", "odt",      "pdf",  "json"};

TEST(EveryFormat, DeletionFillersAreNeverShown) {
    // 0x7F fills deleted text; 0xFF reads as 0x7F. Inside a word, as a run of its own, and as
    // a paragraph's only content.
    Bytes doc;
    put(doc, "Fil\x7Fled \x7F\x7F\x7F\x7F word\xFF\xFF end\r\n\x7F\x7F\r\nnext\r\n");
    for (const std::string &format : kShown) {
        const std::string seen = visible(doc, format);
        if (seen.empty())
            continue;
        EXPECT_EQ(seen.find("\u2302"), std::string::npos) << format;
        EXPECT_EQ(seen.find("\\u8962"), std::string::npos) << format; // RTF's form of it
        EXPECT_EQ(seen.find("\\u007f"), std::string::npos) << format; // JSON's
        EXPECT_EQ(seen.find('\x7F'), std::string::npos) << format;
        EXPECT_NE(seen.find("Filled"), std::string::npos) << format;
        EXPECT_NE(seen.find("word end"), std::string::npos) << format;
    }
}

TEST(EveryFormat, NotesNumberedZeroTakeTheNextNumber) {
    // Records of 0, 0, 5, 0: WordStar prints 1, 2, 5, 6.
    Bytes doc;
    sequence(doc, 0, {0x70});
    put(doc, "One");
    footnote(doc, 0, "first note");
    put(doc, " two");
    footnote(doc, 0, "second note");
    put(doc, " three");
    footnote(doc, 5, "fifth note");
    put(doc, " four");
    footnote(doc, 0, "sixth note");
    put(doc, ".\r\n\x1A");
    // How each format writes a note's number where it can be seen, and the numbers it shows:
    // Markdown labels its notes in order itself; RTF, DOCX and ODT leave the numbering to the
    // word processor.
    struct Shown {
        std::string format, form;
        std::vector<int> numbers;
    };
    const std::vector<Shown> shown = {{"text", "[N]", {1, 2, 5, 6}},
                                      {"html", ">N<", {1, 2, 5, 6}},
                                      {"json", "\"number\":N", {1, 2, 5, 6}},
                                      {"markdown", "[^N]", {1, 2, 3, 4}},
                                      {"pdf", "N", {1, 2, 5, 6}}};
    for (const Shown &f : shown) {
        const std::string seen = visible(doc, f.format);
        if (seen.empty())
            continue;
        auto as = [&](int n) {
            std::string s = f.form;
            s.replace(s.find('N'), 1, std::to_string(n));
            return s;
        };
        for (int n : f.numbers)
            EXPECT_NE(seen.find(as(n)), std::string::npos) << f.format << " " << n << "\n" << seen;
        if (f.format != "pdf") { // there a lone 0 could be anything
            EXPECT_EQ(seen.find(as(0)), std::string::npos) << f.format << "\n" << seen;
        }
    }
}

// The widest line of `bytes` ended by a hard return, in columns as the reader counts them
// (a tab 8, a soft space 1).
size_t widest_hard_line(const Bytes &bytes) {
    size_t widest = 0, width = 0;
    for (uint8_t c : bytes) {
        if (c == 0x1A)
            break;
        if (c == 0x0D || c == 0x8D) {
            if (c == 0x0D)
                widest = std::max(widest, width);
            width = 0;
        } else if (c == 0x09 || c == 0x89) {
            width += 8;
        } else if ((c & 0x7F) >= 0x20) {
            ++width;
        }
    }
    return widest;
}

size_t columns(std::string_view utf8) {
    size_t n = 0;
    for (char c : utf8)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// Every real document in every format: no deletion filler shown; in the text no line wider
// than the 65-column text area unless the source typed one that wide with a hard return
// (where the source wrapped, its lines were no wider than the area).
TEST(EveryFormat, CorpusDocumentsShowNoFillerAndNoWrappedLineWiderThanTheArea) {
    const std::filesystem::path corpus = RUZUR_CORPUS_DIR;
    if (!std::filesystem::is_directory(corpus))
        GTEST_SKIP() << "no corpus at " << corpus;
    size_t documents = 0;
    for (const auto &entry : std::filesystem::directory_iterator(corpus)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || name.ends_with(".md") || name.ends_with(".tsv"))
            continue;
        ++documents;
        const Bytes bytes = read_bytes(entry.path());
        for (const std::string &format : kShown) {
            const std::string seen = visible(bytes, format);
            EXPECT_EQ(seen.find("\u2302"), std::string::npos) << name << " as " << format;
            EXPECT_EQ(seen.find("\\u8962"), std::string::npos) << name << " as " << format;
        }
        const size_t widest = std::max<size_t>(65, widest_hard_line(bytes));
        std::istringstream lines(convert(bytes, "text"));
        for (std::string line; std::getline(lines, line);)
            EXPECT_LE(columns(line), widest) << name << ": " << line;
    }
    EXPECT_GT(documents, 20u);
}

} // namespace
} // namespace ruzur::test
