// Ties each page-layout dot line of a document to its place in the model while the document
// is read. The filter gives dot lines no call, so the host finds them in the bytes before the
// read (a document without any costs that scan and nothing else). For a document with some,
// the host watches which blocks the filter reads, and once the filter has read past the last
// hard return before the next layout line, every paragraph end stops the read call (the stop
// flag): there VwStreamTell gives the exact offset of the next line, and a layout line that
// stands between that offset and the next text goes before the next paragraph. One that stands
// inside a paragraph (after a line that ran on by a soft return) is found by reading that paragraph
// again up to the line, on an instance of its own, which gives the exact place where the host
// splits it (.PA and .CP end it there).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <ruzur_ar/vw_filter.h>

#include "ruzur/document.h"
#include "ruzur/filter_instance.h"
#include "ruzur/page_layout.h"
#include "ruzur/stop_check.h"

namespace ruzur::host {

class Input;

// Where commands go: before the next main-text paragraph the model hands on, or, with
// `split`, inside it, after its first `items` items and `chars` characters of the next.
struct LayoutPlacement {
    std::vector<PageCommand> commands;
    bool split = false;
    size_t items = 0;
    size_t chars = 0;
};

class LayoutPlacer {
  public:
    // Scans the input's dot lines. `rtns`, `fonts` and the file type are those the document
    // is read with, for the second reads. Without `scan` it places nothing and the read
    // goes as the host would read it without layout (a trace of the calls shows that read).
    LayoutPlacer(const Input &input, const FilterRtns &rtns, const WsFontTable *fonts,
                 int16_t fileType, bool scan = true);
    ~LayoutPlacer();
    LayoutPlacer(const LayoutPlacer &) = delete;
    LayoutPlacer &operator=(const LayoutPlacer &) = delete;
    // False for a document without page-layout commands: nothing else is needed.
    bool active() const { return active_; }
    // The input as the filter should read it: `inner`, watched (valid as long as the placer).
    BlockFile watch(BlockFile inner);
    // The stream the filter reads from, once the instance has it: where it stands says which
    // paragraph ends to stop at.
    void attach(const CharFile *stream) { stream_ = stream; }
    // What a receiver answers a paragraph end with besides its own answer: 1 where the placer
    // wants to look. The flag, checked first, is set only near a command.
    StopCheck stop_check() const { return {&stop_, &LayoutPlacer::stop_here, this}; }
    // The read has stopped at a paragraph end where the placer wants to look: call at_stop.
    // Reads that stop elsewhere (chunked ones) pass those by, so that every way of reading
    // places the lines alike.
    bool wants_stop() const;
    // The read stands at a paragraph end (or the document's start) with the next byte at
    // `position` and the state `state`; passes on every placement now known.
    void at_stop(uint64_t position, const SavedState &state,
                 const std::function<void(LayoutPlacement)> &place);
    // The same where `instance` stands; returns the state saved there.
    SavedState at_stop(FilterInstance &instance, const std::function<void(LayoutPlacement)> &place);
    // Where the placing stands: a read restored to a chunk boundary resumes with the cursor
    // the straight read had there (before its at_stop), and places the same lines.
    size_t cursor() const { return next_; }
    uint64_t furthest_read() const { return furthest_; }
    void resume_at(size_t cursor, uint64_t furthest) {
        next_ = cursor;
        furthest_ = furthest;
        update();
    }

  private:
    // Where the text after `position` starts: past the dot lines that follow it.
    uint64_t past_dot_lines(uint64_t position) const;
    // True when a paragraph ends (a hard return outside a dot line) in [from, to).
    bool paragraph_end_between(uint64_t from, uint64_t to) const;
    // Reads from the stop up to `to` on an instance of its own: false when a paragraph ended
    // before it, else the place inside the paragraph.
    bool place_inside(uint64_t to, const SavedState &state, LayoutPlacement &placement) const;

    // Sets the stop flag from how far the filter has read and where the next line is.
    void update();
    static int32_t stop_here(const void *placer);
    void read_to(uint64_t end);
    struct Watched;

    const Input &input_;
    const FilterRtns &rtns_;
    const WsFontTable *fonts_;
    int16_t fileType_;
    std::vector<LayoutLine> lines_;
    std::vector<uint64_t> triggers_; // per line: the last hard return before it
    size_t next_ = 0;                // the first line not yet placed
    bool active_ = false;
    int32_t stop_ = 0;
    const CharFile *stream_ = nullptr;
    uint64_t furthest_ = 0; // the end of the furthest block the filter has read
    std::unique_ptr<Watched> watched_;
    mutable std::vector<uint8_t> scratch_; // bytes looked at between a stop and a line
};

} // namespace ruzur::host
