// Reading one document through the filter: the input, its file type, the instance and the
// read calls, into a DocumentSink (and, for the trace, every call as it arrives).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <ruzur_ar/vw_filter.h>

#include "ruzur/document.h"
#include "ruzur/filter_module.h"
#include "ruzur/output_sink.h"

namespace ruzur::host {

class LayoutPlacer;
struct LayoutPlacement;

// Inputs larger than this are refused: the filter's positions are 32-bit, and nothing WordStar
// ever wrote comes near it.
inline constexpr uint64_t kMaxInputBytes = uint64_t{1} << 30; // 1 GiB

// Why an input cannot be read: the message is the reason alone, without the file name.
class InputError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    InputError(const std::string &reason, int code) : std::runtime_error(reason), code_(code) {}
    // The system's error number behind the reason (ENOENT, EACCES, EISDIR, ...), or 0.
    int code() const { return code_; }

  private:
    int code_ = 0;
};

// A type name or id that is none of the filter's four file types.
class UnknownFileType : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

// ---- File types ----

struct FileType {
    int16_t id;
    std::string_view name; // as the filter reports it
};

// The four types, in the filter's order: WordStar 4 and Below, 5, 6, 7.
std::span<const FileType> file_types();
// By id ("1067") or by name, case-insensitively ("WordStar 7", also "ws7" and "7").
// Throws UnknownFileType.
int16_t parse_file_type(std::string_view text);
// WordStar 5 to 7 files begin with a version header: an extended sequence of type 0 whose
// data byte is the release. A file without one whose first bytes hold a whole extended
// sequence is "WordStar 5"; everything else is read as "WordStar 4 and Below".
int16_t detect_file_type(std::span<const uint8_t> firstBytes);
inline constexpr size_t kDetectBytes = 16 * 1024;

class Input;
// The type a document is opened with: `forced`, else detected from its first bytes. Throws
// InputError "not a WordStar document (a PNG image)" for a file that begins with another
// format's signature (foreign_format), unless the type is forced.
int16_t choose_file_type(Input &input, std::optional<int16_t> forced);

// ---- Input ----

// The bytes of one document as a BlockFile: an open file, or bytes in memory (stdin is read
// into memory first, since the filter seeks).
class Input {
  public:
    // Throws InputError: "No such file or directory", "is a directory", "not a regular file",
    // "too large (N bytes; the limit is 1 GiB)", or the system's reason.
    static Input open_file(const std::filesystem::path &path);
    // The same over a descriptor the caller opened, and its directory (or -1); takes both.
    static Input adopt_file(int fd, int dirFd);
    static Input from_stream(std::istream &in); // throws InputError when too large or failing
    static Input from_bytes(std::vector<uint8_t> bytes);

    Input(Input &&) noexcept;
    Input &operator=(Input &&) noexcept;
    ~Input();

    BlockFile handle();
    uint64_t size() const;
    // The first bytes, for detection; the input's position is left at the start.
    std::vector<uint8_t> head(size_t count);
    // Bytes from `offset`, whatever the filter's position; how many there were.
    size_t read_at(uint64_t offset, std::span<uint8_t> out) const;
    // All the bytes, for an input held in memory; empty for a file.
    std::span<const uint8_t> in_memory() const;

  private:
    struct Impl;
    explicit Input(std::unique_ptr<Impl> impl);
    template <typename Open> static Input open_with(Open open);
    std::unique_ptr<Impl> impl_;
};

// ---- Session ----

enum class ReadMode {
    Straight, // every paragraph end answered 0: one read call reads the whole document
    Chunked,  // every paragraph end answered 1, with the state saved and restored between calls
};

struct SessionOptions {
    std::optional<int16_t> fileType; // none: detected from the first bytes
    ReadMode mode = ReadMode::Straight;
    std::string source; // the input's name for DocumentInfo
    // When it turns true (from any thread) the read ends soon, as at the end of the input: for
    // a caller whose reader has gone.
    const std::atomic<bool> *cancel = nullptr;
};

class Session {
  public:
    // `module` must outlive the session.
    Session(const FilterModule &module, Input input, SessionOptions options = {});
    // The same over a bare entry table (tests use the static build); fonts may be null.
    Session(const FilterRtns &rtns, const WsFontTable *fonts, Input input,
            SessionOptions options = {});
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // The file type the document is opened with, and the name the filter reports for it.
    int16_t file_type() const { return fileType_; }
    // Opens the document (if not yet opened) and returns the filter's name for its type.
    std::string type_name();

    // Reads the whole document into `sink`; `calls`, when given, receives every output routine
    // call as it arrives (its results are ignored). Returns how the document ended.
    DocumentEnd read(DocumentSink &sink, OutputSink *calls = nullptr);

    // The same, the model built and handed on on a thread of its own while this one reads:
    // `sink` is called from that thread. Rethrows what the sink threw.
    DocumentEnd read_on_two_threads(DocumentSink &sink);

    // Read calls made by the last read().
    uint64_t read_calls() const { return readCalls_; }

  private:
    void open();
    // Opens the document, passes its description to `begin` and makes the read calls, every
    // output routine call going to `receiver`.
    DocumentEnd read_into(OutputSink &receiver,
                          const std::function<void(const DocumentInfo &)> &begin,
                          LayoutPlacer &layout, const std::function<void(LayoutPlacement)> &place);

    const FilterRtns &rtns_;
    const WsFontTable *fonts_;
    Input input_;
    SessionOptions options_;
    int16_t fileType_;
    std::string typeName_;
    uint64_t readCalls_ = 0;
};

class Renderer;

// Reads the session's document into a renderer: first into its first_pass() sink, when it has
// one, then into the renderer itself (with its call_sink() for the calls). With `twoThreads`
// the renderer works on a thread of its own while the document is read (not for a renderer
// that takes the calls). Returns how the document ended; rethrows what the renderer threw.
DocumentEnd render(Session &session, Renderer &renderer, bool twoThreads = false);

// Converts one document: a file (or "-" for stdin) into a sink, in one call.
DocumentEnd read_document(const FilterModule &module, const std::filesystem::path &path,
                          DocumentSink &sink, SessionOptions options = {},
                          OutputSink *calls = nullptr);

} // namespace ruzur::host
