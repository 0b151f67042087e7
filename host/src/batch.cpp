#include "ruzur/batch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <iostream>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace ruzur::host {
namespace fs = std::filesystem;
namespace {

// Each worker holds one of the host's 1024 session slots.
constexpr unsigned kMaxThreads = 256;
// The second thread of a read takes the filter's calls in blocks of half a megabyte, so a
// document smaller than this reaches it in one block at its end: it is read and rendered on
// one thread, without starting another (a process converting one small file starts sooner).
constexpr uint64_t kTwoThreadsFrom = 256 * 1024;

// A directory by device and inode.
using DirectoryId = std::pair<dev_t, ino_t>;

// Appends the regular files in the directory open as `fd` (spelled `prefix`, which ends in a
// separator) and below it, in path order: each directory's names sorted, and every directory
// listed where its name falls. Symbolic links count for the files they name; links to
// directories are not followed; the directory `skip` (a batch's own output tree) is left out.
// Takes `fd` and closes it.
void list_below(int fd, const std::string &prefix, std::vector<std::string> &files,
                const std::optional<DirectoryId> &skip) {
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        const int error = errno;
        ::close(fd);
        throw InputError(std::error_code(error, std::generic_category()).message());
    }
    std::vector<std::pair<std::string, bool>> names; // name, is a directory
    for (;;) {
        errno = 0; // readdir's only way to tell an error from the end
        const dirent *entry = ::readdir(dir);
        if (!entry)
            break;
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        unsigned char type = entry->d_type;
        struct stat st;
        if (type == DT_UNKNOWN && ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
        if (type == DT_LNK)
            type = ::fstatat(fd, name, &st, 0) == 0 && S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        else if (type == DT_UNKNOWN && ::fstatat(fd, name, &st, 0) == 0 && S_ISREG(st.st_mode))
            type = DT_REG;
        if (type == DT_REG || type == DT_DIR)
            names.emplace_back(name, type == DT_DIR);
    }
    const int error = errno;
    if (error != 0) {
        ::closedir(dir);
        throw InputError(std::error_code(error, std::generic_category()).message());
    }
    std::sort(names.begin(), names.end());
    try {
        for (const auto &[name, isDirectory] : names) {
            if (!isDirectory) {
                files.push_back(prefix + name);
                continue;
            }
            const int sub =
                ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0)
                throw InputError(std::error_code(errno, std::generic_category()).message());
            struct stat st;
            if (skip && ::fstat(sub, &st) == 0 && DirectoryId{st.st_dev, st.st_ino} == *skip) {
                ::close(sub);
                continue;
            }
            list_below(sub, prefix + name + '/', files, skip);
        }
    } catch (...) {
        ::closedir(dir);
        throw;
    }
    ::closedir(dir);
}

// The files below `root`, spelled from it as `root / name` spells them, those below `skip`
// (when it is a directory) left out.
std::vector<std::string> list_files(const fs::path &root,
                                    const std::optional<fs::path> &skip = {}) {
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw InputError(std::error_code(errno, std::generic_category()).message());
    std::string prefix = root.native();
    if (!prefix.empty() && prefix.back() != '/')
        prefix += '/';
    std::optional<DirectoryId> skipped;
    struct stat st;
    if (skip && ::stat(skip->c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        skipped = DirectoryId{st.st_dev, st.st_ino};
    std::vector<std::string> files;
    list_below(fd, prefix, files, skipped);
    return files;
}

fs::path with_extension(fs::path path, std::string_view extension) {
    path.replace_extension(std::string(".") + std::string(extension));
    return path;
}

struct FileId {
    dev_t device;
    ino_t inode;
    bool operator==(const FileId &) const = default;
};
struct FileIdHash {
    size_t operator()(const FileId &id) const {
        return std::hash<uint64_t>()(static_cast<uint64_t>(id.inode) * 31 + id.device);
    }
};

const char *const kReplacesInput = "output would replace the input";

bool output_exists(const fs::path &path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::optional<FileId> id_of(const std::string &input) {
    struct stat st;
    const int status = input == "-" ? ::fstat(STDIN_FILENO, &st) : ::stat(input.c_str(), &st);
    if (status != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

// The files every input of a batch is, so that no output replaces any of them. Looked at only
// once an output is found to exist already, which a first run into an empty tree never meets.
class BatchInputs {
  public:
    BatchInputs(size_t count, std::function<const std::string &(size_t)> input)
        : count_(count), input_(std::move(input)) {}

    bool contains(const FileId &id) {
        std::call_once(once_, [this] {
            for (size_t i = 0; i < count_; ++i)
                if (const auto found = id_of(input_(i)))
                    ids_.insert(*found);
        });
        return ids_.count(id) != 0;
    }

  private:
    size_t count_;
    std::function<const std::string &(size_t)> input_;
    std::once_flag once_;
    std::unordered_set<FileId, FileIdHash> ids_;
};

// Whether writing the job's output would replace its input, or any input of the batch: the
// same file by device and inode, so links and other spellings count, and standard input when
// it is a file.
bool replaces_input(const BatchJob &job, OutputDirectories *directories, BatchInputs *batch) {
    if (directories && !directories->existed(*job.output))
        return false; // not there when the batch began: no input
    struct stat st;
    if (::stat(job.output->c_str(), &st) != 0)
        return false; // nothing there to replace
    const FileId out{st.st_dev, st.st_ino};
    return id_of(job.input) == out || (batch && batch->contains(out));
}

void convert_into(const FilterModule &module, const BatchJob &job, const BatchOptions &options,
                  OutputDirectories *directories, BatchInputs *batch, JobResult &result) {
    if (!job.error.empty())
        throw InputError(job.error);
    if (options.keepExisting && job.output && output_exists(*job.output)) {
        if (replaces_input(job, directories, batch))
            throw OutputError(kReplacesInput);
        result.kept = true; // the input is not even opened: resuming costs a look per file
        return;
    }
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
    // A document alone has the batch's threads for its layout; in a batch of many, each has
    // one, the others being busy with the other documents.
    render.threads = std::max(1u, options.threads);
    const bool twoThreads = options.threads > 1 && result.bytesIn >= kTwoThreadsFrom;
    if (job.output) {
        if (replaces_input(job, directories, batch))
            throw OutputError(kReplacesInput);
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

// One job, its failure caught into the result.
JobResult convert(const FilterModule &module, const BatchJob &job, const BatchOptions &options,
                  OutputDirectories *directories, BatchInputs *batch) {
    JobResult result;
    try {
        convert_into(module, job, options, directories, batch, result);
        result.ok = true;
    } catch (const std::exception &e) {
        result.error = e.what();
        result.bytesOut = 0;
    }
    return result;
}

unsigned thread_count(const BatchOptions &options, size_t count) {
    return std::max(1u, std::min({options.threads, kMaxThreads,
                                  static_cast<unsigned>(std::min<size_t>(count, kMaxThreads))}));
}

// The order in which workers take the jobs: round the runs of jobs whose inputs share a
// directory, one job of each in turn, so that workers side by side write into different
// output directories (each new name takes its directory's lock). Empty when the jobs are all
// in one run: plan order.
std::vector<size_t> interleaved(size_t count,
                                const std::function<const std::string &(size_t)> &input) {
    auto directory = [&](size_t i) {
        const std::string &name = input(i);
        return std::string_view(name).substr(0, name.rfind('/') + 1); // none: npos + 1 is 0
    };
    std::vector<std::pair<size_t, size_t>> runs; // [begin, end)
    for (size_t i = 0; i < count; ++i)
        if (runs.empty() || directory(i) != directory(runs.back().first))
            runs.emplace_back(i, i + 1);
        else
            runs.back().second = i + 1;
    std::vector<size_t> order;
    if (runs.size() < 2)
        return order;
    order.reserve(count);
    while (!runs.empty()) {
        size_t kept = 0;
        for (auto &run : runs) {
            order.push_back(run.first++);
            if (run.first < run.second)
                runs[kept++] = run;
        }
        runs.resize(kept);
    }
    return order;
}

// Runs `count` jobs, job(i) giving each, on up to `options.threads` threads, taken in `order`
// (empty: plan order).
template <typename JobAt>
std::vector<JobResult> run_jobs(const FilterModule &module, size_t count, JobAt &&job,
                                std::function<const std::string &(size_t)> input,
                                const std::vector<size_t> &order, const BatchOptions &options,
                                const JobDone &done) {
    std::vector<JobResult> results(count);
    const unsigned threads = thread_count(options, count);
    // A single document may use a second core: reading and rendering side by side.
    BatchOptions each = options;
    each.threads = count == 1 ? options.threads : 1;
    OutputDirectories directories;
    BatchInputs inputs(count, std::move(input));
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t k = next++; k < count; k = next++) {
            const size_t i = order.empty() ? k : order[k];
            const BatchJob &current = job(i);
            results[i] = convert(module, current, each, &directories, &inputs);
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
    std::vector<std::string> files = list_files(root);
    return {std::make_move_iterator(files.begin()), std::make_move_iterator(files.end())};
}

fs::path output_path(const fs::path &input, const fs::path &root, const fs::path &destination,
                     std::string_view extension) {
    return with_extension(destination / input.lexically_relative(root), extension);
}

// ---- BatchPlan ----

namespace {
struct PlannedJob {
    BatchJob job;
    // With a destination the output goes below it at job.input's place from this offset on
    // (its name alone, or its path below the directory it was found in), the extension put on.
    // Naming turns that into job.output.
    static constexpr size_t kNoPlace = std::string::npos;
    size_t place = kNoPlace;
};
} // namespace

struct BatchPlan::Impl {
    std::vector<PlannedJob> jobs;
    std::optional<fs::path> destination;
    std::string extension;
    std::mutex mutex;
    std::unordered_map<std::string, const std::string *> owners; // normal form -> input
    // Jobs named so far: below it a job is read without the lock (written before the store).
    std::atomic<size_t> named{0};

    fs::path output_of(const PlannedJob &planned) const {
        const std::string &input = planned.job.input;
        const std::string_view place = input == "-" ? std::string_view("stdin")
                                                    : std::string_view(input).substr(planned.place);
        return with_extension(*destination / place, extension);
    }
    std::unordered_set<std::string> plainDirectories; // below the destination, no link

    // Two inputs must not write the same output. Normal forms are equal as paths exactly when
    // they are equal as strings, which hash. Called in plan order, under the lock.
    void check(BatchJob &job, std::string key) {
        const auto [it, inserted] = owners.emplace(std::move(key), &job.input);
        if (!inserted && *it->second == job.output->string())
            // An earlier run's output read back as an input (-d inside the tree it converts):
            // the file is refused as an input of this run, whatever wrote it.
            job.error = "its output " + job.output->string() + " is an input of this run";
        else if (!inserted)
            job.error = "its output " + job.output->string() + " is also that of " + *it->second;
        else if (destination)
            refuse_links(job);
    }
    // The batch makes no symbolic links, so one below the destination was put there by someone
    // else: an output whose directory goes through it is refused, never written where it leads.
    void refuse_links(BatchJob &job) {
        fs::path at = *destination;
        for (const fs::path &part : job.output->parent_path().lexically_relative(*destination)) {
            if (part == ".")
                continue;
            at /= part;
            if (plainDirectories.count(at.native()))
                continue;
            struct stat st;
            if (::lstat(at.c_str(), &st) != 0)
                return; // missing: the batch makes it
            if (S_ISLNK(st.st_mode)) {
                job.error =
                    "its output directory " + at.string() + " is a symbolic link (not followed)";
                return;
            }
            plainDirectories.insert(at.native());
        }
    }
};

// Naming runs ahead of the workers: a take that finds fewer than kNameLow jobs named ahead of
// its own names kNameAhead more, unless another worker is at it, so that workers seldom wait
// for the lock. A take whose own job is not named yet names only a few, to start quickly.
constexpr size_t kNameLow = 256;
constexpr size_t kNameAhead = 512;
constexpr size_t kNameFirst = 16;

BatchPlan::BatchPlan(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
BatchPlan::BatchPlan(BatchPlan &&) noexcept = default;
BatchPlan &BatchPlan::operator=(BatchPlan &&) noexcept = default;
BatchPlan::~BatchPlan() = default;

BatchPlan::BatchPlan(std::vector<BatchJob> jobs) : impl_(std::make_unique<Impl>()) {
    impl_->jobs.reserve(jobs.size());
    for (BatchJob &job : jobs)
        impl_->jobs.push_back({std::move(job)});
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
    auto add = [&](std::string input, size_t place) {
        PlannedJob planned{{std::move(input), std::nullopt, {}}};
        if (destination)
            planned.place = place;
        else if (output && *output != "-")
            planned.job.output = *output;
        jobs.push_back(std::move(planned));
        // One output named by the caller goes into a directory that is there: a mistyped
        // directory is said so, not made.
        if (!destination && output && *output != "-" && !output->parent_path().empty()) {
            struct stat st;
            int error = 0;
            if (::stat(output->parent_path().c_str(), &st) != 0)
                error = errno;
            else if (!S_ISDIR(st.st_mode))
                error = ENOTDIR;
            if (error != 0)
                jobs.back().job.error = "cannot write " + output->string() + ": " +
                                        std::error_code(error, std::generic_category()).message();
        }
    };
    for (const std::string &input : inputs) {
        std::error_code error;
        if (input != "-" && recursive && fs::is_directory(input, error)) {
            try {
                // Outputs written into the tree itself are never read back as inputs.
                std::vector<std::string> files = list_files(input, destination);
                const size_t from =
                    input.empty() || input.back() == '/' ? input.size() : input.size() + 1;
                jobs.reserve(jobs.size() + files.size());
                for (std::string &file : files)
                    add(std::move(file), from);
            } catch (const InputError &e) {
                jobs.push_back({{input, std::nullopt, e.what()}});
            }
            continue;
        }
        // A file given by itself goes under its own name; standard input as "stdin".
        const size_t slash = input.find_last_of('/');
        add(input, slash == std::string::npos ? 0 : slash + 1);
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
    const size_t ready = p.named.load(std::memory_order_acquire);
    if (ready == p.jobs.size() || (index < ready && ready - index > kNameLow))
        return p.jobs[index].job;
    std::unique_lock lock(p.mutex, std::defer_lock);
    if (index >= ready)
        lock.lock();
    else if (!lock.try_lock())
        return p.jobs[index].job; // named, and another worker names the next ones
    size_t named = p.named.load(std::memory_order_relaxed);
    const size_t until = std::min(p.jobs.size(), std::max(named, index + 1) +
                                                     (index < ready ? kNameAhead : kNameFirst));
    for (; named < until; ++named) {
        PlannedJob &planned = p.jobs[named];
        BatchJob &job = planned.job;
        if (planned.place != PlannedJob::kNoPlace)
            job.output = p.output_of(planned);
        if (job.output && job.error.empty())
            p.check(job, job.output->lexically_normal().native());
    }
    p.named.store(named, std::memory_order_release);
    return p.jobs[index].job;
}

void BatchPlan::name_all(unsigned threads) {
    Impl &p = *impl_;
    std::lock_guard lock(p.mutex);
    const size_t from = p.named.load(std::memory_order_relaxed);
    const size_t count = p.jobs.size() - from;
    if (count == 0)
        return;
    // The names on many threads; then the check that no two are the same, in plan order.
    std::vector<std::string> keys(count);
    auto name = [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            BatchJob &job = p.jobs[from + i].job;
            if (p.jobs[from + i].place != PlannedJob::kNoPlace)
                job.output = p.output_of(p.jobs[from + i]);
            if (job.output && job.error.empty())
                keys[i] = job.output->lexically_normal().native();
        }
    };
    const size_t parts = std::clamp<size_t>(threads, 1, std::max<size_t>(1, count / 64));
    {
        std::vector<std::jthread> pool;
        for (size_t t = 1; t < parts; ++t)
            pool.emplace_back(name, count * t / parts, count * (t + 1) / parts);
        name(0, count / parts);
    }
    for (size_t i = 0; i < count; ++i)
        if (!keys[i].empty())
            p.check(p.jobs[from + i].job, std::move(keys[i]));
    p.named.store(p.jobs.size(), std::memory_order_release);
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
    return convert(module, job, options, directories, nullptr);
}

std::vector<JobResult> run_batch(const FilterModule &module, BatchPlan &plan,
                                 const BatchOptions &options, const JobDone &done) {
    auto input = [&](size_t i) -> const std::string & { return plan.input(i); };
    const unsigned threads = thread_count(options, plan.size());
    std::vector<size_t> order;
    if (threads > 1) {
        order = interleaved(plan.size(), input);
        if (!order.empty())
            plan.name_all(threads); // taken out of order: named first
    }
    return run_jobs(
        module, plan.size(), [&](size_t i) -> const BatchJob & { return plan.job(i); }, input,
        order, options, done);
}

std::vector<JobResult> run_batch(const FilterModule &module, std::span<const BatchJob> jobs,
                                 const BatchOptions &options, const JobDone &done) {
    auto input = [&](size_t i) -> const std::string & { return jobs[i].input; };
    std::vector<size_t> order;
    if (thread_count(options, jobs.size()) > 1)
        order = interleaved(jobs.size(), input);
    return run_jobs(
        module, jobs.size(), [&](size_t i) -> const BatchJob & { return jobs[i]; }, input, order,
        options, done);
}

BatchCheck check_batch(std::span<const BatchJob> jobs, bool replace, bool keepExisting) {
    BatchCheck check;
    std::vector<size_t> existing;
    for (size_t i = 0; i < jobs.size(); ++i)
        if (jobs[i].output && jobs[i].error.empty() && output_exists(*jobs[i].output))
            existing.push_back(i);
    if (existing.empty())
        return check;
    // Every input, failed jobs' too: an input that fails is still a user's file.
    BatchInputs inputs(jobs.size(), [&](size_t i) -> const std::string & { return jobs[i].input; });
    for (const size_t index : existing) {
        const fs::path &output = *jobs[index].output;
        struct stat st;
        if (::stat(output.c_str(), &st) == 0 && inputs.contains({st.st_dev, st.st_ino})) {
            check.refused.push_back({index, kReplacesInput});
        } else if (keepExisting) {
            check.kept.push_back(index);
        } else if (!replace) {
            try {
                OutputFile probe(output, false); // its own refusal; it leaves nothing behind
            } catch (const OutputError &e) {
                check.refused.push_back({index, e.what()});
            }
        }
    }
    return check;
}

std::vector<std::pair<size_t, std::string>> batch_refusals(std::span<const BatchJob> jobs,
                                                           bool replace) {
    return check_batch(jobs, replace, false).refused;
}

} // namespace ruzur::host
