// What the module's last call gave: its bytes, or the reason it failed. It stays until the
// next call, for web/ruzur_api.js to copy out.
#pragma once

#include <emscripten.h>

#include <cstddef>
#include <string>

namespace ruzur::web {

struct Result {
    std::string data;
    std::string error;
};

inline Result result;

inline int fail(std::string message) {
    result.data.clear();
    result.error = std::move(message);
    return -1;
}

inline int succeed(std::string data) {
    result.data = std::move(data);
    result.error.clear();
    return 0;
}

} // namespace ruzur::web
