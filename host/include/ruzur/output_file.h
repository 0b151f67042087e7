// Output files written whole or not at all: the bytes go to a file with no name (or a
// temporary one) beside the target, which becomes the target only once it is complete, so a
// failure or a crash never leaves a partial output behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

namespace ruzur::host {

// Why an output cannot be written; the message names the output ("cannot write out/a.txt:
// Permission denied", "out/a.txt exists (use --force to replace it)").
class OutputError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The directories outputs go into, each made (or looked at) once, with the names it held then:
// a batch's outputs need no look-up of their own names before they are written. (Each look-up
// of a name that is not there takes the directory's lock, which the workers' links into that
// directory hold, so with many workers the look-ups queue behind the links.) Safe to share
// between threads.
class OutputDirectories {
  public:
    OutputDirectories();
    ~OutputDirectories();
    OutputDirectories(const OutputDirectories &) = delete;
    OutputDirectories &operator=(const OutputDirectories &) = delete;

    // Makes `dir` and its missing parents; throws OutputError ("cannot create DIR: reason").
    void make(const std::filesystem::path &dir);
    // Whether `file` was in its directory when this object first made or read that directory
    // (making it now if it is missing; throws OutputError as make() does). A file that appears
    // later is not seen; an output file refuses to replace it all the same.
    bool existed(const std::filesystem::path &file);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// One output file being written. Not thread-safe; many can be open at once on many threads.
class OutputFile {
  public:
    // Starts writing what becomes `target` at commit(). Without `replace` an existing target is
    // refused, now and again at commit (a file that appeared meanwhile is never replaced).
    // Missing directories above the target are made, through `directories` when given (which
    // then also answers whether the target exists). A target that is a device or a pipe
    // ("/dev/null") is written directly, never replaced.
    // Throws OutputError.
    OutputFile(const std::filesystem::path &target, bool replace,
               OutputDirectories *directories = nullptr);
    // Without a commit, nothing of the output is left.
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Where the output's bytes go; buffered, written to the file as it fills.
    std::ostream &stream();
    // Bytes put into stream() so far.
    uint64_t bytes_written() const;
    // Writes out what is buffered and gives the file the target's name, with the permissions
    // of a new file under the process's umask. Throws OutputError; then nothing is left.
    void commit();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Whether two paths name the same file (device and inode: hard links, symbolic links and any
// spelling of one path count). False when either does not exist.
bool same_file(const std::filesystem::path &a, const std::filesystem::path &b);

} // namespace ruzur::host
