#include "batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <streambuf>
#include <thread>
#include <unordered_map>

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

// Writes into a file descriptor through a buffer of its own: the output is opened once.
class FdBuffer : public std::streambuf {
  public:
    explicit FdBuffer(int fd) : fd_(fd), buffer_(new char[kBytes]) { reset(); }
    bool failed() const { return failed_; }

  protected:
    int_type overflow(int_type c) override {
        if (!drain())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char *data, std::streamsize n) override {
        if (n < epptr() - pptr()) {
            std::memcpy(pptr(), data, static_cast<size_t>(n));
            pbump(static_cast<int>(n));
            return n;
        }
        if (!drain() || !write_all(data, static_cast<size_t>(n)))
            return 0;
        return n;
    }
    int sync() override { return drain() ? 0 : -1; }

  private:
    static constexpr size_t kBytes = 64 * 1024;
    void reset() { setp(buffer_.get(), buffer_.get() + kBytes); }
    bool drain() {
        const bool ok = write_all(pbase(), static_cast<size_t>(pptr() - pbase()));
        reset();
        return ok;
    }
    bool write_all(const char *data, size_t n) {
        while (n > 0 && !failed_) {
            const ssize_t done = ::write(fd_, data, n);
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0) {
                failed_ = true;
                break;
            }
            data += done;
            n -= static_cast<size_t>(done);
        }
        return !failed_;
    }

    int fd_;
    std::unique_ptr<char[]> buffer_; // not zeroed: only what is written is read
    bool failed_ = false;
};

// Directories made for outputs already, so each is made (and looked at) once per batch.
class MadeDirectories {
  public:
    void make(const fs::path &dir) {
        std::string key = dir.string();
        {
            std::lock_guard lock(mutex_);
            if (made_.count(key))
                return;
        }
        std::error_code error;
        fs::create_directories(dir, error);
        if (error)
            throw Failure("cannot create " + key + ": " + error.message());
        std::lock_guard lock(mutex_);
        made_.insert(std::move(key));
    }

  private:
    std::mutex mutex_;
    std::set<std::string> made_;
};

// Letters for a temporary name, as mkstemp would put in place of its XXXXXX.
void fill_random(char *out, size_t n) {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    for (size_t i = 0; i < n; ++i)
        out[i] = kLetters[random() % (sizeof kLetters - 1)];
}

// Unnamed files in the output directory (O_TMPFILE) need /proc to be linked in.
bool unnamed_files_linkable() {
    static const bool linkable = ::access("/proc/self/fd", X_OK) == 0;
    return linkable;
}

// An output written beside its target and moved into place only once it is complete, so a
// failure leaves no partial file behind. Where the file system allows it the file has no name
// until then and is linked in as the target: one change to the directory per output instead
// of a create and a rename, which matters when many workers write into one directory (each
// change takes the directory's lock). Elsewhere it is written under a temporary name.
class AtomicFile {
  public:
    AtomicFile(const fs::path &target, bool force, MadeDirectories &made)
        : target_(target), force_(force) {
        if (!force && fs::exists(fs::symlink_status(target)))
            throw Failure(target.string() + " exists (use --force to replace it)");
        dir_ = target.parent_path();
        if (dir_.empty())
            dir_ = ".";
        made.make(dir_);
        if (unnamed_files_linkable())
            fd_ = ::open(dir_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            std::string name = temp_name();
            fd_ = mkstemp(name.data());
            if (fd_ < 0)
                throw Failure("cannot write " + target.string() + ": " + system_reason(errno));
            temp_ = name;
        }
        fchmod(fd_, file_mode());
        buffer_ = std::make_unique<FdBuffer>(fd_);
        stream_.rdbuf(buffer_.get());
    }
    ~AtomicFile() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!committed_ && !temp_.empty()) {
            std::error_code ignored;
            fs::remove(temp_, ignored);
        }
    }
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    std::ostream &stream() { return stream_; }

    void commit() {
        stream_.flush();
        const bool written = stream_ && !buffer_->failed();
        if (!written)
            throw Failure("cannot write " + target_.string());
        if (temp_.empty())
            link_unnamed();
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            throw Failure("cannot write " + target_.string() + ": " + system_reason(errno));
        if (!temp_.empty())
            move_into_place();
        committed_ = true;
    }

  private:
    std::string temp_name() const {
        return (dir_ / ("." + target_.filename().string() + ".XXXXXX")).string();
    }

    // Gives the unnamed file the target's name; a target that exists is replaced only with
    // --force, through a temporary name and a rename.
    void link_unnamed() {
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return;
        int error = errno;
        if (error == EEXIST && force_) {
            for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
                std::string name = temp_name();
                fill_random(name.data() + name.size() - 6, 6);
                if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) ==
                    0) {
                    temp_ = name; // renamed over the target after the close
                    return;
                }
                error = errno;
            }
        }
        throw Failure(error == EEXIST
                          ? target_.string() + " exists (use --force to replace it)"
                          : "cannot write " + target_.string() + ": " + system_reason(error));
    }

    void move_into_place() {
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
    }

    fs::path target_;
    fs::path dir_;
    fs::path temp_; // empty while the file has no name
    bool force_;
    int fd_ = -1;
    std::unique_ptr<FdBuffer> buffer_;
    std::ostream stream_{nullptr};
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
        if (!progress_)
            return; // nothing to show: no lock for the workers to meet at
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

} // namespace

Plan plan(const std::vector<std::string> &inputs, bool recursive,
          const std::optional<fs::path> &outputDir, const std::optional<fs::path> &output,
          std::string_view extension) {
    std::vector<Job> jobs;
    auto add = [&](std::string input, fs::path relative, fs::path base) {
        Job job{std::move(input), std::nullopt, {}, std::nullopt, {}};
        if (outputDir) {
            job.relative = std::move(relative);
            job.base = std::move(base);
        } else if (output && *output != "-") {
            job.output = *output;
        }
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
                jobs.push_back({input, std::nullopt, error.message(), std::nullopt, {}});
                continue;
            }
            sort_paths(found);
            for (fs::path &file : found) {
                std::string name = file.string();
                add(std::move(name), std::move(file), input); // made relative when taken
            }
            continue;
        }
        add(input, input == "-" ? fs::path("stdin") : fs::path(input).filename(), {});
        if (input != "-" && !recursive && fs::is_directory(input, error))
            jobs.back().error = "is a directory (use --recursive to convert what it holds)";
    }
    return Plan(std::move(jobs), outputDir, std::string(extension));
}

const Job &Plan::take(size_t index) {
    std::lock_guard lock(mutex_);
    for (; named_ <= index && named_ < jobs_.size(); ++named_) {
        Job &job = jobs_[named_];
        if (job.relative) {
            const fs::path relative =
                job.base.empty() ? *job.relative : job.relative->lexically_relative(job.base);
            job.output = with_extension(*outputDir_ / relative, extension_);
        }
        if (!job.output || !job.error.empty())
            continue;
        // Two inputs must not write the same output. Normal forms are equal as paths exactly
        // when they are equal as strings, which hash.
        const auto [it, inserted] =
            owners_.emplace(job.output->lexically_normal().native(), &job.input);
        if (!inserted)
            job.error = "its output " + job.output->string() + " is also that of " + *it->second;
    }
    return jobs_[index];
}

BatchResult run(const host::FilterModule &module, Plan &jobs, const BatchOptions &options) {
    Reporter reporter(jobs.size(), options.progress);
    std::vector<std::string> identified(jobs.size());
    std::vector<char> ok(jobs.size(), 0);
    std::atomic<size_t> next{0};

    MadeDirectories madeDirectories;
    // A single document may use a second core: reading and rendering side by side.
    const bool twoThreads = jobs.size() == 1 && options.jobs > 1;
    auto convert = [&](size_t index) {
        const Job &job = jobs.take(index);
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
            AtomicFile file(*job.output, options.force, madeDirectories);
            auto renderer = host::make_renderer(options.format, render, file.stream());
            host::render(session, *renderer, twoThreads);
            file.commit();
        } else {
            auto renderer = host::make_renderer(options.format, render, std::cout);
            host::render(session, *renderer, twoThreads);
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
                reporter.error(jobs.listed()[i].input, e.what());
            }
            reporter.done(jobs.listed()[i].input);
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
                std::cout << jobs.listed()[i].input << ": ";
            std::cout << identified[i] << '\n';
        }
    }
    std::cout.flush();
    return result;
}

} // namespace ruzur::cli
