// Pages read on their own by restoring the state kept at their start give the same paragraphs
// and notes as one straight read of the whole document.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "golden_support.h"
#include "ruzur/page_index.h"
#include "ruzur/page_index_cache.h"
#include "ruzur/session.h"

namespace {

using namespace ruzur::host;
using ruzur::test::filter_module;

// An extended sequence: 0x1D, its length from the type byte on, type, data, trailer.
std::string seq(uint8_t type, const std::string &data) {
    const size_t n = data.size() + 4;
    const char lo = static_cast<char>(n & 0xFF), hi = static_cast<char>(n >> 8);
    return std::string{'\x1D', lo, hi, static_cast<char>(type)} + data +
           std::string{lo, hi, '\x1D'};
}

std::string footnote(int number, const std::string &text) {
    const std::string record{'\x1D', '\x09', '\0',   '\x03', '\0',  '\0', static_cast<char>(number),
                             '\0',   '\x30', '\x09', '\0',   '\x1D'};
    return seq(3, std::string(5, '\0') + record + text);
}

// A WordStar 7 document of `paragraphs` paragraphs of one to three lines, with bold words,
// a centred line now and then, a dot command that changes the margins, and footnotes, some of
// two paragraphs, some numbered by their place, the last one ending with its own paragraph end
// or not.
std::string long_document(int paragraphs, bool endMark = true) {
    std::string d = seq(0, std::string(1, '\x70'));
    int note = 0;
    for (int i = 0; i < paragraphs; ++i) {
        if (i % 37 == 5)
            d += ".LM " + std::to_string(i % 9) + "\r\n";
        const std::string number = std::to_string(i);
        d += "Paragraph \x02" + number + "\x02 begins here";
        if (i % 11 == 3) {
            ++note;
            // Every third record carries 0: the note takes the number after the last one.
            d += footnote(note % 3 ? note : 0, "Note " + std::to_string(note) +
                                                   (i % 2 ? "\r\nits second paragraph." : "."));
        }
        for (int line = 0; line < i % 3; ++line)
            d += " and goes on\x8D\n for line " + std::to_string(line + 2) + " of it";
        d += ".\r\n";
    }
    if (endMark)
        d += '\x1A';
    return d;
}

// The text of a paragraph's runs (note references renumber from page to page).
std::string texts_of(const Paragraph &p) {
    std::string out;
    for (const Inline &item : p.content)
        out += item.kind == InlineKind::NoteRef ? std::string("<note>") : item.text;
    return out;
}

Document straight(const std::string &bytes) {
    DocumentCollector out;
    Session session(filter_module(), Input::from_bytes({bytes.begin(), bytes.end()}));
    session.read(out);
    return out.document;
}

Document page(const PageIndex &index, const std::string &bytes, size_t k) {
    DocumentCollector out;
    Input input = Input::from_bytes({bytes.begin(), bytes.end()});
    index.read_page(filter_module(), input, k, out);
    return out.document;
}

PageIndex index_of(const std::string &bytes, uint32_t perPage) {
    Input input = Input::from_bytes({bytes.begin(), bytes.end()});
    return PageIndex(filter_module(), input, {perPage, {}, {}});
}

// Every page, in order, makes the straight read: paragraphs, and notes with their references
// counted from the page's first note.
void expect_pages_make_document(const std::string &bytes, uint32_t perPage) {
    SCOPED_TRACE("paragraphs per page " + std::to_string(perPage));
    const Document whole = straight(bytes);
    const PageIndex index = index_of(bytes, perPage);
    EXPECT_EQ(index.paragraphs(), whole.paragraphs.size());
    EXPECT_EQ(index.notes(), whole.notes.size());
    EXPECT_EQ(index.end(), whole.end);
    std::vector<Paragraph> paragraphs;
    std::vector<Note> notes;
    for (size_t k = 0; k < index.pages(); ++k) {
        const Document p = page(index, bytes, k);
        EXPECT_EQ(p.info, whole.info);
        EXPECT_EQ(index.first_paragraph(k), paragraphs.size()) << "page " << k;
        EXPECT_EQ(index.first_note(k), notes.size()) << "page " << k;
        if (k + 1 < index.pages()) {
            EXPECT_EQ(p.paragraphs.size(), perPage) << "page " << k;
        } else if (index.pages() > 1) {
            EXPECT_FALSE(p.paragraphs.empty()) << "an empty last page";
        }
        for (Paragraph q : p.paragraphs) {
            for (Inline &item : q.content)
                if (item.kind == InlineKind::NoteRef)
                    item.note += notes.size();
            paragraphs.push_back(q);
        }
        notes.insert(notes.end(), p.notes.begin(), p.notes.end());
    }
    EXPECT_TRUE(paragraphs == whole.paragraphs);
    EXPECT_TRUE(notes == whole.notes);
}

TEST(PageIndex, PagesMakeTheStraightRead) {
    const struct {
        const char *name;
        std::string bytes;
    } documents[] = {
        {"long, with notes", long_document(500)},
        {"no end mark", long_document(41, false)},
        {"ends at a page boundary", long_document(40)},
        {"empty", ""},
        {"one unended line", "no paragraph end"},
        {"letter.ws", ruzur::test::read_file(ruzur::test::kSourceDir / "examples/letter.ws")},
        {"report.ws", ruzur::test::read_file(ruzur::test::kSourceDir / "examples/report.ws")},
        // Dot lines that hold their attributes aside while a note begins or ends in them: a
        // page restored there once re-stated them to the other side.
        {"bold across a dot line with a note end",
         std::string("\x1d\x09\x00\x03\x00\x00\x00\x00\x79\x02\x0d\x2e\x4c\x00\x09\x00\x00\x74"
                     "\x0d\x09\x00",
                     21)},
        {"superscript across a dot line with a note begin",
         std::string("\x14\x0d\x2e\x78\x73\x1d\x14\x00\x04\x01\x00\x0d\x2e\x78\x73", 15)},
    };
    for (const auto &d : documents) {
        SCOPED_TRACE(d.name);
        for (uint32_t perPage : {1u, 4u, 20u, 200u})
            expect_pages_make_document(d.bytes, perPage);
    }
}

TEST(PageIndex, CountsPagesAndKeepsOneRecordEach) {
    const PageIndex index = index_of(long_document(1000), 200);
    EXPECT_EQ(index.pages(), 5u);
    EXPECT_EQ(index.notes(), 91u);
    EXPECT_EQ(index.first_paragraph(4), 800u);
    EXPECT_EQ(index.file_type(), VW_TYPE_WS7);
    EXPECT_EQ(index.type_name(), "WordStar 7");
    EXPECT_LT(index.memory_bytes(), 4 * (VW_SAVE_SIZE + 64) + 512);
    EXPECT_EQ(index_of("", 200).pages(), 1u);
    EXPECT_THROW(page(index, long_document(1000), 5), std::out_of_range);
}

TEST(PageIndex, ADocumentOfMorePagesThanRecordsGetsLargerPages) {
    const std::string bytes = long_document(500);
    const Document whole = straight(bytes);
    Input input = Input::from_bytes({bytes.begin(), bytes.end()});
    PageIndexOptions options;
    options.paragraphsPerPage = 3;
    options.maxPages = 8;
    const PageIndex index(filter_module(), input, options);
    // 500 paragraphs: 3 a page would be 167 pages; 8 records allow pages of 96.
    EXPECT_EQ(index.paragraphs_per_page(), 96u);
    EXPECT_EQ(index.pages(), 6u);
    std::vector<Paragraph> paragraphs;
    for (size_t k = 0; k < index.pages(); ++k) {
        EXPECT_EQ(index.first_paragraph(k), k * 96) << "page " << k;
        for (const Paragraph &p : page(index, bytes, k).paragraphs)
            paragraphs.push_back(p);
    }
    ASSERT_EQ(paragraphs.size(), whole.paragraphs.size());
    for (size_t i = 0; i < paragraphs.size(); ++i)
        EXPECT_EQ(texts_of(paragraphs[i]), texts_of(whole.paragraphs[i])) << "paragraph " << i;
}

TEST(PageIndex, IndexingPastItsDeadlineThrows) {
    const std::string bytes = long_document(3000);
    Input input = Input::from_bytes({bytes.begin(), bytes.end()});
    PageIndexOptions late;
    late.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    EXPECT_THROW(PageIndex(filter_module(), input, late), PageTimeout);
}

TEST(PageIndex, APageReadPastItsDeadlineThrows) {
    const std::string bytes = long_document(3000);
    const PageIndex index = index_of(bytes, 3000);
    DocumentCollector out;
    Input input = Input::from_bytes({bytes.begin(), bytes.end()});
    PageReadOptions late;
    late.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    EXPECT_THROW(index.read_page(filter_module(), input, 0, out, late), PageTimeout);
}

TEST(PageIndexCache, BuildsOnceEvictsAndRebuildsChangedFiles) {
    const std::string bytes = long_document(300);
    const Document whole = straight(bytes);
    int built = 0;
    auto build = [&] {
        ++built;
        return index_of(bytes, 100);
    };
    PageIndexCache cache(2, 1 << 20);
    const PageIndexCache::Stamp stamp{bytes.size(), 1};
    auto a = cache.get("a", stamp, build);
    EXPECT_EQ(cache.get("a", stamp, build), a);
    EXPECT_EQ(built, 1);
    // A changed size or time is another document.
    EXPECT_NE(cache.get("a", {bytes.size(), 2}, build), a);
    EXPECT_EQ(built, 2);
    // Two more push "a" out; it comes back rebuilt, and its pages are still right.
    cache.get("b", stamp, build);
    cache.get("c", stamp, build);
    EXPECT_EQ(cache.documents(), 2u);
    auto again = cache.get("a", {bytes.size(), 2}, build);
    EXPECT_EQ(built, 5);
    std::vector<Paragraph> middle = page(*again, bytes, 1).paragraphs;
    for (Paragraph &p : middle)
        for (Inline &item : p.content)
            if (item.kind == InlineKind::NoteRef)
                item.note += again->first_note(1);
    EXPECT_TRUE(middle == std::vector<Paragraph>(whole.paragraphs.begin() + 100,
                                                 whole.paragraphs.begin() + 200));

    // Bounded by bytes: an index larger than the bound is served and not kept.
    PageIndexCache tiny(10, 16);
    tiny.get("x", stamp, build);
    EXPECT_EQ(tiny.documents(), 0u);
    EXPECT_EQ(tiny.bytes(), 0u);

    // A failed build reaches its caller and leaves nothing behind.
    EXPECT_THROW(cache.get("bad", stamp, []() -> PageIndex { throw InputError("unreadable"); }),
                 InputError);
    EXPECT_EQ(cache.documents(), 2u);
}

TEST(PageIndexCache, CallersOfOneKeyShareOneBuild) {
    const std::string bytes = long_document(2000);
    std::atomic<int> built{0};
    PageIndexCache cache(4, 1 << 20);
    std::vector<std::shared_ptr<const PageIndex>> got(8);
    {
        std::vector<std::jthread> threads;
        for (size_t t = 0; t < got.size(); ++t)
            threads.emplace_back([&, t] {
                got[t] = cache.get("doc", {1, 1}, [&] {
                    ++built;
                    return index_of(bytes, 200);
                });
            });
    }
    EXPECT_EQ(built.load(), 1);
    for (const auto &g : got)
        EXPECT_EQ(g, got[0]);
}

} // namespace
