/*
 * Hands the command over to the converter that can load modules, and explains a refusal when that
 * is not possible. use_module_converter stores the errno of a failed execv, and why_no_module,
 * registered with the host by prepare_modules, puts it into words. Built without its own C++
 * runtime, both functions do nothing.
 */
#include "module_converter.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "ruzur/host_module.h"

namespace ruzur::cli {

#ifdef RUZUR_OWN_CXX_RUNTIME
namespace {

int exec_error = 0; // errno of the module converter's execv, when it failed

std::string why_no_module() {
    const std::string converter = std::string(kModuleConverter) + ", which loads it,";
    std::string looked;
    // An empty path means the file was not found; the search then fills in where it looked.
    if (host::find_module_file(kModuleConverter, &looked).empty())
        return converter + " is not installed (looked in " + looked + ")";
    return converter + " cannot be run" +
           (exec_error ? std::string(": ") + std::strerror(exec_error) : std::string());
}

} // namespace

void prepare_modules() {
    host::refuse_modules(why_no_module);
}

void use_module_converter(char **argv) {
    const auto path = host::find_module_file(kModuleConverter);
    if (path.empty())
        return;
    execv(path.c_str(), argv); // returns only when it failed
    exec_error = errno;
}

#else

void prepare_modules() {}

void use_module_converter(char **) {}

#endif

} // namespace ruzur::cli
