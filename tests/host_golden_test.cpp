// The sample documents through the real filter library, rendered and compared with the
// checked-in outputs in tests/golden/, and chunked reads against straight ones for the
// samples and the corpus.
//
// To regenerate the goldens after a deliberate change, run the tests with
// RUZUR_UPDATE_GOLDENS=1 and read the diff before committing it:
//     RUZUR_UPDATE_GOLDENS=1 build/tests/ruzur_tests --gtest_filter='Golden*'
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "golden_support.h"
#include "ruzur/filter_module.h"
#include "ruzur/renderer.h"
#include "ruzur/session.h"

namespace ruzur::host {
namespace {

using test::check_golden;
using test::example_documents;
using test::filter_module;

namespace fs = std::filesystem;

std::string convert(const fs::path &path, std::string_view format, ReadMode mode) {
    SessionOptions options;
    options.mode = mode;
    options.source = path.filename().string();
    Session session(filter_module(), Input::open_file(path), options);
    std::ostringstream out;
    RenderOptions render;
    render.title = path.filename().string();
    auto renderer = make_renderer(format, render, out);
    session.read(*renderer, renderer->call_sink());
    return out.str();
}

TEST(Golden, ExamplesInTextJsonAndTrace) {
    ASSERT_FALSE(example_documents().empty());
    for (const fs::path &example : example_documents()) {
        for (std::string_view format : {"text", "json", "trace"}) {
            const FormatInfo *info = find_format(format);
            ASSERT_NE(info, nullptr);
            const std::string output = convert(example, format, ReadMode::Straight);
            check_golden(example, info->extension, output);
        }
    }
}

// Every format built from the model; the trace shows the calls themselves, which differ.
std::vector<std::string_view> model_formats() {
    std::vector<std::string_view> out;
    for (const FormatInfo &f : formats())
        if (f.name != "trace")
            out.push_back(f.name);
    return out;
}

TEST(Chunked, SameOutputAsStraightForTheExamplesAndTheCorpus) {
    std::vector<fs::path> files = example_documents();
    const fs::path corpus = RUZUR_CORPUS_DIR;
    std::error_code error;
    if (fs::is_directory(corpus, error))
        for (const auto &entry : fs::directory_iterator(corpus))
            if (entry.is_regular_file())
                files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path &file : files)
        for (std::string_view format : model_formats())
            EXPECT_EQ(convert(file, format, ReadMode::Chunked),
                      convert(file, format, ReadMode::Straight))
                << file << " as " << format;
    if (!fs::is_directory(corpus, error))
        GTEST_SKIP() << "no corpus at " << corpus;
}

} // namespace
} // namespace ruzur::host
