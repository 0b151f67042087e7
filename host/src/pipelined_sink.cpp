/*
 * Hands a document from the thread that reads it to a second thread that calls the target sink, so
 * that both can work at once. begin(), paragraph() and note() pack into filling_, which the
 * reading thread has to itself; hand_over() queues it in full_, run() takes it from there,
 * deliver() replays it in the same order, and the emptied block returns through free_. One mutex
 * guards the queues and flags, and one condition variable serves both threads. Call end() last and
 * rethrow() after it, because a failure of the target is stored and not thrown by the calls
 * themselves.
 */
#include "ruzur/pipelined_sink.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace ruzur::host {
namespace {

// Blocks of this size stay in the second-level caches of both cores while they are handed
// from one to the other, and are few enough that waking the other thread costs nothing to
// speak of (a 20 MB document is 40 hand-overs).
constexpr size_t kBlockBytes = 512 * 1024;
constexpr size_t kBlocksWaiting = 4; // the reader waits when the renderer is this far behind

// The byte that opens each record in a block. For kBegin and kNote it is the whole record: their
// data wait in the block's infos and notes, in the order of the tags.
enum Tag : char { kBegin, kParagraph, kNote };

// A paragraph as it is packed: its format, then its tab stops, then each item (a PackedItem,
// the font name, the text).
struct PackedFormat {
    int32_t left, right, firstLine;
    int32_t height, areaLeft, areaRight;
    uint32_t tabs, items;
    Alignment alignment;
    SpacingKind spacing;
    bool ended;
};
struct PackedItem {
    InlineKind kind;
    uint8_t attributes; // bold, italic, underline, superscript, subscript from bit 0 up
    uint16_t nameSize;
    int32_t font, size;
    uint32_t textSize;
    uint64_t note;
};

// Must count exactly the bytes that paragraph() writes, tag included, as that method writes
// without further checks. No tabs and one item with a 7-byte font name and a 5-byte text give 1 +
// sizeof(PackedFormat) + sizeof(PackedItem) + 12.
size_t packed_size(const Paragraph &p) {
    size_t n = 1 + sizeof(PackedFormat) + p.format.tabs.size() * sizeof(TabStop);
    for (const Inline &item : p.content)
        n += sizeof(PackedItem) + item.format.fontName.size() + item.text.size();
    return n;
}

// Records follow text of any length and so may start at unaligned addresses, which memcpy allows.
// T must be trivially copyable.
template <typename T> char *put(char *out, const T &value) {
    std::memcpy(out, &value, sizeof value);
    return out + sizeof value;
}
char *put(char *out, const std::string &text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}
template <typename T> const char *get(const char *in, T *value) {
    std::memcpy(value, in, sizeof *value);
    return in + sizeof *value;
}

} // namespace

// Makes room for n bytes after size and returns where they go; the caller advances size. Growth
// replaces the storage, so pointers from earlier calls do not survive this one.
char *PipelinedSink::Block::reserve(size_t n) {
    if (size + n > capacity) {
        // The extra 4096 bytes take in the paragraph that crosses the limit: a block at 524287
        // bytes can accept 4097 more in a buffer of 528384. A larger paragraph still fits through
        // size + n.
        const size_t grown = std::max(size + n, std::max(capacity * 2, kBlockBytes + 4096));
        std::unique_ptr<char[]> bigger(new char[grown]); // no zeroing: it is written first
        if (size != 0)
            std::memcpy(bigger.get(), bytes.get(), size);
        bytes = std::move(bigger);
        capacity = grown;
    }
    return bytes.get() + size;
}

PipelinedSink::PipelinedSink(DocumentSink &target)
    : target_(target), filling_(std::make_unique<Block>()) {
    thread_ = std::thread([this] { run(); });
}

PipelinedSink::~PipelinedSink() {
    {
        // Blocks still queued are dropped, since run() looks at stop_ first; a delivery under way
        // is finished before join() returns.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void PipelinedSink::put_tag(char tag) {
    *filling_->reserve(1) = tag;
    ++filling_->size;
}

void PipelinedSink::full_check() {
    // Notes lie outside the packed bytes, so their estimated weight is added. Otherwise a long
    // note would count as its one tag byte and the block could hold far more than intended.
    if (filling_->size + filling_->noteBytes >= kBlockBytes)
        hand_over();
}

void PipelinedSink::begin(const DocumentInfo &info) {
    filling_->infos.push_back(info);
    put_tag(kBegin);
}

void PipelinedSink::paragraph(const Paragraph &p) {
    const ParagraphFormat &f = p.format;
    char *out = filling_->reserve(packed_size(p));
    char *const start = out;
    *out++ = kParagraph;
    out = put(out, PackedFormat{f.left, f.right, f.firstLine, f.spacing.height, f.areaLeft,
                                f.areaRight, static_cast<uint32_t>(f.tabs.size()),
                                static_cast<uint32_t>(p.content.size()), f.alignment,
                                f.spacing.kind, p.ended});
    if (!f.tabs.empty()) {
        std::memcpy(out, f.tabs.data(), f.tabs.size() * sizeof(TabStop));
        out += f.tabs.size() * sizeof(TabStop);
    }
    for (const Inline &item : p.content) {
        const CharFormat &c = item.format;
        // deliver() tests the same bits: bold with underline is 1 | 4 = 5.
        const auto attributes = static_cast<uint8_t>(c.bold | c.italic << 1 | c.underline << 2 |
                                                     c.superscript << 3 | c.subscript << 4);
        out = put(out, PackedItem{item.kind, attributes, static_cast<uint16_t>(c.fontName.size()),
                                  c.font, c.size, static_cast<uint32_t>(item.text.size()),
                                  static_cast<uint64_t>(item.note)});
        out = put(out, c.fontName);
        out = put(out, item.text);
    }
    filling_->size += static_cast<size_t>(out - start);
    full_check();
}

void PipelinedSink::note(const Note &note, size_t index) {
    filling_->notes.emplace_back(note, index);
    for (const Paragraph &p : note.paragraphs)
        filling_->noteBytes += packed_size(p);
    put_tag(kNote);
    full_check();
}

void PipelinedSink::hand_over() {
    if (filling_->size == 0)
        return;
    std::unique_lock lock(mutex_);
    // A failure has to end this wait as well, because run() has then returned and nothing will
    // empty the queue.
    changed_.wait(lock, [&] { return full_.size() < kBlocksWaiting || failure_ || stop_; });
    if (failure_ || stop_) { // nobody delivers it: keep the storage
        filling_->clear();
        return;
    }
    full_.push_back(std::move(filling_));
    // Allocating just when no block is free keeps the total at six or fewer: four queued, one in
    // delivery and one being filled.
    if (free_.empty()) {
        filling_ = std::make_unique<Block>();
    } else {
        filling_ = std::move(free_.back());
        free_.pop_back();
    }
    lock.unlock();
    changed_.notify_all();
}

// Waits until the target has handled the end, because the notes are passed by pointer and must
// stay alive while the other thread uses them. A failure also ends the wait, but is not thrown
// here.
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

void PipelinedSink::deliver(const Block &block) {
    size_t info = 0, note = 0;
    const char *in = block.bytes.get();
    const char *const end = in + block.size;
    // Records carry no overall length, so each branch must consume exactly what was packed;
    // otherwise the next tag would be read from the middle of a record.
    while (in != end) {
        const char tag = *in++;
        if (tag == kBegin) {
            target_.begin(block.infos[info++]);
            continue;
        }
        if (tag == kNote) {
            const auto &[n, index] = block.notes[note++];
            target_.note(n, index);
            continue;
        }
        // One paragraph is reused to keep the storage of its strings and vectors. Each field must
        // therefore be set anew, and the target sees the contents change with the next paragraph.
        Paragraph &p = unpacked_;
        ParagraphFormat &f = p.format;
        PackedFormat packed;
        in = get(in, &packed);
        f.left = packed.left;
        f.right = packed.right;
        f.firstLine = packed.firstLine;
        f.alignment = packed.alignment;
        f.spacing = {packed.spacing, packed.height};
        f.areaLeft = packed.areaLeft;
        f.areaRight = packed.areaRight;
        p.ended = packed.ended;
        f.tabs.resize(packed.tabs);
        if (packed.tabs != 0) {
            std::memcpy(f.tabs.data(), in, packed.tabs * sizeof(TabStop));
            in += packed.tabs * sizeof(TabStop);
        }
        // With 5 items left over and 3 packed, the content shrinks to 3; with 2 left over, the
        // loop below adds one.
        spare_.shrink(p.content, std::min<size_t>(p.content.size(), packed.items));
        while (p.content.size() < packed.items)
            p.content.push_back({InlineKind::Text, {}, spare_.take(), 0});
        for (Inline &item : p.content) {
            PackedItem packedItem;
            in = get(in, &packedItem);
            CharFormat &c = item.format;
            item.kind = packedItem.kind;
            c.bold = packedItem.attributes & 1;
            c.italic = packedItem.attributes & 2;
            c.underline = packedItem.attributes & 4;
            c.superscript = packedItem.attributes & 8;
            c.subscript = packedItem.attributes & 16;
            c.font = packedItem.font;
            c.size = packedItem.size;
            c.fontName.assign(in, packedItem.nameSize);
            in += packedItem.nameSize;
            item.text.assign(in, packedItem.textSize);
            in += packedItem.textSize;
            item.note = static_cast<size_t>(packedItem.note);
        }
        target_.paragraph(p);
    }
}

void PipelinedSink::run() {
    for (;;) {
        std::unique_ptr<Block> block;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || !full_.empty() || ending_; });
            if (stop_)
                return;
            // Queued blocks go before the end: a null block below means that ending_ is set and
            // nothing is left to deliver.
            if (!full_.empty()) {
                block = std::move(full_.front());
                full_.pop_front();
            }
        }
        // The target runs outside the lock, so the reader can queue blocks meanwhile. Its
        // exceptions must be caught here, since one that left the thread's function would
        // terminate the program.
        try {
            if (!block) {
                target_.end(*endNotes_, endHow_);
                std::lock_guard lock(mutex_);
                ended_ = true;
                changed_.notify_all();
                return;
            }
            deliver(*block);
        } catch (...) {
            std::lock_guard lock(mutex_);
            failure_ = std::current_exception();
            changed_.notify_all();
            return;
        }
        block->clear();
        {
            std::lock_guard lock(mutex_);
            free_.push_back(std::move(block));
        }
        changed_.notify_all();
    }
}

} // namespace ruzur::host
