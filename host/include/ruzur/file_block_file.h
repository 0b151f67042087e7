// A BlockFile over an open file. Further files opened through it (open kinds 1 and 9) are
// looked up only inside the directory of the root file, never elsewhere.
#pragma once

#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include <ruzur_ar/io_rtns.h>

namespace ruzur::host {

class FileBlockFile {
  public:
    // Opens a regular file for reading; throws std::system_error naming the reason.
    static std::unique_ptr<FileBlockFile> open(const std::filesystem::path &path);
    // Takes an open descriptor, and the directory it was opened from (or -1); both are closed
    // with the object, also when this throws (std::system_error, as open()).
    static std::unique_ptr<FileBlockFile> adopt(int fd, int dirFd);
    ~FileBlockFile();
    FileBlockFile(const FileBlockFile &) = delete;
    FileBlockFile &operator=(const FileBlockFile &) = delete;

    BlockFile handle() { return &handle_.rtns; }
    static FileBlockFile &from(BlockFile file);
    uint64_t size() const { return size_; }
    // Copies bytes from `offset` without moving the position the filter reads from; returns
    // how many there were (fewer at the end, 0 on a failure).
    size_t read_at(uint64_t offset, uint8_t *out, size_t wanted) const;

  private:
    FileBlockFile(int fd, int dirFd, std::filesystem::path dir, uint64_t size);
    int directory(); // dirFd_, opened on first use
    static int32_t close_rtn(BlockFile file);
    static int32_t read_rtn(BlockFile file, void *buffer, uint32_t wanted, uint32_t *got);
    static int32_t seek_rtn(BlockFile file, int32_t origin, int32_t offset);
    static int32_t tell_rtn(BlockFile file, uint32_t *position);
    static int32_t open_rtn(BlockFile *opened, int32_t kind, const void *nameOrRecord, int32_t);
    int32_t open_beside(const char *name, BlockFile *opened);

    // What the filter sees: the routine table first, then the way back to this object.
    struct Handle {
        IoRtns rtns;
        FileBlockFile *owner;
    } handle_;
    int fd_;
    int dirFd_;                 // the directory further files are opened from; -1 until needed
    std::filesystem::path dir_; // ...found by this name when dirFd_ is not given
    uint64_t size_;
    uint64_t position_ = 0; // kept here: the file is ours alone, so tell needs no system call
    // Reads go through a block larger than the filter's, so a small document costs one
    // system call; seeks inside it cost none.
    static constexpr size_t kBlockBytes = 64 * 1024;
    std::unique_ptr<uint8_t[]> block_;
    uint64_t blockStart_ = 0; // file offset of block_[0]
    size_t blockLength_ = 0;  // bytes of the file in block_
    std::vector<std::unique_ptr<FileBlockFile>> opened_;
    FileBlockFile *previous_;
    static thread_local FileBlockFile *newest_;
};

} // namespace ruzur::host
