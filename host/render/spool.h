// Bytes put aside to be copied out later, in order: in an unnamed temporary file (in $TMPDIR,
// else /tmp), so that memory stays flat however much is put aside; in memory where no such
// file can be made (or there is no file system, as in the WebAssembly build).
#pragma once

#include <cstddef>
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

// A body written before the head that names its styles (HTML, ODT): read once where a spool
// can hold the body, else (no file system) read twice, a first read collecting the styles.
#ifdef __EMSCRIPTEN__
inline constexpr bool kSpoolBody = false;
#else
inline constexpr bool kSpoolBody = true;
#endif
// The body is kept in memory up to this, then spooled: a small document never makes a file.
inline constexpr size_t kSpoolBytes = 1024 * 1024;
// Once the head is out, the body goes out in pieces of this.
inline constexpr size_t kBodyFlushBytes = 64 * 1024;

// After more of the body was added to `body`: out through `flush` once the head is out
// (`headOut`), else put aside in `spool` once it has grown.
template <typename Flush>
void pass_body_on(std::string &body, Spool &spool, bool headOut, Flush flush) {
    if (headOut && body.size() >= kBodyFlushBytes) {
        flush();
    } else if (!headOut && body.size() >= kSpoolBytes) {
        spool.append(body);
        body.clear();
    }
}

} // namespace ruzur::host::render
