// Reading a document one paragraph at a time, as the caller asks for them: each read call of
// the filter stops at the next paragraph end, so only the paragraph asked for is in memory.
// For callers that pull (a viewer showing a screenful, a Python generator) rather than
// hand a sink to Session::read.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "ruzur/document.h"
#include "ruzur/filter_module.h"
#include "ruzur/layout_placement.h"
#include "ruzur/session.h"

namespace ruzur::host {

class FilterInstance;
class ModelBuilder;

class ParagraphReader {
  public:
    // `module` must outlive the reader. Opens the document: throws what Session would.
    ParagraphReader(const FilterModule &module, Input input, SessionOptions options = {});
    // The same over a bare entry table (tests use the static build); fonts may be null.
    ParagraphReader(const FilterRtns &rtns, const WsFontTable *fonts, Input input,
                    SessionOptions options = {});
    ~ParagraphReader();
    ParagraphReader(const ParagraphReader &) = delete;
    ParagraphReader &operator=(const ParagraphReader &) = delete;

    const DocumentInfo &info() const { return info_; }

    // The next main-text paragraph, or null once the document has ended. The paragraph is
    // valid until the next call. Notes it refers to are in notes() by then.
    const Paragraph *next();

    // The notes read so far, in reference order; all of them once next() has returned null.
    const std::vector<Note> &notes() const { return notes_; }
    // How the document ended; meaningful once next() has returned null.
    DocumentEnd end() const { return end_; }
    bool finished() const { return finished_ && queue_.empty(); }

  private:
    // Keeps what the builder hands over until next() gives it out.
    class Queue : public DocumentSink {
      public:
        explicit Queue(ParagraphReader &reader) : reader_(reader) {}
        void paragraph(const Paragraph &p) override { reader_.queue_.push_back(p); }
        void take_paragraph(Paragraph &p) override;
        void note(const Note &n, size_t index) override;
        void end(const std::vector<Note> &notes, DocumentEnd how) override;

      private:
        ParagraphReader &reader_;
    };

    Input input_;
    SessionOptions options_;
    DocumentInfo info_;
    Queue queue_sink_{*this};
    std::unique_ptr<ModelBuilder> builder_;
    std::unique_ptr<FilterInstance> instance_;
    std::unique_ptr<LayoutPlacer> layout_;
    std::function<void(LayoutPlacement)> place();
    std::deque<Paragraph> queue_;
    Paragraph current_;
    std::vector<Note> notes_;
    DocumentEnd end_ = DocumentEnd::EndOfInput;
    bool finished_ = false;
    uint64_t calls_ = 0;
};

} // namespace ruzur::host
