/*
 * Serves a vector of bytes through a BlockFile's routines, with calls counted and switches that
 * make reads and seeks fail or reads come up short. The routines get back from the handle to the
 * object through its owner pointer, and share one position that reads advance and seeks set.
 * Opening looks a name up among the files added to a parent, which then owns the opened file, so
 * closing only counts.
 */
#include "ruzur/memory_block_file.h"

#include <algorithm>
#include <cstring>

namespace ruzur::host {

MemoryBlockFile::MemoryBlockFile(std::vector<uint8_t> bytes)
    : handle_{{close_rtn, read_rtn, nullptr, seek_rtn, tell_rtn, nullptr, open_rtn}, this},
      bytes_(std::move(bytes)), previous_(newest_) {
    newest_ = this;
}

MemoryBlockFile::~MemoryBlockFile() {
    if (newest_ == this)
        newest_ = previous_;
}

thread_local MemoryBlockFile *MemoryBlockFile::newest_ = nullptr;

MemoryBlockFile &MemoryBlockFile::from(BlockFile file) {
    // The cast holds only because the routines come first in a standard-layout Handle, so both
    // have the same address.
    static_assert(std::is_standard_layout_v<Handle>);
    return *reinterpret_cast<Handle *>(file)->owner;
}

void MemoryBlockFile::add_file(std::string name, std::vector<uint8_t> bytes) {
    files_[std::move(name)] = std::move(bytes);
}

int32_t MemoryBlockFile::close_rtn(BlockFile file) {
    ++from(file).calls_.close;
    return 0;
}

int32_t MemoryBlockFile::read_rtn(BlockFile file, void *buffer, uint32_t wanted, uint32_t *got) {
    MemoryBlockFile &self = from(file);
    ++self.calls_.read;
    *got = 0;
    if (self.failReads_)
        return -1;
    // A seek may leave the position past the end; such a read succeeds with 0 bytes.
    size_t available =
        self.position_ < self.bytes_.size() ? self.bytes_.size() - self.position_ : 0;
    size_t count = std::min<size_t>(wanted, available);
    // A limit of 0 means none. With 10 wanted, 6 left and a limit of 4, the read gives 4.
    if (self.readLimit_ != 0)
        count = std::min(count, self.readLimit_);
    if (count != 0)
        std::memcpy(buffer, self.bytes_.data() + self.position_, count);
    self.position_ += static_cast<uint32_t>(count);
    *got = static_cast<uint32_t>(count);
    return 0;
}

int32_t MemoryBlockFile::seek_rtn(BlockFile file, int32_t origin, int32_t offset) {
    MemoryBlockFile &self = from(file);
    ++self.calls_.seek;
    if (self.failSeeks_ || (self.seekFails_ && self.seekFails_(origin, offset)))
        return -1;
    if (origin == IO_SEEK_END) {
        // Computed in 64 bits so a negative result shows: in 100 bytes, -20 goes to 80 and -101
        // fails.
        const int64_t target = static_cast<int64_t>(self.bytes_.size()) + offset;
        if (target < 0)
            return -1;
        self.position_ = static_cast<uint32_t>(target);
    } else {
        self.position_ = static_cast<uint32_t>(offset);
    }
    return 0;
}

int32_t MemoryBlockFile::tell_rtn(BlockFile file, uint32_t *position) {
    MemoryBlockFile &self = from(file);
    ++self.calls_.tell;
    *position = self.position_;
    return 0;
}

int32_t MemoryBlockFile::open_rtn(BlockFile *opened, int32_t kind, const void *nameOrRecord,
                                  int32_t) {
    // Kind 9 names its parent in the record; kind 1 carries only the name, so it is looked up
    // in the newest memory file of this thread, the one a test opened documents from.
    MemoryBlockFile *parent = nullptr;
    std::string name;
    if (kind == IO_OPEN_RELATIVE) {
        const auto *record = static_cast<const RelativeOpenRecord *>(nameOrRecord);
        parent = &from(record->parent);
        name = record->bareName;
    } else {
        parent = newest_;
        name = static_cast<const char *>(nameOrRecord);
    }
    if (!parent)
        return -1;
    ++parent->calls_.open;
    // Recorded before the look-up, so failed opens are listed too.
    parent->openCalls_.push_back({kind, name});
    const auto found = parent->files_.find(name);
    if (found == parent->files_.end())
        return -1;
    // The bytes are copied, so the same name can be opened again with a position of its own.
    parent->opened_.push_back(std::make_unique<MemoryBlockFile>(found->second));
    newest_ = parent->opened_.back()->previous_; // an opened file is no root of its own
    *opened = parent->opened_.back()->handle();
    return 0;
}

} // namespace ruzur::host
