/*
 * Finds the filter library, loads it and fills the table of its routines, or takes the same table
 * from a filter linked into the program. The module keeps the library loaded for as long as it
 * lives, so the routines and font table must not be used after it is gone.
 */
#include "ruzur/filter_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <system_error>

#ifndef RUZUR_FILTER_SONAME
#define RUZUR_FILTER_SONAME "libruzur_ar.so.1"
#endif
#ifndef RUZUR_INSTALLED_LIBDIR
#define RUZUR_INSTALLED_LIBDIR "/usr/local/lib"
#endif
// The library directory as seen from the installed executable's directory, so that a tree
// installed under another prefix (or unpacked elsewhere) still finds its own filter.
#ifndef RUZUR_LIBDIR_FROM_BINDIR
#define RUZUR_LIBDIR_FROM_BINDIR "../lib"
#endif

namespace ruzur::host {
namespace {

std::string loader_error(const char *fallback) {
    // Reading dlerror also clears it, so the text is copied into a string at once.
    const char *message = dlerror();
    return message ? message : fallback;
}

std::filesystem::path executable_dir() {
    std::array<char, 4096> buffer{};
    // readlink adds no terminator; the returned length marks the end of the path.
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0)
        return {};
    return std::filesystem::path(std::string(buffer.data(), static_cast<size_t>(length)))
        .parent_path();
}

} // namespace

FilterModule::FilterModule(const std::filesystem::path &path) : path_(path) {
    dlerror();
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_)
        throw FilterLoadError(loader_error("cannot load the filter library"));
    void *getRtns = dlsym(handle_, "VwGetRtns");
    if (!getRtns) {
        // The message is fetched before dlclose, which may replace it.
        const std::string message = loader_error("VwGetRtns not found");
        dlclose(handle_);
        throw FilterLoadError(message);
    }
    reinterpret_cast<VwGetRtnsFn>(getRtns)(&rtns_, VW_RTN_SLOTS);
    // A missing font table is no error here; fonts() looks again and throws if it is still absent.
    fonts_ = static_cast<const WsFontTable *>(dlsym(handle_, "WsInit"));
}

FilterModule::FilterModule(VwGetRtnsFn getRtns, const WsFontTable *fonts) : fonts_(fonts) {
    getRtns(&rtns_, VW_RTN_SLOTS);
}

const WsFontTable *FilterModule::fonts() const {
    return fonts_ ? fonts_ : static_cast<const WsFontTable *>(symbol("WsInit"));
}

FilterModule::~FilterModule() {
    if (handle_)
        dlclose(handle_);
}

void *FilterModule::symbol(const char *name) const {
    if (!handle_)
        throw FilterLoadError(std::string(name) + ": not looked up in a linked-in filter");
    dlerror();
    void *found = dlsym(handle_, name);
    if (!found)
        throw FilterLoadError(loader_error("symbol not found"));
    return found;
}

std::filesystem::path FilterModule::default_path() {
    return default_path(executable_dir());
}

// The first existing candidate wins. From /opt/x/bin, the "../lib" entry becomes /opt/x/lib after
// normalizing. An empty directory skips them all, as the entries would then depend on the working
// directory. The last return is not checked for existence, so a missing library is reported by
// dlopen.
std::filesystem::path FilterModule::default_path(const std::filesystem::path &here) {
    const std::filesystem::path candidates[] = {
        here / RUZUR_FILTER_SONAME,
        here / "../filter" / RUZUR_FILTER_SONAME, // the build tree
        here / "../lib" / RUZUR_FILTER_SONAME,
        here / RUZUR_LIBDIR_FROM_BINDIR / RUZUR_FILTER_SONAME,
        here / ".." / RUZUR_FILTER_SONAME, // a program installed with the modules, in ruzur/
        std::filesystem::path(RUZUR_INSTALLED_LIBDIR) / RUZUR_FILTER_SONAME,
    };
    // With an error code, exists() does not throw, and a place that cannot be examined counts as
    // absent.
    std::error_code ignored;
    for (const auto &candidate : candidates)
        if (!here.empty() && std::filesystem::exists(candidate, ignored))
            return candidate.lexically_normal();
    return std::filesystem::path(RUZUR_INSTALLED_LIBDIR) / RUZUR_FILTER_SONAME;
}

} // namespace ruzur::host
