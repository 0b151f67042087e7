// The filter's output routine calls, one line each as they arrive: "SoEmitChar 72". The user
// words are left out, so traces of the same document compare equal across runs and hosts.
#include <ostream>

#include "ruzur/event_recorder.h"
#include "ruzur/renderer.h"

namespace ruzur::host {
namespace {

// Turns the stream of output calls into text, one line per recorded event. The object is both
// renderer and sink: call_sink hands out the object itself, and each on_ method forwards its
// arguments through pass to the recorder, whose events are printed and then cleared. Paragraphs
// and notes that arrive through the Renderer side are ignored, so the output depends on the sink
// calls alone. Lines appear in call order, and end only flushes the stream.
class TraceRenderer : public Renderer, private OutputSink {
  public:
    explicit TraceRenderer(std::ostream &out) : out_(out) {}

    // The sink base is private, so this conversion works only inside the class and callers reach
    // the on_ methods through this pointer.
    OutputSink *call_sink() override { return this; }
    void paragraph(const Paragraph &) override {}
    void end(const std::vector<Note> &, DocumentEnd) override { out_.flush(); }

  private:
    // The recorder formats each call; its event is written and dropped at once.
    template <typename Call> void pass(Call call) {
        call(recorder_);
        for (const Event &e : recorder_.events)
            out_ << e.text() << '\n';
        // Without this, the next call would print the earlier events again.
        recorder_.events.clear();
    }

    void on_char(int32_t c) override {
        pass([&](OutputSink &s) { s.on_char(c); });
    }
    void on_special(int32_t k, int32_t f) override {
        pass([&](OutputSink &s) { s.on_special(k, f); });
    }
    void on_attribute(int32_t a, int32_t st) override {
        pass([&](OutputSink &s) { s.on_attribute(a, st); });
    }
    void on_font_size(int32_t size) override {
        pass([&](OutputSink &s) { s.on_font_size(size); });
    }
    void on_alignment(int32_t code) override {
        pass([&](OutputSink &s) { s.on_alignment(code); });
    }
    void on_indents(int32_t l, int32_t r, int32_t f) override {
        pass([&](OutputSink &s) { s.on_indents(l, r, f); });
    }
    void on_begin_tab_stops() override {
        pass([&](OutputSink &s) { s.on_begin_tab_stops(); });
    }
    void on_end_tab_stops() override {
        pass([&](OutputSink &s) { s.on_end_tab_stops(); });
    }
    void on_add_tab_stop(const TabStopRecord &stop) override {
        pass([&](OutputSink &s) { s.on_add_tab_stop(stop); });
    }
    void on_text_area(int32_t l, int32_t r) override {
        pass([&](OutputSink &s) { s.on_text_area(l, r); });
    }
    void on_note_info(int32_t k, int32_t v) override {
        pass([&](OutputSink &s) { s.on_note_info(k, v); });
    }
    int32_t on_break(int32_t kind) override {
        pass([&](OutputSink &s) { s.on_break(kind); });
        // The recorder's own result is dropped inside pass, so the caller gets 0 for every kind of
        // break.
        return 0;
    }
    void on_section_start() override {
        pass([&](OutputSink &s) { s.on_section_start(); });
    }
    void on_abort(int32_t reason) override {
        pass([&](OutputSink &s) { s.on_abort(reason); });
    }
    void on_font(int32_t font) override {
        pass([&](OutputSink &s) { s.on_font(font); });
    }
    void on_line_spacing(int32_t k, int32_t h) override {
        pass([&](OutputSink &s) { s.on_line_spacing(k, h); });
    }

    // Held by reference: the stream must outlive the renderer, including the flush in end.
    std::ostream &out_;
    EventRecorder recorder_;
};

} // namespace

std::unique_ptr<Renderer> make_trace_renderer(const RenderOptions &, std::ostream &out) {
    return std::make_unique<TraceRenderer>(out);
}

} // namespace ruzur::host
