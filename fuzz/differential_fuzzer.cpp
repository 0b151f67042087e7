// A document read straight through and read in chunks must give the same events, apart from
// the formatting reports every read call starts with. The chunked read stops at every
// paragraph end and, as the input chooses, saves and restores each boundary, reads each chunk
// twice (both readings must agree in full), or reads each chunk with a new instance restored
// from the boundary alone; or two instances read the document chunk by chunk in turn.
//
// With bit 6 of the mode byte the host's readers are held to the straight read as well: every
// output format's bytes read chunked, the paragraph reader's paragraphs and notes, and the
// pages of a page index (bit 7: three paragraphs a page, else one) put together.
//
// Input: a mode byte (bits 0-1 the chunking, bits 2-4 short host reads, bit 5 two instances
// in turn, bits 6-7 as above), then the document.
#include <memory>
#include <sstream>

#include "fuzz_support.h"
#include "ruzur/event_recorder.h"
#include "ruzur/page_index.h"
#include "ruzur/paragraph_reader.h"
#include "ruzur/renderer.h"
#include "trace_support.h"

namespace {

using namespace ruzur;
using test::Trace;

constexpr size_t kMaxDifferential = 64 * 1024; // two full reads and a trace per input

bool finished(host::ReadEnd end) {
    return end == host::ReadEnd::EndOfInput || end == host::ReadEnd::SeekFailed;
}

struct Reader {
    host::MemoryBlockFile file;
    host::EventRecorder recorder;
    host::FilterInstance doc;

    Reader(const std::vector<uint8_t> &document, size_t readLimit, bool stopAtParagraphs)
        : file(document), doc(fuzz::rtns(), file.handle(), recorder) {
        file.set_read_limit(readLimit);
        if (stopAtParagraphs)
            recorder.paragraph_answer = [](const host::EventRecorder &) { return 1; };
        doc.open(VW_TYPE_WS7);
        doc.section();
        recorder.events.clear();
    }
    Trace take() {
        Trace lines = recorder.lines();
        recorder.events.clear();
        return lines;
    }
};

enum class Mode { Plain, SaveRestore, ReReadTwice, FreshInstance };

std::vector<Trace> read_straight(const std::vector<uint8_t> &document, size_t readLimit) {
    Reader reader(document, readLimit, false);
    std::vector<Trace> calls;
    for (size_t n = 0;; ++n) {
        RUZUR_FUZZ_CHECK(n <= fuzz::call_budget(document.size()));
        const host::ReadEnd end = reader.doc.read();
        calls.push_back(reader.take());
        if (finished(end))
            return calls;
    }
}

std::vector<Trace> read_chunked(const std::vector<uint8_t> &document, size_t readLimit, Mode mode) {
    auto reader = std::make_unique<Reader>(document, readLimit, true);
    host::SavedState boundary = reader->doc.save();
    std::vector<Trace> calls;
    for (size_t n = 0;; ++n) {
        RUZUR_FUZZ_CHECK(n <= fuzz::call_budget(document.size()));
        if (mode == Mode::FreshInstance && n > 0) {
            reader = std::make_unique<Reader>(document, readLimit, true);
            reader->doc.restore(boundary);
        }
        host::ReadEnd end = reader->doc.read();
        Trace call = reader->take();
        if (mode == Mode::ReReadTwice) {
            reader->doc.restore(boundary);
            const host::ReadEnd again = reader->doc.read();
            RUZUR_FUZZ_CHECK(again == end);
            RUZUR_FUZZ_CHECK(reader->take() == call);
        }
        calls.push_back(std::move(call));
        if (finished(end))
            return calls;
        if (mode != Mode::Plain) {
            boundary = reader->doc.save();
            if (mode == Mode::SaveRestore)
                reader->doc.restore(boundary);
        }
    }
}

// Two instances over the same document, their read calls taken in turn: neither may see the
// other, since everything a document has lives in its own instance block and stream.
std::vector<Trace> read_interleaved(const std::vector<uint8_t> &document, size_t readLimit,
                                    std::vector<Trace> &other) {
    Reader a(document, readLimit, true);
    Reader b(document, 0, true);
    std::vector<Trace> calls;
    bool aDone = false, bDone = false;
    for (size_t n = 0; !aDone || !bDone; ++n) {
        RUZUR_FUZZ_CHECK(n <= fuzz::call_budget(document.size()));
        if (!aDone) {
            aDone = finished(a.doc.read());
            calls.push_back(a.take());
        }
        if (!bDone) {
            bDone = finished(b.doc.read());
            other.push_back(b.take());
        }
    }
    return calls;
}

void expect_same(const Trace &straight, const Trace &other, const char *what) {
    if (straight == other)
        return;
    size_t i = 0;
    while (i < straight.size() && i < other.size() && straight[i] == other[i])
        ++i;
    std::fprintf(stderr, "%s: traces differ at event %zu: straight '%s', other '%s'\n", what, i,
                 i < straight.size() ? straight[i].c_str() : "(end)",
                 i < other.size() ? other[i].c_str() : "(end)");
    std::abort();
}

constexpr size_t kMaxHostChecked = 8 * 1024; // every format, twice, per input

// The host's reads take the type detected from the version header, as a forced type: bytes
// that begin with another format's signature are compared too, not refused.
host::SessionOptions session_options(const std::vector<uint8_t> &document) {
    host::SessionOptions options;
    options.source = "differential.ws";
    options.fileType = host::detect_file_type(document);
    return options;
}

host::Input input_of(const std::vector<uint8_t> &document) {
    return host::Input::from_bytes(document);
}

std::string rendered(const std::vector<uint8_t> &document, std::string_view format,
                     host::ReadMode mode) {
    host::SessionOptions options = session_options(document);
    options.mode = mode;
    host::Session session(fuzz::rtns(), &WsInit, input_of(document), options);
    std::ostringstream out;
    host::RenderOptions render;
    auto renderer = host::make_renderer(format, render, out);
    host::render(session, *renderer, false);
    return out.str();
}

host::Document collected(const std::vector<uint8_t> &document) {
    host::SessionOptions options = session_options(document);
    host::Session session(fuzz::rtns(), &WsInit, input_of(document), options);
    host::DocumentCollector out;
    session.read(out);
    return out.document;
}

void check_formats(const std::vector<uint8_t> &document) {
    for (const host::FormatInfo &format : host::formats()) {
        if (format.name == "trace")
            continue; // it shows every chunk start's re-statement
        if (rendered(document, format.name, host::ReadMode::Straight) !=
            rendered(document, format.name, host::ReadMode::Chunked)) {
            std::fprintf(stderr, "%.*s: chunked output differs from the straight read's\n",
                         static_cast<int>(format.name.size()), format.name.data());
            std::abort();
        }
    }
}

void check_paragraph_reader(const std::vector<uint8_t> &document, const host::Document &whole) {
    host::SessionOptions options = session_options(document);
    host::ParagraphReader reader(fuzz::rtns(), &WsInit, input_of(document), options);
    std::vector<host::Paragraph> paragraphs;
    while (const host::Paragraph *p = reader.next()) {
        RUZUR_FUZZ_CHECK(paragraphs.size() <= whole.paragraphs.size());
        paragraphs.push_back(*p);
    }
    RUZUR_FUZZ_CHECK(paragraphs == whole.paragraphs);
    RUZUR_FUZZ_CHECK(reader.notes() == whole.notes);
    RUZUR_FUZZ_CHECK(reader.end() == whole.end);
}

// The pages in order, their note references counted on from the notes of the pages before.
void check_pages(const std::vector<uint8_t> &document, const host::Document &whole,
                 uint32_t perPage) {
    host::Input input = input_of(document);
    const host::PageIndex index(fuzz::rtns(), &WsInit, input,
                                {perPage, host::detect_file_type(document), "differential.ws"});
    RUZUR_FUZZ_CHECK(index.paragraphs() == whole.paragraphs.size());
    RUZUR_FUZZ_CHECK(index.notes() == whole.notes.size());
    std::vector<host::Paragraph> paragraphs;
    std::vector<host::Note> notes;
    for (size_t k = 0; k < index.pages(); ++k) {
        host::DocumentCollector page;
        host::Input again = input_of(document);
        index.read_page(fuzz::rtns(), &WsInit, again, k, page);
        RUZUR_FUZZ_CHECK(index.first_paragraph(k) == paragraphs.size());
        for (host::Paragraph p : page.document.paragraphs) {
            for (host::Inline &item : p.content)
                if (item.kind == host::InlineKind::NoteRef)
                    item.note += notes.size();
            paragraphs.push_back(std::move(p));
        }
        notes.insert(notes.end(), page.document.notes.begin(), page.document.notes.end());
    }
    RUZUR_FUZZ_CHECK(paragraphs == whole.paragraphs);
    RUZUR_FUZZ_CHECK(notes == whole.notes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > kMaxDifferential)
        return 0;
    const Mode mode = static_cast<Mode>(data[0] & 3);
    const size_t readLimit = fuzz::read_limit(data[0] >> 2);
    const std::vector<uint8_t> document(data + 1, data + size);

    const Trace straight = test::join_chunks(read_straight(document, readLimit));
    if (data[0] & 0x20) {
        std::vector<Trace> second;
        const Trace first = test::join_chunks(read_interleaved(document, readLimit, second));
        expect_same(straight, first, "interleaved, first instance");
        expect_same(straight, test::join_chunks(second), "interleaved, second instance");
    } else {
        expect_same(straight, test::join_chunks(read_chunked(document, readLimit, mode)),
                    "chunked");
    }
    if ((data[0] & 0x40) && document.size() <= kMaxHostChecked) {
        check_formats(document);
        const host::Document whole = collected(document);
        check_paragraph_reader(document, whole);
        check_pages(document, whole, (data[0] & 0x80) ? 3 : 1);
    }
    return 0;
}
