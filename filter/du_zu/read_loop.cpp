// Placeholder until the reader lands.
#include <ruzur_ar/vw_filter.h>

extern "C" VW_EXPORT int32_t VwStreamRead(CharFile *, WsProc *) { return 0; }
