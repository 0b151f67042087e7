// Bytes put aside to be copied out later, in order: in an unnamed temporary file (in $TMPDIR,
// else /tmp), so that memory stays flat however much is put aside; in memory where no such
// file can be made (or there is no file system, as in the WebAssembly build).
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace ruzur::host::render {

class Spool {
  public:
    Spool() = default;
    Spool(const Spool &) = delete;
    Spool &operator=(const Spool &) = delete;
    ~Spool();

    // Throws std::system_error when the file cannot be written (a full disk).
    void append(std::string_view bytes);
    // Writes all that was appended to `out` and empties the spool.
    void copy_to(std::ostream &out);
    // The same, handing the bytes to `write` a block at a time.
    void copy_to(const std::function<void(std::string_view)> &write);
    uint64_t size() const { return size_; }

  private:
#ifndef __EMSCRIPTEN__
    int fd_ = -1;
    bool triedFile_ = false;
#endif
    std::string memory_; // where there is no file
    uint64_t size_ = 0;
};

} // namespace ruzur::host::render
