// One document open in the filter: the instance block and the stream over the host's file,
// with every output routine registered, released in reverse order on destruction.
#pragma once

#include <array>
#include <cstdint>

#include <ruzur_ar/vw_filter.h>

#include "ruzur/sink_registry.h"

namespace ruzur::host {

// A chunk boundary: the state record with the input position inside it.
using SavedState = std::array<uint8_t, VW_SAVE_SIZE>;

class FilterInstance {
  public:
    // Throws std::bad_alloc when the filter cannot allocate the block or the stream.
    FilterInstance(const FilterRtns &rtns, BlockFile file, OutputSink &sink);
    ~FilterInstance();
    FilterInstance(const FilterInstance &) = delete;
    FilterInstance &operator=(const FilterInstance &) = delete;

    int32_t open(int16_t fileTypeId, FileTypeRecord *record = nullptr);
    void section();
    // One read call: reads up to the next chunk boundary.
    ReadEnd read();
    SavedState save();
    int32_t restore(const SavedState &state);

    WsProc *proc() const { return proc_; }
    CharFile *stream() const { return stream_; }
    const FilterRtns &rtns() const { return rtns_; }

  private:
    const FilterRtns &rtns_;
    SinkRegistration registration_;
    WsProc *proc_ = nullptr;
    CharFile *stream_ = nullptr;
};

} // namespace ruzur::host
