// `ruzur serve` as a module the converter loads for that command alone (cli/main.cpp).
#include "ruzur/host_module.h"
#include "serve.h"

RUZUR_MODULE_ENTRY int ruzur_module_serve_main(int argc, char **argv) {
    return ruzur::serve::serve_main(argc, argv);
}
