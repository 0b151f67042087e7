// The converter is built twice from the same code. `ruzur` has its C++ runtime linked in
// (statically): it starts without the dynamic loader resolving the shared runtime's symbols,
// which is most of a short command's time. The modules (the PDF renderer, the viewer) are
// built against the shared runtime, and a renderer is handed the host's streams and strings,
// so that converter never loads one: a command that needs a module is run by
// `ruzur-with-modules`, the same converter linked with the shared runtime and installed with
// the modules, which does.
#pragma once

namespace ruzur::cli {

// The module converter's file name, looked for where the modules are.
inline constexpr const char *kModuleConverter = "ruzur-with-modules";

// Called first in main: in the converter with a runtime of its own, the host refuses modules
// from then on (saying that the module converter is missing, where it is).
void prepare_modules();

// Runs this command line in the module converter, in place of this process, when this
// converter cannot load modules and the other is there. Returns when this converter loads
// modules itself, or when the other cannot be run; then a module asked for is refused.
void use_module_converter(char **argv);

} // namespace ruzur::cli
