// Paging through a document without reading what comes before: one read of the whole document
// that stops every N main-text paragraphs and keeps the filter's state record there, then any
// page read on its own by restoring the record at its start and reading to the next boundary.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ruzur/document.h"
#include "ruzur/filter_instance.h"
#include "ruzur/filter_module.h"
#include "ruzur/model_builder.h"
#include "ruzur/session.h"

namespace ruzur::host {

// A page read that ran past its deadline; what it had delivered is incomplete.
class PageTimeout : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A page read that met the input bytes a page may take; what it had delivered is incomplete.
class PageTooLarge : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct PageStart {
    SavedState state;          // what FilterInstance::restore takes; the input position inside
    DocumentReading reading;   // the model builder's reading of what came before
    uint64_t paragraph = 0;    // main-text paragraphs before the page
    uint64_t note = 0;         // notes before the page
    size_t layoutLine = 0;     // the first page-layout line not placed before the page
    uint64_t layoutRead = 0;   // how far the filter had read then
    uint32_t position() const; // the input offset where the page's text begins
};

struct PageIndexOptions {
    uint32_t paragraphsPerPage = 200;
    std::optional<int16_t> fileType; // none: detected from the first bytes
    std::string source;              // the input's name for DocumentInfo
    // The index's own read gives up, throwing PageTimeout, when it is still reading after this.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    // At most this many page records are kept (about 900 bytes each): a document that would
    // need more gets pages of twice, four times... the paragraphs asked for.
    size_t maxPages = 16384;
};

struct PageReadOptions {
    // The read gives up, throwing PageTimeout, when the input is still being read after this.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    // The read gives up, throwing PageTooLarge, once it has read this many bytes of input
    // (a page that is one enormous paragraph).
    uint64_t maxInputBytes = UINT64_MAX;
};

class PageIndex {
  public:
    // Reads `input` once, from its start. Pages end at main-text paragraph ends, never inside
    // a note; the last page holds what follows the last boundary (an empty document has one
    // empty page). Throws PageTimeout past the options' deadline.
    PageIndex(const FilterRtns &rtns, const WsFontTable *fonts, Input &input,
              PageIndexOptions options = {});
    PageIndex(const FilterModule &module, Input &input, PageIndexOptions options = {})
        : PageIndex(module.rtns(), module.fonts(), input, std::move(options)) {}

    size_t pages() const { return starts_.size() + 1; }
    // As asked, or a multiple of it when the document has more pages than records are kept.
    uint32_t paragraphs_per_page() const { return options_.paragraphsPerPage; }
    uint64_t paragraphs() const { return paragraphs_; } // main-text paragraphs in all
    uint64_t notes() const { return notes_; }
    uint64_t first_paragraph(size_t page) const;
    uint64_t first_note(size_t page) const;
    int16_t file_type() const { return fileType_; }
    const std::string &type_name() const { return typeName_; }
    DocumentEnd end() const { return end_; }
    uint64_t input_size() const { return inputSize_; }
    // What the index holds in memory, for caches that bound it.
    size_t memory_bytes() const;

    // Reads page `page` (0-based, below pages()) of the same document into `sink`: begin(),
    // the page's paragraphs, the notes they refer to (indexed from 0 on the page), end() with
    // how the document ended. Throws std::out_of_range for a page past the end and
    // PageTimeout when the deadline passes.
    void read_page(const FilterRtns &rtns, const WsFontTable *fonts, Input &input, size_t page,
                   DocumentSink &sink, const PageReadOptions &options = {}) const;
    void read_page(const FilterModule &module, Input &input, size_t page, DocumentSink &sink,
                   const PageReadOptions &options = {}) const {
        read_page(module.rtns(), module.fonts(), input, page, sink, options);
    }

  private:
    // Drops every other page record; returns the paragraphs read since the last one kept.
    uint64_t double_pages(uint64_t paragraphsRead);

    PageIndexOptions options_;
    std::vector<PageStart> starts_; // of pages 1 and on; page 0 starts at the input's start
    uint64_t paragraphs_ = 0;
    uint64_t notes_ = 0;
    int16_t fileType_ = 0;
    std::string typeName_;
    DocumentEnd end_ = DocumentEnd::EndOfInput;
    uint64_t inputSize_ = 0;
};

} // namespace ruzur::host
