// The entry-point table, the instance block's life, the information items and the entry
// points that have nothing to do.
#include <cstdlib>
#include <cstring>

#include <ruzur_ar/vw_filter.h>

#include "ws/ws_proc.h"

namespace {

// Copied as bytes, so the buffer needs no alignment; the value lands in the machine's own byte
// order.
void put_u16(void *buffer, uint16_t value) {
    std::memcpy(buffer, &value, sizeof value);
}

} // namespace

extern "C" {

// The host owns the table, which must have room for every slot up to StreamReadRecord: those are
// written whatever slotCount says.
VW_EXPORT void VwGetRtns(FilterRtns *table, uint16_t slotCount) {
    table->StreamOpen = VwStreamOpen;
    table->StreamSection = VwStreamSection;
    table->StreamRead = VwStreamRead;
    table->StreamTell = VwStreamTell;
    table->StreamSeek = VwStreamSeek;
    table->GetInfo = VwGetInfo;
    table->GetData = VwGetData;
    table->SetData = VwSetData;
    table->LocalUp = VwLocalUp;
    table->LocalDown = VwLocalDown;
    table->AllocProc = VwAllocProc;
    table->FreeProc = VwFreeProc;
    table->SetUser = VwSetUser;
    table->SetSoRtn = VwSetSoRtn;
    table->StreamClose = VwStreamClose;
    // Set explicitly, because the host's table may hold anything before the call.
    table->Reserved16 = nullptr;
    table->Reserved17 = nullptr;
    table->StreamReadRecord = VwStreamReadRecord;
    // A host with a shorter table has no room for this last slot, so it is written only when the
    // count covers it.
    if (slotCount >= VW_RTN_SLOTS)
        table->DoSpecial = VwDoSpecial;
}

// Cleared, so that a restored record naming more tab stops than were ever set reports zeros
// rather than whatever the heap held.
VW_EXPORT WsProc *VwAllocProc(void) {
    // Null when memory runs out, handed to the host as it is.
    return static_cast<WsProc *>(std::calloc(1, sizeof(WsProc)));
}

VW_EXPORT void VwFreeProc(WsProc *proc) {
    std::free(proc);
}

// Returns 1 once the item is written. No buffer size is passed, so the caller must provide enough
// room for the item it asks for.
VW_EXPORT int32_t VwGetInfo(void *buffer, uint16_t item, void *) {
    switch (item) {
    case VW_INFO_SAVE_SIZE:
        put_u16(buffer, sizeof(ruzur::WsSave));
        return 1;
    // Counted from the start of the block VwAllocProc returns.
    case VW_INFO_TABLE_OFFSET:
        put_u16(buffer, offsetof(WsProc, soRtnTable));
        return 1;
    case VW_INFO_FONT_TABLE:
        put_u16(buffer, 1600); // the table's size in its 32-bit layout, as hosts expect it
        return 1;
    case VW_INFO_FIXED_4:
        put_u16(buffer, 400);
        return 1;
    case VW_INFO_FIXED_5:
        put_u16(buffer, 440);
        return 1;
    case VW_INFO_TYPE_COUNT:
        put_u16(buffer, VW_TYPE_COUNT);
        return 1;
    case VW_INFO_TYPE_IDS:
        // The ids are packed two bytes apart, so the buffer needs 2 * VW_TYPE_COUNT bytes.
        for (int i = 0; i < VW_TYPE_COUNT; ++i)
            put_u16(static_cast<uint8_t *>(buffer) + 2 * i, VwWsOverlayId[i].id);
        return 1;
    case VW_INFO_BUILD_DATE:
        // Eleven characters and the terminator.
        std::memcpy(buffer, "Oct 12 1995", 12);
        return 1;
    case VW_INFO_BUILD_TIME:
        std::memcpy(buffer, "17:09:11", 9);
        return 1;
    case VW_INFO_ZERO_10:
    case VW_INFO_ZERO_11:
        put_u16(buffer, 0);
        return 1;
    // Four bytes, where the other numeric items take two.
    case VW_INFO_MARKER: {
        const uint32_t marker = VW_FILTER_MARKER;
        std::memcpy(buffer, &marker, sizeof marker);
        return 1;
    }
    // An unknown item leaves the buffer untouched.
    default:
        return 0;
    }
}

VW_EXPORT void VwSetUser(uint32_t user1, uint32_t user2, WsProc *proc) {
    proc->userData1 = user1;
    proc->userData2 = user2;
}

// Releases nothing: the instance block lives on until VwFreeProc.
VW_EXPORT void VwStreamClose(CharFile *, WsProc *) {}
VW_EXPORT void VwStreamReadRecord(void *, void *, void *) {}
VW_EXPORT void VwDoSpecial(void *, void *, void *, void *, void *, void *) {}
// This and the setter below are not in the table VwGetRtns fills; they are reachable only as
// exports.
VW_EXPORT void VwGetSectionData(void *, void *) {}
VW_EXPORT void VwSetSectionData(void *, void *) {}

// The memory comes back zeroed, or null on failure; the second argument is ignored.
VW_EXPORT void *SUAlloc(uint32_t size, void *) {
    return std::calloc(1, size);
}

} // extern "C"
