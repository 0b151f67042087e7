// The dot-command interpreter: line spacing, line height, tab stops and rulers act; a fixed
// set of other commands is ignored; any other dot line may still be a ruler.
#include "ws/so_call.h"
#include "ws/ws_filter.h"

namespace ruzur {

namespace {

constexpr int fold(int c) {
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

// Only the key counts: two character pairs with the same key are the same command.
constexpr uint16_t command_key(int first, int second) {
    return static_cast<uint16_t>(fold(first) * 100 + fold(second));
}

constexpr uint16_t kLineSpacing = command_key('L', 'S');
constexpr uint16_t kLineHeight = command_key('L', 'H');
constexpr uint16_t kTabStops = command_key('T', 'B');
constexpr uint16_t kRulerCommand = command_key('R', 'R');

// Known commands that change nothing the host is told about.
constexpr char kIgnored[][3] = {"AV", "AW", "BN", "BP", "CB", "CC", "CO", "CP", "CV", "CW", "DF",
                                "DM", "E#", "EI", "EL", "F#", "F1", "F2", "F3", "FI", "FM", "GO",
                                "H1", "H2", "H3", "HE", "HM", "IF", "IX", "KR", "L#", "LM", "LQ",
                                "MA", "MB", "MT", "OC", "OJ", "OP", "P#", "PA", "PC", "PE", "PF",
                                "PG", "PL", "PM", "PN", "PO", "PR", "PS", "RM", "RP", "RV", "SR",
                                "SV", "TC", "UJ", "UL", "XE", "XL", "XQ", "XR", "XW", "XX"};
static_assert(sizeof(kIgnored) / sizeof(kIgnored[0]) == 65);

bool is_ignored(uint16_t key) {
    for (const auto &name : kIgnored)
        if (command_key(name[0], name[1]) == key)
            return true;
    return false;
}

bool is_separator(int16_t unit) {
    return unit == ' ' || unit == ',';
}

void set_end_marker(WsSave &s) {
    s.tabs[s.tabCount] = {-1, 0};
}

void tab_stops(CharFile *stream, WsProc *proc) {
    fill_dot_buffer(stream, proc);
    WsSave &s = proc->save;
    // A restored record may carry any count; clear no further than the table goes.
    const int used = s.tabCount < 0 ? 0 : s.tabCount > kTabTableSize ? kTabTableSize : s.tabCount;
    for (int i = 0; i < used; ++i)
        s.tabs[i] = {-1, 0};
    s.tabCount = 0;

    const int16_t *text = proc->lineBuf;
    const int16_t length = proc->lineLen;
    bool decimal = false;
    int i = 0;
    while (is_separator(text[i]))
        ++i;
    while (text[i] != 0) {
        if (text[i] == '#') { // marks only the stop that follows
            decimal = true;
            ++i;
            while (is_separator(text[i]))
                ++i;
            if (text[i] == 0)
                break;
        }
        const int32_t position =
            asc2twips(text + i, static_cast<int16_t>(length - i), 1, kColumnMode, proc);
        ++i;
        while (text[i] != 0 && !is_separator(text[i]))
            ++i;
        while (is_separator(text[i]))
            ++i;

        if (s.tabCount == 0) {
            s.tabs[0] = {position, decimal ? kTabDecimal : kTabOrdinary};
            s.tabCount = 1;
        } else if (s.tabCount + 1 < kTabTableSize) {
            FindPosition(position, &s.tabCount, decimal ? 1 : 0, proc);
        }
        decimal = false;
    }
    set_end_marker(s);
    PutTabstop(proc);
}

void ruler_command(CharFile *stream, WsProc *proc) {
    fill_dot_buffer(stream, proc);
    WsSave &s = proc->save;
    const int16_t *text = proc->lineBuf;
    int i = 0;
    while (text[i] == ' ')
        ++i;
    if (s.formatLevel != 0 && text[i] >= '0' && text[i] <= '9') {
        // A ruler number picks one of the stored rulers.
        s.leftMargin = (text[i] == '1' || text[i] == '2') ? 5 : 0;
        s.rightMargin = kTextColumns;
        s.tabCount = 0;
        for (int32_t position = (s.leftMargin + 5) * 100; position < 6000; position += 500)
            s.tabs[s.tabCount++] = {position, kTabOrdinary};
        set_end_marker(s);
    } else {
        evaluate_ruler(text, proc); // leading blanks included: they count columns
    }
    PutTabstop(proc);
}

} // namespace

void ProcessDotCommand(CharFile *stream, const uint8_t *commandChars, WsProc *proc) {
    const uint16_t key = command_key(commandChars[0], commandChars[1]);
    WsSave &s = proc->save;
    if (key == kLineSpacing) {
        fill_dot_buffer(stream, proc);
        s.lineSpacing = static_cast<uint16_t>(GetNum(proc->lineBuf));
        report_line_spacing(proc);
    } else if (key == kLineHeight) {
        fill_dot_buffer(stream, proc);
        s.lineHeight = asc2twips(proc->lineBuf, proc->lineLen, 0, kTwipsMode, proc);
        report_line_spacing(proc);
    } else if (key == kTabStops) {
        tab_stops(stream, proc);
    } else if (key == kRulerCommand) {
        ruler_command(stream, proc);
    } else if (!is_ignored(key)) {
        fill_dot_buffer(stream, proc);
        if (ruler(proc->lineBuf, proc)) {
            evaluate_ruler(proc->lineBuf, proc);
            PutTabstop(proc);
        }
    }
}

} // namespace ruzur
