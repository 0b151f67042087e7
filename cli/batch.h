// Converting many inputs side by side: the plan of inputs and outputs, the worker threads,
// the atomic writing of each output, and the report of what failed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ruzur/filter_module.h"
#include "ruzur/renderer.h"
#include "ruzur/session.h"

namespace ruzur::cli {

struct Job {
    std::string input;                           // as given, or found under a directory; "-": stdin
    std::optional<std::filesystem::path> output; // none: standard output
    std::string error;                           // set while planning: the job fails with it
};

struct BatchOptions {
    std::string format = "text";
    host::RenderOptions render;
    host::SessionOptions session; // source is set per job
    bool force = false;           // replace existing outputs
    unsigned jobs = 1;
    bool progress = false; // a progress line on stderr
    bool identify = false; // print each input's type instead of converting
};

struct BatchResult {
    size_t converted = 0;
    size_t failed = 0;
};

// Expands directories (with `recursive`) into the files below them, in name order, and names
// each output: with `outputDir` the input's name with the format's extension, subdirectories
// mirrored; else `output` ("-" or none is standard output).
std::vector<Job> plan(const std::vector<std::string> &inputs, bool recursive,
                      const std::optional<std::filesystem::path> &outputDir,
                      const std::optional<std::filesystem::path> &output,
                      std::string_view extension);

// Runs the jobs on `options.jobs` threads; every failure is reported on stderr as
// "ruzur: FILE: reason" as it happens.
BatchResult run(const host::FilterModule &module, const std::vector<Job> &jobs,
                const BatchOptions &options);

} // namespace ruzur::cli
