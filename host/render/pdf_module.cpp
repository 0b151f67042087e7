// The PDF renderer as a module of its own: Pango, Cairo and fontconfig are loaded with it when a
// process makes its first PDF, not by every command (ruzur/host_module.h).
#include "ruzur/host_module.h"
#include "ruzur/renderer.h"

RUZUR_MODULE_ENTRY ruzur::host::Renderer *
ruzur_module_make_renderer(const ruzur::host::RenderOptions &options, std::ostream &out) {
    return ruzur::host::make_pdf_renderer(options, out).release();
}
