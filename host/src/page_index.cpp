#include "ruzur/page_index.h"

#include <cstring>

#include "limited_file.h"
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

    // Pages of `perPage` paragraphs from here on, `onPage` of them already read.
    void set_pages(uint32_t perPage, uint64_t onPage) {
        perPage_ = perPage;
        onPage_ = onPage;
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

// What the index's own read passes on to the model builder: every call but most of the text.
// Of the characters, tabs and hyphens between two breaks only the first goes on, so that what
// is empty stays empty and paragraphs and notes begin and end where they do, while a document
// that is one enormous paragraph is counted without being held in memory. A paragraph that a
// page-layout line splits gets all of its text: the split falls at a character count.
class StructureOnly final : public CursorSink {
  public:
    explicit StructureOnly(ModelBuilder &next) : next_(next) {}
    // The first character since the last break goes on; the rest land in `dropped_`, stored
    // by the sink table's character routine through the cursor without a call.
    void char_slow(int32_t c) override {
        if (!content_ || next_.split_pending())
            next_.on_char(c);
        if (c == kDeletionFiller)
            return; // the builder drops it: the paragraph may still be empty
        drop_the_rest();
    }
    void on_char(int32_t c) override { char_slow(c); }
    void on_special(int32_t kind, int32_t flag) override {
        if (!content_ || next_.split_pending())
            next_.on_special(kind, flag);
        drop_the_rest();
    }
    void on_attribute(int32_t attribute, int32_t state) override {
        next_.on_attribute(attribute, state);
    }
    void on_font_size(int32_t halfPoints) override { next_.on_font_size(halfPoints); }
    void on_alignment(int32_t code) override { next_.on_alignment(code); }
    void on_indents(int32_t left, int32_t right, int32_t firstLine) override {
        next_.on_indents(left, right, firstLine);
    }
    void on_begin_tab_stops() override { next_.on_begin_tab_stops(); }
    void on_end_tab_stops() override { next_.on_end_tab_stops(); }
    void on_add_tab_stop(const TabStopRecord &stop) override { next_.on_add_tab_stop(stop); }
    void on_text_area(int32_t left, int32_t right) override { next_.on_text_area(left, right); }
    void on_note_info(int32_t kind, int32_t value) override { next_.on_note_info(kind, value); }
    int32_t on_break(int32_t kind) override {
        content_ = false;
        cursor().pos = cursor().end = nullptr; // the next character comes to char_slow
        return next_.on_break(kind);
    }
    void on_section_start() override { next_.on_section_start(); }
    void on_abort(int32_t reason) override { next_.on_abort(reason); }
    void on_font(int32_t id) override { next_.on_font(id); }
    void on_line_spacing(int32_t kind, int32_t height) override {
        next_.on_line_spacing(kind, height);
    }

  private:
    static constexpr int32_t kDeletionFiller = 0x7F;

    void drop_the_rest() {
        content_ = true;
        if (next_.split_pending())
            return; // the cursor stays empty: each character comes to char_slow
        cursor().pos = dropped_;
        cursor().end = dropped_ + sizeof dropped_;
    }

    ModelBuilder &next_;
    bool content_ = false; // since the last break
    // Small: the stores into a 4 KiB one fell 4 KiB from the input bytes read in step with
    // them, and each waited on the load before it (indexing at half speed).
    char dropped_[256];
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
    fileType_ = choose_file_type(input, options_.fileType);

    if (options_.maxPages < 2)
        options_.maxPages = 2;
    PageCounter counter(options_.paragraphsPerPage, nullptr);
    ModelBuilder builder(counter, fonts);
    counter.attach(builder);
    LimitedFile file(input.handle(), {options_.deadline, nullptr, UINT64_MAX, false});
    LayoutPlacer layout(input, rtns, fonts, fileType_);
    builder.set_stop_check(layout.stop_check());
    StructureOnly structure(builder);
    FilterInstance instance(rtns, layout.watch(file.handle()), structure);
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
            if (counter.page_complete()) {
                starts_.push_back({instance.save(), builder.reading(), counter.paragraphs,
                                   counter.notes, layoutLine, layoutRead});
                if (starts_.size() >= options_.maxPages) {
                    const uint64_t onPage = double_pages(counter.paragraphs);
                    counter.set_pages(options_.paragraphsPerPage, onPage);
                }
            }
            continue;
        }
        if (how == ReadEnd::Document)
            end_ = DocumentEnd::EndMark;
        else if (how == ReadEnd::SeekFailed)
            end_ = DocumentEnd::SeekFailed;
        break;
    }
    if (file.stopped() == LimitedFile::Stop::Deadline)
        throw PageTimeout("indexing took too long");
    builder.finish(end_);
    // A document that ends right at a boundary has no page after it.
    if (!starts_.empty() && counter.paragraphs == starts_.back().paragraph)
        starts_.pop_back();
    paragraphs_ = counter.paragraphs;
    notes_ = counter.notes;
}

// Too many pages to keep a record of each: every other boundary goes, and pages hold twice
// the paragraphs from here on.
uint64_t PageIndex::double_pages(uint64_t paragraphsRead) {
    std::vector<PageStart> kept;
    kept.reserve(starts_.size() / 2 + 1);
    for (size_t i = 1; i < starts_.size(); i += 2)
        kept.push_back(std::move(starts_[i]));
    starts_ = std::move(kept);
    options_.paragraphsPerPage *= 2;
    return paragraphsRead - (starts_.empty() ? 0 : starts_.back().paragraph);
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
    LimitedFile file(layout.watch(input.handle()),
                     {options.deadline, nullptr, options.maxInputBytes, false});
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
    if (page != 0)
        builder.resume(starts_[page - 1].reading);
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
    if (file.stopped() == LimitedFile::Stop::Deadline)
        throw PageTimeout("page " + std::to_string(page + 1) + " took too long to read");
    if (file.stopped() == LimitedFile::Stop::Bytes)
        throw PageTooLarge("page " + std::to_string(page + 1) + " is too large to show");
    builder.finish(end_);
}

} // namespace ruzur::host
