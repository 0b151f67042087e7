// The filter's calls for a document, handed to a thread of its own that builds the model from
// them and passes it on to a sink (a renderer): reading (the filter) and building and
// rendering run side by side on two cores, and the reading thread does no more per call than
// note it. What it holds is bounded: a few blocks of calls, whatever the document's length.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ruzur/document.h"
#include "ruzur/model_builder.h"
#include "ruzur/output_sink.h"

namespace ruzur::host {

class PipelinedCalls final : public CursorSink {
  public:
    // `fonts` gives the font names (the filter's WsInit); may be null. Paragraph ends are
    // answered with `paragraphAnswer`.
    PipelinedCalls(DocumentSink &target, const WsFontTable *fonts, int32_t paragraphAnswer);
    // Stops the thread; what was not yet delivered is dropped.
    ~PipelinedCalls() override;
    PipelinedCalls(const PipelinedCalls &) = delete;
    PipelinedCalls &operator=(const PipelinedCalls &) = delete;

    // As ModelBuilder::begin and ModelBuilder::finish; finish() returns once the target has
    // received everything, its own end() included.
    void begin(const DocumentInfo &info);
    void finish(DocumentEnd how);
    // Rethrows what the target threw, if it did. The calls never throw it: they are made from
    // inside the filter, which no exception may cross. After a failure they drop what they
    // get.
    void rethrow() const;

    void on_char(int32_t c) override;
    void char_slow(int32_t c) override;
    void on_special(int32_t kind, int32_t flag) override;
    void on_attribute(int32_t attribute, int32_t state) override;
    void on_font_size(int32_t halfPoints) override;
    void on_alignment(int32_t code) override;
    void on_indents(int32_t left, int32_t right, int32_t firstLine) override;
    void on_begin_tab_stops() override;
    void on_end_tab_stops() override;
    void on_add_tab_stop(const TabStopRecord &stop) override;
    void on_text_area(int32_t left, int32_t right) override;
    void on_note_info(int32_t kind, int32_t value) override;
    int32_t on_break(int32_t kind) override;
    void on_abort(int32_t reason) override;
    void on_font(int32_t font) override;
    void on_line_spacing(int32_t kind, int32_t height) override;
    void place_layout(LayoutPlacement placement);
    // As ModelBuilder::set_stop_check, answered on the reading thread.
    void set_stop_check(StopCheck check) { stopCheck_ = check; }

  private:
    // Calls in order, packed into one buffer of a fixed size: a tag, then the call's numbers;
    // characters as runs (a tag, the count, the bytes), written by the sink table through the
    // cursor. The document's description is kept beside them.
    struct Block {
        std::unique_ptr<char[]> bytes;
        size_t size = 0;
        std::vector<DocumentInfo> infos;
        std::vector<LayoutPlacement> placements;
        Block();
    };

    void put(char tag, const void *data, size_t size);
    void record(char tag, std::initializer_list<int32_t> numbers);
    void close_text();
    void hand_over();
    void run();
    bool deliver(const Block &block); // true at the document's end

    int32_t answer_;
    StopCheck stopCheck_;
    ModelBuilder builder_; // used on the thread only
    std::unique_ptr<Block> filling_;
    char *textCount_ = nullptr; // where the open run's count goes; null without one
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Block>> full_; // waiting for the thread
    std::vector<std::unique_ptr<Block>> free_;
    bool ended_ = false; // the thread has ended the target
    bool stop_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

} // namespace ruzur::host
