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
#include <string>
#include <thread>
#include <vector>

#include "ruzur/document.h"
#include "ruzur/spare_text.h"

namespace ruzur::host {

class PipelinedSink : public DocumentSink {
  public:
    explicit PipelinedSink(DocumentSink &target);
    // Stops the thread; what was not yet delivered is dropped.
    ~PipelinedSink() override;
    PipelinedSink(const PipelinedSink &) = delete;
    PipelinedSink &operator=(const PipelinedSink &) = delete;

    void begin(const DocumentInfo &info) override;
    void paragraph(const Paragraph &p) override; // copied into the block being filled
    void note(const Note &note, size_t index) override;
    // Returns once the target has received everything, its own end() included.
    void end(const std::vector<Note> &notes, DocumentEnd how) override;

    // Rethrows what the target threw, if it did. The calls above never throw it: they are
    // made from inside the filter, which no exception may cross. After a failure they drop
    // what they get.
    void rethrow() const;

  private:
    // Paragraphs are packed into one byte buffer, in order, with tags that place the rare
    // document descriptions and notes (kept as objects) among them: one block is a few
    // allocations whatever it holds, written and read front to back.
    struct Block {
        std::unique_ptr<char[]> bytes;
        size_t size = 0;
        size_t capacity = 0;
        std::vector<DocumentInfo> infos;
        std::vector<std::pair<Note, size_t>> notes;
        size_t noteBytes = 0;

        char *reserve(size_t n);
        void clear() {
            size = 0;
            infos.clear();
            notes.clear();
            noteBytes = 0;
        }
    };

    void put_tag(char tag);
    void full_check();
    void hand_over();
    void run();
    void deliver(const Block &block);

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
    // The thread's paragraph, unpacked into again and again: its strings keep their storage.
    Paragraph unpacked_;
    SpareText spare_;
    std::thread thread_;
};

} // namespace ruzur::host
