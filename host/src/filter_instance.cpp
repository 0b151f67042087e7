/*
 * Owns one run of the filter: its process data, its stream and the registration that passes output
 * to the sink. Callers open the stream, start the section, then read repeatedly; a saved state can
 * be restored into another instance prepared the same way.
 */
#include "ruzur/filter_instance.h"

#include <new>

namespace ruzur::host {

FilterInstance::FilterInstance(const FilterRtns &rtns, BlockFile file, OutputSink &sink)
    : rtns_(rtns), registration_(sink) {
    proc_ = rtns_.AllocProc();
    if (!proc_)
        throw std::bad_alloc();
    rtns_.LocalUp(file, &stream_, proc_);
    // The destructor does not run when a constructor throws, so the process data is freed here.
    if (!stream_) {
        rtns_.FreeProc(proc_);
        throw std::bad_alloc();
    }
    register_output_routines(rtns_, proc_, registration_);
}

FilterInstance::~FilterInstance() {
    rtns_.StreamClose(stream_, proc_);
    BlockFile file = nullptr;
    rtns_.LocalDown(stream_, &file, proc_);
    rtns_.FreeProc(proc_);
}

int32_t FilterInstance::open(int16_t fileTypeId, FileTypeRecord *record) {
    return rtns_.StreamOpen(stream_, fileTypeId, nullptr, record, proc_);
}

void FilterInstance::section() {
    rtns_.StreamSection(stream_, proc_);
}

ReadEnd FilterInstance::read() {
    // Cleared first, so the result can only come from this read.
    registration_.clear_end();
    rtns_.StreamRead(stream_, proc_);
    return registration_.last_end();
}

SavedState FilterInstance::save() {
    SavedState state;
    // The position must be noted before the data is copied out, since the saved state carries it.
    rtns_.StreamTell(stream_, proc_);
    rtns_.GetData(state.data(), proc_);
    return state;
}

int32_t FilterInstance::restore(const SavedState &state) {
    rtns_.SetData(state.data(), proc_);
    return rtns_.StreamSeek(stream_, proc_);
}

} // namespace ruzur::host
