// Reading whole documents through the filter into trace lines, straight or in chunks.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <ruzur_ar/vw_filter.h>

#include "ruzur/filter_instance.h"
#include "ruzur/memory_block_file.h"

namespace ruzur::test {

using Bytes = std::vector<uint8_t>;
using Trace = std::vector<std::string>;

// Byte strings: b({0x1D, 0x05, 0x00}) and text("Hi"), joined with +.
Bytes b(std::initializer_list<int> values);
Bytes text(std::string_view chars);
Bytes operator+(Bytes left, const Bytes &right);

// A character stream over bytes in memory, as the filter sees a host file.
struct MemoryStream {
    host::MemoryBlockFile file;
    CharFile *stream;
    explicit MemoryStream(Bytes bytes)
        : file(std::move(bytes)), stream(VwBlockToChar(file.handle())) {}
    ~MemoryStream() { VwCharToBlock(stream); }
    MemoryStream(const MemoryStream &) = delete;
    MemoryStream &operator=(const MemoryStream &) = delete;
};

// The filter's entry points from the static build linked into the tests.
const FilterRtns &static_rtns();

struct ReadOptions {
    int16_t fileType = VW_TYPE_WS4;
    size_t readLimit = 0; // short host reads
    // Runs after VwStreamOpen and before the first read: a test may set state here.
    std::function<void(host::FilterInstance &)> prepare;
    const FilterRtns *rtns = nullptr; // default: the static build
};

// One read call after another until the document ends; every event of the read calls.
Trace read_straight(const Bytes &document, const ReadOptions &options = {});

enum class Chunking {
    Plain,        // stop at every paragraph end, read on
    SaveRestore,  // save after every call, restore before the next
    ReReadTwice,  // read each chunk, go back to its start, read it again
    FreshInstance // every chunk read by a new instance restored from the saved boundary
};

// The events of each read call, chunked at every paragraph end.
std::vector<Trace> read_chunks(const Bytes &document, Chunking chunking,
                               const ReadOptions &options = {});

// A read call's events without the formatting reports every call starts with.
Trace strip_chunk_start(const Trace &call);
// All calls' events joined, each without its chunk-start reports.
Trace join_chunks(const std::vector<Trace> &calls);

// The reports a read call starts with for a freshly opened document.
Trace default_chunk_start();

} // namespace ruzur::test
