// The dot-command stage alone: collecting a dot line's argument text, parsing its numbers
// and measurements, testing and evaluating rulers, inserting tab stops, and the interpreter
// on top of them. Each must stay inside the working line and the tab table and keep the
// invariants the reader relies on.
//
// Input: a selector byte, a parameter byte, then the text.
//   selector bits 0-1  format level
//   selector bit  2    the text goes straight into the working line as 16-bit units,
//                      instead of being collected from a stream
//   selector bits 3-5  short host reads while collecting
//   selector bit  6    the state starts with the parameter as its tab count
//   selector bit  7    the interpreter runs on the text (its first two bytes the command)
#include <cstring>
#include <memory>

#include "fuzz_support.h"
#include "ws/ws_filter.h"
#include "ws/ws_proc.h"

namespace {

using namespace ruzur;

// What the reader relies on after a table was rebuilt.
void check_rebuilt_table(const WsSave &s) {
    RUZUR_FUZZ_CHECK(s.tabCount >= 0 && s.tabCount <= kMaxBuiltTabs);
    for (int i = 1; i < s.tabCount; ++i)
        RUZUR_FUZZ_CHECK(s.tabs[i - 1].position < s.tabs[i].position);
    RUZUR_FUZZ_CHECK(s.tabs[s.tabCount].position == -1 && s.tabs[s.tabCount].kind == 0);
}

void check_working_line(const WsProc &proc) {
    RUZUR_FUZZ_CHECK(proc.lineLen >= 1 && proc.lineLen <= kLineBufUnits);
    RUZUR_FUZZ_CHECK(proc.lineBuf[proc.lineLen - 1] == 0);
}

// The parsers and rulers on the working line as it stands.
void parse_working_line(WsProc &proc, int16_t baseColumn, const uint8_t *positions, size_t count) {
    (void)GetNum(proc.lineBuf);
    (void)asc2twips(proc.lineBuf, proc.lineLen, baseColumn, kColumnMode, &proc);
    (void)asc2twips(proc.lineBuf, proc.lineLen, baseColumn, kTwipsMode, &proc);
    // From every place a tab-stop list may be read on from.
    for (int i = 0; i < proc.lineLen; i += 7)
        (void)asc2twips(proc.lineBuf + i, static_cast<int16_t>(proc.lineLen - i), 1, kColumnMode,
                        &proc);

    const WsSave before = proc.save;
    (void)ruler(proc.lineBuf, &proc);
    RUZUR_FUZZ_CHECK(std::memcmp(&before, &proc.save, sizeof before) == 0); // a pure test

    evaluate_ruler(proc.lineBuf, &proc);
    WsSave &s = proc.save;
    check_rebuilt_table(s);
    RUZUR_FUZZ_CHECK(s.rightMargin <= kTextColumns && s.wrapMargin == s.rightMargin);

    // Insert stops the way .TB does, while there is room.
    for (size_t i = 0; i + 1 < count && s.tabCount + 1 < kTabTableSize; i += 2) {
        const int32_t position = static_cast<int8_t>(positions[i]) * 37 + positions[i + 1];
        FindPosition(position, &s.tabCount, positions[i + 1] & 1, &proc);
        s.tabs[s.tabCount] = {-1, 0};
        check_rebuilt_table(s);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size > 16 * 1024)
        return 0;
    const uint8_t selector = data[0];
    const uint8_t parameter = data[1];
    const uint8_t *text = data + 2;
    const size_t length = size - 2;

    auto proc = std::make_unique<WsProc>();
    CharFile *unused = nullptr;
    host::MemoryBlockFile none({});
    VwLocalUp(none.handle(), &unused, proc.get()); // every output routine the do-nothing one
    VwCharToBlock(unused);
    VwStreamOpen(nullptr, VW_TYPE_WS7, nullptr, nullptr, proc.get());
    WsSave &s = proc->save;
    s.formatLevel = selector & 3;
    s.tabs[s.tabCount] = {0x7777, 9}; // a rebuild always writes its end marker over this
    if (selector & 0x40)
        s.tabCount = static_cast<int16_t>(static_cast<int8_t>(parameter) * 5);
    const int16_t baseColumn = static_cast<int8_t>(parameter);

    if (selector & 0x80) {
        // The interpreter, with the stream just after the two command characters.
        if (length < 2)
            return 0;
        host::MemoryBlockFile file(std::vector<uint8_t>(text + 2, text + length));
        file.set_read_limit(fuzz::read_limit(selector >> 3));
        CharFile *stream = VwBlockToChar(file.handle());
        RUZUR_FUZZ_CHECK(stream != nullptr);
        const WsSave before = s;
        ProcessDotCommand(stream, text, proc.get());
        RUZUR_FUZZ_CHECK(VwCharTell(stream) == 0);
        VwCharToBlock(stream);
        if (std::memcmp(before.tabs, s.tabs, sizeof s.tabs) != 0 || before.tabCount != s.tabCount) {
            check_rebuilt_table(s);
            RUZUR_FUZZ_CHECK(s.rightMargin <= kTextColumns);
        }
        return 0;
    }

    if (selector & 0x04) {
        // Any units at all, up to the working line's capacity.
        const size_t units = std::min(length / 2, size_t{kLineBufUnits - 1});
        for (size_t i = 0; i < units; ++i)
            proc->lineBuf[i] = static_cast<int16_t>(text[2 * i] | text[2 * i + 1] << 8);
        proc->lineBuf[units] = 0;
        proc->lineLen = static_cast<int16_t>(units + 1);
        parse_working_line(*proc, baseColumn, text, length);
        return 0;
    }

    // Collected from a stream, as the interpreter collects it. Start a little way in, so the
    // line may begin anywhere in the stream's buffer.
    host::MemoryBlockFile file(std::vector<uint8_t>(text, text + length));
    file.set_read_limit(fuzz::read_limit(selector >> 3));
    CharFile *stream = VwBlockToChar(file.handle());
    RUZUR_FUZZ_CHECK(stream != nullptr);
    const size_t skip = std::min<size_t>(parameter & 3, length);
    for (size_t i = 0; i < skip; ++i)
        (void)vw_char_next(stream);
    const uint32_t start = VwCharTell(stream);
    fill_dot_buffer(stream, proc.get());
    RUZUR_FUZZ_CHECK(VwCharTell(stream) == start);
    check_working_line(*proc);
    VwCharToBlock(stream);
    parse_working_line(*proc, baseColumn, text, length);
    return 0;
}
