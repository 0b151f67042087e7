// The page's "all as a zip" download: the outputs put together in one archive by the
// packages' zip writer.
#include <emscripten.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <sstream>
#include <string>

#include "host/render/zip_writer.h"
#include "web/result.h"

namespace {

using ruzur::web::fail;
using ruzur::web::succeed;

struct Bundle {
    std::ostringstream out;
    ruzur::host::render::ZipWriter zip{out};
};
std::unique_ptr<Bundle> bundle;

} // namespace

extern "C" {

// Begin, a member per output, finish (the archive is then the result). Members are stored,
// as in every package of this build.
EMSCRIPTEN_KEEPALIVE void ruzur_zip_begin() {
    bundle = std::make_unique<Bundle>();
}

EMSCRIPTEN_KEEPALIVE int ruzur_zip_add(const char *name, const uint8_t *bytes, size_t size) {
    try {
        if (!bundle)
            return fail("no archive begun");
        bundle->zip.add(name, {reinterpret_cast<const char *>(bytes), size}, false);
        return 0;
    } catch (const std::exception &e) {
        bundle.reset();
        return fail(e.what());
    }
}

EMSCRIPTEN_KEEPALIVE int ruzur_zip_finish() {
    try {
        if (!bundle)
            return fail("no archive begun");
        bundle->zip.finish();
        std::string bytes = std::move(bundle->out).str();
        bundle.reset();
        return succeed(std::move(bytes));
    } catch (const std::exception &e) {
        bundle.reset();
        return fail(e.what());
    }
}

} // extern "C"
