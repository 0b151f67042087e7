#include "ruzur/page_index.h"

#include <cstring>

#include "ruzur/model_builder.h"

namespace ruzur::host {
namespace {

// Counts the main-text paragraphs and ended notes going by and makes the paragraph end that
// completes a page stop the read call. Passes everything on to `next` when there is one.
class PageCounter final : public DocumentSink {
  public:
    PageCounter(uint32_t perPage, DocumentSink *next) : perPage_(perPage), next_(next) {}
    void attach(ModelBuilder &builder) { builder_ = &builder; }

    void begin(const DocumentInfo &info) override {
        if (next_)
            next_->begin(info);
    }
    void paragraph(const Paragraph &p) override {
        count();
        if (next_)
            next_->paragraph(p);
    }
    void take_paragraph(Paragraph &p) override {
        count();
        if (next_)
            next_->take_paragraph(p);
    }
    void note(const Note &n, size_t index) override {
        ++notes;
        if (next_)
            next_->note(n, index);
    }
    void end(const std::vector<Note> &all, DocumentEnd how) override {
        if (next_)
            next_->end(all, how);
    }

    // True when the last read call stopped because a page was complete; starts the next page.
    bool page_complete() {
        if (onPage_ < perPage_)
            return false;
        onPage_ = 0;
        builder_->set_paragraph_answer(0);
        return true;
    }

    uint64_t paragraphs = 0;
    uint64_t notes = 0;

  private:
    void count() {
        ++paragraphs;
        if (++onPage_ == perPage_)
            builder_->set_paragraph_answer(1);
    }

    uint32_t perPage_;
    DocumentSink *next_;
    ModelBuilder *builder_ = nullptr;
    uint64_t onPage_ = 0;
};

// The input as the filter sees it during a page read: once the deadline has passed, reads
// find the end of the input, so the read call returns at the next block it needs.
class DeadlineFile {
  public:
    DeadlineFile(BlockFile inner, std::chrono::steady_clock::time_point deadline)
        : handle_{{close_rtn, read_rtn, nullptr, seek_rtn, tell_rtn, nullptr, open_rtn}, this},
          inner_(inner), deadline_(deadline) {}
    BlockFile handle() { return &handle_.rtns; }
    bool expired() const { return expired_; }

  private:
    static DeadlineFile &from(BlockFile file) {
        static_assert(std::is_standard_layout_v<Handle>);
        return *reinterpret_cast<Handle *>(file)->owner;
    }
    static int32_t close_rtn(BlockFile) { return 0; }
    static int32_t read_rtn(BlockFile file, void *buffer, uint32_t wanted, uint32_t *got) {
        DeadlineFile &self = from(file);
        if (self.deadline_ != std::chrono::steady_clock::time_point::max() &&
            std::chrono::steady_clock::now() > self.deadline_) {
            self.expired_ = true;
            *got = 0;
            return 0;
        }
        return self.inner_->read(self.inner_, buffer, wanted, got);
    }
    static int32_t seek_rtn(BlockFile file, int32_t origin, int32_t offset) {
        BlockFile inner = from(file).inner_;
        return inner->seek(inner, origin, offset);
    }
    static int32_t tell_rtn(BlockFile file, uint32_t *position) {
        BlockFile inner = from(file).inner_;
        return inner->tell(inner, position);
    }
    // No further files during a page read.
    static int32_t open_rtn(BlockFile *, int32_t, const void *, int32_t) { return -1; }

    struct Handle {
        IoRtns rtns;
        DeadlineFile *owner;
    } handle_;
    BlockFile inner_;
    std::chrono::steady_clock::time_point deadline_;
    bool expired_ = false;
};

std::string type_name_of(const FileTypeRecord &record) {
    return std::string(record.name, strnlen(record.name, sizeof record.name));
}

// Every read call that stops at a paragraph end has taken at least its line-end byte.
uint64_t max_calls(const Input &input) {
    return input.size() + 2;
}

} // namespace

uint32_t PageStart::position() const {
    uint32_t position;
    std::memcpy(&position, state.data(), sizeof position); // the record's first field
    return position;
}

PageIndex::PageIndex(const FilterRtns &rtns, const WsFontTable *fonts, Input &input,
                     PageIndexOptions options)
    : options_(std::move(options)), inputSize_(input.size()) {
    if (options_.paragraphsPerPage == 0)
        options_.paragraphsPerPage = 1;
    fileType_ = options_.fileType ? *options_.fileType : detect_file_type(input.head(kDetectBytes));

    PageCounter counter(options_.paragraphsPerPage, nullptr);
    ModelBuilder builder(counter, fonts);
    counter.attach(builder);
    LayoutPlacer layout(input, rtns, fonts, fileType_);
    builder.set_stop_check(layout.stop_check());
    FilterInstance instance(rtns, layout.watch(input.handle()), builder);
    layout.attach(instance.stream());
    FileTypeRecord record{};
    instance.open(fileType_, &record);
    typeName_ = type_name_of(record);
    builder.begin({options_.source, fileType_, typeName_});
    instance.section();
    auto place = [&](LayoutPlacement p) { builder.place_layout(std::move(p)); };
    if (layout.wants_stop())
        layout.at_stop(instance, place);

    const uint64_t maxCalls = max_calls(input);
    for (uint64_t calls = 1;; ++calls) {
        const ReadEnd how = instance.read();
        if (how == ReadEnd::Paragraph && calls < maxCalls) {
            const size_t layoutLine = layout.cursor();
            const uint64_t layoutRead = layout.furthest_read();
            if (layout.wants_stop())
                layout.at_stop(instance, place);
            if (counter.page_complete())
                starts_.push_back(
                    {instance.save(), counter.paragraphs, counter.notes, layoutLine, layoutRead});
            continue;
        }
        if (how == ReadEnd::Document)
            end_ = DocumentEnd::EndMark;
        else if (how == ReadEnd::SeekFailed)
            end_ = DocumentEnd::SeekFailed;
        break;
    }
    builder.finish(end_);
    // A document that ends right at a boundary has no page after it.
    if (!starts_.empty() && counter.paragraphs == starts_.back().paragraph)
        starts_.pop_back();
    paragraphs_ = counter.paragraphs;
    notes_ = counter.notes;
}

uint64_t PageIndex::first_paragraph(size_t page) const {
    return page == 0 ? 0 : starts_.at(page - 1).paragraph;
}

uint64_t PageIndex::first_note(size_t page) const {
    return page == 0 ? 0 : starts_.at(page - 1).note;
}

size_t PageIndex::memory_bytes() const {
    return sizeof *this + starts_.capacity() * sizeof(PageStart) + typeName_.capacity() +
           options_.source.capacity();
}

void PageIndex::read_page(const FilterRtns &rtns, const WsFontTable *fonts, Input &input,
                          size_t page, DocumentSink &sink, const PageReadOptions &options) const {
    if (page >= pages())
        throw std::out_of_range("page " + std::to_string(page + 1) + " of " +
                                std::to_string(pages()));
    LayoutPlacer layout(input, rtns, fonts, fileType_);
    DeadlineFile file(layout.watch(input.handle()), options.deadline);
    PageCounter counter(options_.paragraphsPerPage, &sink);
    ModelBuilder builder(counter, fonts);
    counter.attach(builder);
    builder.set_stop_check(layout.stop_check());
    FilterInstance instance(rtns, file.handle(), builder);
    layout.attach(instance.stream());
    instance.open(fileType_);
    builder.begin({options_.source, fileType_, typeName_});
    if (page == 0)
        instance.section();
    else if (instance.restore(starts_[page - 1].state) != 0)
        throw InputError("cannot seek in the input");
    auto place = [&](LayoutPlacement p) { builder.place_layout(std::move(p)); };
    if (layout.active()) {
        if (page != 0)
            layout.resume_at(starts_[page - 1].layoutLine, starts_[page - 1].layoutRead);
        if (layout.wants_stop())
            layout.at_stop(instance, place);
    }

    const uint64_t maxCalls = max_calls(input);
    for (uint64_t calls = 1; calls < maxCalls; ++calls) {
        if (instance.read() != ReadEnd::Paragraph)
            break;
        if (layout.wants_stop())
            layout.at_stop(instance, place);
        if (counter.page_complete())
            break;
    }
    if (file.expired())
        throw PageTimeout("page " + std::to_string(page + 1) + " took too long to read");
    builder.finish(end_);
}

} // namespace ruzur::host
