// Parts of the host built as modules of their own and loaded with dlopen on first use (the PDF
// renderer with Pango and Cairo, the web viewer with its HTTP library): a command that uses
// neither starts without their libraries. cmake/module.cmake builds them.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A module's entry point: C linkage, and exported from a module whose other names are hidden.
#define RUZUR_MODULE_ENTRY extern "C" __attribute__((visibility("default")))

namespace ruzur::host {

class ModuleUnavailable : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Where the module `file` ("ruzur_pdf.so") is looked for, first to last, from `here`, the
// directory of the program or library holding this code: `here` itself (a module loading
// another, the Python package), ../modules (programs of the build tree), then the installed
// library directory's ruzur/ as seen from the installed executable.
std::vector<std::filesystem::path> module_candidates(std::string_view file,
                                                     const std::filesystem::path &here);

// The first of module_candidates that exists, seen from the directory of the object holding
// this code; empty when none does, and then `looked` (when given) lists the directories.
std::filesystem::path find_module_file(std::string_view file, std::string *looked = nullptr);

// Why the module `file` cannot be used, or empty when it can. Loads it to know.
std::string module_unavailable(std::string_view file);

// For a program linked with a C++ runtime of its own (statically): a module brings the shared
// runtime with it, and the streams, strings and exceptions passed to and from it would be
// handled by two. Called before any module is asked for, it makes every later request fail
// without loading anything: with "FILE is not installed" when the module is not there, and
// with what `why` returns when it is.
void refuse_modules(std::string (*why)());

// The entry point `symbol` of the module `file`, loaded on its first use and kept to the end
// of the process (GLib's types cannot be unloaded). Throws ModuleUnavailable saying why not.
void *module_entry(std::string_view file, const char *symbol);

} // namespace ruzur::host
