// The input as the filter sees it when a read has limits: once the deadline has passed, the
// caller has cancelled, or the bytes allowed have been read, reads find the end of the input,
// so the read call returns at the next block it needs. Seeks and tells pass through.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <type_traits>

#include <ruzur_ar/vw_filter.h>

namespace ruzur::host {

class LimitedFile {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    struct Limits {
        TimePoint deadline = TimePoint::max();
        const std::atomic<bool> *cancel = nullptr;
        uint64_t bytes = UINT64_MAX; // read in all, seeks back included
        bool opens = false;          // further files the filter opens go to the inner file's host
    };
    enum class Stop { None, Deadline, Cancelled, Bytes };

    LimitedFile(BlockFile inner, Limits limits)
        : handle_{{close_rtn, read_rtn, nullptr, seek_rtn, tell_rtn, nullptr, open_rtn}, this},
          inner_(inner), limits_(limits) {
        if (limits.opens)
            handle_.rtns.open = inner->open;
    }
    LimitedFile(const LimitedFile &) = delete;
    LimitedFile &operator=(const LimitedFile &) = delete;

    BlockFile handle() { return &handle_.rtns; }
    // Why reads found the end early, if they did.
    Stop stopped() const { return stopped_; }

  private:
    static LimitedFile &from(BlockFile file) {
        static_assert(std::is_standard_layout_v<Handle>);
        return *reinterpret_cast<Handle *>(file)->owner;
    }
    Stop why_stop() const {
        if (limits_.cancel && limits_.cancel->load(std::memory_order_relaxed))
            return Stop::Cancelled;
        if (read_ >= limits_.bytes)
            return Stop::Bytes;
        if (limits_.deadline != TimePoint::max() &&
            std::chrono::steady_clock::now() > limits_.deadline)
            return Stop::Deadline;
        return Stop::None;
    }
    static int32_t close_rtn(BlockFile) { return 0; }
    static int32_t read_rtn(BlockFile file, void *buffer, uint32_t wanted, uint32_t *got) {
        LimitedFile &self = from(file);
        if (self.stopped_ == Stop::None)
            self.stopped_ = self.why_stop();
        if (self.stopped_ != Stop::None) {
            *got = 0;
            return 0;
        }
        const int32_t result = self.inner_->read(self.inner_, buffer, wanted, got);
        self.read_ += *got;
        return result;
    }
    static int32_t seek_rtn(BlockFile file, int32_t origin, int32_t offset) {
        BlockFile inner = from(file).inner_;
        return inner->seek(inner, origin, offset);
    }
    static int32_t tell_rtn(BlockFile file, uint32_t *position) {
        BlockFile inner = from(file).inner_;
        return inner->tell(inner, position);
    }
    // No further files unless the limits say so.
    static int32_t open_rtn(BlockFile *, int32_t, const void *, int32_t) { return -1; }

    struct Handle {
        IoRtns rtns;
        LimitedFile *owner;
    } handle_;
    BlockFile inner_;
    Limits limits_;
    uint64_t read_ = 0;
    Stop stopped_ = Stop::None;
};

} // namespace ruzur::host
