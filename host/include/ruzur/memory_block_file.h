// A BlockFile over bytes in memory. It counts every host call by kind and can be told to
// fail reads or seeks, or to return short reads, so tests can see exactly what the filter
// asks of its host.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <ruzur_ar/io_rtns.h>

namespace ruzur::host {

class MemoryBlockFile {
  public:
    struct Calls {
        int read = 0;
        int seek = 0;
        int tell = 0;
        int close = 0;
        int open = 0;
        int total() const { return read + seek + tell + close + open; }
    };
    struct OpenCall {
        int32_t kind;
        std::string name; // the name, or the bare name of a relative open
    };

    explicit MemoryBlockFile(std::vector<uint8_t> bytes);
    ~MemoryBlockFile();
    MemoryBlockFile(const MemoryBlockFile &) = delete;
    MemoryBlockFile &operator=(const MemoryBlockFile &) = delete;

    BlockFile handle() { return &handle_.rtns; }
    static MemoryBlockFile &from(BlockFile file);

    const std::vector<uint8_t> &bytes() const { return bytes_; }
    const Calls &calls() const { return calls_; }
    void reset_calls() { calls_ = {}; }
    uint32_t position() const { return position_; }
    void set_position(uint32_t position) { position_ = position; }

    // At most `limit` bytes per read; 0 means no limit.
    void set_read_limit(size_t limit) { readLimit_ = limit; }
    void set_fail_reads(bool fail) { failReads_ = fail; }
    void set_fail_seeks(bool fail) { failSeeks_ = fail; }
    // Decides per call whether a seek fails.
    void set_seek_failure(std::function<bool(int32_t origin, int32_t offset)> fails) {
        seekFails_ = std::move(fails);
    }

    // Files the open routine can find: by full name for kind 1, by bare name for kind 9.
    void add_file(std::string name, std::vector<uint8_t> bytes);
    const std::vector<OpenCall> &open_calls() const { return openCalls_; }

  private:
    static int32_t close_rtn(BlockFile file);
    static int32_t read_rtn(BlockFile file, void *buffer, uint32_t wanted, uint32_t *got);
    static int32_t seek_rtn(BlockFile file, int32_t origin, int32_t offset);
    static int32_t tell_rtn(BlockFile file, uint32_t *position);
    static int32_t open_rtn(BlockFile *opened, int32_t kind, const void *nameOrRecord, int32_t);

    // What the filter sees: the routine table first, then the way back to this object.
    struct Handle {
        IoRtns rtns;
        MemoryBlockFile *owner;
    } handle_;
    std::vector<uint8_t> bytes_;
    uint32_t position_ = 0;
    Calls calls_;
    size_t readLimit_ = 0;
    bool failReads_ = false;
    bool failSeeks_ = false;
    std::function<bool(int32_t, int32_t)> seekFails_;
    std::map<std::string, std::vector<uint8_t>> files_;
    std::vector<OpenCall> openCalls_;
    std::vector<std::unique_ptr<MemoryBlockFile>> opened_;
    MemoryBlockFile *previous_;
    static thread_local MemoryBlockFile *newest_;
};

} // namespace ruzur::host
