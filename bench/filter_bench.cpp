// Filter throughput against the contract floor and memcpy, straight and chunked reads.
//
// Every figure is bytes of document per second of wall time; the ratios printed at the end
// compare runs of the same invocation, so the machine's speed cancels out.
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <ruzur_ar/ruzur_ar.h>

#include "documents.h"
#include "floor.h"
#include "ruzur/filter_instance.h"
#include "ruzur/output_sink.h"

namespace ruzur::bench {
namespace {

// Registration and the ratio table both walk this list together with sizes_mb(), so each row looks
// up runs that were registered.
constexpr DocKind kKinds[] = {DocKind::Ws4Plain, DocKind::AttrHeavy, DocKind::DotHeavy,
                              DocKind::Ws7, DocKind::Corpus};
constexpr int kGeneratedMb[] = {1, 4, 16, 64};
constexpr int kCorpusMb[] = {20};
// The span points into the static arrays above, so it stays valid after the return.
std::span<const int> sizes_mb(DocKind kind) {
    if (kind == DocKind::Corpus)
        return kCorpusMb;
    return kGeneratedMb;
}

// Each document is built once per kind and size, before the caller's timed loop, and kept until
// the program ends. The reference stays good when later documents are added, because a std::map
// doesn't move its elements. An absent corpus stays empty and is tried again on the next call.
const std::vector<uint8_t> &document(DocKind kind, int mb) {
    static std::map<std::pair<DocKind, int>, std::vector<uint8_t>> cache;
    auto &doc = cache[{kind, mb}];
    if (doc.empty())
        doc = make_document(kind, static_cast<size_t>(mb) << 20);
    return doc;
}

// The corpus document is only there when its folder is.
bool missing(benchmark::State &state, const std::vector<uint8_t> &doc) {
    // The caller must return at once when this is true. The error set here also makes
    // RatioReporter pass over the run.
    if (!doc.empty())
        return false;
    state.SkipWithError(("no corpus at " + corpus_dir()).c_str());
    return true;
}

void BM_floor(benchmark::State &state, DocKind kind, int mb) {
    const auto &doc = document(kind, mb);
    if (missing(state, doc))
        return;
    for (auto _ : state)
        read_floor(doc);
    // This yields the bytes_per_second counter that RatioReporter collects; a benchmark without it
    // would have no rate in the ratio table.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void BM_memcpy(benchmark::State &state, DocKind kind, int mb) {
    const auto &doc = document(kind, mb);
    if (missing(state, doc))
        return;
    // Allocated before the loop, so the timing covers the copy alone.
    std::vector<uint8_t> copy(doc.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), doc.data(), doc.size());
        // Nothing reads the copy, so these two calls keep the compiler from dropping the memcpy.
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

// A minimal C-style host: it answers paragraph ends and notes where the document ends. The
// user words select its state; this benchmark reads one document at a time.
struct MinimalHost {
    int32_t paragraphAnswer = 0;
    // Ends the loop in read_minimal(). Both the document break and an abort set it, so a failed
    // read can't keep that loop running.
    bool done = false;
    int64_t paragraphs = 0;
};
// The callbacks are plain functions without an object, so they find their host here by the first
// user word. That word must stay below 4; Opened sets it to 0.
std::array<MinimalHost, 4> g_hosts;

// Only a paragraph end gets the configured answer; other breaks get 0.
int32_t minimal_break(int32_t kind, int32_t, uint32_t user1, uint32_t) {
    MinimalHost &host = g_hosts[user1];
    if (kind == SO_BREAK_PARAGRAPH) {
        ++host.paragraphs;
        return host.paragraphAnswer;
    }
    if (kind == SO_BREAK_DOCUMENT)
        host.done = true;
    return 0;
}
int32_t minimal_abort(int32_t, uint32_t user1, uint32_t) {
    g_hosts[user1].done = true;
    return 0;
}

// One filter session over a document: the constructor brings it to the point where VwStreamRead
// can be called, the destructor takes it down. The handle points into the view member, so an
// Opened must not be copied or moved.
struct Opened {
    MemoryView view;
    WsProc *proc = nullptr;
    CharFile *stream = nullptr;

    Opened(const std::vector<uint8_t> &doc, DocKind kind, bool minimalHost)
        : view(doc.data(), doc.size()) {
        proc = VwAllocProc();
        VwLocalUp(view.handle(), &stream, proc);
        // Without the minimal host no routine is set, and the slots keep their defaults.
        if (minimalHost) {
            // One setter takes routines of different signatures, hence the casts: the compiler no
            // longer checks that a routine fits its slot.
            VwSetSoRtn(SO_EMIT_BREAK, reinterpret_cast<SoRtn>(minimal_break), proc);
            VwSetSoRtn(SO_ABORT, reinterpret_cast<SoRtn>(minimal_abort), proc);
        }
        // The first 0 is what the minimal routines receive as user1, so they work on g_hosts[0].
        VwSetUser(0, 0, proc);
        VwStreamOpen(stream, kind_file_type(kind), nullptr, nullptr, proc);
        VwStreamSection(stream, proc);
    }
    ~Opened() {
        BlockFile file;
        // Takes the session down in the reverse order of the constructor. proc is freed last
        // because the calls before it still use it, and what arrives in file is not needed, since
        // view is a member.
        VwStreamClose(stream, proc);
        VwLocalDown(stream, &file, proc);
        VwFreeProc(proc);
    }
};

// SODummy in every slot: one read call takes the whole document.
void BM_filter_dummy(benchmark::State &state, DocKind kind, int mb) {
    const auto &doc = document(kind, mb);
    if (missing(state, doc))
        return;
    for (auto _ : state) {
        // Built inside the timed loop, so opening and closing count towards the figure, as they do
        // in read_floor().
        Opened opened(doc, kind, false);
        VwStreamRead(opened.stream, opened.proc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

// Straight: every paragraph end answered 0. Chunked: answered 1, and between the calls the
// state saved and restored as a viewer paging back and forth does.
void read_minimal(benchmark::State &state, DocKind kind, int mb, bool chunked) {
    const auto &doc = document(kind, mb);
    if (missing(state, doc))
        return;
    alignas(8) std::array<uint8_t, VW_SAVE_SIZE> saved{};
    int64_t calls = 0;
    for (auto _ : state) {
        // Starts each pass afresh: a done flag left from the pass before would skip the read loop
        // altogether.
        MinimalHost &host = g_hosts[0] = MinimalHost{};
        host.paragraphAnswer = chunked ? 1 : 0;
        Opened opened(doc, kind, true);
        // The callbacks end this loop through host.done; the result of VwStreamRead is not looked
        // at.
        while (!host.done) {
            VwStreamRead(opened.stream, opened.proc);
            ++calls;
            // Once the document is over there is nothing to resume, so the last call has no save
            // and restore; continue goes back to the test of host.done.
            if (!chunked || host.done)
                continue;
            // Position and state are taken in the first two calls and put back in the last two, in
            // mirrored order and through the same buffer.
            VwStreamTell(opened.stream, opened.proc);
            VwGetData(saved.data(), opened.proc);
            VwSetData(saved.data(), opened.proc);
            VwStreamSeek(opened.stream, opened.proc);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
    // calls adds up over all passes and the flag divides it by their number: 3 passes of 500 calls
    // each show as 500.
    state.counters["calls"] =
        benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kAvgIterations);
}
void BM_straight(benchmark::State &state, DocKind kind, int mb) {
    read_minimal(state, kind, mb, false);
}
void BM_chunked(benchmark::State &state, DocKind kind, int mb) {
    read_minimal(state, kind, mb, true);
}

// Our own host's first layer: every routine registered, calls reach a sink through the
// table of live sinks and a virtual call; the sink counts what it gets.
class CountingSink : public host::OutputSink {
  public:
    // Adding up the characters makes each call use its argument. The unsigned sum may wrap, which
    // does no harm, as it only serves to keep the work alive.
    void on_char(int32_t c) override {
        ++chars;
        sum += static_cast<uint32_t>(c);
    }
    void on_special(int32_t, int32_t) override { ++other; }
    void on_attribute(int32_t, int32_t) override { ++other; }
    void on_font_size(int32_t) override { ++other; }
    void on_alignment(int32_t) override { ++other; }
    void on_indents(int32_t, int32_t, int32_t) override { ++other; }
    void on_begin_tab_stops() override { ++other; }
    void on_end_tab_stops() override { ++other; }
    void on_add_tab_stop(const TabStopRecord &) override { ++other; }
    void on_text_area(int32_t, int32_t) override { ++other; }
    void on_note_info(int32_t, int32_t) override { ++other; }
    // A paragraph end returns the answer set by read_counting(), 1 for chunked and 0 for straight
    // reading. Other kinds of break return 0.
    int32_t on_break(int32_t kind) override {
        ++other;
        return kind == SO_BREAK_PARAGRAPH ? answer : 0;
    }
    void on_section_start() override { ++other; }
    void on_abort(int32_t) override { ++other; }
    void on_font(int32_t) override { ++other; }
    void on_line_spacing(int32_t, int32_t) override { ++other; }

    int32_t answer = 0;
    int64_t chars = 0;
    int64_t other = 0;
    uint32_t sum = 0;
};

const FilterRtns &rtns() {
    // Filled on the first call and then shared by every FilterInstance, so later passes pay only
    // for the reference.
    static const FilterRtns table = [] {
        FilterRtns t{};
        VwGetRtns(&t, VW_RTN_SLOTS);
        return t;
    }();
    return table;
}

void read_counting(benchmark::State &state, DocKind kind, int mb, bool chunked) {
    const auto &doc = document(kind, mb);
    if (missing(state, doc))
        return;
    // Lives outside the loop so that the counters can be read after it.
    CountingSink sink;
    for (auto _ : state) {
        // The reset makes chars and other_calls describe the last pass, one document, and not the
        // sum of all passes.
        sink = CountingSink{};
        sink.answer = chunked ? 1 : 0;
        MemoryView view(doc.data(), doc.size());
        // Declared after view and sink, so it is destroyed before them and never outlives what it
        // refers to.
        host::FilterInstance instance(rtns(), view.handle(), sink);
        instance.open(kind_file_type(kind));
        instance.section();
        // Any end other than a paragraph leaves the loop, so an abort stops it as well as the end
        // of the document.
        while (instance.read() == host::ReadEnd::Paragraph)
            if (chunked)
                instance.restore(instance.save());
        benchmark::DoNotOptimize(sink.sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
    state.counters["chars"] = static_cast<double>(sink.chars);
    state.counters["other_calls"] = static_cast<double>(sink.other);
}
void BM_host_counting(benchmark::State &state, DocKind kind, int mb) {
    read_counting(state, kind, mb, false);
}
void BM_host_counting_chunked(benchmark::State &state, DocKind kind, int mb) {
    read_counting(state, kind, mb, true);
}

// Keeps the throughput of every run so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // The console table is printed first, as usual. After that one rate per benchmark is kept:
    // failed runs and aggregates other than the median are passed over.
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred)
                continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median)
                continue;
            // The name as registered, such as floor/ws7_notes/16, without the real_time suffix of
            // the printed name, so print_ratios() can build the same key.
            const std::string name = run.run_name.function_name;
            auto found = run.counters.find("bytes_per_second");
            if (found == run.counters.end())
                continue;
            // A median replaces the rate of a single run, and no single run replaces a median.
            // With three repetitions the entry is written by each run and finally by their median.
            if (median || !medians_.count(name))
                rates_[name] = found->second.value;
            if (median)
                medians_[name] = true;
        }
    }

    // Gives 0 for a benchmark that did not run, for example one left out by a filter on the
    // command line.
    double rate(const std::string &name) const {
        auto found = rates_.find(name);
        return found == rates_.end() ? 0 : found->second;
    }

    void print_ratios() const {
        std::printf("\nThroughput in MB/s (1 MB = 2^20 bytes) and time ratios (lower is faster)\n");
        std::printf("%-13s %4s %9s %9s %9s %9s %7s %7s %9s %7s %7s %7s\n", "document", "MB",
                    "memcpy", "floor", "dummy", "host", "d/floor", "h/floor", "floor/mc", "d/mc",
                    "chunk", "hchunk");
        for (DocKind kind : kKinds)
            for (int mb : sizes_mb(kind)) {
                // Must be put together exactly as in register_all(), or the lookups below find
                // nothing.
                const std::string suffix =
                    std::string("/") + kind_name(kind) + "/" + std::to_string(mb);
                const double memcpyRate = rate("memcpy" + suffix);
                const double floor = rate("floor" + suffix);
                const double dummy = rate("filter_dummy" + suffix);
                const double host = rate("host_counting" + suffix);
                const double straight = rate("straight" + suffix);
                const double chunked = rate("chunked" + suffix);
                const double hostChunked = rate("host_counting_chunked" + suffix);
                // Without these two rates the main ratio has no meaning, so the row is dropped.
                // Other missing rates show as 0.
                if (floor == 0 || dummy == 0)
                    continue;
                auto mbs = [](double r) { return r / (1 << 20); };
                // Takes rates but gives a ratio of times, so the faster rate goes on top: a dummy
                // at 600 MB/s against a floor at 900 gives 900 / 600 = 1.50. The test avoids a
                // division by zero.
                auto ratio = [](double slow, double fast) { return slow > 0 ? fast / slow : 0; };
                std::printf("%-13s %4d %9.0f %9.0f %9.0f %9.0f %7.2f %7.2f %9.1f %7.1f %7.2f "
                            "%7.2f\n",
                            kind_name(kind), mb, mbs(memcpyRate), mbs(floor), mbs(dummy), mbs(host),
                            ratio(dummy, floor), ratio(host, floor), ratio(floor, memcpyRate),
                            ratio(dummy, memcpyRate), ratio(chunked, straight),
                            ratio(hostChunked, host));
            }
        std::printf("\nd/floor: filter with SODummy everywhere against the floor (target: 1.5 on "
                    "ws4_plain, 2.5 on ws7_notes)\n"
                    "h/floor: the counting host against the floor; floor/mc, d/mc: against "
                    "memcpy\n"
                    "chunk: stop and save/restore at every paragraph against a straight read, "
                    "minimal host (target: 1.3)\n"
                    "hchunk: the same through the host's FilterInstance and counting sink\n");
    }

  private:
    std::map<std::string, double> rates_;
    // Names whose rate already comes from a median.
    std::map<std::string, bool> medians_;
};

void register_all() {
    using Fn = void (*)(benchmark::State &, DocKind, int);
    // print_ratios() looks these names up as text, so a renamed entry must be renamed there too.
    const std::pair<const char *, Fn> benches[] = {
        {"memcpy", BM_memcpy},
        {"floor", BM_floor},
        {"filter_dummy", BM_filter_dummy},
        {"host_counting", BM_host_counting},
        {"straight", BM_straight},
        {"chunked", BM_chunked},
        {"host_counting_chunked", BM_host_counting_chunked},
    };
    // The benchmarks are the innermost loop, so by default those compared in one row run one after
    // another.
    for (DocKind kind : kKinds)
        for (int mb : sizes_mb(kind))
            for (const auto &[name, fn] : benches) {
                const std::string full =
                    std::string(name) + "/" + kind_name(kind) + "/" + std::to_string(mb);
                // Real time makes the rates count wall time, not processor time. The unit only
                // affects how the times are printed.
                benchmark::RegisterBenchmark(full.c_str(), fn, kind, mb)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
}

} // namespace
} // namespace ruzur::bench

int main(int argc, char **argv) {
    // Takes the library's own flags out of argv, so whatever is left is an unknown argument and
    // ends the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ruzur::bench::register_all();
    ruzur::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Has to follow the run, during which the reporter gathers its rates.
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
