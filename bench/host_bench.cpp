// The host: the document model built from the filter's calls, and each renderer on top of it,
// through the filter library loaded with dlopen as the converter loads it.
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <span>
#include <streambuf>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "documents.h"
#include "ruzur/filter_module.h"
#include "ruzur/renderer.h"
#include "ruzur/session.h"

namespace ruzur::bench {
namespace {

// Registration follows this order, and so does the report.
constexpr DocKind kKinds[] = {DocKind::Ws4Plain, DocKind::AttrHeavy, DocKind::DotHeavy,
                              DocKind::Ws7, DocKind::Corpus};
constexpr int kGeneratedMb[] = {16, 64};
constexpr int kCorpusMb[] = {20};
// The arrays differ in length, hence a span; it stays valid after the return because both have
// static storage.
std::span<const int> sizes_mb(DocKind kind) {
    if (kind == DocKind::Corpus)
        return kCorpusMb;
    return kGeneratedMb;
}

// Builds each document once per kind and size and keeps it until the process ends. The library may
// call a benchmark function several times while it settles the iteration count, and those calls
// share the document. References into a std::map stay valid when other entries are added.
const std::vector<uint8_t> &document(DocKind kind, int mb) {
    static std::map<std::pair<DocKind, int>, std::vector<uint8_t>> cache;
    auto &doc = cache[{kind, mb}];
    // An empty result is tried again on the next call. The size is in MiB: 16 << 20 asks for
    // 16,777,216 bytes.
    if (doc.empty())
        doc = make_document(kind, static_cast<size_t>(mb) << 20);
    return doc;
}

// The corpus document is only there when its folder is.
bool missing(benchmark::State &state, const std::vector<uint8_t> &doc) {
    if (!doc.empty())
        return false;
    // Marks the run as failed; the caller then has to return without entering its timing loop.
    state.SkipWithError(("no corpus at " + corpus_dir()).c_str());
    return true;
}

const host::FilterModule &filter() {
    // Loaded on the first call, then shared by the sessions of all benchmarks.
    static const host::FilterModule module(RUZUR_BENCH_FILTER_PATH);
    return module;
}

// Counts what a renderer writes and throws it away.
class NullBuffer : public std::streambuf {
  public:
    uint64_t written = 0;

  protected:
    // No put area is set, so single characters arrive here and blocks in xsputn, and both are
    // counted. Returning eof would set the stream's badbit, hence not_eof.
    int overflow(int c) override {
        ++written;
        return traits_type::not_eof(c);
    }
    // Reports the whole block as taken; a smaller number would count as a write error.
    std::streamsize xsputn(const char *, std::streamsize n) override {
        written += static_cast<uint64_t>(n);
        return n;
    }
};

// The model alone: paragraphs are built and handed on, and dropped.
class NullSink : public host::DocumentSink {
  public:
    uint64_t paragraphs = 0;
    void paragraph(const host::Paragraph &) override { ++paragraphs; }
};

// Keeps the making of the input out of the measured time, since each iteration needs a new one.
host::Input input_of(benchmark::State &state, const std::vector<uint8_t> &doc) {
    state.PauseTiming();
    host::Input input = host::Input::from_bytes(doc);
    state.ResumeTiming();
    return input;
}

// Each iteration opens its own session, so setting it up and tearing it down is timed along with
// the reading.
void BM_model(benchmark::State &state, DocKind kind, int mb, host::ReadMode mode) {
    const auto &doc = document(kind, mb);
    if (missing(state, doc))
        return;
    NullSink sink;
    for (auto _ : state) {
        host::SessionOptions options;
        options.mode = mode;
        host::Session session(filter(), input_of(state, doc), options);
        session.read(sink);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
    // The sink sums over all iterations, so the total is averaged: 50,000 paragraphs in 10
    // iterations are reported as 5,000.
    state.counters["paragraphs"] = benchmark::Counter(static_cast<double>(sink.paragraphs),
                                                      benchmark::Counter::kAvgIterations);
}

void BM_render(benchmark::State &state, DocKind kind, int mb, std::string format) {
    const auto &doc = document(kind, mb);
    if (missing(state, doc))
        return;
    NullBuffer buffer;
    std::ostream out(&buffer);
    for (auto _ : state) {
        host::Session session(filter(), input_of(state, doc));
        auto renderer = host::make_renderer(format, host::RenderOptions{}, out);
        host::render(session, *renderer);
        // Flushed inside the loop so that the flush belongs to the iteration that wrote the
        // output.
        out.flush();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
    state.counters["out_MB"] = benchmark::Counter(static_cast<double>(buffer.written) / (1 << 20),
                                                  benchmark::Counter::kAvgIterations);
}

void register_all() {
    // One group of benchmarks per kind and size, named like "model/KIND/16": two read modes of the
    // model, then one render per format the host lists.
    for (DocKind kind : kKinds)
        for (int mb : sizes_mb(kind)) {
            const std::string suffix =
                std::string("/") + kind_name(kind) + "/" + std::to_string(mb);
            std::vector<benchmark::internal::Benchmark *> added;
            added.push_back(benchmark::RegisterBenchmark(("model" + suffix).c_str(), BM_model, kind,
                                                         mb, host::ReadMode::Straight));
            added.push_back(benchmark::RegisterBenchmark(
                ("model_chunked" + suffix).c_str(), BM_model, kind, mb, host::ReadMode::Chunked));
            for (const host::FormatInfo &format : host::formats())
                added.push_back(benchmark::RegisterBenchmark(
                    ("render_" + std::string(format.name) + suffix).c_str(), BM_render, kind, mb,
                    std::string(format.name)));
            // Wall-clock time sets the iteration count and the rates, so work done on other
            // threads or spent waiting is included.
            for (auto *b : added)
                b->Unit(benchmark::kMillisecond)->UseRealTime();
        }
}

} // namespace
} // namespace ruzur::bench

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the library's own flags by now; whatever is left is a mistake.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ruzur::bench::register_all();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
