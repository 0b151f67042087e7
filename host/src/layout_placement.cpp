#include "ruzur/layout_placement.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>

#include "ruzur/model_builder.h"
#include "ruzur/session.h"

namespace ruzur::host {
namespace {

constexpr size_t kScanBytes = 64 * 1024;
// A layout line further than this past a stop, with text before it, waits for a later stop.
constexpr uint64_t kLookBytes = 64 * 1024;

// The input's bytes up to `limit` as a file of their own: a second read stops there.
class PrefixBlockFile {
  public:
    PrefixBlockFile(const Input &input, uint64_t limit)
        : handle_{{close_rtn, read_rtn, nullptr, seek_rtn, tell_rtn, nullptr, open_rtn}, this},
          input_(input), limit_(limit) {}
    BlockFile handle() { return &handle_.rtns; }

  private:
    static PrefixBlockFile &from(BlockFile file) {
        static_assert(std::is_standard_layout_v<Handle>);
        return *reinterpret_cast<Handle *>(file)->owner;
    }
    static int32_t close_rtn(BlockFile) { return 0; }
    static int32_t read_rtn(BlockFile file, void *buffer, uint32_t wanted, uint32_t *got) {
        PrefixBlockFile &self = from(file);
        const uint64_t left = self.position_ < self.limit_ ? self.limit_ - self.position_ : 0;
        const size_t n = self.input_.read_at(
            self.position_, {static_cast<uint8_t *>(buffer),
                             static_cast<size_t>(std::min<uint64_t>(wanted, left))});
        self.position_ += n;
        *got = static_cast<uint32_t>(n);
        return 0;
    }
    static int32_t seek_rtn(BlockFile file, int32_t origin, int32_t offset) {
        PrefixBlockFile &self = from(file);
        const int64_t target = origin == IO_SEEK_END ? static_cast<int64_t>(self.limit_) + offset
                                                     : static_cast<uint32_t>(offset);
        if (target < 0)
            return -1;
        self.position_ = static_cast<uint64_t>(target);
        return 0;
    }
    static int32_t tell_rtn(BlockFile file, uint32_t *position) {
        *position = static_cast<uint32_t>(from(file).position_);
        return 0;
    }
    static int32_t open_rtn(BlockFile *, int32_t, const void *, int32_t) { return -1; }

    struct Handle {
        IoRtns rtns;
        PrefixBlockFile *owner;
    } handle_;
    const Input &input_;
    uint64_t limit_;
    uint64_t position_ = 0;
};

// What a second read up to a layout line found: the paragraphs that ended, and the one it
// was in the middle of.
class Probe : public DocumentSink {
  public:
    size_t ended = 0;
    Paragraph open;
    void paragraph(const Paragraph &p) override {
        if (p.ended)
            ++ended;
        else
            open = p;
    }
};

} // namespace

// The filter's input, passed through; each read moves the furthest point the filter has read.
struct LayoutPlacer::Watched {
    struct Handle {
        IoRtns rtns;
        Watched *owner;
    } handle;
    BlockFile inner;
    LayoutPlacer *placer;
    uint64_t position = 0; // kept here, so that a read costs the filter's host no more calls

    static Watched &from(BlockFile file) {
        static_assert(std::is_standard_layout_v<Handle>);
        return *reinterpret_cast<Handle *>(file)->owner;
    }
    static int32_t close_rtn(BlockFile) { return 0; }
    static int32_t read_rtn(BlockFile file, void *buffer, uint32_t wanted, uint32_t *got) {
        Watched &self = from(file);
        const int32_t result = self.inner->read(self.inner, buffer, wanted, got);
        self.position += *got;
        self.placer->read_to(self.position);
        return result;
    }
    static int32_t seek_rtn(BlockFile file, int32_t origin, int32_t offset) {
        Watched &self = from(file);
        const int32_t result = self.inner->seek(self.inner, origin, offset);
        uint32_t at = 0;
        if (result == 0 && origin == IO_SEEK_SET)
            self.position = static_cast<uint32_t>(offset);
        else if (result == 0 && self.inner->tell(self.inner, &at) == 0)
            self.position = at;
        return result;
    }
    static int32_t tell_rtn(BlockFile file, uint32_t *position) {
        BlockFile inner = from(file).inner;
        return inner->tell(inner, position);
    }
    // The reader opens no further files.
    static int32_t open_rtn(BlockFile *, int32_t, const void *, int32_t) { return -1; }
};

LayoutPlacer::LayoutPlacer(const Input &input, const FilterRtns &rtns, const WsFontTable *fonts,
                           int16_t fileType, bool scan)
    : input_(input), rtns_(rtns), fonts_(fonts), fileType_(fileType) {
    if (!scan)
        return;
    LayoutScanner scanner;
    if (!input.in_memory().empty()) {
        scanner.scan(input.in_memory(), 0);
    } else {
        // Not zeroed: a small document's read touches only the pages it fills.
        const std::unique_ptr<uint8_t[]> block(new uint8_t[kScanBytes]);
        uint64_t at = 0;
        for (;;) {
            const size_t n = input.read_at(at, {block.get(), kScanBytes});
            if (n == 0)
                break;
            scanner.scan({block.get(), n}, at);
            at += n;
        }
    }
    auto read = [&](uint64_t from, uint8_t *out, size_t n) {
        return input.read_at(from, {out, n});
    };
    for (uint64_t start : scanner.starts()) {
        LayoutLine line = read_layout_line(start, read);
        active_ = active_ || line.command.has_value();
        lines_.push_back(std::move(line));
    }
    if (!active_) {
        lines_.clear();
        return;
    }
    // Where the filter must be stopping at every paragraph end for each line: from the last
    // hard return before it that is not a dot line's (at most a few blocks back).
    triggers_.resize(lines_.size());
    for (size_t k = 0; k < lines_.size(); ++k) {
        if (!lines_[k].command)
            continue;
        const uint64_t to = lines_[k].offset;
        const uint64_t from = to > 4096 ? to - 4096 : 0;
        std::vector<uint8_t> bytes(static_cast<size_t>(to - from));
        bytes.resize(input.read_at(from, bytes));
        uint64_t trigger = from;
        for (size_t i = bytes.size(); i-- > 0;) {
            const uint64_t position = from + i;
            if (bytes[i] != 0x0D)
                continue;
            // The dot line that starts last at or before it, if any, holds it.
            auto after = std::upper_bound(
                lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(k), position,
                [](uint64_t p, const LayoutLine &l) { return p < l.offset; });
            const bool inDotLine = after != lines_.begin() && position < std::prev(after)->end;
            if (!inDotLine) {
                trigger = position + 1; // once the filter has read it
                break;
            }
        }
        triggers_[k] = trigger;
    }
    update();
}

LayoutPlacer::~LayoutPlacer() = default;

BlockFile LayoutPlacer::watch(BlockFile inner) {
    if (!active_)
        return inner;
    watched_ = std::make_unique<Watched>();
    watched_->handle = {{Watched::close_rtn, Watched::read_rtn, nullptr, Watched::seek_rtn,
                         Watched::tell_rtn, nullptr, Watched::open_rtn},
                        watched_.get()};
    watched_->inner = inner;
    watched_->placer = this;
    return &watched_->handle.rtns;
}

void LayoutPlacer::read_to(uint64_t end) {
    furthest_ = std::max(furthest_, end);
    update();
}

// Where the filter's stream stands: the offset of the next byte it will take.
static uint64_t stream_position(const CharFile *stream) {
    if (stream->count < 0)
        return uint64_t{stream->bufPos} + stream->bufLen;
    return uint64_t{stream->bufPos} + static_cast<uint64_t>(stream->next - stream->buffer);
}

int32_t LayoutPlacer::stop_here(const void *placer) {
    return static_cast<const LayoutPlacer *>(placer)->wants_stop() ? 1 : 0;
}

// From the paragraph end after the last hard return before the next command on.
bool LayoutPlacer::wants_stop() const {
    if (stop_ == 0)
        return false;
    return !stream_ || stream_position(stream_) >= triggers_[next_];
}

void LayoutPlacer::update() {
    while (next_ < lines_.size() && !lines_[next_].command)
        ++next_;
    stop_ = next_ < lines_.size() && furthest_ >= triggers_[next_] ? 1 : 0;
}

uint64_t LayoutPlacer::past_dot_lines(uint64_t position) const {
    auto it = std::lower_bound(lines_.begin(), lines_.end(), position,
                               [](const LayoutLine &l, uint64_t p) { return l.offset < p; });
    while (it != lines_.end() && it->offset == position) {
        position = it->end;
        ++it;
    }
    return position;
}

bool LayoutPlacer::paragraph_end_between(uint64_t from, uint64_t to) const {
    std::vector<uint8_t> &bytes = scratch_;
    bytes.resize(static_cast<size_t>(to - from));
    bytes.resize(input_.read_at(from, bytes));
    auto line = std::lower_bound(lines_.begin(), lines_.end(), from,
                                 [](const LayoutLine &l, uint64_t p) { return l.offset < p; });
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uint64_t at = from + i;
        while (line != lines_.end() && line->end <= at)
            ++line;
        if (line != lines_.end() && line->offset <= at)
            continue; // inside a dot line, whose return is soft
        if (bytes[i] == 0x0D)
            return true;
    }
    return false;
}

bool LayoutPlacer::place_inside(uint64_t to, const SavedState &state,
                                LayoutPlacement &placement) const {
    PrefixBlockFile prefix(input_, to);
    Probe probe;
    ModelBuilder builder(probe, fonts_);
    FilterInstance instance(rtns_, prefix.handle(), builder);
    instance.open(fileType_);
    instance.section();
    if (instance.restore(state) != 0)
        return false;
    while (instance.read() == ReadEnd::Paragraph && !builder.finished()) {
    }
    builder.finish();
    if (probe.ended != 0)
        return false;
    const std::vector<Inline> &content = probe.open.content;
    if (content.empty())
        return true;
    placement.split = true;
    placement.items = content.size();
    placement.chars = 0;
    if (content.back().kind == InlineKind::Text) {
        placement.items -= 1;
        placement.chars = content.back().text.size();
    }
    return true;
}

void LayoutPlacer::at_stop(uint64_t position, const SavedState &state,
                           const std::function<void(LayoutPlacement)> &place) {
    // The first placement goes before the next paragraph; each split after it starts a piece
    // of that paragraph, and the commands after a split go with its piece.
    std::vector<LayoutPlacement> out(1);
    while (next_ < lines_.size()) {
        const LayoutLine &line = lines_[next_];
        if (!line.command) {
            ++next_;
            continue;
        }
        // A line the read has passed (inside a note, or after text that the scan took for a
        // soft line end) goes before the next paragraph, as do those right at the stop.
        if (line.offset < position || past_dot_lines(position) >= line.end) {
            out.front().commands.push_back(*line.command);
            ++next_;
            continue;
        }
        if (line.offset - position > kLookBytes || paragraph_end_between(position, line.offset))
            break; // after a paragraph that is still to come
        if (breaks_page(*line.command)) {
            LayoutPlacement inside;
            if (!place_inside(line.offset, state, inside))
                break;
            if (inside.split)
                out.push_back(std::move(inside));
        }
        out.back().commands.push_back(*line.command);
        ++next_;
    }
    for (LayoutPlacement &p : out)
        if (p.split || !p.commands.empty())
            place(std::move(p));
    update();
}

} // namespace ruzur::host

namespace ruzur::host {

SavedState LayoutPlacer::at_stop(FilterInstance &instance,
                                 const std::function<void(LayoutPlacement)> &place) {
    const SavedState state = instance.save();
    uint32_t position = 0;
    std::memcpy(&position, state.data(), sizeof position); // savedPosition comes first
    at_stop(position, state, place);
    return state;
}

} // namespace ruzur::host
