// The sample documents and their checked-in outputs in tests/golden/.
//
// To regenerate the goldens after a deliberate change, run the tests with
// RUZUR_UPDATE_GOLDENS=1 and read the diff before committing it.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "ruzur/filter_module.h"

namespace ruzur::test {

inline const std::filesystem::path kSourceDir = RUZUR_SOURCE_DIR;
inline const std::filesystem::path kGoldenDir = kSourceDir / "tests" / "golden";

// The filter library as the converter loads it, once for all tests.
inline const host::FilterModule &filter_module() {
    static const host::FilterModule filter(RUZUR_FILTER_PATH);
    return filter;
}

inline std::string read_file(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// examples/*.ws, in name order.
inline std::vector<std::filesystem::path> example_documents() {
    std::vector<std::filesystem::path> out;
    for (const auto &entry : std::filesystem::directory_iterator(kSourceDir / "examples"))
        if (entry.path().extension() == ".ws")
            out.push_back(entry.path());
    std::sort(out.begin(), out.end());
    return out;
}

// Compares an example's output with tests/golden/<stem>.<extension>, or writes it there
// when RUZUR_UPDATE_GOLDENS is set.
inline void check_golden(const std::filesystem::path &example, std::string_view extension,
                         const std::string &output) {
    const std::filesystem::path golden =
        kGoldenDir / (example.stem().string() + "." + std::string(extension));
    if (std::getenv("RUZUR_UPDATE_GOLDENS") != nullptr) {
        std::filesystem::create_directories(golden.parent_path());
        std::ofstream(golden, std::ios::binary) << output;
        return;
    }
    if (!std::filesystem::exists(golden)) {
        ADD_FAILURE() << golden << " is missing (RUZUR_UPDATE_GOLDENS=1)";
        return;
    }
    EXPECT_EQ(output, read_file(golden)) << golden;
}

} // namespace ruzur::test
