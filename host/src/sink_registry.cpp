/*
 * Connects the filter's C callbacks, which carry only two integers of user data, to the OutputSink
 * object of one document. A SinkRegistration claims a slot in a fixed table and stamps it with a
 * fresh generation; register_output_routines then installs the callbacks and hands slot and
 * generation over as that user data. Each callback looks the pair up again and forwards its event
 * to the slot's sink, or returns 0 when the pair no longer matches. Break and abort callbacks also
 * record in the slot why reading stopped, which last_end reports until clear_end resets it.
 * Claiming and freeing take a mutex, while callbacks rely on the atomic generation alone.
 */
#include "ruzur/sink_registry.h"

#include <array>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace ruzur::host {
namespace {

// Limits how many registrations can exist at the same time: with 1024 alive, the next constructor
// throws.
constexpr uint32_t kSlots = 1024;

// A line of its own: a slot is written at every character by the thread that reads with it.
struct alignas(64) Slot {
    std::atomic<uint32_t> generation{0}; // 0: free
    ReadEnd end = ReadEnd::None;         // written only by the thread that reads with this slot
    OutputSink *sink = nullptr;
    RunCursor cursor; // a cursor sink's, so that a character needs no load of the sink
};

std::array<Slot, kSlots> g_slots;
std::mutex g_mutex;
// Guarded by g_mutex. It counts across all slots, so a reused slot gets a new number: if slot 0
// held generation 1 and is claimed again with 2, a callback still carrying (0, 1) finds nothing.
uint32_t g_nextGeneration = 1;

Slot *lookup(uint32_t slot, uint32_t generation) {
    if (slot >= kSlots)
        return nullptr;
    Slot &s = g_slots[slot];
    // The acquire pairs with the constructor's release store, so a matching generation also makes
    // the sink, end and cursor written before it visible.
    return s.generation.load(std::memory_order_acquire) == generation ? &s : nullptr;
}

// Expands to the whole body of a callback, whose parameters must therefore be named u1 and u2. The
// call's arguments are evaluated only after the lookup succeeds, so cb_add_tab does not
// dereference its record for a stale pair.
#define RUZUR_SINK(call)                                                                           \
    do {                                                                                           \
        if (Slot *s = lookup(u1, u2))                                                              \
            s->sink->call;                                                                         \
        return 0;                                                                                  \
    } while (0)

int32_t cb_char(int32_t c, uint32_t u1, uint32_t u2) {
    RUZUR_SINK(on_char(c));
}
// The same for a cursor sink (the model builder, the calls handed to another thread): a
// character costs the lookup and a store through the slot's cursor.
int32_t cb_char_cursor(int32_t c, uint32_t u1, uint32_t u2) {
    if (Slot *s = lookup(u1, u2)) {
        RunCursor &run = s->cursor;
        if (run.pos != run.end)
            *run.pos++ = static_cast<char>(static_cast<uint8_t>(c));
        else
            static_cast<CursorSink *>(s->sink)->char_slow(c);
    }
    return 0;
}
int32_t cb_special(int32_t kind, int32_t flag, uint32_t u1, uint32_t u2) {
    RUZUR_SINK(on_special(kind, flag));
}
int32_t cb_attribute(int32_t attribute, int32_t state, uint32_t u1, uint32_t u2) {
    RUZUR_SINK(on_attribute(attribute, state));
}
int32_t cb_font_size(int32_t size, uint32_t u1, uint32_t u2) {
    RUZUR_SINK(on_font_size(size));
}
int32_t cb_alignment(int32_t code, uint32_t u1, uint32_t u2) {
    RUZUR_SINK(on_alignment(code));
}
int32_t cb_indents(int32_t left, int32_t right, int32_t first, uint32_t u1, uint32_t u2) {
    RUZUR_SINK(on_indents(left, right, first));
}
int32_t cb_begin_tabs(uint32_t u1, uint32_t u2) {
    RUZUR_SINK(on_begin_tab_stops());
}
int32_t cb_end_tabs(uint32_t u1, uint32_t u2) {
    RUZUR_SINK(on_end_tab_stops());
}
int32_t cb_add_tab(const TabStopRecord *stop, uint32_t u1, uint32_t u2) {
    RUZUR_SINK(on_add_tab_stop(*stop));
}
int32_t cb_text_area(int32_t left, int32_t right, uint32_t u1, uint32_t u2) {
    RUZUR_SINK(on_text_area(left, right));
}
int32_t cb_note_info(int32_t kind, int32_t value, uint32_t u1, uint32_t u2) {
    RUZUR_SINK(on_note_info(kind, value));
}
int32_t cb_section(int32_t, uint32_t u1, uint32_t u2) {
    RUZUR_SINK(on_section_start());
}
int32_t cb_font(int32_t font, uint32_t u1, uint32_t u2) {
    RUZUR_SINK(on_font(font));
}
int32_t cb_line_spacing(int32_t kind, int32_t height, int32_t, int32_t, uint32_t u1, uint32_t u2) {
    RUZUR_SINK(on_line_spacing(kind, height));
}

#undef RUZUR_SINK

int32_t cb_break(int32_t kind, int32_t, uint32_t u1, uint32_t u2) {
    Slot *s = lookup(u1, u2);
    if (!s)
        return 0;
    // The sink decides first: a paragraph break is recorded as an end only if it answers 1, a
    // document break whatever it answers. Other kinds leave the end untouched.
    const int32_t answer = s->sink->on_break(kind);
    if (kind == SO_BREAK_PARAGRAPH && answer == 1)
        s->end = ReadEnd::Paragraph;
    else if (kind == SO_BREAK_DOCUMENT)
        s->end = ReadEnd::Document;
    return answer;
}

int32_t cb_abort(int32_t reason, uint32_t u1, uint32_t u2) {
    if (Slot *s = lookup(u1, u2)) {
        s->sink->on_abort(reason);
        s->end = reason == SO_ABORT_SEEK ? ReadEnd::SeekFailed : ReadEnd::EndOfInput;
    }
    return 0;
}

// Gives callbacks of differing signatures one type for the table; each must be called with its own
// signature again.
template <typename Fn> SoRtn as_rtn(Fn fn) {
    return reinterpret_cast<SoRtn>(fn);
}

} // namespace

SinkRegistration::SinkRegistration(OutputSink &sink) {
    std::lock_guard lock(g_mutex);
    for (uint32_t i = 0; i < kSlots; ++i) {
        Slot &s = g_slots[i];
        if (s.generation.load(std::memory_order_relaxed) != 0)
            continue;
        s.sink = &sink;
        s.end = ReadEnd::None;
        slot_ = i;
        // Zero means free, so when the counter wraps past 4294967295 it restarts at 1.
        generation_ = g_nextGeneration++;
        if (g_nextGeneration == 0)
            g_nextGeneration = 1;
        if (auto *cursorSink = dynamic_cast<CursorSink *>(&sink))
            cursorSink->place_cursor(&s.cursor);
        // Must come last, since it publishes the slot to lookup.
        s.generation.store(generation_, std::memory_order_release);
        return;
    }
    throw std::runtime_error("too many documents open at once");
}

SinkRegistration::~SinkRegistration() {
    std::lock_guard lock(g_mutex);
    Slot &s = g_slots[slot_];
    s.generation.store(0, std::memory_order_release);
    // The sink must still be alive here: it is inspected and told to drop its pointer to the
    // slot's cursor, before the slot forgets it.
    if (auto *cursorSink = dynamic_cast<CursorSink *>(s.sink))
        cursorSink->place_cursor(nullptr);
    s.sink = nullptr;
}

ReadEnd SinkRegistration::last_end() const {
    return g_slots[slot_].end;
}
void SinkRegistration::clear_end() {
    g_slots[slot_].end = ReadEnd::None;
}

void register_output_routines(const FilterRtns &rtns, WsProc *proc,
                              const SinkRegistration &registration) {
    const struct {
        int16_t id;
        SoRtn routine;
    } routines[] = {
        {SO_EMIT_CHAR, dynamic_cast<CursorSink *>(g_slots[registration.slot()].sink)
                           ? as_rtn(cb_char_cursor)
                           : as_rtn(cb_char)},
        {SO_EMIT_SPECIAL, as_rtn(cb_special)},
        {SO_SET_ATTRIBUTE, as_rtn(cb_attribute)},
        {SO_SET_FONT_SIZE, as_rtn(cb_font_size)},
        {SO_SET_ALIGNMENT, as_rtn(cb_alignment)},
        {SO_SET_INDENTS, as_rtn(cb_indents)},
        {SO_BEGIN_TAB_STOPS, as_rtn(cb_begin_tabs)},
        {SO_END_TAB_STOPS, as_rtn(cb_end_tabs)},
        {SO_ADD_TAB_STOP, as_rtn(cb_add_tab)},
        {SO_SET_TEXT_AREA, as_rtn(cb_text_area)},
        {SO_NOTE_INFO, as_rtn(cb_note_info)},
        {SO_EMIT_BREAK, as_rtn(cb_break)},
        {SO_SECTION_START, as_rtn(cb_section)},
        {SO_ABORT, as_rtn(cb_abort)},
        {SO_SET_FONT, as_rtn(cb_font)},
        {SO_SET_LINE_SPACING, as_rtn(cb_line_spacing)},
    };
    for (const auto &r : routines)
        rtns.SetSoRtn(r.id, r.routine, proc);
    rtns.SetUser(registration.slot(), registration.generation(), proc);
}

} // namespace ruzur::host
