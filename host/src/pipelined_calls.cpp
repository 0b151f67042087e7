/*
 * Records the filter's calls as tagged bytes in blocks and replays them into a ModelBuilder on a
 * second thread, so that reading and model building run side by side. The calling thread fills
 * `filling_`; hand_over() queues it in `full_`, run() takes it from there, deliver() decodes it,
 * and the emptied storage returns through `free_`. `mutex_` guards the queues and the flags, and
 * `changed_` wakes either side. finish() comes last; an exception thrown during delivery is kept
 * until the caller asks for it with rethrow().
 */
#include "ruzur/pipelined_calls.h"

#include <cstring>
#include <utility>

namespace ruzur::host {
namespace {

// Blocks of this size stay in the second-level caches of both cores while they are handed
// from one to the other, and are few enough that waking the other thread costs nothing to
// speak of (a 20 MB document is 40 hand-overs).
constexpr size_t kBlockBytes = 512 * 1024;
constexpr size_t kRoom = kBlockBytes + 4096; // a block's storage: a call never fails to fit
constexpr size_t kBlocksWaiting = 4;         // the reader waits when the thread is this far behind

// Each record is one of these bytes followed by its values. deliver() must read exactly as many
// bytes as were written for a tag, or it takes the rest of the block for something else.
enum Tag : char {
    kText,
    kSpecial,
    kAttribute,
    kFontSize,
    kAlignment,
    kIndents,
    kBeginTabs,
    kEndTabs,
    kAddTab,
    kTextArea,
    kNoteInfo,
    kBreak,
    kAbort,
    kFont,
    kLineSpacing,
    kBegin,
    kFinish,
    kLayout,
};

} // namespace

PipelinedCalls::Block::Block() : bytes(new char[kRoom]) {} // not zeroed: written first

PipelinedCalls::PipelinedCalls(DocumentSink &target, const WsFontTable *fonts,
                               int32_t paragraphAnswer)
    : answer_(paragraphAnswer), builder_(target, fonts), filling_(std::make_unique<Block>()) {
    // Started in the body, when all members exist, because run() uses them at once.
    thread_ = std::thread([this] { run(); });
}

PipelinedCalls::~PipelinedCalls() {
    {
        std::lock_guard lock(mutex_);
        // The thread leaves at its next wait, so blocks still queued are dropped; only finish()
        // waits for delivery.
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void PipelinedCalls::put(char tag, const void *data, size_t size) {
    close_text();
    if (filling_->size >= kBlockBytes) // a run that filled the block
        hand_over();
    Block &block = *filling_;
    char *out = block.bytes.get() + block.size;
    *out = tag;
    // Records without values pass a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (size != 0)
        std::memcpy(out + 1, data, size);
    block.size += 1 + size;
    if (block.size >= kBlockBytes)
        hand_over();
}

void PipelinedCalls::record(char tag, std::initializer_list<int32_t> numbers) {
    // Room for three numbers, the most a record here has; a call with more needs a larger array.
    int32_t values[3] = {};
    size_t n = 0;
    for (int32_t v : numbers)
        values[n++] = v;
    put(tag, values, n * sizeof(int32_t));
}

// The open run ends: its count goes in front of it.
void PipelinedCalls::close_text() {
    if (!textCount_)
        return;
    RunCursor &run = cursor();
    // For "abc" at the start of a block the tag is byte 0, the count bytes 1 to 4 and the text
    // bytes 5 to 7. The cursor stands at 8, so the count is 8 - 5 = 3 and the block's size becomes
    // 8.
    const auto count = static_cast<uint32_t>(run.pos - (textCount_ + sizeof(uint32_t)));
    std::memcpy(textCount_, &count, sizeof count);
    filling_->size = static_cast<size_t>(run.pos - filling_->bytes.get());
    textCount_ = nullptr;
    // With both ends null the next character finds no room and goes to char_slow, which opens a
    // new run.
    run.pos = run.end = nullptr;
}

void PipelinedCalls::on_char(int32_t c) {
    RunCursor &run = cursor();
    if (run.pos != run.end)
        *run.pos++ = static_cast<char>(static_cast<uint8_t>(c));
    else
        char_slow(c);
}

// A run begins, or the open one has filled the block.
void PipelinedCalls::char_slow(int32_t c) {
    // The block's size is not kept up while a run is open, so it has to be closed before the size
    // is tested.
    close_text();
    if (filling_->size >= kBlockBytes)
        hand_over();
    char *const out = filling_->bytes.get() + filling_->size;
    *out = kText;
    textCount_ = out + 1;
    RunCursor &run = cursor();
    run.pos = textCount_ + sizeof(uint32_t);
    // A run may go on past kBlockBytes to the end of the storage, which is why put() tests the
    // size before it writes.
    run.end = filling_->bytes.get() + kRoom;
    *run.pos++ = static_cast<char>(static_cast<uint8_t>(c));
}

void PipelinedCalls::on_special(int32_t kind, int32_t flag) {
    record(kSpecial, {kind, flag});
}
void PipelinedCalls::on_attribute(int32_t attribute, int32_t state) {
    record(kAttribute, {attribute, state});
}
void PipelinedCalls::on_font_size(int32_t halfPoints) {
    record(kFontSize, {halfPoints});
}
void PipelinedCalls::on_alignment(int32_t code) {
    record(kAlignment, {code});
}
void PipelinedCalls::on_indents(int32_t left, int32_t right, int32_t firstLine) {
    record(kIndents, {left, right, firstLine});
}
void PipelinedCalls::on_begin_tab_stops() {
    record(kBeginTabs, {});
}
void PipelinedCalls::on_end_tab_stops() {
    record(kEndTabs, {});
}
void PipelinedCalls::on_add_tab_stop(const TabStopRecord &stop) {
    // Stored as raw bytes and copied back out the same way, so the record must stay trivially
    // copyable.
    put(kAddTab, &stop, sizeof stop);
}
void PipelinedCalls::on_text_area(int32_t left, int32_t right) {
    record(kTextArea, {left, right});
}
void PipelinedCalls::on_note_info(int32_t kind, int32_t value) {
    record(kNoteInfo, {kind, value});
}
int32_t PipelinedCalls::on_break(int32_t kind) {
    record(kBreak, {kind});
    // The filter needs its answer now, while the builder sees this break only later on the other
    // thread. The answer therefore comes from here, and what the builder returns in deliver() is
    // ignored.
    return kind == SO_BREAK_PARAGRAPH ? answer_ | stopCheck_() : 0;
}
void PipelinedCalls::on_abort(int32_t reason) {
    record(kAbort, {reason});
}
void PipelinedCalls::on_font(int32_t font) {
    record(kFont, {font});
}
void PipelinedCalls::on_line_spacing(int32_t kind, int32_t height) {
    record(kLineSpacing, {kind, height});
}

void PipelinedCalls::begin(const DocumentInfo &info) {
    close_text();
    filling_->infos.push_back(info);
    put(kBegin, nullptr, 0);
}

void PipelinedCalls::place_layout(LayoutPlacement placement) {
    close_text();
    // Done before the placement is stored: if put() handed the block over instead, the placement
    // would leave with the old block and its record would land in the next.
    if (filling_->size >= kBlockBytes)
        hand_over();
    filling_->placements.push_back(std::move(placement));
    put(kLayout, nullptr, 0);
}

void PipelinedCalls::finish(DocumentEnd how) {
    record(kFinish, {static_cast<int32_t>(how)});
    // Sends the last block however little it holds. The wait below ends when the thread has
    // delivered the finish record or has failed, so the caller should then call rethrow().
    hand_over();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return ended_ || failure_; });
}

void PipelinedCalls::rethrow() const {
    std::lock_guard lock(mutex_);
    if (failure_)
        std::rethrow_exception(failure_);
}

void PipelinedCalls::hand_over() {
    close_text();
    if (filling_->size == 0)
        return;
    std::unique_lock lock(mutex_);
    // Holds the reader back once four blocks wait. A failure must end the wait too, since the
    // thread is gone by then and would never make room.
    changed_.wait(lock, [&] { return full_.size() < kBlocksWaiting || failure_ || stop_; });
    if (failure_ || stop_) { // nobody delivers it: keep the storage
        filling_->size = 0;
        filling_->infos.clear();
        filling_->placements.clear();
        return;
    }
    full_.push_back(std::move(filling_));
    // New storage is made only when none has come back, so there are at most six blocks: one being
    // filled, four waiting and one being delivered.
    if (free_.empty()) {
        filling_ = std::make_unique<Block>();
    } else {
        filling_ = std::move(free_.back());
        free_.pop_back();
    }
    lock.unlock();
    changed_.notify_all();
}

bool PipelinedCalls::deliver(const Block &block) {
    const char *in = block.bytes.get();
    const char *const end = in + block.size;
    size_t info = 0, placement = 0;
    // Values follow one-byte tags and text of any length, so they are seldom aligned and have to
    // be copied out.
    auto number = [&] {
        int32_t value;
        std::memcpy(&value, in, sizeof value);
        in += sizeof value;
        return value;
    };
    while (in != end) {
        const char tag = *in++;
        switch (tag) {
        case kText: {
            uint32_t count;
            std::memcpy(&count, in, sizeof count);
            in += sizeof count;
            // The builder gets a pointer into the block, whose storage is written again after
            // delivery.
            builder_.on_text(in, count);
            in += count;
            break;
        }
        case kSpecial: {
            // Read into a variable first, because C++ does not fix the order in which arguments
            // are evaluated; two number() calls in one argument list could swap the values.
            const int32_t kind = number();
            builder_.on_special(kind, number());
            break;
        }
        case kAttribute: {
            const int32_t attribute = number();
            builder_.on_attribute(attribute, number());
            break;
        }
        case kFontSize:
            builder_.on_font_size(number());
            break;
        case kAlignment:
            builder_.on_alignment(number());
            break;
        case kIndents: {
            const int32_t left = number();
            const int32_t right = number();
            builder_.on_indents(left, right, number());
            break;
        }
        case kBeginTabs:
            builder_.on_begin_tab_stops();
            break;
        case kEndTabs:
            builder_.on_end_tab_stops();
            break;
        case kAddTab: {
            TabStopRecord stop;
            std::memcpy(&stop, in, sizeof stop);
            in += sizeof stop;
            builder_.on_add_tab_stop(stop);
            break;
        }
        case kTextArea: {
            const int32_t left = number();
            builder_.on_text_area(left, number());
            break;
        }
        case kNoteInfo: {
            const int32_t kind = number();
            builder_.on_note_info(kind, number());
            break;
        }
        case kBreak:
            builder_.on_break(number());
            break;
        case kAbort:
            builder_.on_abort(number());
            break;
        case kFont:
            builder_.on_font(number());
            break;
        case kLineSpacing: {
            const int32_t kind = number();
            builder_.on_line_spacing(kind, number());
            break;
        }
        case kBegin:
            // The block's infos and placements are used up in the order they were added, one for
            // each such record.
            builder_.begin(block.infos[info++]);
            break;
        case kFinish:
            builder_.finish(static_cast<DocumentEnd>(number()));
            return true;
        case kLayout:
            builder_.place_layout(block.placements[placement++]);
            break;
        }
    }
    return false;
}

void PipelinedCalls::run() {
    for (;;) {
        std::unique_ptr<Block> block;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || !full_.empty(); });
            if (stop_)
                return;
            block = std::move(full_.front());
            full_.pop_front();
        }
        bool done = false;
        try {
            done = deliver(*block);
        } catch (...) {
            std::lock_guard lock(mutex_);
            // The thread ends here. From now on hand_over() throws away what it is given, so the
            // reader can run to its end without blocking.
            failure_ = std::current_exception();
            changed_.notify_all();
            return;
        }
        // Cleared before the block goes back, because hand_over() takes it from `free_` and fills
        // it as it is.
        block->size = 0;
        block->infos.clear();
        block->placements.clear();
        {
            std::lock_guard lock(mutex_);
            free_.push_back(std::move(block));
            // Set under the same lock that finish() waits with, and before the notification, so
            // the wake-up cannot be missed.
            ended_ = done;
        }
        changed_.notify_all();
        if (done)
            return;
    }
}

} // namespace ruzur::host
