/*
 * Opens a WordStar document, settles its file type and runs it through a filter whose calls become
 * a document model. An Input holds the bytes, from a file or from memory, and a Session takes it
 * over and chooses the type at construction. Both ways of reading share read_into(), which opens a
 * filter instance, announces the document and repeats the read call until the input ends; they
 * differ in the receiver, a ModelBuilder on the same thread or a PipelinedCalls. render() adds the
 * renderer's optional first pass, so one Session can be read more than once.
 */
#include "ruzur/session.h"

#include "limited_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iostream>
#include <system_error>
#include <variant>

#include "ruzur/file_block_file.h"
#include "ruzur/filter_instance.h"
#include "ruzur/foreign_format.h"
#include "ruzur/layout_placement.h"
#include "ruzur/memory_block_file.h"
#include "ruzur/model_builder.h"
#include "ruzur/pipelined_calls.h"
#include "ruzur/renderer.h"

namespace ruzur::host {
namespace {

constexpr FileType kFileTypes[] = {
    {VW_TYPE_WS4, "WordStar 4 and Below"},
    {VW_TYPE_WS5, "WordStar 5"},
    {VW_TYPE_WS6, "WordStar 6"},
    {VW_TYPE_WS7, "WordStar 7"},
};

// Folds A to Z alone, so the result does not depend on the locale.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The limit is fixed text here and has to change together with kMaxInputBytes.
std::string too_large(uint64_t size) {
    return "too large (" + std::to_string(size) + " bytes; the limit is 1 GiB)";
}

// Forwards every call to the model builder and, when asked, to a second sink; answers the
// paragraph ends as the read mode wants.
class Dispatch : public OutputSink {
  public:
    Dispatch(ModelBuilder &builder, OutputSink *calls, int32_t paragraphAnswer)
        : builder_(builder), calls_(calls), answer_(paragraphAnswer) {}

// The builder gets each call before the second sink. The do-while makes the two calls a single
// statement that takes a semicolon.
#define RUZUR_BOTH(call)                                                                           \
    do {                                                                                           \
        builder_.call;                                                                             \
        if (calls_)                                                                                \
            calls_->call;                                                                          \
    } while (0)
    void on_char(int32_t c) override {
        RUZUR_BOTH(on_char(c));
    }
    void on_special(int32_t k, int32_t f) override {
        RUZUR_BOTH(on_special(k, f));
    }
    void on_attribute(int32_t a, int32_t s) override {
        RUZUR_BOTH(on_attribute(a, s));
    }
    void on_font_size(int32_t s) override {
        RUZUR_BOTH(on_font_size(s));
    }
    void on_alignment(int32_t c) override {
        RUZUR_BOTH(on_alignment(c));
    }
    void on_indents(int32_t l, int32_t r, int32_t f) override {
        RUZUR_BOTH(on_indents(l, r, f));
    }
    void on_begin_tab_stops() override {
        RUZUR_BOTH(on_begin_tab_stops());
    }
    void on_end_tab_stops() override {
        RUZUR_BOTH(on_end_tab_stops());
    }
    void on_add_tab_stop(const TabStopRecord &s) override {
        RUZUR_BOTH(on_add_tab_stop(s));
    }
    void on_text_area(int32_t l, int32_t r) override {
        RUZUR_BOTH(on_text_area(l, r));
    }
    void on_note_info(int32_t k, int32_t v) override {
        RUZUR_BOTH(on_note_info(k, v));
    }
    void on_section_start() override {
        RUZUR_BOTH(on_section_start());
    }
    void on_abort(int32_t r) override {
        RUZUR_BOTH(on_abort(r));
    }
    void on_font(int32_t f) override {
        RUZUR_BOTH(on_font(f));
    }
    void on_line_spacing(int32_t k, int32_t h) override {
        RUZUR_BOTH(on_line_spacing(k, h));
    }
#undef RUZUR_BOTH
    // What the two sinks answer is dropped: answer_ decides at a paragraph break, and other breaks
    // get 0. In chunked mode answer_ is 1, which stops the read at each paragraph end.
    int32_t on_break(int32_t kind) override {
        builder_.on_break(kind);
        if (calls_)
            calls_->on_break(kind);
        return kind == SO_BREAK_PARAGRAPH ? answer_ : 0;
    }

  private:
    ModelBuilder &builder_;
    OutputSink *calls_;
    int32_t answer_;
};

} // namespace

// ---- File types ----

std::span<const FileType> file_types() {
    return kFileTypes;
}

// Accepts a type id, a version number from 1 to 7, a full type name or an alias, with letters in
// either case. Ids are tried before versions, so "3" matches no id and then gives VW_TYPE_WS4.
// Anything else throws UnknownFileType.
int16_t parse_file_type(std::string_view text) {
    const std::string name = lower(text);
    int value = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), value);
    // The number must fill the whole text. "5x" stops at the x, and "ws5" does not parse at all,
    // so both go on to the names; so does a number such as 9 that fits neither list.
    if (error == std::errc() && end == name.data() + name.size()) {
        for (const FileType &t : kFileTypes)
            if (t.id == value)
                return t.id;
        // A bare version number: 4 (and below) to 7.
        if (value >= 1 && value <= 4)
            return VW_TYPE_WS4;
        if (value == 5)
            return VW_TYPE_WS5;
        if (value == 6)
            return VW_TYPE_WS6;
        if (value == 7)
            return VW_TYPE_WS7;
    }
    for (const FileType &t : kFileTypes)
        if (name == lower(t.name))
            return t.id;
    static const struct {
        std::string_view alias;
        int16_t id;
    } kAliases[] = {{"wordstar 4", VW_TYPE_WS4},
                    {"ws4", VW_TYPE_WS4},
                    {"ws5", VW_TYPE_WS5},
                    {"ws6", VW_TYPE_WS6},
                    {"ws7", VW_TYPE_WS7}};
    // The text is already in lower case, so the aliases must be written that way too.
    for (const auto &a : kAliases)
        if (name == a.alias)
            return a.id;
    throw UnknownFileType("unknown file type '" + std::string(text) +
                          "' (use 1003, 1002, 1050, 1067 or \"WordStar 4 and Below\", "
                          "\"WordStar 5\", \"WordStar 6\", \"WordStar 7\")");
}

namespace {

// One sequence byte, two length bytes, the type and the release.
constexpr size_t kHeaderBytes = 5;

bool is_sequence_byte(uint8_t byte) {
    return byte == 0x1D || byte == 0x9D;
}

// An extended sequence at i, whole within the bytes: the sequence byte, a 16-bit length
// (low byte first) counting from the type byte to the end, and at the end the same length
// and sequence byte again.
bool framed_sequence_at(std::span<const uint8_t> bytes, size_t i) {
    // Seven bytes is the smallest frame: 1 + 2 + 1 + 2 + 1. With 1D 04 00 05 04 00 1D at i = 0,
    // length is 4 and last is 6, and bytes 4 and 5 repeat the length. The test of last against the
    // size must precede the reads at the end. i itself must be within the bytes.
    if (!is_sequence_byte(bytes[i]) || bytes.size() - i < 7)
        return false;
    const size_t length = bytes[i + 1] | size_t{bytes[i + 2]} << 8;
    const size_t last = i + 2 + length; // the closing sequence byte
    return length >= 4 && last < bytes.size() && bytes[last] == bytes[i] &&
           bytes[last - 2] == bytes[i + 1] && bytes[last - 1] == bytes[i + 2];
}

} // namespace

// A release byte of 0x55 gives WordStar 5, 0x60 gives 6, 0x70 and above give 7, and one below 0x50
// gives 4. Empty input, or input without a header or a whole sequence, also counts as 4. A
// sequence cut off by the end of head is not recognised.
int16_t detect_file_type(std::span<const uint8_t> head) {
    // The version header: 0x1D or 0x9D, a 16-bit length, type 0, then the release byte.
    if (head.size() < kHeaderBytes || !is_sequence_byte(head[0]) || head[3] != 0) {
        // Without one, extended sequences still say WordStar 5 or later: 5 is the first
        // release that writes them.
        for (size_t i = 0; i < head.size(); ++i)
            if (framed_sequence_at(head, i))
                return VW_TYPE_WS5;
        return VW_TYPE_WS4;
    }
    const uint8_t release = head[4];
    if (release >= 0x50 && release <= 0x5F)
        return VW_TYPE_WS5;
    if (release >= 0x60 && release <= 0x6F)
        return VW_TYPE_WS6;
    if (release >= 0x70)
        return VW_TYPE_WS7;
    return VW_TYPE_WS4;
}

int16_t choose_file_type(Input &input, std::optional<int16_t> forced) {
    // A forced type skips the look at the contents, and with it the rejection of foreign formats.
    if (forced)
        return *forced;
    const std::vector<uint8_t> head = input.head(kDetectBytes);
    if (const std::string_view other = foreign_format(head); !other.empty())
        throw InputError("not a WordStar document (" + std::string(other) + ")");
    return detect_file_type(head);
}

// ---- Input ----

struct Input::Impl {
    // One of the two pointers is set, never both: open_with() sets file and from_bytes() sets
    // memory. The methods rely on this and use memory unchecked when file is null.
    std::unique_ptr<FileBlockFile> file;
    std::unique_ptr<MemoryBlockFile> memory;
    BlockFile handle() { return file ? file->handle() : memory->handle(); }
    uint64_t size() const { return file ? file->size() : memory->bytes().size(); }
};

Input::Input(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, as the unique_ptr needs in order to delete it. A
// moved-from Input has no Impl and may only be assigned to or destroyed.
Input::Input(Input &&) noexcept = default;
Input &Input::operator=(Input &&) noexcept = default;
Input::~Input() = default;

// Shared by open_file() and adopt_file(): open returns the block file, and its system errors
// become InputError. EISDIR and EINVAL get wording of their own, and the error number is passed on
// except for EINVAL.
template <typename Open> Input Input::open_with(Open open) {
    auto impl = std::make_unique<Impl>();
    try {
        impl->file = open();
    } catch (const std::system_error &e) {
        if (e.code().value() == EISDIR)
            throw InputError("is a directory", EISDIR);
        if (e.code().value() == EINVAL)
            throw InputError("not a regular file");
        throw InputError(e.code().message(), e.code().value());
    }
    if (impl->file->size() > kMaxInputBytes)
        throw InputError(too_large(impl->file->size()));
    return Input(std::move(impl));
}

Input Input::open_file(const std::filesystem::path &path) {
    return open_with([&] { return FileBlockFile::open(path); });
}

Input Input::adopt_file(int fd, int dirFd) {
    return open_with([&] { return FileBlockFile::adopt(fd, dirFd); });
}

Input Input::from_stream(std::istream &in) {
    std::vector<uint8_t> bytes;
    char buffer[65536];
    while (in) {
        // The last read usually comes up short and sets the fail state, yet gcount() still tells
        // how many bytes arrived, so they are kept before the loop ends.
        in.read(buffer, sizeof buffer);
        const auto got = static_cast<size_t>(in.gcount());
        // Checked before the bytes are added, so the vector never passes the limit. The size
        // reported is what has been read so far, not the length of the whole stream.
        if (bytes.size() + got > kMaxInputBytes)
            throw InputError(too_large(bytes.size() + got));
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    // Just bad() means an error here; the fail state is normal at the end of a stream.
    if (in.bad())
        throw InputError("cannot read standard input");
    return from_bytes(std::move(bytes));
}

Input Input::from_bytes(std::vector<uint8_t> bytes) {
    if (bytes.size() > kMaxInputBytes)
        throw InputError(too_large(bytes.size()));
    auto impl = std::make_unique<Impl>();
    impl->memory = std::make_unique<MemoryBlockFile>(std::move(bytes));
    return Input(std::move(impl));
}

BlockFile Input::handle() {
    return impl_->handle();
}

uint64_t Input::size() const {
    return impl_->size();
}

std::span<const uint8_t> Input::in_memory() const {
    // An input of zero bytes in memory gives an empty span too, so emptiness alone does not show
    // that a file is behind it.
    if (impl_->memory)
        return impl_->memory->bytes();
    return {};
}

size_t Input::read_at(uint64_t offset, std::span<uint8_t> out) const {
    if (impl_->file)
        return impl_->file->read_at(offset, out.data(), out.size());
    const std::vector<uint8_t> &bytes = impl_->memory->bytes();
    // Must come before the subtraction, which would wrap around for an offset past the end. With
    // 10 bytes, offset 8 and room for 4, n becomes 2.
    if (offset >= bytes.size())
        return 0;
    const size_t n = std::min<size_t>(out.size(), bytes.size() - static_cast<size_t>(offset));
    if (n != 0) // an empty span may have no storage at all
        std::memcpy(out.data(), bytes.data() + offset, n);
    return n;
}

// Returns up to count bytes, fewer for a short input and none if the read fails. It moves the read
// position and sets it back to the start, so that a later reader does not miss the bytes looked at
// here; if that seek fails, it throws.
std::vector<uint8_t> Input::head(size_t count) {
    std::vector<uint8_t> bytes(count);
    BlockFile file = handle();
    uint32_t got = 0;
    if (file->read(file, bytes.data(), static_cast<uint32_t>(count), &got) != 0)
        got = 0;
    bytes.resize(got);
    if (file->seek(file, IO_SEEK_SET, 0) != 0)
        throw InputError("cannot seek in the input");
    return bytes;
}

// ---- Session ----

Session::Session(const FilterModule &module, Input input, SessionOptions options)
    : Session(module.rtns(), module.fonts(), std::move(input), std::move(options)) {}

Session::Session(const FilterRtns &rtns, const WsFontTable *fonts, Input input,
                 SessionOptions options)
    : rtns_(rtns), fonts_(fonts), input_(std::move(input)), options_(std::move(options)) {
    // Uses the members, because the parameters have been moved from by now. A foreign document
    // throws here, so no Session comes into being for it.
    fileType_ = choose_file_type(input_, options_.fileType);
}

Session::~Session() = default;

std::string Session::type_name() {
    // The name comes from the filter, so one is opened with a sink that is there just to satisfy
    // it. The result is kept, and a read that has already taken place saves this step.
    if (typeName_.empty()) {
        OutputSink nothing;
        FilterInstance instance(rtns_, input_.handle(), nothing);
        FileTypeRecord record{};
        instance.open(fileType_, &record);
        // strnlen() stops at the end of the field, in case the name fills it without a closing
        // zero.
        typeName_.assign(record.name, strnlen(record.name, sizeof record.name));
    }
    return typeName_;
}

// The steps before the loop have a fixed order: the placer watches the input before the filter
// opens it, begin() needs the type name that open() fills in, and it must reach the receiver
// before section() and the reads can send content. An exception passes straight to the caller,
// which then does not finish its receiver.
DocumentEnd Session::read_into(OutputSink &receiver,
                               const std::function<void(const DocumentInfo &)> &begin,
                               LayoutPlacer &layout,
                               const std::function<void(LayoutPlacement)> &place) {
    const bool chunked = options_.mode == ReadMode::Chunked;
    // Used when there is a cancel option; otherwise the filter reads the input directly. It is
    // declared before the instance so that it outlives it.
    LimitedFile limited(input_.handle(),
                        {LimitedFile::TimePoint::max(), options_.cancel, UINT64_MAX, true});
    FilterInstance instance(
        rtns_, layout.watch(options_.cancel ? limited.handle() : input_.handle()), receiver);
    layout.attach(instance.stream());
    FileTypeRecord record{};
    instance.open(fileType_, &record);
    typeName_.assign(record.name, strnlen(record.name, sizeof record.name));
    begin({options_.source, fileType_, typeName_});
    instance.section();
    // Near a page-layout line every paragraph end stops the read (the receiver answers with
    // the placer's stop flag), so that the line is placed where the read stands.
    if (layout.wants_stop())
        layout.at_stop(instance, place);

    // Every read call that stops at a paragraph end has taken at least its line-end byte, so
    // a document can never need more calls than it has bytes.
    const uint64_t maxCalls = input_.size() + 2;
    DocumentEnd how = DocumentEnd::EndOfInput;
    readCalls_ = 0;
    for (;;) {
        const ReadEnd end = instance.read();
        ++readCalls_;
        // An end other than a paragraph leaves the loop, and so does the call limit: 10 bytes
        // allow 12 calls. Stopping at the limit reports EndOfInput, the value how starts with.
        if (end != ReadEnd::Paragraph || readCalls_ >= maxCalls) {
            if (end == ReadEnd::Document)
                how = DocumentEnd::EndMark;
            if (end == ReadEnd::SeekFailed)
                how = DocumentEnd::SeekFailed;
            break;
        }
        if (layout.wants_stop()) {
            // at_stop() already returns a saved state, so chunked mode restores that one and does
            // not save again. In the other mode the read simply goes on from where the instance
            // stands.
            const SavedState state = layout.at_stop(instance, place);
            if (chunked)
                instance.restore(state);
        } else if (chunked) {
            instance.restore(instance.save());
        }
    }
    return how;
}

DocumentEnd Session::read(DocumentSink &sink, OutputSink *calls) {
    // The last argument is false when there is a second sink, since Dispatch then answers the
    // breaks and the builder's answers, stop check included, do not reach the filter.
    LayoutPlacer layout(input_, rtns_, fonts_, fileType_, calls == nullptr);
    const int32_t answer = options_.mode == ReadMode::Chunked ? 1 : 0;
    ModelBuilder builder(sink, fonts_);
    builder.set_paragraph_answer(answer);
    builder.set_stop_check(layout.stop_check());
    // Without a second sink the builder takes the calls itself: one virtual call less per
    // character.
    Dispatch dispatch(builder, calls, answer);
    // The cast gives both branches the type OutputSink. The lambdas may capture by reference
    // because read_into() returns before the builder goes away.
    const DocumentEnd how = read_into(
        calls ? static_cast<OutputSink &>(dispatch) : builder,
        [&](const DocumentInfo &info) { builder.begin(info); }, layout,
        [&](LayoutPlacement p) { builder.place_layout(std::move(p)); });
    builder.finish(how);
    return how;
}

DocumentEnd Session::read_on_two_threads(DocumentSink &sink) {
    LayoutPlacer layout(input_, rtns_, fonts_, fileType_);
    PipelinedCalls pipe(sink, fonts_, options_.mode == ReadMode::Chunked ? 1 : 0);
    pipe.set_stop_check(layout.stop_check());
    const DocumentEnd how = read_into(
        pipe, [&](const DocumentInfo &info) { pipe.begin(info); }, layout,
        [&](LayoutPlacement p) { pipe.place_layout(std::move(p)); });
    // finish() comes first, then rethrow(): an exception raised there takes the place of the
    // return value, so a caller that gets how knows that none was.
    pipe.finish(how);
    pipe.rethrow();
    return how;
}

// A renderer with a first pass has the whole document read twice, and the result of the first read
// is dropped. readCalls_ then tells of the second read alone, as each read resets it.
DocumentEnd render(Session &session, Renderer &renderer, bool twoThreads) {
    if (DocumentSink *first = renderer.first_pass()) {
        if (twoThreads)
            session.read_on_two_threads(*first);
        else
            session.read(*first);
    }
    // A call sink keeps the main pass on one thread, because read_on_two_threads() has no
    // parameter for it; the first pass can still use two.
    if (!twoThreads || renderer.call_sink())
        return session.read(renderer, renderer.call_sink());
    return session.read_on_two_threads(renderer);
}

DocumentEnd read_document(const FilterModule &module, const std::filesystem::path &path,
                          DocumentSink &sink, SessionOptions options, OutputSink *calls) {
    // A path of "-" means standard input, and "-" is then also the source name if the options give
    // none.
    Input input = path == "-" ? Input::from_stream(std::cin) : Input::open_file(path);
    if (options.source.empty())
        options.source = path.string();
    Session session(module, std::move(input), std::move(options));
    return session.read(sink, calls);
}

} // namespace ruzur::host
