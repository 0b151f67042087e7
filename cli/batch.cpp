/*
 * Runs a batch through the host library and turns its results into messages and totals. While jobs
 * run, the callback hands each result to a Reporter, which serialises the workers' output on
 * stderr. Once the batch has ended and the progress line is gone, the results are walked in plan
 * order to count them and to print the identified types on stdout.
 */
#include "batch.h"

#include <iostream>
#include <mutex>
#include <string>

namespace ruzur::cli {
namespace {

// stderr is shared by the workers: one line at a time, and the progress line kept last.
class Reporter {
  public:
    Reporter(size_t total, bool progress) : total_(total), progress_(progress) {}

    // The progress line is wiped before an error is written and drawn again after it, so errors
    // scroll by above it.
    void done(const std::string &input, const host::JobResult &result) {
        if (result.ok && !progress_)
            return; // nothing to show: no lock for the workers to meet at
        std::lock_guard lock(mutex_);
        if (!result.ok) {
            clear();
            std::cerr << "ruzur: " << input << ": " << result.error << '\n';
        }
        ++done_;
        last_ = input;
        show();
    }
    void finish() {
        std::lock_guard lock(mutex_);
        clear();
        std::cerr.flush();
    }

  private:
    // Returns to the start of the line and erases it. The caller holds the mutex, as for show.
    void clear() {
        if (progress_ && shown_)
            std::cerr << "\r\033[K";
        shown_ = false;
    }
    void show() {
        if (!progress_ || done_ == 0)
            return;
        clear();
        std::cerr << '[' << done_ << '/' << total_ << "] " << last_ << std::flush;
        shown_ = true;
    }

    std::mutex mutex_;
    size_t total_;
    size_t done_ = 0;
    std::string last_;
    bool progress_;
    bool shown_ = false;
};

} // namespace

BatchResult run(const host::FilterModule &module, host::BatchPlan &plan,
                const BatchOptions &options) {
    Reporter reporter(plan.size(), options.progress);
    const auto results =
        host::run_batch(module, plan, options,
                        [&](size_t, const host::BatchJob &job, const host::JobResult &result) {
                            reporter.done(job.input, result);
                        });
    // Removes the progress line before anything goes to stdout, which may be the same terminal.
    reporter.finish();

    BatchResult summary;
    for (size_t i = 0; i < results.size(); ++i) {
        // A result's index is also its job's index in the plan. Failed and kept jobs are counted
        // apart and print no type.
        if (!results[i].ok) {
            ++summary.failed;
            continue;
        }
        if (results[i].kept) {
            ++summary.kept;
            continue;
        }
        ++summary.converted;
        if (options.identify) {
            // A single input prints its bare type; with several, each line starts with the input's
            // name.
            if (results.size() > 1)
                std::cout << plan.input(i) << ": ";
            std::cout << results[i].type << '\n';
        }
    }
    std::cout.flush();
    return summary;
}

} // namespace ruzur::cli
