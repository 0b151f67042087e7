// render(): a document read live into a renderer, with the first read a renderer may ask for,
// gives the bytes of the same renderer fed without it; RTF then writes as it reads, and HTML
// and ODT read the document once.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package_support.h"
#include "ruzur/filter_module.h"
#include "ruzur/renderer.h"
#include "ruzur/session.h"
#include "sequence_support.h"

namespace ruzur::host {
namespace {

namespace fs = std::filesystem;

const FilterModule &module() {
    static const FilterModule filter(RUZUR_FILTER_PATH);
    return filter;
}

using Bytes = std::vector<uint8_t>;

using test::put;
using test::sequence;

// A font change to font `id` at `halfPoints`.
Bytes font(uint8_t id, int halfPoints) {
    const unsigned w1 = static_cast<unsigned>(halfPoints * 15 / 2);
    Bytes out;
    sequence(out, 2, {static_cast<uint8_t>(w1), static_cast<uint8_t>(w1 >> 8), 0, 0, id, 0});
    return out;
}

// A WordStar 7 document whose runs use several fonts, one of them first met inside a note, in
// paragraphs before and after the note and in a second note never referred to twice.
Bytes fonts_and_notes(int paragraphs) {
    Bytes doc;
    sequence(doc, 0, {0x70});
    for (int i = 0; i < paragraphs; ++i) {
        const Bytes f = font(static_cast<uint8_t>(1 + i % 4), i % 2 ? 20 : 24);
        doc.insert(doc.end(), f.begin(), f.end());
        put(doc, "Paragraph \x02bold\x02 text ");
        if (i % 7 == 3) {
            Bytes note(5, 0);
            sequence(note, 3, {0, 0, static_cast<uint8_t>(i), 0, 0x30});
            const Bytes inNote = font(static_cast<uint8_t>(10 + i % 3), 24);
            note.insert(note.end(), inNote.begin(), inNote.end());
            put(note, "In the note {\\}.");
            sequence(doc, 3, note);
        }
        put(doc, "after \x8D\x0Athe soft return\x0D\x0A");
    }
    doc.push_back(0x1A);
    return doc;
}

enum class Way { OneRead, Render, TwoThreads, Replay };

std::string convert(const Bytes &bytes, std::string_view format, ReadMode mode, Way way) {
    SessionOptions options;
    options.mode = mode;
    Session session(module(), Input::from_bytes(bytes), options);
    std::ostringstream out;
    auto renderer = make_renderer(format, RenderOptions{}, out);
    if (way == Way::OneRead) {
        session.read(*renderer, renderer->call_sink());
    } else if (way == Way::Replay) {
        // Collected first, then handed to the renderer as a live read would.
        DocumentCollector collector;
        session.read(collector);
        if (DocumentSink *first = renderer->first_pass())
            replay(collector.document, *first);
        replay(collector.document, *renderer);
    } else
        render(session, *renderer, way == Way::TwoThreads);
    return out.str();
}

Bytes read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(Render, GivesTheBytesOfASingleRead) {
    // 12000 paragraphs: the second thread gets several blocks.
    std::vector<std::pair<std::string, Bytes>> docs = {{"fonts_and_notes", fonts_and_notes(30)},
                                                       {"long", fonts_and_notes(12000)}};
    for (const auto &entry : fs::directory_iterator(fs::path(RUZUR_SOURCE_DIR) / "examples"))
        if (entry.path().extension() == ".ws")
            docs.emplace_back(entry.path().filename(), read_file(entry.path()));
    // Empty notes, which ODT writes as one empty paragraph: read without the first pass (or
    // replayed) their paragraph once had no style. A note that begins in a dot line holding
    // the superscript aside: read chunked, the note's text was once raised.
    docs.push_back({"note in styled paragraphs",
                    {0x1D, 0x09, 0x00, 0x03, 0x00, 0x1D, 0x01, 0x00, 0x07, 0x09, 0x00,
                     0x03, 0x0D, 0x0A, 0x2E, 0x72, 0x72, 0x1D, 0x09, 0x00, 0x04}});
    docs.push_back({"note begun in a dot line",
                    {0x14, 0x0D, 0x2E, 0x78, 0x73, 0x1D, 0x14, 0x00, 0x04, 0x01, 0x00, 0x0D, 0x2E,
                     0x78, 0x73}});
    for (const auto &[name, bytes] : docs)
        for (const FormatInfo &f : formats())
            for (ReadMode mode : {ReadMode::Straight, ReadMode::Chunked}) {
                const std::string once = convert(bytes, f.name, mode, Way::OneRead);
                EXPECT_FALSE(once.empty());
                for (Way way : {Way::Render, Way::TwoThreads, Way::Replay}) {
                    if (way == Way::Replay && f.name == "trace")
                        continue; // every call as it came: nothing a collected model holds
                    EXPECT_EQ(convert(bytes, f.name, mode, way), once)
                        << name << " as " << f.name
                        << (mode == ReadMode::Chunked ? ", chunked" : "")
                        << (way == Way::TwoThreads ? ", two threads"
                            : way == Way::Replay   ? ", replayed"
                                                   : "");
                }
                // The trace shows each chunk start's re-statement.
                if (mode == ReadMode::Chunked && f.name != "trace") {
                    EXPECT_EQ(once, convert(bytes, f.name, ReadMode::Straight, Way::OneRead))
                        << name << " as " << f.name << ": chunked and straight differ";
                }
            }
}

// Passes a read to a sink and counts the reads.
class CountedReads : public DocumentSink {
  public:
    CountedReads(DocumentSink &sink, int &reads) : sink_(sink), reads_(reads) {}
    void begin(const DocumentInfo &info) override {
        ++reads_;
        sink_.begin(info);
    }
    void paragraph(const Paragraph &p) override { sink_.paragraph(p); }
    void note(const Note &n, size_t index) override { sink_.note(n, index); }
    void end(const std::vector<Note> &notes, DocumentEnd how) override { sink_.end(notes, how); }

  private:
    DocumentSink &sink_;
    int &reads_;
};

// Passes everything to a renderer (its first read too) and notes how much had been written
// when the document ended and how many times it was read.
class WrittenAtEnd : public Renderer {
  public:
    WrittenAtEnd(std::ostringstream &out, std::string_view format)
        : out_(out), rtf_(make_renderer(format, RenderOptions{}, out)) {
        if (DocumentSink *first = rtf_->first_pass())
            first_.emplace(*first, reads);
    }
    DocumentSink *first_pass() override { return first_ ? &*first_ : nullptr; }
    void begin(const DocumentInfo &info) override {
        ++reads;
        rtf_->begin(info);
    }
    void paragraph(const Paragraph &p) override { rtf_->paragraph(p); }
    void note(const Note &n, size_t index) override { rtf_->note(n, index); }
    void end(const std::vector<Note> &notes, DocumentEnd how) override {
        writtenBeforeEnd = out_.str().size();
        rtf_->end(notes, how);
    }
    size_t writtenBeforeEnd = 0;
    int reads = 0;

  private:
    std::ostringstream &out_;
    std::unique_ptr<Renderer> rtf_;
    std::optional<CountedReads> first_;
};

TEST(Render, RtfWritesTheBodyAsItReads) {
    Session session(module(), Input::from_bytes(fonts_and_notes(4000)));
    std::ostringstream out;
    WrittenAtEnd renderer(out, "rtf");
    render(session, renderer);
    // All but the last block and the notes was out before the end.
    EXPECT_GT(renderer.writtenBeforeEnd, out.str().size() - 300 * 1024);
    // The font table at its head, with the fonts of the notes too.
    const std::string text = out.str();
    EXPECT_TRUE(text.starts_with("{\\rtf1\\ansi\\deff0\\uc1\n{\\fonttbl{\\f0\\"));
    EXPECT_LT(text.find("{\\f6\\"), text.find("\\paperw"));
}

// Sets an environment variable for the scope.
class ScopedEnv {
  public:
    ScopedEnv(const char *name, const char *value) : name_(name) {
        if (const char *old = std::getenv(name))
            old_ = old;
        ::setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    const char *name_;
    std::optional<std::string> old_;
};

// Renders `doc` in one and in two threads, with the body spooled to a temporary file and kept
// in memory (no temporary file can be made): one read each time, the same bytes every way.
std::string read_once_every_way(const Bytes &doc, std::string_view format) {
    std::string first;
    for (const char *tmpdir : {"", "/nonexistent/ruzur-spool"})
        for (bool twoThreads : {false, true}) {
            ScopedEnv env("TMPDIR", tmpdir);
            Session session(module(), Input::from_bytes(doc));
            std::ostringstream out;
            WrittenAtEnd renderer(out, format);
            render(session, renderer, twoThreads);
            EXPECT_EQ(renderer.reads, 1) << format;
            if (first.empty())
                first = out.str();
            else
                EXPECT_EQ(out.str(), first) << format << (*tmpdir ? " in memory" : " spooled")
                                            << (twoThreads ? ", two threads" : "");
        }
    return first;
}

TEST(Render, HtmlReadsTheDocumentOnce) {
    // Several megabytes of body: past the first it is spooled to a temporary file, or kept in
    // memory when no temporary file can be made. The same bytes every way.
    const std::string text = read_once_every_way(fonts_and_notes(30000), "html");
    ASSERT_GT(text.size(), 2u << 20);
    // A rule in the head for every class, those first met in the notes too.
    const size_t body = text.find("<body>");
    for (size_t at = body; (at = text.find(" class=\"p", at)) != std::string::npos;) {
        at += 8;
        const std::string cls = text.substr(at, text.find_first_of(" \"", at) - at);
        ASSERT_LT(text.find("\n." + cls + " {"), body) << cls;
    }
    EXPECT_TRUE(text.ends_with("</section>\n</body>\n</html>\n"));
}

TEST(Render, OdtReadsTheDocumentOnce) {
    const std::string package = read_once_every_way(fonts_and_notes(30000), "odt");
    std::string error;
    const std::vector<test::Member> members = test::read_zip(package, &error);
    ASSERT_EQ(members.size(), 5u) << error;
    ASSERT_EQ(members[1].name, "content.xml");
    const std::string &content = members[1].data;
    ASSERT_GT(content.size(), 2u << 20);
    // Every style the body and its notes name is declared in the head, and every font face
    // they use, those first met in a note too.
    const size_t body = content.find("<office:body>");
    ASSERT_NE(body, std::string::npos);
    size_t styles = 0;
    for (size_t at = body; (at = content.find("text:style-name=\"", at)) != std::string::npos;) {
        at += 17;
        const std::string name = content.substr(at, content.find('"', at) - at);
        ASSERT_LT(content.find("<style:style style:name=\"" + name + "\""), body) << name;
        ++styles;
    }
    EXPECT_GT(styles, 30000u);
    for (size_t at = 0; (at = content.find("style:font-name=\"", at)) < body;) {
        at += 17;
        const std::string face = content.substr(at, content.find('"', at) - at);
        EXPECT_LT(content.find("<style:font-face style:name=\"" + face + "\""), body) << face;
    }
    EXPECT_TRUE(content.ends_with("</office:text>\n</office:body>\n</office:document-content>\n"));
}

// Fails at its n-th paragraph.
class Failing : public Renderer {
  public:
    explicit Failing(int n) : left_(n) {}
    void paragraph(const Paragraph &) override {
        if (--left_ == 0)
            throw std::runtime_error("disk full");
    }
    int paragraphs() const { return left_; }

  private:
    int left_;
};

TEST(Render, TwoThreadsRethrowWhatTheRendererThrew) {
    for (int n : {1, 2000}) {
        Session session(module(), Input::from_bytes(fonts_and_notes(3000)));
        Failing renderer(n);
        EXPECT_THROW(render(session, renderer, true), std::runtime_error) << n;
        EXPECT_EQ(renderer.paragraphs(), 0); // nothing delivered after the failure
    }
}

} // namespace
} // namespace ruzur::host
