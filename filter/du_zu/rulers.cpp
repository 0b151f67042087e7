// Ruler lines (a picture of the margins and tab stops, one character per column) and the
// ordered insertion of single tab stops.
#include "ws/ws_filter.h"

namespace ruzur {

namespace {

// The collected text sits in the working line, the argument text starting at column 3
// (after the dot and the two command characters).
constexpr int kFirstArgumentColumn = 3;

// lineLen counts the terminator; it never exceeds the working line.
int collected_units(const WsProc *proc) {
    const int len = proc->lineLen;
    return len < 0 ? 0 : len > kLineBufUnits ? kLineBufUnits : len;
}

} // namespace

int ruler(const int16_t *text, WsProc *proc) {
    const int characters = collected_units(proc) - 1; // the terminator is not examined
    bool left = false, right = false, dash = false;
    for (int i = 0; i < characters; ++i) {
        switch (text[i]) {
        case 'L':
        case 'l':
            if (left)
                return 0;
            left = true;
            break;
        case 'R':
        case 'r':
            if (right)
                return 0;
            right = true;
            break;
        case '-':
            dash = true;
            break;
        case 'P':
        case 'p':
        case '#':
        case '!':
        case ' ':
            break;
        default:
            return 0;
        }
    }
    return right && dash ? 1 : 0;
}

int evaluate_ruler(const int16_t *text, WsProc *proc) {
    WsSave &s = proc->save;
    s.leftMargin = 0;
    s.rightMargin = kTextColumns;
    s.tabCount = 0;
    const int units = collected_units(proc);
    for (int i = 0; i < units && s.tabCount + 1 < kTabTableSize; ++i) {
        const int column = i + kFirstArgumentColumn;
        switch (text[i]) {
        case 'L':
        case 'l':
            s.leftMargin = static_cast<int16_t>(column);
            break;
        case 'R':
        case 'r':
            s.rightMargin = static_cast<int16_t>(column > kTextColumns ? kTextColumns : column);
            break;
        case '!':
            s.tabs[s.tabCount++] = {column * 100, kTabOrdinary};
            break;
        case '#':
            s.tabs[s.tabCount++] = {column * 100, kTabDecimal};
            break;
        default:
            break;
        }
    }
    s.tabs[s.tabCount] = {-1, 0};
    s.wrapMargin = s.rightMargin;
    return 0;
}

int FindPosition(int32_t position, int16_t *count, uint16_t decimal, WsProc *proc) {
    TabStop *tabs = proc->save.tabs;
    // A count restored from outside may lie beyond the table: read it as the table's bounds,
    // and insert nothing into a table that has no room.
    const int n = *count < 0 ? 0 : *count;
    if (n >= kTabTableSize)
        return 0;

    int i = n - 1;
    while (i >= 0 && position < tabs[i].position)
        --i;
    if (i >= 0 && tabs[i].position == position)
        return 0;
    for (int j = n - 1; j > i; --j)
        tabs[j + 1] = tabs[j];
    tabs[i + 1] = {position, decimal ? kTabDecimal : kTabOrdinary};
    *count = static_cast<int16_t>(n + 1);
    return 0;
}

} // namespace ruzur
