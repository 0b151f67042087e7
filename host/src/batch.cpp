#include "ruzur/batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace ruzur::host {
namespace fs = std::filesystem;
namespace {

// Each worker holds one of the host's 1024 session slots.
constexpr unsigned kMaxThreads = 256;

// Paths in path order (element by element), which is string order once every separator is a
// byte below any other; found below one directory, they share their head. Checked pairwise,
// with a sort by path comparisons should a path be unusual enough to disagree.
void sort_paths(std::vector<fs::path> &paths) {
    std::vector<std::pair<std::string, size_t>> keys(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        keys[i] = {paths[i].native(), i};
        std::replace(keys[i].first.begin(), keys[i].first.end(), '/', '\0');
    }
    std::sort(keys.begin(), keys.end());
    std::vector<fs::path> sorted(paths.size());
    for (size_t i = 0; i < keys.size(); ++i)
        sorted[i] = std::move(paths[keys[i].second]);
    for (size_t i = 1; i < sorted.size(); ++i)
        if (sorted[i] < sorted[i - 1]) {
            std::sort(sorted.begin(), sorted.end());
            break;
        }
    paths = std::move(sorted);
}

fs::path with_extension(fs::path path, std::string_view extension) {
    path.replace_extension(std::string(".") + std::string(extension));
    return path;
}

// Whether writing the job's output would replace its input: the same file by device and
// inode, so links and other spellings count. Standard input counts when it is a file.
bool replaces_input(const BatchJob &job) {
    if (job.input != "-")
        return same_file(job.input, *job.output);
    struct stat in, out;
    return ::fstat(STDIN_FILENO, &in) == 0 && S_ISREG(in.st_mode) &&
           ::stat(job.output->c_str(), &out) == 0 && in.st_dev == out.st_dev &&
           in.st_ino == out.st_ino;
}

void convert_into(const FilterModule &module, const BatchJob &job, const BatchOptions &options,
                  OutputDirectories *directories, JobResult &result) {
    if (!job.error.empty())
        throw InputError(job.error);
    Input input = job.input == "-" ? Input::from_stream(std::cin) : Input::open_file(job.input);
    result.bytesIn = input.size();
    SessionOptions sessionOptions = options.session;
    sessionOptions.source = job.input;
    Session session(module, std::move(input), sessionOptions);
    if (options.identify) {
        result.type = session.type_name();
        return;
    }
    RenderOptions render = options.render;
    if (render.title.empty())
        render.title = fs::path(job.input).filename().string();
    const bool twoThreads = options.threads > 1;
    if (job.output) {
        if (replaces_input(job))
            throw OutputError("output would replace the input");
        OutputFile file(*job.output, options.replace, directories);
        auto renderer = make_renderer(options.format, render, file.stream());
        host::render(session, *renderer, twoThreads);
        file.commit();
        result.bytesOut = file.bytes_written();
    } else {
        auto renderer = make_renderer(options.format, render, std::cout);
        host::render(session, *renderer, twoThreads);
        std::cout.flush();
        if (!std::cout)
            throw OutputError("cannot write to standard output");
    }
}

// Runs `count` jobs, job(i) giving each, on up to `options.threads` threads.
template <typename JobAt>
std::vector<JobResult> run_jobs(const FilterModule &module, size_t count, JobAt &&job,
                                const BatchOptions &options, const JobDone &done) {
    std::vector<JobResult> results(count);
    const unsigned threads =
        std::max(1u, std::min({options.threads, kMaxThreads,
                               static_cast<unsigned>(std::min<size_t>(count, kMaxThreads))}));
    // A single document may use a second core: reading and rendering side by side.
    BatchOptions each = options;
    each.threads = count == 1 ? options.threads : 1;
    OutputDirectories directories;
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i = next++; i < count; i = next++) {
            const BatchJob &current = job(i);
            results[i] = convert_job(module, current, each, &directories);
            if (done)
                done(i, current, results[i]);
        }
    };
    std::vector<std::jthread> pool;
    for (unsigned t = 1; t < threads; ++t)
        pool.emplace_back(worker);
    worker();
    return results;
}

} // namespace

std::vector<fs::path> list_tree(const fs::path &root) {
    std::vector<fs::path> found;
    std::error_code error;
    fs::recursive_directory_iterator it(root, error), end;
    for (; !error && it != end; it.increment(error))
        if (it->is_regular_file(error))
            found.push_back(it->path());
    if (error)
        throw InputError(error.message());
    sort_paths(found);
    return found;
}

fs::path output_path(const fs::path &input, const fs::path &root, const fs::path &destination,
                     std::string_view extension) {
    return with_extension(destination / input.lexically_relative(root), extension);
}

// ---- BatchPlan ----

namespace {
struct PlannedJob {
    BatchJob job;
    // With a destination: the output's place below it before the extension is put on,
    // relative to `base` when that is set. Naming turns it into job.output.
    std::optional<fs::path> relative;
    fs::path base;
};
} // namespace

struct BatchPlan::Impl {
    std::vector<PlannedJob> jobs;
    std::optional<fs::path> destination;
    std::string extension;
    std::mutex mutex;
    std::unordered_map<std::string, const std::string *> owners; // normal form -> input
    size_t named = 0;                                            // jobs named so far
};

BatchPlan::BatchPlan(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
BatchPlan::BatchPlan(BatchPlan &&) noexcept = default;
BatchPlan &BatchPlan::operator=(BatchPlan &&) noexcept = default;
BatchPlan::~BatchPlan() = default;

BatchPlan::BatchPlan(std::vector<BatchJob> jobs) : impl_(std::make_unique<Impl>()) {
    impl_->jobs.reserve(jobs.size());
    for (BatchJob &job : jobs)
        impl_->jobs.push_back({std::move(job), std::nullopt, {}});
    impl_->named = impl_->jobs.size(); // named already, and not checked
}

BatchPlan BatchPlan::from_inputs(const std::vector<std::string> &inputs, bool recursive,
                                 const std::optional<fs::path> &destination,
                                 const std::optional<fs::path> &output,
                                 std::string_view extension) {
    auto impl = std::make_unique<Impl>();
    impl->destination = destination;
    impl->extension = extension;
    std::vector<PlannedJob> &jobs = impl->jobs;
    auto add = [&](std::string input, fs::path relative, fs::path base) {
        PlannedJob planned{{std::move(input), std::nullopt, {}}, std::nullopt, {}};
        if (destination) {
            planned.relative = std::move(relative);
            planned.base = std::move(base);
        } else if (output && *output != "-") {
            planned.job.output = *output;
        }
        jobs.push_back(std::move(planned));
    };
    for (const std::string &input : inputs) {
        std::error_code error;
        if (input != "-" && recursive && fs::is_directory(input, error)) {
            try {
                for (fs::path &file : list_tree(input)) {
                    std::string name = file.string();
                    add(std::move(name), std::move(file), input); // made relative when named
                }
            } catch (const InputError &e) {
                jobs.push_back({{input, std::nullopt, e.what()}, std::nullopt, {}});
            }
            continue;
        }
        add(input, input == "-" ? fs::path("stdin") : fs::path(input).filename(), {});
        if (input != "-" && !recursive && fs::is_directory(input, error))
            jobs.back().job.error = "is a directory (use --recursive to convert what it holds)";
    }
    return BatchPlan(std::move(impl));
}

BatchPlan BatchPlan::from_tree(const fs::path &root, const fs::path &destination,
                               std::string_view extension) {
    return from_inputs({root.string()}, true, destination, std::nullopt, extension);
}

size_t BatchPlan::size() const {
    return impl_->jobs.size();
}

const std::string &BatchPlan::input(size_t index) const {
    return impl_->jobs[index].job.input;
}

const BatchJob &BatchPlan::job(size_t index) {
    Impl &p = *impl_;
    std::lock_guard lock(p.mutex);
    for (; p.named <= index && p.named < p.jobs.size(); ++p.named) {
        PlannedJob &planned = p.jobs[p.named];
        BatchJob &job = planned.job;
        if (planned.relative) {
            job.output =
                planned.base.empty()
                    ? with_extension(*p.destination / *planned.relative, p.extension)
                    : output_path(*planned.relative, planned.base, *p.destination, p.extension);
        }
        if (!job.output || !job.error.empty())
            continue;
        // Two inputs must not write the same output. Normal forms are equal as paths exactly
        // when they are equal as strings, which hash.
        const auto [it, inserted] =
            p.owners.emplace(job.output->lexically_normal().native(), &job.input);
        if (!inserted)
            job.error = "its output " + job.output->string() + " is also that of " + *it->second;
    }
    return p.jobs[index].job;
}

std::vector<BatchJob> BatchPlan::jobs() {
    std::vector<BatchJob> all;
    all.reserve(size());
    for (size_t i = 0; i < size(); ++i)
        all.push_back(job(i));
    return all;
}

// ---- Converting ----

JobResult convert_job(const FilterModule &module, const BatchJob &job, const BatchOptions &options,
                      OutputDirectories *directories) {
    JobResult result;
    try {
        convert_into(module, job, options, directories, result);
        result.ok = true;
    } catch (const std::exception &e) {
        result.error = e.what();
        result.bytesOut = 0;
    }
    return result;
}

std::vector<JobResult> run_batch(const FilterModule &module, BatchPlan &plan,
                                 const BatchOptions &options, const JobDone &done) {
    return run_jobs(
        module, plan.size(), [&](size_t i) -> const BatchJob & { return plan.job(i); }, options,
        done);
}

std::vector<JobResult> run_batch(const FilterModule &module, std::span<const BatchJob> jobs,
                                 const BatchOptions &options, const JobDone &done) {
    return run_jobs(
        module, jobs.size(), [&](size_t i) -> const BatchJob & { return jobs[i]; }, options, done);
}

} // namespace ruzur::host
