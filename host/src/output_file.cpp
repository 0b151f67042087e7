#include "ruzur/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <streambuf>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

namespace ruzur::host {
namespace fs = std::filesystem;
namespace {

std::string system_reason(int error) {
    return std::error_code(error, std::generic_category()).message();
}

std::string exists_message(const fs::path &target) {
    return target.string() + " exists (use --force to replace it)";
}

std::string cannot_write(const fs::path &target, int error) {
    return "cannot write " + target.string() + ": " + system_reason(error);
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
    int error() const { return error_; } // why the write failed (ENOSPC, EIO...)
    uint64_t bytes() const { return written_ + static_cast<uint64_t>(pptr() - pbase()); }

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
                error_ = done < 0 ? errno : ENOSPC; // a write of nothing: no room left
                break;
            }
            data += done;
            n -= static_cast<size_t>(done);
            written_ += static_cast<uint64_t>(done);
        }
        return !failed_;
    }

    int fd_;
    std::unique_ptr<char[]> buffer_; // not zeroed: only what is written is read
    bool failed_ = false;
    int error_ = 0;
    uint64_t written_ = 0;
};

// Letters for a temporary name, as mkstemp would put in place of its XXXXXX.
void fill_random(char *out, size_t n) {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    for (size_t i = 0; i < n; ++i)
        out[i] = kLetters[random() % (sizeof kLetters - 1)];
}

// Unnamed files in the output directory (O_TMPFILE) need /proc to be linked in where the kernel
// refuses to link them through their descriptor.
bool unnamed_files_linkable() {
    static const bool linkable = ::access("/proc/self/fd", X_OK) == 0;
    return linkable;
}

} // namespace

struct OutputDirectories::Impl {
    struct Directory {
        std::once_flag once;
        std::unordered_set<std::string> names; // what it held when first made or read
    };
    std::mutex mutex;
    std::unordered_map<std::string, std::unique_ptr<Directory>> directories;

    Directory &get(const fs::path &dir) {
        Directory *found;
        {
            std::lock_guard lock(mutex);
            auto &slot = directories[dir.native()];
            if (!slot)
                slot = std::make_unique<Directory>();
            found = slot.get();
        }
        // Made or read outside the lock: other directories need not wait for this one.
        std::call_once(found->once, [&] { open(dir, found->names); });
        return *found;
    }

    static void open(const fs::path &dir, std::unordered_set<std::string> &names) {
        std::error_code error;
        if (fs::create_directories(dir, error))
            return; // new, so empty
        if (error)
            throw OutputError("cannot create " + dir.string() + ": " + error.message());
        for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
            names.insert(it->path().filename().native());
        if (error)
            throw OutputError("cannot read " + dir.string() + ": " + error.message());
    }
};

OutputDirectories::OutputDirectories() : impl_(std::make_unique<Impl>()) {}
OutputDirectories::~OutputDirectories() = default;

void OutputDirectories::make(const fs::path &dir) {
    impl_->get(dir);
}

bool OutputDirectories::existed(const fs::path &file) {
    fs::path dir = file.parent_path();
    if (dir.empty())
        dir = ".";
    return impl_->get(dir).names.count(file.filename().native()) != 0;
}

// Where the file system allows it the file has no name until it is complete and is then linked
// in as the target: one change to the directory per output instead of a create and a rename,
// which matters when many workers write into one directory (each change takes the directory's
// lock). Elsewhere it is written under a temporary name.
struct OutputFile::Impl {
    fs::path target;
    fs::path dir;
    fs::path temp; // empty while the file has no name
    bool replace;
    bool inPlace = false; // not a file: written directly
    int fd = -1;
    std::unique_ptr<FdBuffer> buffer;
    std::ostream stream{nullptr};
    bool committed = false;

    std::string temp_name() const {
        return (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    }

    // Gives the unnamed file the target's name; a target that exists is replaced only when
    // asked, through a temporary name and a rename.
    void link_unnamed() {
        if (link_fd(target.c_str()) == 0)
            return;
        int error = errno;
        if (error == EEXIST && replace) {
            for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
                std::string name = temp_name();
                fill_random(name.data() + name.size() - 6, 6);
                if (link_fd(name.c_str()) == 0) {
                    temp = name; // renamed over the target after the close
                    return;
                }
                error = errno;
            }
        }
        throw OutputError(error == EEXIST ? exists_message(target) : cannot_write(target, error));
    }

    // Names the unnamed file: through its descriptor where the kernel allows that (since Linux
    // 6.10 for the file's own opener, before only with CAP_DAC_READ_SEARCH), else through its
    // /proc link, which costs a path look-up.
    int link_fd(const char *name) const {
        static std::atomic<bool> direct{true};
        if (direct.load(std::memory_order_relaxed)) {
            if (::linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0)
                return 0;
            if (errno != ENOENT && errno != EPERM && errno != EINVAL)
                return -1;
            direct.store(false, std::memory_order_relaxed);
        }
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW);
    }

    void move_into_place() {
        if (replace) {
            if (std::rename(temp.c_str(), target.c_str()) != 0)
                throw OutputError(cannot_write(target, errno));
            return;
        }
        // A link never replaces a file that appeared in the meantime.
        if (::link(temp.c_str(), target.c_str()) != 0) {
            const int error = errno;
            throw OutputError(error == EEXIST ? exists_message(target)
                                              : cannot_write(target, error));
        }
        ::unlink(temp.c_str());
    }
};

OutputFile::OutputFile(const fs::path &target, bool replace, OutputDirectories *directories)
    : impl_(std::make_unique<Impl>()) {
    Impl &f = *impl_;
    f.target = target;
    f.replace = replace;
    f.dir = target.parent_path();
    if (f.dir.empty())
        f.dir = ".";
    // "-o ." or any directory: said so, rather than what replacing it would fail with.
    if (struct stat st; ::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw OutputError(cannot_write(target, EISDIR));
    if (directories) {
        if (directories->existed(target) && !replace)
            throw OutputError(exists_message(target));
    } else {
        if (!replace && fs::exists(fs::symlink_status(target)))
            throw OutputError(exists_message(target));
        OutputDirectories().make(f.dir);
    }
    // A device or a pipe (-o /dev/null, /dev/stdout) is written as it is: putting a file in
    // its place would replace the device itself.
    struct stat st;
    const bool mayExist = !directories || directories->existed(target);
    if (mayExist && ::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
        !S_ISDIR(st.st_mode)) {
        f.fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
        if (f.fd < 0)
            throw OutputError(cannot_write(target, errno));
        f.inPlace = true;
    } else if (unnamed_files_linkable()) {
        f.fd = ::open(f.dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    }
    if (f.fd < 0) {
        std::string name = f.temp_name();
        f.fd = mkstemp(name.data());
        if (f.fd < 0)
            throw OutputError(cannot_write(target, errno));
        f.temp = name;
    }
    if (!f.inPlace)
        fchmod(f.fd, file_mode());
    f.buffer = std::make_unique<FdBuffer>(f.fd);
    f.stream.rdbuf(f.buffer.get());
}

OutputFile::~OutputFile() {
    if (impl_->fd >= 0)
        ::close(impl_->fd);
    if (!impl_->committed && !impl_->temp.empty()) {
        std::error_code ignored;
        fs::remove(impl_->temp, ignored);
    }
}

std::ostream &OutputFile::stream() {
    return impl_->stream;
}

uint64_t OutputFile::bytes_written() const {
    return impl_->buffer->bytes();
}

void OutputFile::commit() {
    Impl &f = *impl_;
    f.stream.flush();
    if (f.buffer->failed())
        throw OutputError(cannot_write(f.target, f.buffer->error()));
    if (!f.stream)
        throw OutputError("cannot write " + f.target.string());
    if (f.temp.empty() && !f.inPlace)
        f.link_unnamed();
    const int fd = f.fd;
    f.fd = -1;
    if (::close(fd) != 0)
        throw OutputError(cannot_write(f.target, errno));
    if (!f.temp.empty())
        f.move_into_place();
    f.committed = true;
}

bool same_file(const fs::path &a, const fs::path &b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

} // namespace ruzur::host
