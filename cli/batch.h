// Converting many inputs side by side: the plan of inputs and outputs, the worker threads,
// the atomic writing of each output, and the report of what failed.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ruzur/filter_module.h"
#include "ruzur/renderer.h"
#include "ruzur/session.h"

namespace ruzur::cli {

struct Job {
    std::string input;                           // as given, or found under a directory; "-": stdin
    std::optional<std::filesystem::path> output; // none: standard output
    std::string error;                           // set while planning: the job fails with it
    // With an output directory: the output's place in it, before the format's extension is
    // put on (relative to `base` when that is set). Plan::take() turns it into `output`.
    std::optional<std::filesystem::path> relative;
    std::filesystem::path base;
};

// The jobs of a batch, in order. Listing the inputs is done up front; naming each output and
// checking that no two inputs share one is done in job order as the jobs are taken, so the
// workers start once the inputs are listed instead of after every output is named.
class Plan {
  public:
    Plan(std::vector<Job> jobs, std::optional<std::filesystem::path> outputDir,
         std::string extension)
        : jobs_(std::move(jobs)), outputDir_(std::move(outputDir)),
          extension_(std::move(extension)) {}
    Plan(Plan &&other) noexcept
        : jobs_(std::move(other.jobs_)), outputDir_(std::move(other.outputDir_)),
          extension_(std::move(other.extension_)), owners_(std::move(other.owners_)),
          named_(other.named_) {}

    size_t size() const { return jobs_.size(); }
    // The inputs, as listed (outputs below a directory not yet named).
    const std::vector<Job> &listed() const { return jobs_; }
    // Job `index`, named and checked along with every job before it; safe from any thread.
    const Job &take(size_t index);

  private:
    std::vector<Job> jobs_;
    std::optional<std::filesystem::path> outputDir_;
    std::string extension_;
    std::mutex mutex_;
    std::unordered_map<std::string, const std::string *> owners_; // normal form -> input
    size_t named_ = 0;                                            // jobs taken so far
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
Plan plan(const std::vector<std::string> &inputs, bool recursive,
          const std::optional<std::filesystem::path> &outputDir,
          const std::optional<std::filesystem::path> &output, std::string_view extension);

// Runs the jobs on `options.jobs` threads; every failure is reported on stderr as
// "ruzur: FILE: reason" as it happens.
BatchResult run(const host::FilterModule &module, Plan &jobs, const BatchOptions &options);

} // namespace ruzur::cli
