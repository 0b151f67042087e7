// Numbers and measurements in dot-command arguments. All arithmetic is unsigned 32-bit so
// that overflow wraps, as the values always have, instead of being undefined.
#include "ws/ws_filter.h"

namespace ruzur {

namespace {

bool is_digit(int16_t unit) {
    return unit >= '0' && unit <= '9';
}

enum class Unit { None, Inch, Point, Centimetre };

} // namespace

int32_t GetNum(const int16_t *text) {
    while (*text == ' ')
        ++text;
    uint32_t value = 0;
    for (; is_digit(*text); ++text)
        value = value * 10 + static_cast<uint32_t>(*text - '0');
    return static_cast<int32_t>(value);
}

int32_t asc2twips(const int16_t *text, int16_t length, int16_t baseColumn, int16_t mode,
                  WsProc *proc) {
    const bool twips = mode == kTwipsMode;
    // Anything at or past the length reads like the terminator.
    auto at = [text, length](int i) -> int16_t { return i < length ? text[i] : 0; };

    int i = 0;
    while (at(i) == ' ' || at(i) == '-' || at(i) == '+')
        ++i; // so a sign is never negative

    uint32_t result = 0;
    int16_t pending = 0;
    bool decimals = false; // once seen, every operand of the expression is in hundredths
    for (;;) {
        uint32_t value = 0;
        for (; is_digit(at(i)); ++i)
            value = value * 10 + static_cast<uint32_t>(at(i) - '0');
        if (at(i) == '.' || (twips && at(i) == ',')) {
            decimals = true;
            ++i;
            int places = 0;
            for (; places < 2 && is_digit(at(i)); ++places, ++i)
                value = value * 10 + static_cast<uint32_t>(at(i) - '0');
            for (; places < 2; ++places)
                value *= 10;
            while (is_digit(at(i)))
                ++i; // further places are truncated
        }

        switch (pending) {
        case '+':
            result += value;
            break;
        case '-':
            result -= value;
            break;
        case '*':
            result *= value;
            break;
        case '/':
            if (value != 0)
                result /= value;
            break;
        default:
            result = value;
            break;
        }

        const int16_t next = at(i);
        if (next != '/' && next != '*' && next != '+' && next != '-')
            break;
        pending = next;
        ++i;
    }

    Unit unit = Unit::None;
    const int16_t mark = at(i);
    if (mark == '"') {
        unit = Unit::Inch;
    } else if (proc->save.formatLevel > 2) {
        if (mark == 'i' || mark == 'I')
            unit = Unit::Inch;
        else if (mark == 'p' || mark == 'P')
            unit = Unit::Point;
        else if (mark == 'c' || mark == 'C')
            unit = Unit::Centimetre;
    }

    if (!decimals && (!twips || unit == Unit::Centimetre))
        result *= 100;

    uint32_t converted = 0;
    switch (unit) {
    case Unit::None:
        if (twips)
            converted = result * 30;
        else if (result != 0)
            converted = result - static_cast<uint32_t>(int32_t{baseColumn} * 100);
        break;
    case Unit::Inch:
        converted = result * (twips ? 15 : 10);
        break;
    case Unit::Point:
        converted = twips ? result * 20 : 0; // points mean nothing as a column
        break;
    case Unit::Centimetre:
        converted = twips ? result * 57 / 10 : result * 4;
        break;
    }
    return static_cast<int32_t>(converted);
}

} // namespace ruzur
