// The filter library loaded with dlopen, as any viewer host loads it, or a filter linked into
// the program (the WebAssembly build, which has no loader).
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include <ruzur_ar/vw_filter.h>

namespace ruzur::host {

class FilterLoadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class FilterModule {
  public:
    // Loads the library at `path`; throws FilterLoadError with the loader's own message.
    explicit FilterModule(const std::filesystem::path &path);
    // A filter linked in: its VwGetRtns and its WsInit. symbol() finds nothing in it.
    FilterModule(VwGetRtnsFn getRtns, const WsFontTable *fonts);
    ~FilterModule();
    FilterModule(const FilterModule &) = delete;
    FilterModule &operator=(const FilterModule &) = delete;

    const FilterRtns &rtns() const { return rtns_; }
    const std::filesystem::path &path() const { return path_; } // empty when linked in
    // An exported symbol by name; throws FilterLoadError when it is missing.
    void *symbol(const char *name) const;
    // The font table WsInit, looked up once; throws FilterLoadError when it is missing.
    const WsFontTable *fonts() const;

    // Where to look when no path is given: beside the running executable (and its
    // ../lib directories), then the installed library.
    static std::filesystem::path default_path();
    // The same from another directory: a loadable module's own, for one loaded by a program
    // that is not ours (a Python interpreter).
    static std::filesystem::path default_path(const std::filesystem::path &dir);

  private:
    std::filesystem::path path_;
    void *handle_ = nullptr;
    FilterRtns rtns_{};
    const WsFontTable *fonts_ = nullptr; // found when the library was loaded
};

} // namespace ruzur::host
