// A zip archive written front to back, for the word-processor packages (DOCX, ODT).
//
// The output may be a pipe, so nothing is ever written twice: a member whose content is still
// being produced is deflated as it comes and followed by a data descriptor with its CRC and
// sizes (general purpose flag bit 3), and the central directory at the end repeats them.
// (minizip and libzip both go back to patch each local header, which needs a seekable
// output.) Members written this way keep memory flat. Times and dates are fixed at
// 1980-01-01 00:00, so the same content gives the same bytes. Built with RUZUR_ZIP_STORED
// (no zlib, as in the WebAssembly build) every member is stored instead, with the same names,
// order and content.
//
// A failing output stream is not an error here: writing stops, and the stream's state tells
// the caller, who knows what the output is called. Archives beyond the 32-bit limits of zip
// without its Zip64 extension are refused with ZipError.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ruzur::host::render {

class ZipError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Raw deflate of a byte stream into a callback, with the CRC-32 and size of what went in.
class Deflater {
  public:
    using Sink = void (*)(void *context, const char *data, size_t size);
    Deflater(Sink sink, void *context);
    ~Deflater();
    Deflater(const Deflater &) = delete;
    Deflater &operator=(const Deflater &) = delete;

    void write(std::string_view data);
    void finish();
    uint32_t crc() const { return crc_; }
    uint64_t size() const { return size_; }

  private:
    void run(int flush);
    struct Stream;
    std::unique_ptr<Stream> stream_;
    Sink sink_;
    void *context_;
    uint32_t crc_ = 0;
    uint64_t size_ = 0;
    bool finished_ = false;
};

// A part kept deflated in memory until it can be written (notes, comments): its text goes in
// as it is produced and costs about a tenth of its size while it waits.
class DeflatedPart {
  public:
    DeflatedPart();
    void write(std::string_view data) { deflater_.write(data); }
    uint64_t size() const { return deflater_.size(); }

  private:
    friend class ZipWriter;
    static void append(void *self, const char *data, size_t size);
    std::string compressed_;
    Deflater deflater_;
};

class ZipWriter {
  public:
    explicit ZipWriter(std::ostream &out);
    ~ZipWriter();
    ZipWriter(const ZipWriter &) = delete;
    ZipWriter &operator=(const ZipWriter &) = delete;

    // A member whose content is at hand: deflated, or stored as it is (the ODF mimetype).
    void add(std::string_view name, std::string_view data, bool deflate = true);
    // A member deflated ahead.
    void add(std::string_view name, DeflatedPart &part);

    // A member written as it is produced: begin(), any number of write(), end().
    void begin(std::string_view name);
    void write(std::string_view data);
    void end();

    // The central directory; the archive is complete.
    void finish();

  private:
    struct Entry {
        std::string name;
        uint16_t flags = 0;
        uint16_t method = 0;
        uint32_t crc = 0;
        uint64_t compressed = 0, size = 0, offset = 0;
    };
    void local_header(const Entry &e);
    void put(std::string_view bytes);
    static void put_member(void *self, const char *data, size_t size);
    Entry &start(std::string_view name);
    void check_limits(const Entry &e) const;

    std::ostream &out_;
    uint64_t offset_ = 0; // bytes written so far
    std::vector<Entry> entries_;
    std::unique_ptr<Deflater> member_; // the member being written, between begin() and end()
    uint64_t memberStart_ = 0;         // its first data byte
    std::string held_; // a stored member's content until end() (RUZUR_ZIP_STORED)
    bool finished_ = false;
};

} // namespace ruzur::host::render
