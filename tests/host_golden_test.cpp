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

#include "ruzur/filter_module.h"
#include "ruzur/renderer.h"
#include "ruzur/session.h"

namespace ruzur::host {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = RUZUR_SOURCE_DIR;
const fs::path kGolden = kSource / "tests" / "golden";

const FilterModule &module() {
    static const FilterModule filter(RUZUR_FILTER_PATH);
    return filter;
}

std::string convert(const fs::path &path, std::string_view format, ReadMode mode) {
    SessionOptions options;
    options.mode = mode;
    options.source = path.filename().string();
    Session session(module(), Input::open_file(path), options);
    std::ostringstream out;
    RenderOptions render;
    render.title = path.filename().string();
    auto renderer = make_renderer(format, render, out);
    session.read(*renderer, renderer->call_sink());
    return out.str();
}

std::string read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<fs::path> examples() {
    std::vector<fs::path> out;
    for (const auto &entry : fs::directory_iterator(kSource / "examples"))
        if (entry.path().extension() == ".ws")
            out.push_back(entry.path());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Golden, ExamplesInTextJsonAndTrace) {
    const bool update = std::getenv("RUZUR_UPDATE_GOLDENS") != nullptr;
    ASSERT_FALSE(examples().empty());
    for (const fs::path &example : examples()) {
        for (std::string_view format : {"text", "json", "trace"}) {
            const FormatInfo *info = find_format(format);
            ASSERT_NE(info, nullptr);
            const fs::path golden =
                kGolden / (example.stem().string() + "." + std::string(info->extension));
            const std::string output = convert(example, format, ReadMode::Straight);
            if (update) {
                fs::create_directories(kGolden);
                std::ofstream(golden, std::ios::binary) << output;
                continue;
            }
            ASSERT_TRUE(fs::exists(golden)) << golden << " is missing (RUZUR_UPDATE_GOLDENS=1)";
            EXPECT_EQ(output, read_file(golden)) << golden;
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
    std::vector<fs::path> files = examples();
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
