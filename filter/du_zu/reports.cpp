// Whole-state reports: the five attributes and the tab-stop table.
#include "ws/so_call.h"
#include "ws/ws_filter.h"

namespace ruzur {

int check_attributes(WsProc *proc) {
    // The order hosts have always received them in.
    static constexpr struct {
        int32_t attribute;
        uint8_t bit;
    } kOrder[] = {{SO_ATTR_BOLD, kAttrBold},
                  {SO_ATTR_ITALIC, kAttrItalic},
                  {SO_ATTR_UNDERLINE, kAttrUnderline},
                  {SO_ATTR_SUPERSCRIPT, kAttrSuperscript},
                  {SO_ATTR_SUBSCRIPT, kAttrSubscript}};
    const uint8_t flags = proc->save.attrFlags;
    for (const auto &entry : kOrder)
        set_attribute(proc, entry.attribute, (flags & entry.bit) ? 1 : 0);
    return 0;
}

int PutTabstop(WsProc *proc) {
    begin_tab_stops(proc);
    const WsSave &s = proc->save;
    for (int i = 0; i < kTabTableSize && i < s.tabCount; ++i) {
        TabStopRecord record{};
        const bool decimal = s.tabs[i].kind == kTabDecimal;
        record.kind = decimal ? SO_TAB_DECIMAL : SO_TAB_ORDINARY;
        record.character = decimal ? '.' : 0;
        record.zero = 0;
        // Hundredths of a column to twips; wraps like the 32-bit arithmetic it always was.
        record.position = static_cast<int32_t>(static_cast<uint32_t>(s.tabs[i].position) *
                                               uint32_t{kTwipsPerColumn}) /
                          100;
        add_tab_stop(proc, &record);
    }
    end_tab_stops(proc);
    return 0;
}

} // namespace ruzur
