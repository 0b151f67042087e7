/*
 * Writes a zip archive front to back on an output stream, without ever seeking. A member comes
 * whole through add, or in pieces through begin, write and end; finish then writes the central
 * directory from the entries gathered on the way. Data given in pieces passes through a Deflater,
 * which keeps the checksum and plain size and hands its output to a callback. Every byte goes out
 * through put, whose running offset_ supplies the member offsets and, when deflating, the
 * compressed size of a streamed member. One member can be open at a time, and none can start after
 * finish.
 */
#include "zip_writer.h"

#include <algorithm>
#include <array>

// Built without zlib (the WebAssembly build), members are stored: CRC-32 is computed here and
// a member written as it is produced is held until it ends, so that its local header carries
// its sizes and no data descriptor follows (which some readers of stored members refuse).
#ifdef RUZUR_ZIP_STORED
constexpr bool kDeflate = false;
#else
#include <zlib.h>
constexpr bool kDeflate = true;
#endif

namespace ruzur::host::render {
namespace {

constexpr uint64_t kMax32 = 0xFFFFFFFFu;
// Flag bit 3 tells readers that the checksum and sizes follow the member's data.
constexpr uint16_t kDataDescriptor = 1 << 3;
constexpr uint16_t kStored = 0, kDeflated = 8;
constexpr uint16_t kVersion = 20; // 2.0: deflate and data descriptors
constexpr uint16_t kTime = 0;
// Years since 1980, month and day share 16 bits, giving 33 here. Month and day count from 1, so
// zero would be no valid date. A fixed stamp keeps the clock out of the output.
constexpr uint16_t kDate = (0 << 9) | (1 << 5) | 1; // 1980-01-01

// Low byte first, whatever the host's byte order: 0x1234 is appended as 34 12.
void le16(std::string &out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void le32(std::string &out, uint64_t v) {
    le16(out, static_cast<uint32_t>(v & 0xFFFF));
    le16(out, static_cast<uint32_t>((v >> 16) & 0xFFFF));
}

#ifdef RUZUR_ZIP_STORED
uint32_t crc_of(std::string_view data, uint32_t crc = 0) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // Undoes the inversion of the previous return, so a result passed back in continues the same
    // checksum over the next piece.
    crc = ~crc;
    for (const char byte : data)
        crc = table[(crc ^ static_cast<uint8_t>(byte)) & 0xFF] ^ (crc >> 8);
    return ~crc;
}
#else
uint32_t crc_of(std::string_view data, uint32_t crc = 0) {
    while (!data.empty()) {
        // zlib counts input in a uInt, which can be narrower than size_t, so long data goes in
        // slices: 2.5 GiB as 1, 1 and 0.5 GiB.
        const auto n = static_cast<uInt>(std::min<size_t>(data.size(), 1u << 30));
        crc = static_cast<uint32_t>(crc32(crc, reinterpret_cast<const Bytef *>(data.data()), n));
        data.remove_prefix(n);
    }
    return crc;
}
#endif

} // namespace

#ifdef RUZUR_ZIP_STORED
struct Deflater::Stream {};

Deflater::Deflater(Sink sink, void *context) : sink_(sink), context_(context) {}

Deflater::~Deflater() = default;

void Deflater::write(std::string_view data) {
    crc_ = crc_of(data, crc_);
    size_ += data.size();
    if (!data.empty())
        sink_(context_, data.data(), data.size());
}

void Deflater::finish() {
    finished_ = true;
}

void Deflater::run(int) {}
#else
constexpr size_t kOutBytes = 64 * 1024;

struct Deflater::Stream {
    // Zeroed allocator fields make zlib use its own. zlib also keeps a pointer back to this
    // struct, so it must stay at one address, which the heap allocation provides.
    z_stream z{};
    char out[kOutBytes];
};

Deflater::Deflater(Sink sink, void *context)
    : stream_(std::make_unique<Stream>()), sink_(sink), context_(context) {
    // Level 1: the XML of a document compresses well at any level, and the fastest keeps up
    // with the renderers.
    if (deflateInit2(&stream_->z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw ZipError("cannot start compressing (zlib: out of memory)");
}

Deflater::~Deflater() {
    deflateEnd(&stream_->z);
}

void Deflater::write(std::string_view data) {
    crc_ = crc_of(data, crc_);
    size_ += data.size();
    z_stream &z = stream_->z;
    // Empty data skips the loop, so zlib is never called without input here. run returns once the
    // slice is consumed, which is why the whole of n can be dropped afterwards.
    while (!data.empty()) {
        const auto n = static_cast<uInt>(std::min<size_t>(data.size(), 1u << 30));
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
        z.avail_in = n;
        run(Z_NO_FLUSH);
        data.remove_prefix(n);
    }
}

void Deflater::finish() {
    if (finished_)
        return;
    finished_ = true;
    stream_->z.next_in = nullptr;
    stream_->z.avail_in = 0;
    run(Z_FINISH);
}

// Calls deflate until it has nothing more to give. A full buffer may mean output is still pending,
// so without Z_FINISH the loop ends only when the input is used up and room is left: 100,000 bytes
// of output reach the sink as 65,536 and then 34,464. With Z_FINISH it ends at the end of the
// stream.
void Deflater::run(int flush) {
    z_stream &z = stream_->z;
    for (;;) {
        z.next_out = reinterpret_cast<Bytef *>(stream_->out);
        z.avail_out = kOutBytes;
        const int r = deflate(&z, flush);
        // Z_BUF_ERROR is let through: it occurs when the last round filled the buffer exactly and
        // nothing was pending. That round produces nothing and ends the loop.
        if (r == Z_STREAM_ERROR)
            throw ZipError("compression failed (zlib stream error)");
        const size_t produced = kOutBytes - z.avail_out;
        if (produced > 0)
            sink_(context_, stream_->out, produced);
        if (flush == Z_FINISH ? r == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0))
            return;
    }
}
#endif

// The deflater keeps this part's address, so a part must stay where it was built.
DeflatedPart::DeflatedPart() : deflater_(&DeflatedPart::append, this) {}

void DeflatedPart::append(void *self, const char *data, size_t size) {
    static_cast<DeflatedPart *>(self)->compressed_.append(data, size);
}

ZipWriter::ZipWriter(std::ostream &out) : out_(out) {}

ZipWriter::~ZipWriter() = default;

void ZipWriter::put(std::string_view bytes) {
    // Counted even when the stream has failed and the write below is skipped.
    offset_ += bytes.size();
    if (out_)
        out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void ZipWriter::put_member(void *self, const char *data, size_t size) {
    auto *zip = static_cast<ZipWriter *>(self);
    if (kDeflate)
        zip->put({data, size});
    else
        zip->held_.append(data, size);
}

// Called after start has added the entry, so the count includes it: 65,534 members pass and the
// next is refused.
void ZipWriter::check_limits(const Entry &e) const {
    if (e.size > kMax32 || e.compressed > kMax32 || e.offset > kMax32 || offset_ > kMax32 ||
        entries_.size() >= 0xFFFF)
        throw ZipError("the package would be larger than a zip archive can be (4 GiB)");
}

ZipWriter::Entry &ZipWriter::start(std::string_view name) {
    if (member_ || finished_)
        throw ZipError("zip member written out of order");
    Entry e;
    e.name = name;
    // Taken before the local header is written, since the central directory must point at that
    // header.
    e.offset = offset_;
    entries_.push_back(std::move(e));
    return entries_.back();
}

void ZipWriter::local_header(const Entry &e) {
    std::string h;
    le32(h, 0x04034b50);
    le16(h, kVersion);
    le16(h, e.flags);
    le16(h, e.method);
    le16(h, kTime);
    le16(h, kDate);
    le32(h, e.crc);
    le32(h, e.compressed);
    le32(h, e.size);
    le16(h, static_cast<uint32_t>(e.name.size()));
    le16(h, 0); // no extra field (ODF asks none of its mimetype)
    h += e.name;
    put(h);
}

void ZipWriter::add(std::string_view name, std::string_view data, bool deflate) {
    if (deflate) {
        DeflatedPart part;
        part.write(data);
        add(name, part);
        return;
    }
    Entry &e = start(name);
    e.method = kStored;
    e.crc = crc_of(data);
    e.size = e.compressed = data.size();
    check_limits(e);
    local_header(e);
    put(data);
}

void ZipWriter::add(std::string_view name, DeflatedPart &part) {
    // Must come before the sizes are read, because finishing pushes the last compressed bytes into
    // the part.
    part.deflater_.finish();
    Entry &e = start(name);
    e.method = kDeflate ? kDeflated : kStored;
    e.crc = part.deflater_.crc();
    e.size = part.deflater_.size();
    e.compressed = part.compressed_.size();
    check_limits(e);
    local_header(e);
    put(part.compressed_);
    // Frees the memory at once, where clear could keep it. The part's data is gone, so it can be
    // added only once.
    std::string().swap(part.compressed_);
}

void ZipWriter::begin(std::string_view name) {
    Entry &e = start(name);
    if (kDeflate) {
        e.method = kDeflated;
        e.flags = kDataDescriptor;
        check_limits(e);
        local_header(e);
    }
    // Marks the first byte after the local header. When storing, no header is written yet and
    // offset_ stays put until end.
    memberStart_ = offset_;
    member_ = std::make_unique<Deflater>(&ZipWriter::put_member, this);
}

void ZipWriter::write(std::string_view data) {
    if (!member_)
        throw ZipError("zip member written out of order");
    member_->write(data);
    if (member_->size() > kMax32 || offset_ + held_.size() > kMax32)
        check_limits(entries_.back());
}

void ZipWriter::end() {
    if (!member_)
        throw ZipError("zip member written out of order");
    // Flushes the last compressed bytes through put_member, so offset_ is final only after this.
    member_->finish();
    Entry &e = entries_.back();
    e.crc = member_->crc();
    e.size = member_->size();
    member_.reset();
    if (!kDeflate) {
        e.method = kStored;
        e.compressed = e.size;
        check_limits(e);
        local_header(e);
        put(held_);
        std::string().swap(held_);
        return;
    }
    // Data that starts at offset 50 and ends at 350 has 300 compressed bytes.
    e.compressed = offset_ - memberStart_;
    check_limits(e);
    std::string d;
    le32(d, 0x08074b50);
    le32(d, e.crc);
    le32(d, e.compressed);
    le32(d, e.size);
    put(d);
}

void ZipWriter::finish() {
    // A member left open is closed first, so its entry is complete before the directory is built.
    if (member_)
        end();
    if (finished_)
        return;
    finished_ = true;
    const uint64_t start = offset_;
    std::string cd;
    for (const Entry &e : entries_) {
        le32(cd, 0x02014b50);
        le16(cd, kVersion); // made by: MS-DOS attributes, version 2.0
        le16(cd, kVersion);
        le16(cd, e.flags);
        le16(cd, e.method);
        le16(cd, kTime);
        le16(cd, kDate);
        le32(cd, e.crc);
        le32(cd, e.compressed);
        le32(cd, e.size);
        le16(cd, static_cast<uint32_t>(e.name.size()));
        le16(cd, 0); // extra field
        le16(cd, 0); // comment
        le16(cd, 0); // disk
        le16(cd, 0); // internal attributes
        le32(cd, 0); // external attributes
        le32(cd, e.offset);
        cd += e.name;
    }
    // Taken before the end record joins the same string, as that record must give the directory's
    // size without itself.
    const uint64_t size = cd.size();
    if (start + size > kMax32)
        throw ZipError("the package would be larger than a zip archive can be (4 GiB)");
    le32(cd, 0x06054b50);
    le16(cd, 0);
    le16(cd, 0);
    // The count is written twice, for this disk and for the whole archive, which are the same in a
    // single-file archive.
    le16(cd, static_cast<uint32_t>(entries_.size()));
    le16(cd, static_cast<uint32_t>(entries_.size()));
    le32(cd, size);
    le32(cd, start);
    le16(cd, 0);
    put(cd);
    out_.flush();
}

} // namespace ruzur::host::render
