#include "ruzur/pipelined_sink.h"

#include <utility>

namespace ruzur::host {
namespace {

constexpr size_t kBlockBytes = 1024 * 1024; // about this much text is handed over at a time
constexpr size_t kBlocksWaiting = 3;        // the reader waits when the renderer is this far behind

// What a paragraph holds, its strings' spare room included.
size_t text_bytes(const Paragraph &p) {
    size_t bytes = sizeof(Paragraph) + p.content.capacity() * sizeof(Inline);
    for (const Inline &item : p.content)
        bytes += item.text.capacity();
    return bytes;
}

} // namespace

PipelinedSink::PipelinedSink(DocumentSink &target)
    : target_(target), filling_(std::make_unique<Block>()) {
    thread_ = std::thread([this] { run(); });
}

PipelinedSink::~PipelinedSink() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

PipelinedSink::Item &PipelinedSink::next_item(Item::Kind kind) {
    Block &block = *filling_;
    if (block.used == block.items.size())
        block.items.emplace_back();
    Item &item = block.items[block.used++];
    item.kind = kind;
    return item;
}

void PipelinedSink::begin(const DocumentInfo &info) {
    next_item(Item::Begin).info = info;
}

void PipelinedSink::paragraph(const Paragraph &p) {
    next_item(Item::Paragraph).paragraph = p; // assignment keeps the item's storage
    filling_->bytes += text_bytes(p);
    if (filling_->bytes >= kBlockBytes)
        hand_over();
}

void PipelinedSink::take_paragraph(Paragraph &p) {
    Item &item = next_item(Item::Paragraph);
    std::swap(item.paragraph, p);
    filling_->bytes += text_bytes(item.paragraph);
    if (filling_->bytes >= kBlockBytes)
        hand_over();
}

void PipelinedSink::note(const Note &note, size_t index) {
    Item &item = next_item(Item::Note);
    item.note = note;
    item.index = index;
    for (const Paragraph &p : note.paragraphs)
        filling_->bytes += text_bytes(p);
    if (filling_->bytes >= kBlockBytes)
        hand_over();
}

void PipelinedSink::hand_over() {
    if (filling_->used == 0)
        return;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return full_.size() < kBlocksWaiting || failure_ || stop_; });
    if (failure_ || stop_) { // nobody delivers it: keep the storage
        filling_->used = 0;
        filling_->bytes = 0;
        return;
    }
    full_.push_back(std::move(filling_));
    if (free_.empty()) {
        filling_ = std::make_unique<Block>();
    } else {
        filling_ = std::move(free_.back());
        free_.pop_back();
    }
    lock.unlock();
    changed_.notify_all();
}

void PipelinedSink::end(const std::vector<Note> &notes, DocumentEnd how) {
    hand_over();
    std::unique_lock lock(mutex_);
    endNotes_ = &notes;
    endHow_ = how;
    ending_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return ended_ || failure_; });
}

void PipelinedSink::rethrow() const {
    std::lock_guard lock(mutex_);
    if (failure_)
        std::rethrow_exception(failure_);
}

void PipelinedSink::run() {
    for (;;) {
        std::unique_ptr<Block> block;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || !full_.empty() || ending_; });
            if (stop_)
                return;
            if (!full_.empty()) {
                block = std::move(full_.front());
                full_.pop_front();
            }
        }
        try {
            if (!block) {
                target_.end(*endNotes_, endHow_);
                std::lock_guard lock(mutex_);
                ended_ = true;
                changed_.notify_all();
                return;
            }
            for (size_t i = 0; i < block->used; ++i) {
                const Item &item = block->items[i];
                switch (item.kind) {
                case Item::Begin:
                    target_.begin(item.info);
                    break;
                case Item::Paragraph:
                    target_.paragraph(item.paragraph);
                    break;
                case Item::Note:
                    target_.note(item.note, item.index);
                    break;
                }
            }
        } catch (...) {
            std::lock_guard lock(mutex_);
            failure_ = std::current_exception();
            changed_.notify_all();
            return;
        }
        block->used = 0;
        block->bytes = 0;
        {
            std::lock_guard lock(mutex_);
            free_.push_back(std::move(block));
        }
        changed_.notify_all();
    }
}

} // namespace ruzur::host
