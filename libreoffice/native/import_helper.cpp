// The native half of the LibreOffice extension, for its Python component to call through
// ctypes: whether a file is claimed, and the conversion of one document to an ODT package.
// A plain C interface keeps the component free of any Python extension module, whose build
// would have to match the interpreter LibreOffice embeds.
#include <cstddef>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>

#include "ruzur/filter_module.h"
#include "ruzur/renderer.h"
#include "ruzur/session.h"
#include "wordstar_claim.h"

namespace {

namespace fs = std::filesystem;
using namespace ruzur;

// The filter is loaded once per path and kept for the life of the process.
const host::FilterModule &filter_at(const char *path) {
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<host::FilterModule>> loaded;
    const std::lock_guard guard(lock);
    auto &module = loaded[path];
    if (!module)
        module = std::make_unique<host::FilterModule>(fs::path(path));
    return *module;
}

void copy_reason(const char *what, char *reason, size_t size) {
    if (reason == nullptr || size == 0)
        return;
    std::strncpy(reason, what, size - 1);
    reason[size - 1] = '\0';
}

} // namespace

extern "C" {

// The file type (VW_TYPE_WS4 to VW_TYPE_WS7) to open a file with, given its first bytes, or 0
// when it is not a WordStar document; `byName` is non-zero when its name is WordStar's own.
int ruzur_lo_claim(const unsigned char *head, size_t size, int byName) {
    const std::span<const uint8_t> bytes(head, head ? size : 0);
    return libreoffice::claim(bytes, byName ? libreoffice::ClaimMode::ByName
                                            : libreoffice::ClaimMode::ByContent);
}

// Converts the WordStar document `input` to an ODT package written to `output`, with the
// filter library at `filterPath`. Returns 0, or -1 with the reason in `reason`.
int ruzur_lo_convert(const char *filterPath, const char *input, const char *output, char *reason,
                     size_t reasonSize) {
    try {
        const host::FilterModule &module = filter_at(filterPath);
        host::SessionOptions options;
        options.source = fs::path(input).filename().string();
        host::Session session(module, host::Input::open_file(input), options);
        std::ofstream out(output, std::ios::binary | std::ios::trunc);
        if (!out)
            throw std::runtime_error(std::string("cannot write ") + output);
        host::RenderOptions render;
        render.title = options.source;
        const auto renderer = host::make_odt_renderer(render, out);
        host::render(session, *renderer, true);
        out.close();
        if (!out)
            throw std::runtime_error(std::string("cannot write ") + output);
        return 0;
    } catch (const std::exception &e) {
        copy_reason(e.what(), reason, reasonSize);
    } catch (...) {
        copy_reason("unknown error", reason, reasonSize);
    }
    return -1;
}

} // extern "C"
