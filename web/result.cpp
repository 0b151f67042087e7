// The last call's result, as web/ruzur_api.js reads it.
#include "web/result.h"

extern "C" {

EMSCRIPTEN_KEEPALIVE const char *ruzur_result_data() {
    return ruzur::web::result.data.data();
}

EMSCRIPTEN_KEEPALIVE size_t ruzur_result_size() {
    return ruzur::web::result.data.size();
}

EMSCRIPTEN_KEEPALIVE const char *ruzur_result_error() {
    return ruzur::web::result.error.c_str();
}

} // extern "C"
