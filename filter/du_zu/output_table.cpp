// The output routine table: registration and the do-nothing routine.
#include <ruzur_ar/so_rtn.h>

#include "ws/so_call.h"

extern "C" {

VW_EXPORT int32_t SODummy(void) {
    return 0;
}

VW_EXPORT void VwSetSoRtn(int16_t id, SoRtn routine, WsProc *proc) {
    if (id < 1 || id > SO_RTN_COUNT)
        return;
    proc->soRtnTable[ruzur::so_position(id) - 1] =
        routine ? routine : reinterpret_cast<SoRtn>(SODummy);
}

} // extern "C"
