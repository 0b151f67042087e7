// Opening a document, the section start, and saving and restoring a chunk boundary.
#include <cstring>

#include <ruzur_ar/vw_filter.h>

#include "ws/so_call.h"

namespace ruzur {
namespace {

// Prepares the instance's save block for a new document and lets a host leave a read boundary and
// return to it. All the state these exports share is in that block, the stream position included,
// so the order of calls matters: VwStreamTell before VwGetData, or the copy holds an older
// position, and VwSetData before VwStreamSeek, which seeks to whatever position the block then
// holds. The number chosen from the file type is a row index into VwWsOverlayId, so it must follow
// that table's order.
int overlay_entry(int16_t fileTypeId) {
    switch (fileTypeId) {
    case VW_TYPE_WS4:
        return 0;
    case VW_TYPE_WS5:
        return 1;
    case VW_TYPE_WS6:
        return 2;
    default: // 1067 and every id the filter does not know
        return 3;
    }
}

void set_defaults(WsSave &s) {
    s.savedPosition = 0;
    s.lineHeight = kDefaultLineHeight;
    s.lineSpacing = 1;
    s.attrFlags = 0;
    s.savedAttrFlags = 0;
    s.inNote = 0;
    s.formatLevel = 0;
    s.softEnd = 0;
    s.noteLenHigh = 0;
    s.noteLenLow = 0;
    s.alignment = SO_ALIGN_NORMAL;
    s.savedAlignment = SO_ALIGN_NORMAL;
    s.firstLine = 1;
    s.noteBytesLeft = 0;
    s.leftMargin = 0;
    s.rightMargin = kTextColumns;
    s.wrapMargin = kTextColumns;
    s.paraIndent = 0;
    s.tabCount = kDefaultTabCount;
    s.fontId = kDefaultFontId;
    s.fontSize = kDefaultFontSize;
    // Positions are in hundredths of a column: i = 0 gives 500, column 5, and i = 1 gives 1000,
    // column 10.
    for (int i = 0; i < kDefaultTabCount; ++i)
        s.tabs[i] = TabStop{500 * (i + 1), kTabOrdinary};
}

} // namespace
} // namespace ruzur

extern "C" {

VW_EXPORT int32_t VwStreamOpen(CharFile *, int16_t fileTypeId, void *, FileTypeRecord *record,
                               WsProc *proc) {
    // A null record skips only the type report; the defaults are still set.
    if (record) {
        const OverlayIdEntry &entry = VwWsOverlayId[ruzur::overlay_entry(fileTypeId)];
        record->tag = 120;
        record->one = 1;
        // The extra byte copies the terminator.
        std::memcpy(record->name, entry.name, std::strlen(entry.name) + 1);
    }
    ruzur::set_defaults(proc->save);
    return 0;
}

VW_EXPORT int32_t VwStreamSection(CharFile *, WsProc *proc) {
    ruzur::section_start(proc);
    return 0;
}

VW_EXPORT int32_t VwStreamTell(CharFile *stream, WsProc *proc) {
    proc->save.savedPosition = VwCharTell(stream);
    return 0;
}

VW_EXPORT int32_t VwStreamSeek(CharFile *stream, WsProc *proc) {
    // A failed seek returns -1 and leaves savedPosition as it was, so the call can be repeated.
    return VwCharSeek(stream, proc->save.savedPosition, VW_CHAR_SEEK_SET) == 0 ? 0 : -1;
}

VW_EXPORT void VwGetData(void *buffer, WsProc *proc) {
    std::memmove(buffer, &proc->save, sizeof(ruzur::WsSave));
}

VW_EXPORT void VwSetData(const void *buffer, WsProc *proc) {
    std::memmove(&proc->save, buffer, sizeof(ruzur::WsSave));
}

} // extern "C"
