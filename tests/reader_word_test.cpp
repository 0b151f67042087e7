// Word boundaries that only a soft space or a soft line end marks: reported as blanks where
// they separate two words, dropped where a typed blank, a tab, a hyphen or a line end already
// separates them. Read straight, in chunks and across the stream's 2048-byte blocks alike,
// and on the real documents of the corpus.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "reader_support.h"
#include "ruzur/renderer.h"
#include "ruzur/session.h"

namespace ruzur::test {
namespace {

// The events that show word boundaries, as text: characters, '\t' for a tab, '~' for a soft
// hyphen, <n+> and <n-> for attribute n on and off, [ and ] around a note, '\n' for a
// paragraph end.
std::string shown(const Trace &events) {
    std::string out;
    for (const std::string &event : events) {
        std::istringstream in(event);
        std::string name;
        int first = 0, second = 0;
        in >> name >> first >> second;
        if (name == "SoEmitChar")
            out += static_cast<char>(first);
        else if (name == "SoEmitSpecial")
            out += first == SO_SPECIAL_TAB ? '\t' : first == SO_SPECIAL_SOFT_HYPHEN ? '~' : '?';
        else if (name == "SoSetAttribute")
            out += "<" + std::to_string(first) + (second ? "+>" : "->");
        else if (name == "SoEmitBreak" && first == SO_BREAK_PARAGRAPH)
            out += '\n';
        else if (name == "SoEmitBreak" && first == SO_BREAK_NOTE_BEGIN)
            out += '[';
        else if (name == "SoEmitBreak" && first == SO_BREAK_NOTE_END)
            out += ']';
    }
    return out;
}

const uint8_t kSoftSpace = 0xA0;

struct Case {
    const char *name;
    Bytes document;
    const char *expected;
};

std::vector<Case> cases() {
    const Bytes ss = {kSoftSpace};
    return {
        {"soft space between words", text("RPN") + ss + text("Notation") + kHard, "RPN Notation\n"},
        {"every soft space of a run", text("a") + repeat(kSoftSpace, 3) + text("b") + kHard,
         "a   b\n"},
        {"soft space before a typed blank", text("a") + ss + text(" b") + kHard, "a b\n"},
        {"soft space after a typed blank", text("a ") + ss + text("b") + kHard, "a b\n"},
        {"leading soft spaces indent", repeat(kSoftSpace, 2) + text("a") + kHard, "a\n"},
        {"soft space before a hard line end", text("a") + ss + kHard, "a\n"},
        {"soft space before a tab", text("a") + ss + b({0x09}) + text("b") + kHard, "a\tb\n"},
        {"soft space after a tab", text("a") + b({0x09}) + ss + text("b") + kHard, "a\tb\n"},
        {"soft space before a binding space", text("a") + ss + b({0x0F}) + text("b") + kHard,
         "a b\n"},
        // The blank stands where the soft space does, before the toggle after it.
        {"toggle after the run", text("a") + ss + b({0x02}) + text("b") + b({0x02}) + kHard,
         "a <2+>b<2->\n"},
        {"toggle inside the run", text("a") + ss + b({0x13}) + ss + text("b") + kHard,
         "a <4+> b\n"},
        {"escaped character after the run", text("a") + ss + b({0x1B, 0x81, 0x1C}) + kHard,
         "a \x81\n"},
        {"soft line end between words", text("was") + kSoft + text("my") + kHard, "was my\n"},
        {"soft line end after a blank", text("was ") + kSoft + text("my") + kHard, "was my\n"},
        {"soft line end after a hyphen", text("re-") + kSoft + text("served") + kHard,
         "re-served\n"},
        {"soft line end after a soft hyphen",
         text("re") + b({0x1F}) + kSoft + text("served") + kHard, "re~served\n"},
        // A hyphen joins the parts of a word or number; a dash rule or a dash of two hyphens
        // stands between words.
        {"soft line end after a digit's hyphen", text("10-") + kSoft + text("16") + kHard,
         "10-16\n"},
        {"soft line end after a high-bit hyphen",
         text("RAM") + b({0xAD}) + kSoft + text("Floppy") + kHard, "RAM-Floppy\n"},
        {"soft line end after a dash rule", text("------") + kSoft + text("9+3=12") + kHard,
         "------ 9+3=12\n"},
        {"soft line end after a dash of two hyphens",
         text("it --") + kSoft + text("especially") + kHard, "it -- especially\n"},
        {"soft line end after a hyphen alone", text("a -") + kSoft + text("b") + kHard, "a - b\n"},
        {"soft line end after a hyphen after a toggle",
         text("RAM") + b({0x02}) + text("-") + kSoft + text("x") + kHard, "RAM<2+>-x\n"},
        // The next line's typed blanks after a soft hyphen are no word boundary: the word goes
        // on after them, with or without soft spaces among them.
        {"soft line end after a soft hyphen before typed blanks",
         text("fle") + b({0x1E}) + kSoft + text("   xible") + kHard, "fle~xible\n"},
        {"soft line end after a soft hyphen before soft spaces and blanks",
         text("fle") + b({0x1E}) + kSoft + repeat(kSoftSpace, 2) + text(" xible ok") + kHard,
         "fle~xible ok\n"},
        {"soft line end after a soft hyphen before a toggle and blanks",
         text("fle") + b({0x1E}) + kSoft + b({0x13}) + text("  xible") + kHard, "fle~<4+>xible\n"},
        {"soft line end before a blank", text("was") + kSoft + text(" my") + kHard, "was my\n"},
        {"soft line end before a tab", text("was") + kSoft + b({0x09}) + text("my") + kHard,
         "was\tmy\n"},
        {"soft line end and 0x8A", text("was") + b({0x8D, 0x8A}) + text("my") + kHard, "was my\n"},
        {"soft line end after soft spaces", text("was") + ss + kSoft + text("my") + kHard,
         "was my\n"},
        // The next line's leading soft spaces and toggles, and dot lines, do not count: the
        // blank comes right before the next character.
        {"soft line end before leading soft spaces",
         text("was") + kSoft + repeat(kSoftSpace, 4) + text("my") + kHard, "was my\n"},
        {"soft line end before a toggle", text("was") + kSoft + b({0x02}) + text("my") + kHard,
         "was<2+> my\n"},
        {"soft line end before a dot line",
         text("was") + kSoft + text(".PA") + kHard + text("my") + kHard, "was my\n"},
        {"soft line end before a paragraph end", text("was") + kSoft + kHard + text("my") + kHard,
         "was\nmy\n"},
        {"soft line end in a note",
         text("x") + note(3, text("was") + kSoft + text("my")) + text("y") + kHard,
         "x[\nwas my]y\n"},
        {"soft space before a note's end", text("x") + note(3, text("a") + ss) + text("b") + kHard,
         "x[\na]b\n"},
    };
}

TEST(ReaderWords, SoftSpacesAndSoftLineEndsBetweenWords) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        const Trace straight = body(c.document);
        EXPECT_EQ(shown(straight), c.expected);
        for (Chunking chunking : {Chunking::SaveRestore, Chunking::FreshInstance})
            EXPECT_EQ(join_chunks(read_chunks(c.document, chunking)), straight);
    }
}

// The look-ahead over a run and the blank a soft line end leaves pending work the same where
// the run or the line end straddles a block of the stream, or every byte is its own read.
TEST(ReaderWords, AcrossTheStreamsBlocks) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        const std::string expected = c.expected;
        for (size_t padding = 2036; padding <= 2050; ++padding) {
            SCOPED_TRACE(padding);
            // An empty paragraph of bytes that report nothing moves the case along the stream.
            const Bytes document = repeat(0x00, padding) + kHard + c.document;
            EXPECT_EQ(shown(body(document)), "\n" + expected);
        }
        ReadOptions byteReads;
        byteReads.readLimit = 1;
        EXPECT_EQ(shown(body(c.document, byteReads)), expected);
    }
}

std::string as_text(const std::filesystem::path &path) {
    host::SessionOptions options;
    host::Session session(static_rtns(), &WsInit, host::Input::open_file(path), options);
    std::ostringstream out;
    auto renderer = host::make_renderer("text", {}, out);
    session.read(*renderer, renderer->call_sink());
    return out.str();
}

// Pairs of blanks side by side among the characters a read reports.
size_t reported_blank_pairs(const Trace &events) {
    size_t pairs = 0;
    bool blank = false;
    for (const std::string &event : events) {
        const bool isBlank = event == "SoEmitChar 32";
        pairs += blank && isBlank;
        if (event.rfind("SoEmitChar ", 0) == 0 || event.rfind("SoEmitSpecial", 0) == 0 ||
            event.rfind("SoEmitBreak", 0) == 0)
            blank = isBlank;
    }
    return pairs;
}

TEST(ReaderWords, CorpusDocumentsKeepTheirWordsApart) {
    const std::filesystem::path corpus = RUZUR_CORPUS_DIR;
    if (!std::filesystem::is_directory(corpus))
        GTEST_SKIP() << "no corpus at " << corpus;
    const struct {
        const char *file;
        const char *phrase;
    } phrases[] = {
        {"romwbw_HP-RPN.HLP", "RPN Notation"},
        {"romwbw_HP-RPN.HLP", "For example (assuming the decimal display mode):"},
        {"cpmc_README.80", "WELCOME TO FORTH"},
    };
    for (const auto &p : phrases) {
        const std::filesystem::path path = corpus / p.file;
        if (!std::filesystem::exists(path)) {
            ADD_FAILURE() << path << " is missing from the corpus";
            continue;
        }
        EXPECT_NE(as_text(path).find(p.phrase), std::string::npos) << p.file << ": " << p.phrase;
    }

    // Justified prose: soft spaces stand beside the typed blanks, which stay single. Every pair
    // of blanks reported is one typed in the file.
    const std::filesystem::path justified = corpus / "wsconvrs_PROJECT.WS";
    if (!std::filesystem::exists(justified)) {
        ADD_FAILURE() << justified << " is missing from the corpus";
        return;
    }
    std::ifstream in(justified, std::ios::binary);
    const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    size_t typedPairs = 0;
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        typedPairs += bytes[i] == ' ' && bytes[i + 1] == ' ';
    const auto softSpaces = std::count(bytes.begin(), bytes.end(), kSoftSpace);
    ASSERT_GT(softSpaces, 1000) << "the justified document has changed";
    EXPECT_LE(reported_blank_pairs(read_straight(bytes)), typedPairs);
}

} // namespace
} // namespace ruzur::test
