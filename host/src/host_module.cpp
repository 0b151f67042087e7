#include "ruzur/host_module.h"

#include <dlfcn.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <link.h>
#endif

#include <array>
#include <map>
#include <mutex>
#include <system_error>

// The installed modules' directory as seen from the installed executable's (install.cmake).
#ifndef RUZUR_MODULE_DIR_FROM_BINDIR
#define RUZUR_MODULE_DIR_FROM_BINDIR "../lib/ruzur"
#endif

namespace ruzur::host {
namespace fs = std::filesystem;
namespace {

struct Loaded {
    void *handle = nullptr;
    std::string error; // why handle is null
};

fs::path executable() {
    std::array<char, 4096> buffer{};
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return length > 0 ? fs::path(std::string(buffer.data(), static_cast<size_t>(length)))
                      : fs::path();
}

// The directory of the object this code is linked into: the converter, a test program, the
// Python package's native module, or a module.
fs::path own_directory() {
#ifdef __GLIBC__
    Dl_info info{};
    link_map *map = nullptr;
    if (dladdr1(reinterpret_cast<void *>(&own_directory), &info, reinterpret_cast<void **>(&map),
                RTLD_DL_LINKMAP) == 0 ||
        !map)
        return {};
    // The main program's entry has no name; the loader knows it only as argv[0].
    const fs::path object = map->l_name[0] ? fs::path(map->l_name) : executable();
    std::error_code ignored;
    return fs::absolute(object, ignored).parent_path();
#else
    return executable().parent_path(); // elsewhere, modules are found beside the program only
#endif
}

std::mutex loaded_mutex;
std::string (*refused)() = nullptr; // why modules are not loaded here, once refuse_modules ran

Loaded load(std::string_view file) {
    std::string looked;
    const fs::path path = find_module_file(file, &looked);
    if (path.empty())
        return {nullptr, std::string(file) + " is not installed" +
                             (looked.empty() ? "" : " (looked in " + looked + ")")};
    if (refused)
        return {nullptr, refused()};
    dlerror();
    if (void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
        return {handle, {}};
    const char *message = dlerror();
    return {nullptr, message ? message : "cannot load " + path.string()};
}

const Loaded &loaded(std::string_view file) {
    static std::map<std::string, Loaded, std::less<>> modules;
    const std::lock_guard lock(loaded_mutex);
    auto it = modules.find(file);
    if (it == modules.end())
        it = modules.emplace(std::string(file), load(file)).first;
    return it->second;
}

} // namespace

std::vector<fs::path> module_candidates(std::string_view file, const fs::path &here) {
    if (here.empty())
        return {};
    return {(here / file).lexically_normal(), (here / "../modules" / file).lexically_normal(),
            (here / RUZUR_MODULE_DIR_FROM_BINDIR / file).lexically_normal()};
}

fs::path find_module_file(std::string_view file, std::string *looked) {
    std::error_code ignored;
    for (const fs::path &candidate : module_candidates(file, own_directory())) {
        if (fs::exists(candidate, ignored))
            return candidate;
        if (looked)
            *looked += (looked->empty() ? "" : ", ") + candidate.parent_path().string();
    }
    return {};
}

void refuse_modules(std::string (*why)()) {
    const std::lock_guard lock(loaded_mutex);
    refused = why;
}

std::string module_unavailable(std::string_view file) {
    return loaded(file).error;
}

void *module_entry(std::string_view file, const char *symbol) {
    const Loaded &module = loaded(file);
    if (!module.handle)
        throw ModuleUnavailable(module.error);
    dlerror();
    void *entry = dlsym(module.handle, symbol);
    if (!entry) {
        const char *message = dlerror();
        throw ModuleUnavailable(message ? message : std::string(symbol) + " not found");
    }
    return entry;
}

} // namespace ruzur::host
