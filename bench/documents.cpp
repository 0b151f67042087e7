/*
 * Builds benchmark documents in memory and serves them back through a BlockFile. Generated kinds
 * come from a Writer that appends words, lines and paragraphs to one buffer and takes its random
 * choices from one seeded generator, so adding or moving a draw changes the bytes that follow. The
 * corpus kind joins real files picked through a provenance table. Both ways finish with a single
 * 0x1A. MemoryView then reads such a buffer through callbacks that share one position.
 */
#include "documents.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include <ruzur_ar/vw_filter.h>

namespace ruzur::bench {
namespace {

// word() splits off the last character and may set its high bit, so entries must be non-empty
// plain ASCII.
constexpr std::string_view kWords[] = {
    "the",    "of",       "and",       "to",       "in",      "a",         "is",       "that",
    "for",    "it",       "as",        "was",      "with",    "be",        "by",       "on",
    "not",    "he",       "this",      "are",      "or",      "his",       "from",     "at",
    "which",  "but",      "have",      "an",       "had",     "they",      "you",      "were",
    "their",  "one",      "all",       "we",       "can",     "her",       "has",      "there",
    "been",   "if",       "more",      "when",     "will",    "would",     "who",      "so",
    "no",     "document", "paragraph", "printer",  "margin",  "character", "keyboard", "editor",
    "letter", "column",   "report",    "question", "answer",  "meeting",   "Tuesday",  "office",
    "budget", "chapter",  "draft",     "revision", "section", "number",
};
constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];

constexpr uint8_t kSoftSpace = 0xA0;
constexpr char kSequence = 0x1D;
// Order matters: word() picks among the first three in 80 of 100 cases and among all five
// otherwise, which gives the first three about 31 % each and the last two 4 % each.
constexpr uint8_t kToggles[] = {0x02, 0x13, 0x19, 0x14, 0x16}; // bold, underline, italic, sup, sub

const char *const kDotLines[] = {
    ".LH 12\r\n",
    ".TB 5 10 15 #30 45\r\n",
    ".RR L----!----!----!----#----!----!-------R\r\n",
    ".LS 1\r\n",
    ".--L---!-----!-----!-----#-----R\r\n",
    ".PA\r\n",
};

class Random {
  public:
    // The + 1 keeps seed 0 from starting at state 0, which the shifts in next() could never leave.
    explicit Random(uint32_t seed) : state_(seed * 2654435761u + 1) {}
    uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    uint32_t below(uint32_t n) { return next() % n; }
    bool chance(uint32_t percent) { return below(100) < percent; }

  private:
    uint32_t state_;
};

class Writer {
  public:
    Writer(DocKind kind, uint32_t seed) : kind_(kind), random_(seed) {}

    std::vector<uint8_t> document(size_t bytes) {
        // The slack takes the last paragraph, which may run past the requested size.
        out_.reserve(bytes + 4096);
        if (kind_ == DocKind::Ws7)
            version_header();
        while (out_.size() < bytes)
            paragraph();
        out_.push_back(0x1A);
        // The move hands the buffer over without a copy but leaves the counters as they are, so a
        // Writer serves for one document.
        return std::move(out_);
    }

  private:
    void put(std::string_view s) { out_.insert(out_.end(), s.begin(), s.end()); }
    void put16(unsigned v) {
        out_.push_back(static_cast<uint8_t>(v & 0xFF));
        out_.push_back(static_cast<uint8_t>(v >> 8));
    }

    // An extended sequence: length (type byte to trailer, both included), type, data, trailer.
    void sequence(uint8_t type, const std::vector<uint8_t> &data) {
        // The 3 is the closing length (2 bytes) plus the closing 0x1D. One data byte gives 1 + 1 +
        // 3 = 5, so the version header is 1D 05 00 00 60 05 00 1D.
        const unsigned length = static_cast<unsigned>(1 + data.size() + 3);
        out_.push_back(static_cast<uint8_t>(kSequence));
        put16(length);
        out_.push_back(type);
        out_.insert(out_.end(), data.begin(), data.end());
        put16(length);
        out_.push_back(static_cast<uint8_t>(kSequence));
    }

    void version_header() { sequence(0, {0x60}); }

    void font_change() {
        // Ten times this value must fit the single third byte: 24 gives w1 = 180 and 240, 20 gives
        // 150 and 200.
        const int halfPoints = random_.chance(80) ? 24 : 20;
        const unsigned w1 = static_cast<unsigned>(halfPoints * 15 / 2);
        const unsigned w3 = 1 + random_.below(8); // a font id, size taken from w1
        sequence(2, {static_cast<uint8_t>(w1), static_cast<uint8_t>(w1 >> 8),
                     static_cast<uint8_t>(halfPoints * 10), 0, static_cast<uint8_t>(w3), 0});
    }

    void tab_sequence() { sequence(9, {0, 0, 0, 0, 0x20, 4}); }

    // A footnote: five unused bytes, the number record, then its text of two lines.
    void note() {
        ++notes_;
        std::string data(5, '\0');
        // A complete sequence nested in the note's data, built by hand: 1 type byte, 5 data bytes
        // and 3 for the trailer make the 9 at both ends. A field added here must change both.
        const char record[] = {kSequence,
                               9,
                               0,
                               3,
                               0,
                               0,
                               static_cast<char>(notes_ & 0xFF),
                               static_cast<char>((notes_ >> 8) & 0xFF),
                               0x30,
                               9,
                               0,
                               kSequence};
        // The size is passed because the record holds zero bytes, where a C string would end.
        data.append(record, sizeof record);
        data += "See the minutes of the meeting on Tuesday, page ";
        data += static_cast<char>('1' + notes_ % 9);
        data += " \x8D\x0A";
        // Kept apart from the literal above: an a directly after \x0A would be read as one more
        // hex digit.
        data += "and the draft budget.";
        sequence(3, std::vector<uint8_t>(data.begin(), data.end()));
    }

    void word() {
        const std::string_view w = kWords[random_.below(kWordCount)];
        uint8_t toggle = 0;
        // For the other kinds the test stops before chance(), so they spend no draw here.
        if (kind_ == DocKind::AttrHeavy && random_.chance(60))
            toggle = kToggles[random_.below(random_.chance(80) ? 3 : 5)];
        if (toggle)
            out_.push_back(toggle);
        put(w.substr(0, w.size() - 1));
        // WordStar marks many word ends with the high bit.
        const uint8_t last = static_cast<uint8_t>(w.back());
        // For example e, 0x65, goes out as 0xE5.
        out_.push_back(random_.chance(40) ? static_cast<uint8_t>(last | 0x80) : last);
        if (toggle)
            out_.push_back(toggle);
        columns_ += static_cast<int>(w.size());
    }

    // One line of text; `last` ends the paragraph with a hard return.
    void line(bool last) {
        // Counts printed columns only: toggles, font changes and notes add bytes but no width.
        columns_ = 0;
        if (kind_ == DocKind::Ws7)
            font_change();
        // A last line aims at 20 to 59 columns. The loop ends after the word that reaches the
        // width, so lines can run a little over.
        const int width = last ? 20 + static_cast<int>(random_.below(40)) : 60;
        bool tabbed = false;
        bool noted = false;
        while (columns_ < width) {
            word();
            if (kind_ == DocKind::Ws7 && !tabbed && columns_ > 20) {
                tab_sequence();
                columns_ += 4;
                tabbed = true;
            }
            // lines_ counts from 0, so this picks the 20th, 40th and so on. A short last line may
            // end before column 30, and its note is then left out, not moved to the next line.
            if (kind_ == DocKind::Ws7 && !noted && lines_ % 20 == 19 && columns_ > 30) {
                note();
                noted = true;
            }
            out_.push_back(' ');
            ++columns_;
            // Justification pads with soft spaces.
            if (!last && random_.chance(15)) {
                out_.push_back(kSoftSpace);
                ++columns_;
            }
        }
        if (last) {
            put("\r\n");
        } else {
            out_.push_back(0x8D);
            out_.push_back(0x0A);
        }
        ++lines_;
    }

    void paragraph() {
        // Two to seven lines. Seed 0 starts at state 1, whose first draw is 270369; 270369 % 6 = 3
        // makes the first paragraph 5 lines long.
        const int lines = 2 + static_cast<int>(random_.below(6));
        for (int i = 0; i < lines; ++i)
            line(i == lines - 1);
        if (random_.chance(30))
            put("\r\n");
        // Tested only between paragraphs, so a dot command starts its own line and the gap varies
        // from 10 to 16 text lines.
        if (kind_ == DocKind::DotHeavy && lines_ - lastDot_ >= 10) {
            put(kDotLines[dots_++ % (sizeof kDotLines / sizeof kDotLines[0])]);
            lastDot_ = lines_;
        }
    }

    DocKind kind_;
    Random random_;
    std::vector<uint8_t> out_;
    int columns_ = 0;
    long lines_ = 0;
    long lastDot_ = 0;
    unsigned dots_ = 0;
    unsigned notes_ = 0;
};

} // namespace

const char *kind_name(DocKind kind) {
    switch (kind) {
    case DocKind::Ws4Plain:
        return "ws4_plain";
    case DocKind::AttrHeavy:
        return "attributes";
    case DocKind::DotHeavy:
        return "dot_commands";
    case DocKind::Ws7:
        return "ws7_notes";
    case DocKind::Corpus:
        return "corpus";
    }
    return "?";
}

// Leaves *kind untouched when no name matches. A new kind must be added to this list as well as to
// kind_name().
bool kind_from_name(const std::string &name, DocKind *kind) {
    for (DocKind k :
         {DocKind::Ws4Plain, DocKind::AttrHeavy, DocKind::DotHeavy, DocKind::Ws7, DocKind::Corpus})
        if (name == kind_name(k)) {
            *kind = k;
            return true;
        }
    return false;
}

int16_t kind_file_type(DocKind kind) {
    return kind == DocKind::Ws7 ? VW_TYPE_WS7 : VW_TYPE_WS4;
}

// The corpus ignores the seed, and its reason for failing is dropped here: an empty result is the
// only sign.
std::vector<uint8_t> make_document(DocKind kind, size_t bytes, uint32_t seed) {
    if (kind == DocKind::Corpus)
        return make_corpus_document(corpus_dir(), bytes);
    return Writer(kind, seed).document(bytes);
}

std::string corpus_dir() {
    const char *set = std::getenv("RUZUR_CORPUS_DIR");
    return set && *set ? set : RUZUR_BENCH_CORPUS_DIR;
}

std::vector<uint8_t> make_corpus_document(const std::string &dir, size_t bytes, std::string *why) {
    auto fail = [&](std::string reason) {
        if (why)
            *why = std::move(reason);
        return std::vector<uint8_t>{};
    };
    // PROVENANCE.tsv names each file and guesses its WordStar version ("WS3/4 (CP/M)",
    // "WS4 (DOS)", "WS7 ..."): the guess picks the files without a version header.
    std::ifstream provenance(dir + "/PROVENANCE.tsv");
    if (!provenance)
        return fail("no corpus at " + dir + " (no PROVENANCE.tsv)");
    std::vector<std::string> names;
    std::string row;
    std::getline(provenance, row); // the heading
    while (std::getline(provenance, row)) {
        std::vector<std::string> fields;
        std::istringstream cells(row);
        // Empty cells between tabs are kept, so the column numbers used below hold.
        for (std::string field; std::getline(cells, field, '\t');)
            fields.push_back(field);
        if (fields.size() > 5 && (fields[5].starts_with("WS3/4") || fields[5].starts_with("WS4")))
            names.push_back(fields[0]);
    }
    // Sorting makes the result independent of the row order in the table.
    std::sort(names.begin(), names.end());

    std::vector<std::vector<uint8_t>> texts;
    for (const std::string &name : names) {
        std::ifstream file(dir + "/" + name, std::ios::binary);
        std::vector<uint8_t> text{std::istreambuf_iterator<char>(file), {}};
        // Cuts at the first end mark, so that none is left in the middle of the joined document. A
        // file that can't be opened reads as empty and is passed over.
        text.erase(std::find(text.begin(), text.end(), uint8_t{0x1A}), text.end());
        if (!text.empty())
            texts.push_back(std::move(text));
    }
    // Also protects the loop below, which would never end without a text to add.
    if (texts.empty())
        return fail("no WordStar 3/4 documents in " + dir);

    std::vector<uint8_t> out;
    out.reserve(bytes + 64 * 1024);
    // Texts are added whole: for texts of 30 and 50 bytes and 100 wanted, the size goes 30, 80,
    // 110 and stops there.
    while (out.size() < bytes)
        for (const auto &text : texts) {
            out.insert(out.end(), text.begin(), text.end());
            if (out.size() >= bytes)
                break;
        }
    out.push_back(0x1A);
    return out;
}

// The handle stores this object's address, so the view must stay where it was built while the
// handle is in use, and the bytes must outlive it.
MemoryView::MemoryView(const uint8_t *data, size_t size)
    : handle_{{close_rtn, read_rtn, nullptr, seek_rtn, tell_rtn, nullptr, open_rtn}, this},
      data_(data), size_(size) {}

int32_t MemoryView::close_rtn(BlockFile) {
    return 0;
}

int32_t MemoryView::read_rtn(BlockFile file, void *buffer, uint32_t wanted, uint32_t *got) {
    MemoryView &view = from(file);
    // position_ never exceeds size_, so the subtraction can't wrap. At the end the read succeeds
    // with a count of 0.
    const size_t n = std::min<size_t>(wanted, view.size_ - view.position_);
    std::memcpy(buffer, view.data_ + view.position_, n);
    view.position_ += n;
    *got = static_cast<uint32_t>(n);
    return 0;
}

int32_t MemoryView::seek_rtn(BlockFile file, int32_t origin, int32_t offset) {
    MemoryView &view = from(file);
    // Any origin but IO_SEEK_END counts from the start. With 100 bytes, -10 from the end gives 90,
    // while +1 gives 101, which is refused and leaves the position alone.
    const int64_t base = origin == IO_SEEK_END ? static_cast<int64_t>(view.size_) : 0;
    const int64_t target = base + offset;
    if (target < 0 || target > static_cast<int64_t>(view.size_))
        return -1;
    view.position_ = static_cast<size_t>(target);
    return 0;
}

int32_t MemoryView::tell_rtn(BlockFile file, uint32_t *position) {
    *position = static_cast<uint32_t>(from(file).position_);
    return 0;
}

int32_t MemoryView::open_rtn(BlockFile *, int32_t, const void *, int32_t) {
    return -1;
}

} // namespace ruzur::bench
