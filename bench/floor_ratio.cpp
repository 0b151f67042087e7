// The filter with do-nothing routines against the contract floor, alternating the two in
// short rounds so that both meet the same machine: a shared or frequency-scaling machine moves
// each by 10 to 30 % from one second to the next, which a ratio of two separate runs inherits.
//
//   bench_floor_ratio [KIND [MB [ROUNDS]]]     defaults: all kinds, 4 MB (corpus 20), 31 rounds
//   bench_floor_ratio FILE [ROUNDS]             a document of your own, read as WordStar 4
//
// Prints, per document, the fastest and the median round of each and the ratios
// (filter / floor, time: larger is slower).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <ruzur_ar/ruzur_ar.h>

#include "documents.h"
#include "floor.h"

namespace ruzur::bench {
namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double floor_round(const std::vector<uint8_t> &doc) {
    const auto start = std::chrono::steady_clock::now();
    read_floor(doc);
    return seconds_since(start);
}

double filter_round(const std::vector<uint8_t> &doc, DocKind kind) {
    const auto start = std::chrono::steady_clock::now();
    MemoryView view(doc.data(), doc.size());
    WsProc *proc = VwAllocProc();
    CharFile *stream = nullptr;
    VwLocalUp(view.handle(), &stream, proc);
    VwSetUser(0, 0, proc);
    VwStreamOpen(stream, kind_file_type(kind), nullptr, nullptr, proc);
    VwStreamSection(stream, proc);
    VwStreamRead(stream, proc);
    BlockFile file;
    VwStreamClose(stream, proc);
    VwLocalDown(stream, &file, proc);
    VwFreeProc(proc);
    return seconds_since(start);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void measure(const char *name, const std::vector<uint8_t> &doc, DocKind kind, int rounds) {
    std::vector<double> floors, filters, ratios;
    floor_round(doc); // warm the document and the code
    filter_round(doc, kind);
    for (int i = 0; i < rounds; ++i) {
        floors.push_back(floor_round(doc));
        filters.push_back(filter_round(doc, kind));
        ratios.push_back(filters.back() / floors.back());
    }
    const double mbytes = static_cast<double>(doc.size()) / (1 << 20);
    const double bestFloor = *std::min_element(floors.begin(), floors.end());
    const double bestFilter = *std::min_element(filters.begin(), filters.end());
    std::printf("%-13s %4.0f %9.0f %9.0f %9.0f %9.0f %8.2f %8.2f\n", name, mbytes,
                mbytes / bestFloor, mbytes / median(floors), mbytes / bestFilter,
                mbytes / median(filters), bestFilter / bestFloor, median(ratios));
}

} // namespace
} // namespace ruzur::bench

int main(int argc, char **argv) {
    using namespace ruzur::bench;
    std::vector<DocKind> kinds = {DocKind::Ws4Plain, DocKind::AttrHeavy, DocKind::DotHeavy,
                                  DocKind::Ws7, DocKind::Corpus};
    DocKind kind;
    std::vector<uint8_t> file;
    if (argc > 1 && kind_from_name(argv[1], &kind)) {
        kinds = {kind};
    } else if (argc > 1) {
        std::ifstream in(argv[1], std::ios::binary);
        file.assign(std::istreambuf_iterator<char>(in), {});
        if (!in || file.empty()) {
            std::fprintf(stderr, "usage: %s [KIND [MB [ROUNDS]]]\n       %s FILE [ROUNDS]\n",
                         argv[0], argv[0]);
            return 2;
        }
    }
    const int rounds =
        std::max(1, std::atoi(argc > (file.empty() ? 3 : 2) ? argv[file.empty() ? 3 : 2] : "31"));
    std::printf("MB/s (1 MB = 2^20 bytes); ratios are filter time / floor time\n");
    std::printf("%-13s %4s %9s %9s %9s %9s %8s %8s\n", "document", "MB", "floor", "(median)",
                "filter", "(median)", "best", "median");
    if (!file.empty()) {
        measure("file", file, DocKind::Ws4Plain, rounds);
        return 0;
    }
    const int mb = argc > 2 ? std::atoi(argv[2]) : 0;
    for (DocKind k : kinds) {
        const int size = mb > 0 ? mb : k == DocKind::Corpus ? 20 : 4;
        const std::vector<uint8_t> doc = make_document(k, static_cast<size_t>(size) << 20);
        if (doc.empty())
            std::printf("%-13s skipped: no corpus at %s\n", kind_name(k), corpus_dir().c_str());
        else
            measure(kind_name(k), doc, k, rounds);
    }
    return 0;
}
