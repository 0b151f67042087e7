// The per-document instance block. The saved state comes first, then the working line, then
// the output routine table at byte 2892: on 64-bit targets the block is packed to 4 bytes so
// that the table's offset holds. Reach the table only through the struct's members.
#pragma once

#include "ws_save.h"
#include <ruzur_ar/so_rtn.h>

constexpr int kLineBufUnits = 1025; // 1024 units of argument text and the terminator

#pragma pack(push, 4)
struct WsProc {
    ruzur::WsSave save;
    int16_t lineLen;
    int16_t lineBuf[kLineBufUnits];
    SoRtn soRtnTable[SO_RTN_COUNT];
    uint32_t userData1;
    uint32_t userData2;
};
#pragma pack(pop)

static_assert(offsetof(WsProc, lineLen) == 840);
static_assert(offsetof(WsProc, lineBuf) == 842);
static_assert(offsetof(WsProc, soRtnTable) == 2892);
static_assert(sizeof(TabStopRecord) == 12);
static_assert(offsetof(TabStopRecord, position) == 8);
