#include "batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

namespace ruzur::cli {
namespace fs = std::filesystem;
namespace {

class Failure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

std::string system_reason(int error) {
    return std::error_code(error, std::generic_category()).message();
}

mode_t file_mode() {
    static const mode_t mode = [] {
        const mode_t mask = umask(0); // read once, before any worker starts
        umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

// An output written beside its target under a temporary name and moved into place only once
// it is complete, so a failure leaves no partial file behind.
class AtomicFile {
  public:
    AtomicFile(const fs::path &target, bool force) : target_(target), force_(force) {
        if (!force && fs::exists(fs::symlink_status(target)))
            throw Failure(target.string() + " exists (use --force to replace it)");
        fs::path dir = target.parent_path();
        if (dir.empty())
            dir = ".";
        std::error_code error;
        fs::create_directories(dir, error);
        if (error)
            throw Failure("cannot create " + dir.string() + ": " + error.message());
        std::string name = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
        const int fd = mkstemp(name.data());
        if (fd < 0)
            throw Failure("cannot write " + target.string() + ": " + system_reason(errno));
        fchmod(fd, file_mode());
        ::close(fd);
        temp_ = name;
        stream_.open(temp_, std::ios::binary | std::ios::trunc);
        if (!stream_) {
            fs::remove(temp_, error);
            throw Failure("cannot write " + target.string());
        }
    }
    ~AtomicFile() {
        if (committed_)
            return;
        stream_.close();
        std::error_code ignored;
        fs::remove(temp_, ignored);
    }
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    std::ostream &stream() { return stream_; }

    void commit() {
        stream_.flush();
        stream_.close();
        if (!stream_)
            throw Failure("cannot write " + target_.string());
        if (force_) {
            if (std::rename(temp_.c_str(), target_.c_str()) != 0)
                throw Failure("cannot write " + target_.string() + ": " + system_reason(errno));
        } else {
            // A link never replaces a file that appeared in the meantime.
            if (::link(temp_.c_str(), target_.c_str()) != 0) {
                const int error = errno;
                throw Failure(error == EEXIST
                                  ? target_.string() + " exists (use --force to replace it)"
                                  : "cannot write " + target_.string() + ": " +
                                        system_reason(error));
            }
            ::unlink(temp_.c_str());
        }
        committed_ = true;
    }

  private:
    fs::path target_;
    fs::path temp_;
    bool force_;
    std::ofstream stream_;
    bool committed_ = false;
};

// stderr is shared by the workers: one line at a time, and the progress line kept last.
class Reporter {
  public:
    Reporter(size_t total, bool progress) : total_(total), progress_(progress) {}

    void error(const std::string &input, const std::string &reason) {
        std::lock_guard lock(mutex_);
        clear();
        std::cerr << "ruzur: " << input << ": " << reason << '\n';
        show();
    }
    void done(const std::string &input) {
        std::lock_guard lock(mutex_);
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

fs::path with_extension(fs::path path, std::string_view extension) {
    path.replace_extension(std::string(".") + std::string(extension));
    return path;
}

} // namespace

std::vector<Job> plan(const std::vector<std::string> &inputs, bool recursive,
                      const std::optional<fs::path> &outputDir,
                      const std::optional<fs::path> &output, std::string_view extension) {
    std::vector<Job> jobs;
    auto add = [&](const std::string &input, const fs::path &relative) {
        Job job{input, std::nullopt, {}};
        if (outputDir)
            job.output = with_extension(*outputDir / relative, extension);
        else if (output && *output != "-")
            job.output = *output;
        jobs.push_back(std::move(job));
    };
    for (const std::string &input : inputs) {
        std::error_code error;
        if (input != "-" && recursive && fs::is_directory(input, error)) {
            std::vector<fs::path> found;
            fs::recursive_directory_iterator it(input, error), end;
            for (; !error && it != end; it.increment(error))
                if (it->is_regular_file(error))
                    found.push_back(it->path());
            if (error) {
                jobs.push_back({input, std::nullopt, error.message()});
                continue;
            }
            std::sort(found.begin(), found.end());
            for (const fs::path &file : found)
                add(file.string(), file.lexically_relative(input));
            continue;
        }
        add(input, input == "-" ? fs::path("stdin") : fs::path(input).filename());
        if (input != "-" && !recursive && fs::is_directory(input, error))
            jobs.back().error = "is a directory (use --recursive to convert what it holds)";
    }
    // Two inputs must not write the same output.
    std::map<fs::path, std::string> owners;
    for (Job &job : jobs) {
        if (!job.output || !job.error.empty())
            continue;
        const auto [it, inserted] = owners.emplace(job.output->lexically_normal(), job.input);
        if (!inserted)
            job.error = "its output " + job.output->string() + " is also that of " + it->second;
    }
    return jobs;
}

BatchResult run(const host::FilterModule &module, const std::vector<Job> &jobs,
                const BatchOptions &options) {
    Reporter reporter(jobs.size(), options.progress);
    std::vector<std::string> identified(jobs.size());
    std::vector<char> ok(jobs.size(), 0);
    std::atomic<size_t> next{0};

    auto convert = [&](size_t index) {
        const Job &job = jobs[index];
        if (!job.error.empty())
            throw Failure(job.error);
        host::Input input = job.input == "-" ? host::Input::from_stream(std::cin)
                                             : host::Input::open_file(job.input);
        host::SessionOptions sessionOptions = options.session;
        sessionOptions.source = job.input;
        host::Session session(module, std::move(input), sessionOptions);
        if (options.identify) {
            identified[index] = session.type_name();
            return;
        }
        host::RenderOptions render = options.render;
        if (render.title.empty())
            render.title = fs::path(job.input).filename().string();
        if (job.output) {
            AtomicFile file(*job.output, options.force);
            auto renderer = host::make_renderer(options.format, render, file.stream());
            host::render(session, *renderer);
            file.commit();
        } else {
            auto renderer = host::make_renderer(options.format, render, std::cout);
            host::render(session, *renderer);
            std::cout.flush();
            if (!std::cout)
                throw Failure("cannot write to standard output");
        }
    };

    auto worker = [&] {
        for (size_t i = next++; i < jobs.size(); i = next++) {
            try {
                convert(i);
                ok[i] = 1;
            } catch (const std::exception &e) {
                reporter.error(jobs[i].input, e.what());
            }
            reporter.done(jobs[i].input);
        }
    };
    const unsigned threads =
        std::max(1u, std::min<unsigned>(options.jobs, static_cast<unsigned>(jobs.size())));
    {
        std::vector<std::jthread> pool;
        for (unsigned t = 1; t < threads; ++t)
            pool.emplace_back(worker);
        worker();
    }
    reporter.finish();

    BatchResult result;
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (!ok[i]) {
            ++result.failed;
            continue;
        }
        ++result.converted;
        if (options.identify) {
            if (jobs.size() > 1)
                std::cout << jobs[i].input << ": ";
            std::cout << identified[i] << '\n';
        }
    }
    std::cout.flush();
    return result;
}

} // namespace ruzur::cli
