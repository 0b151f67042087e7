// The two user words the filter hands back are 32-bit, too small for a pointer on a 64-bit
// host. Live sinks are kept in a table instead: word 1 is the slot, word 2 its generation,
// which the callbacks check so a stale or foreign pair reaches no sink.
#pragma once

#include <cstdint>

#include <ruzur_ar/vw_filter.h>

#include "ruzur/output_sink.h"

namespace ruzur::host {

class SinkRegistration {
  public:
    explicit SinkRegistration(OutputSink &sink);
    ~SinkRegistration();
    SinkRegistration(const SinkRegistration &) = delete;
    SinkRegistration &operator=(const SinkRegistration &) = delete;

    uint32_t slot() const { return slot_; }
    uint32_t generation() const { return generation_; }
    // Why the last read call ended, seen from its breaks and aborts.
    ReadEnd last_end() const;
    void clear_end();

  private:
    uint32_t slot_;
    uint32_t generation_;
};

// Registers every output routine the filter calls with VwSetSoRtn, and the user words.
void register_output_routines(const FilterRtns &rtns, WsProc *proc,
                              const SinkRegistration &registration);

} // namespace ruzur::host
