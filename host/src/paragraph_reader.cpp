/*
 * Hands out a document one paragraph at a time, reading only as far as the caller asks. The
 * constructor opens the input and starts the section; next() then runs read calls until the
 * builder has put a paragraph in the queue through the Queue sink, or the document has ended.
 * Layout lines are placed between read calls, when the filter stands at a stop.
 */
#include "ruzur/paragraph_reader.h"

#include <cstring>

#include "ruzur/filter_instance.h"
#include "ruzur/model_builder.h"

namespace ruzur::host {

void ParagraphReader::Queue::take_paragraph(Paragraph &p) {
    // Swapping moves the text without copying it and leaves the builder an empty paragraph.
    reader_.queue_.emplace_back();
    std::swap(reader_.queue_.back(), p);
}

void ParagraphReader::Queue::note(const Note &n, size_t index) {
    // Grows the list to fit, so a note may arrive before those with lower numbers.
    if (reader_.notes_.size() <= index)
        reader_.notes_.resize(index + 1);
    reader_.notes_[index] = n;
}

void ParagraphReader::Queue::end(const std::vector<Note> &notes, DocumentEnd how) {
    reader_.notes_ = notes;
    reader_.end_ = how;
    reader_.finished_ = true;
}

ParagraphReader::ParagraphReader(const FilterModule &module, Input input, SessionOptions options)
    : ParagraphReader(module.rtns(), module.fonts(), std::move(input), std::move(options)) {}

ParagraphReader::ParagraphReader(const FilterRtns &rtns, const WsFontTable *fonts, Input input,
                                 SessionOptions options)
    : input_(std::move(input)), options_(std::move(options)) {
    const int16_t fileType = choose_file_type(input_, options_.fileType);
    builder_ = std::make_unique<ModelBuilder>(queue_sink_, fonts);
    // Every paragraph end stops the read call: the caller decides when the next one is read.
    builder_->set_paragraph_answer(1);
    // The placer comes before the instance, which reads through the handle it watches; attach()
    // has to wait for the instance's stream.
    layout_ = std::make_unique<LayoutPlacer>(input_, rtns, fonts, fileType);
    instance_ = std::make_unique<FilterInstance>(rtns, layout_->watch(input_.handle()), *builder_);
    layout_->attach(instance_->stream());
    FileTypeRecord record{};
    instance_->open(fileType, &record);
    info_ = {options_.source, fileType,
             std::string(record.name, strnlen(record.name, sizeof record.name))};
    builder_->begin(info_);
    instance_->section();
    if (layout_->wants_stop())
        layout_->at_stop(*instance_, place());
}

std::function<void(LayoutPlacement)> ParagraphReader::place() {
    return [this](LayoutPlacement p) { builder_->place_layout(std::move(p)); };
}

ParagraphReader::~ParagraphReader() = default;

const Paragraph *ParagraphReader::next() {
    // As in Session::read: a read call that stops at a paragraph end has taken at least one
    // byte, so no document needs more calls than it has bytes.
    const uint64_t maxCalls = input_.size() + 2;
    while (queue_.empty() && !finished_) {
        const ReadEnd end = instance_->read();
        ++calls_;
        if (end != ReadEnd::Paragraph || calls_ >= maxCalls) {
            builder_->finish(end == ReadEnd::Document     ? DocumentEnd::EndMark
                             : end == ReadEnd::SeekFailed ? DocumentEnd::SeekFailed
                                                          : DocumentEnd::EndOfInput);
            break;
        }
        if (layout_->wants_stop()) {
            const SavedState state = layout_->at_stop(*instance_, place());
            // Chunked mode restores the state at each stop, here the one at_stop() returned.
            if (options_.mode == ReadMode::Chunked)
                instance_->restore(state);
        } else if (options_.mode == ReadMode::Chunked) {
            instance_->restore(instance_->save());
        }
    }
    if (queue_.empty())
        return nullptr;
    // The pointer refers to `current_`, so the paragraph lasts only until a later call replaces
    // it.
    std::swap(current_, queue_.front());
    queue_.pop_front();
    return &current_;
}

} // namespace ruzur::host
