// The WebAssembly module's entry points: one document in memory converted to a format, and
// its file type, for web/ruzur_api.js. The filter is linked in. Exceptions are caught here and
// nowhere below (cmake/wasm.cmake): refusals found here are returned, not thrown.
#include <emscripten.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include <ruzur_ar/vw_filter.h>

#include "ruzur/codepage.h"
#include "ruzur/filter_module.h"
#include "ruzur/memory_block_file.h"
#include "ruzur/renderer.h"
#include "ruzur/session.h"
#include "web/result.h"
#include "web/string_output.h"

namespace {

using namespace ruzur::host;
using ruzur::web::fail;
using ruzur::web::succeed;

const FilterModule &filter() {
    static const FilterModule linked(VwGetRtns, &WsInit);
    return linked;
}

// How far the filter has read, passed to the page's progress callback every so many
// paragraphs; a renderer that reads the document twice (RTF) reports each half.
EM_JS(void, ruzur_report_progress, (double done), {
    if (Module.onProgress)
        Module.onProgress(done);
});

class Progress final : public Renderer {
  public:
    Progress(Renderer &inner, const MemoryBlockFile &input) : inner_(inner), input_(input) {
        if (inner.first_pass())
            first_.emplace(*this, *inner.first_pass(), 0.0, 0.5);
    }
    OutputSink *call_sink() override { return inner_.call_sink(); }
    DocumentSink *first_pass() override { return first_ ? &*first_ : nullptr; }
    void begin(const DocumentInfo &info) override { inner_.begin(info); }
    void paragraph(const Paragraph &p) override {
        tick();
        inner_.paragraph(p);
    }
    void take_paragraph(Paragraph &p) override {
        tick();
        inner_.take_paragraph(p);
    }
    void note(const Note &n, size_t index) override { inner_.note(n, index); }
    void end(const std::vector<Note> &notes, DocumentEnd how) override { inner_.end(notes, how); }

  private:
    // The first of two reads: reported as the first half.
    class Pass final : public DocumentSink {
      public:
        Pass(Progress &owner, DocumentSink &inner, double from, double span)
            : owner_(owner), inner_(inner), from_(from), span_(span) {}
        void begin(const DocumentInfo &info) override { inner_.begin(info); }
        void paragraph(const Paragraph &p) override {
            owner_.tick(from_, span_);
            inner_.paragraph(p);
        }
        void take_paragraph(Paragraph &p) override {
            owner_.tick(from_, span_);
            inner_.take_paragraph(p);
        }
        void note(const Note &n, size_t index) override { inner_.note(n, index); }
        void end(const std::vector<Note> &notes, DocumentEnd how) override {
            inner_.end(notes, how);
        }

      private:
        Progress &owner_;
        DocumentSink &inner_;
        double from_, span_;
    };

    void tick() { first_ ? tick(0.5, 0.5) : tick(0.0, 1.0); }
    void tick(double from, double span) {
        if (++paragraphs_ % kEvery != 0)
            return;
        const double size = static_cast<double>(input_.bytes().size());
        ruzur_report_progress(from + span * (size > 0 ? input_.position() / size : 1.0));
    }

    static constexpr unsigned kEvery = 256;
    Renderer &inner_;
    const MemoryBlockFile &input_;
    std::optional<Pass> first_;
    unsigned paragraphs_ = 0;
};

std::vector<uint8_t> copy_of(const uint8_t *bytes, size_t size) {
    return size ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>{};
}

std::string base_name(const std::string &name) {
    const size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

} // namespace

extern "C" {

// Converts `size` bytes to `format`. `codepage` and `fileType` may be empty (CP437, detected);
// `name` is the input's name as the converter would be given it (its title is the last part).
// 0 with the output as the result, or -1 with the reason.
EMSCRIPTEN_KEEPALIVE int ruzur_convert(const uint8_t *bytes, size_t size, const char *format,
                                       const char *codepage, const char *fileType, const char *name,
                                       int keepDefaultFont) {
    try {
        RenderOptions render;
        render.codepage = CodePage::lookup(*codepage ? codepage : "cp437");
        if (!render.codepage)
            return fail("unknown code page '" + std::string(codepage) + "'");
        render.title = base_name(name);
        render.keepDefaultFont = keepDefaultFont != 0;
        SessionOptions options;
        options.source = name;
        if (*fileType)
            options.fileType = parse_file_type(fileType);
        Input input = Input::from_bytes(copy_of(bytes, size));
        const MemoryBlockFile &memory = MemoryBlockFile::from(input.handle());
        Session session(filter(), std::move(input), options);
        ruzur::web::StringOutput buffer;
        std::ostream out(&buffer);
        auto renderer = make_renderer(format, render, out);
        Progress progress(*renderer, memory);
        ruzur::host::render(session, progress);
        return succeed(buffer.take());
    } catch (const std::exception &e) {
        return fail(e.what());
    }
}

// The file type's name as the filter reports it ("WordStar 7"), or -1 with the reason.
EMSCRIPTEN_KEEPALIVE int ruzur_identify(const uint8_t *bytes, size_t size) {
    try {
        Session session(filter(), Input::from_bytes(copy_of(bytes, size)));
        return succeed(session.type_name());
    } catch (const std::exception &e) {
        return fail(e.what());
    }
}

// The formats as JSON lines: name, extension, whether binary, description.
EMSCRIPTEN_KEEPALIVE int ruzur_formats() {
    std::string out;
    for (const FormatInfo &f : formats())
        out += std::string(f.name) + '\t' + std::string(f.extension) + '\t' +
               (f.binary ? "1" : "0") + '\t' + std::string(f.description) + '\n';
    return succeed(std::move(out));
}

} // extern "C"
