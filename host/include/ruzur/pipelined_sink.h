// A DocumentSink that hands what it receives to another on a thread of its own, so that reading
// (the filter and the model) and rendering run side by side on two cores. What it holds is
// bounded: a few blocks of paragraphs, whatever the document's length.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ruzur/document.h"

namespace ruzur::host {

class PipelinedSink : public DocumentSink {
  public:
    explicit PipelinedSink(DocumentSink &target);
    // Stops the thread; what was not yet delivered is dropped.
    ~PipelinedSink() override;
    PipelinedSink(const PipelinedSink &) = delete;
    PipelinedSink &operator=(const PipelinedSink &) = delete;

    void begin(const DocumentInfo &info) override;
    void paragraph(const Paragraph &p) override;
    void take_paragraph(Paragraph &p) override; // swaps p with a delivered one: no copy
    void note(const Note &note, size_t index) override;
    // Returns once the target has received everything, its own end() included.
    void end(const std::vector<Note> &notes, DocumentEnd how) override;

    // Rethrows what the target threw, if it did. The calls above never throw it: they are
    // made from inside the filter, which no exception may cross. After a failure they drop
    // what they get.
    void rethrow() const;

  private:
    struct Item {
        enum Kind { Begin, Paragraph, Note } kind = Paragraph;
        DocumentInfo info;
        host::Paragraph paragraph;
        host::Note note;
        size_t index = 0;
    };
    // Items in order, kept with their storage when emptied so their capacity is used again.
    struct Block {
        std::vector<Item> items;
        size_t used = 0;
        size_t bytes = 0; // storage the items hold, to hand blocks over at a steady size
    };

    Item &next_item(Item::Kind kind);
    void hand_over();
    void run();

    DocumentSink &target_;
    std::unique_ptr<Block> filling_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Block>> full_; // waiting for the thread
    std::vector<std::unique_ptr<Block>> free_;
    const std::vector<Note> *endNotes_ = nullptr;
    DocumentEnd endHow_ = DocumentEnd::EndOfInput;
    bool ending_ = false; // end() was called: the thread ends the target after the last block
    bool ended_ = false;  // the thread has done so
    bool stop_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

} // namespace ruzur::host
