// Converting many documents: listing the inputs below a tree, naming each output under a
// destination that mirrors it, and converting a list of jobs on several threads, each output
// written whole or not at all and never over an input. The converter's -r/-d/-j and any other
// program that converts trees (a Python pipeline, a cluster's workers) share this code, so their
// outputs agree byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ruzur/filter_module.h"
#include "ruzur/output_file.h"
#include "ruzur/renderer.h"
#include "ruzur/session.h"

namespace ruzur::host {

// ---- Listing and naming ----

// Every regular file below `root` (symbolic links to files count, links to directories are not
// followed), in path order: compared element by element, as the converter takes them.
// Throws InputError with the system's reason when the tree cannot be read.
std::vector<std::filesystem::path> list_tree(const std::filesystem::path &root);

// Where the output of `input`, found below `root`, goes under `destination`: its path relative
// to `root` with `extension` (without the dot) in place of its own; "src/a/b.ws" below "src"
// into "dst" as "txt" is "dst/a/b.txt". Paths are taken as they are spelled (no file system
// access), so `input` should be spelled from `root` as list_tree() spells it.
std::filesystem::path output_path(const std::filesystem::path &input,
                                  const std::filesystem::path &root,
                                  const std::filesystem::path &destination,
                                  std::string_view extension);

// One input and where its conversion goes.
struct BatchJob {
    std::string input;                           // a path; "-" is standard input
    std::optional<std::filesystem::path> output; // none: standard output
    std::string error; // when set, the job fails with this reason and nothing is read
};

// The jobs of a batch, in order. The inputs are listed when the plan is made; the outputs are
// named (and checked for two inputs sharing one) in job order as jobs are taken, so that
// conversion starts as soon as the inputs are listed.
class BatchPlan {
  public:
    // Inputs as a command line gives them: files, "-" for standard input and, with `recursive`,
    // directories, whose files (list_tree) follow in path order. With `destination` each output
    // goes below it: a file given by itself under its own name, a file found in a directory at
    // its place below that directory (output_path). Without, every output is `output` (none or
    // "-": standard output). A directory without `recursive`, or one that cannot be listed,
    // becomes a job that fails with the reason.
    static BatchPlan from_inputs(const std::vector<std::string> &inputs, bool recursive,
                                 const std::optional<std::filesystem::path> &destination,
                                 const std::optional<std::filesystem::path> &output,
                                 std::string_view extension);
    // A whole tree mirrored under `destination`: from_inputs({root}, true, destination, {}, ...).
    static BatchPlan from_tree(const std::filesystem::path &root,
                               const std::filesystem::path &destination,
                               std::string_view extension);
    // Jobs already named, for example one task's part of a larger plan's jobs().
    explicit BatchPlan(std::vector<BatchJob> jobs);

    BatchPlan(BatchPlan &&) noexcept;
    BatchPlan &operator=(BatchPlan &&) noexcept;
    ~BatchPlan();

    size_t size() const;
    // Job `index`'s input as listed, without naming any output.
    const std::string &input(size_t index) const;
    // Job `index`, its output named and checked along with every job before it: of two inputs
    // with one output the first keeps it and the later fails ("its output OUT is also that of
    // IN"). Safe to call from any thread; the reference stays valid as long as the plan.
    const BatchJob &job(size_t index);
    // Every job, named and checked.
    std::vector<BatchJob> jobs();
    // Names and checks every job not yet named now, the names made on up to `threads` threads
    // (the check stays in plan order); for taking jobs out of order without waiting.
    void name_all(unsigned threads = 1);

  private:
    struct Impl;
    explicit BatchPlan(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// ---- Converting ----

struct BatchOptions {
    std::string format = "text"; // a name from formats()
    RenderOptions render;        // an empty title becomes each input's file name
    SessionOptions session;      // `source` is set to each job's input
    bool replace = false;        // replace existing outputs (an input is never replaced)
    // Keep an output that exists and convert nothing for it (resuming an interrupted batch);
    // the job's result says so. An output that is an input is still refused.
    bool keepExisting = false;
    bool identify = false;       // only find each input's file type; nothing is written
    // Documents converted at once (capped at 256 and at the number of jobs). Given more than
    // one thread for a single document, it is read and rendered on two threads side by side.
    unsigned threads = 1;
};

// What became of one job.
struct JobResult {
    bool ok = false;
    std::string error;     // why it failed: the reason alone, without the input's name
    uint64_t bytesIn = 0;  // the input's size, once opened
    uint64_t bytesOut = 0; // bytes written to the output file (0 for standard output)
    std::string type;      // with `identify`: the filter's name of the file type
    bool kept = false;     // with `keepExisting`: ok, the output was there and is left alone
};

// Converts one job: opens the input, reads it through the filter, renders `options.format` to
// the output (written whole or not at all; standard output when the job has none). Refuses an
// output that is the input itself by device and inode ("output would replace the input"), with
// or without `replace`. Never throws for a bad input or output: the result says why.
// `directories` remembers directories made, when many jobs share it.
JobResult convert_job(const FilterModule &module, const BatchJob &job, const BatchOptions &options,
                      OutputDirectories *directories = nullptr);

// Called on a worker thread as each job ends, from several threads at once: it must be safe for
// that. `index` is the job's place in the plan.
using JobDone = std::function<void(size_t index, const BatchJob &job, const JobResult &result)>;

// Converts every job of `plan` on `options.threads` threads. One thread takes the jobs in plan
// order; several take them round the input directories, one job of each in turn, so that they
// write into different output directories side by side.
// Returns one result per job, in plan order; prints nothing (give `done` to report as jobs end).
// Besides its own input, no output replaces any other input of the batch.
std::vector<JobResult> run_batch(const FilterModule &module, BatchPlan &plan,
                                 const BatchOptions &options, const JobDone &done = {});
// The same for jobs already named (no check of outputs shared between them).
std::vector<JobResult> run_batch(const FilterModule &module, std::span<const BatchJob> jobs,
                                 const BatchOptions &options, const JobDone &done = {});

// The jobs a batch refuses because of what is there before it starts: an output that is one of
// the batch's inputs (by device and inode), and without `replace` any output that exists.
// Returns (job index, reason), the reasons word for word as convert_job gives them. A batch
// spread over processes or machines checks this once, before its pieces start, and the pieces
// may then replace what they find (what a piece that died left behind).
// Jobs that fail already (job.error) are not refused again, but their inputs count as the
// batch's inputs all the same.
std::vector<std::pair<size_t, std::string>> batch_refusals(std::span<const BatchJob> jobs,
                                                           bool replace);

// The same check for a batch that may also keep existing outputs (BatchOptions::keepExisting):
// what is refused, and which jobs have an output that is there already and no input.
struct BatchCheck {
    std::vector<std::pair<size_t, std::string>> refused; // (job index, reason)
    std::vector<size_t> kept;                            // with `keepExisting`, in job order
};
BatchCheck check_batch(std::span<const BatchJob> jobs, bool replace, bool keepExisting);

} // namespace ruzur::host
