// Our pages against WordStar's: the editor stored where it ended each page (0x0D 0x8A), so
// with the document's own layout honoured our page ends should fall there. Over the shared
// corpus, per file and overall, the share of stored page ends that one of ours meets within
// one line.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "golden_support.h"
#include "ruzur/renderer.h"
#include "ruzur/session.h"

namespace ruzur::host {
namespace {

namespace fs = std::filesystem;

PaginationReport paginate(const fs::path &file) {
    PaginationReport report;
    RenderOptions options;
    options.pagination = &report;
    std::ostringstream out;
    std::unique_ptr<Renderer> pdf = make_renderer("pdf", options, out);
    Session session(test::filter_module(), Input::open_file(file));
    render(session, *pdf);
    return report;
}

size_t matched(const PaginationReport &r) {
    size_t n = 0;
    for (int stored : r.storedEnds)
        for (int ours : r.pageEnds)
            if (std::abs(ours - stored) <= 1) {
                ++n;
                break;
            }
    return n;
}

TEST(PdfPages, StoredPageEndsOfTheCorpusFallWhereOursDo) {
    if (!find_format("pdf"))
        GTEST_SKIP() << "the pdf format is not built in";
    const fs::path corpus = RUZUR_CORPUS_DIR;
    std::error_code error;
    if (!fs::is_directory(corpus, error))
        GTEST_SKIP() << "no corpus at " << corpus;
    std::vector<fs::path> files;
    for (const auto &entry : fs::directory_iterator(corpus))
        if (entry.is_regular_file() && entry.path().extension() != ".md" &&
            entry.path().extension() != ".tsv")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    size_t stored = 0, met = 0;
    std::printf("%-28s %6s %6s %6s\n", "stored page ends", "ours", "met", "pages");
    for (const fs::path &file : files) {
        const PaginationReport r = paginate(file);
        if (r.storedEnds.empty())
            continue;
        const size_t m = matched(r);
        std::printf("%-28s %6zu %6zu %6zu\n", file.filename().c_str(), r.storedEnds.size(), m,
                    r.pageEnds.size());
        if (std::getenv("RUZUR_PAGE_ENDS_DETAIL")) {
            std::printf("  ours:");
            for (int e : r.pageEnds)
                std::printf(" %d", e);
            std::printf("\n  stored:");
            for (int e : r.storedEnds)
                std::printf(" %d", e);
            std::printf("\n");
        }
        stored += r.storedEnds.size();
        met += m;
    }
    ASSERT_GT(stored, 0u);
    const double share = static_cast<double>(met) / static_cast<double>(stored);
    std::printf("overall: %zu of %zu stored page ends met within one line (%.1f %%)\n", met, stored,
                100 * share);
    EXPECT_GE(share, 0.90);
}

// The document whose stored page ends used to cut its pages into pieces of 2 to 5 lines.
TEST(PdfPages, NewStuffPrintsOnFewFullPages) {
    const fs::path file = fs::path(RUZUR_CORPUS_DIR) / "cpmc_NEWSTUFF.DOC";
    std::error_code error;
    if (!find_format("pdf") || !fs::is_regular_file(file, error))
        GTEST_SKIP() << "needs the pdf format and " << file;
    const PaginationReport r = paginate(file);
    EXPECT_LE(r.pageEnds.size(), 8u);
    for (size_t i = 0; i + 1 < r.pageEnds.size(); ++i)
        EXPECT_GE(r.pageEnds[i] - (i == 0 ? 0 : r.pageEnds[i - 1]), 20) << "page " << i + 1;
}

} // namespace
} // namespace ruzur::host
