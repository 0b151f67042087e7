// Placeholder until the note number look-ahead lands.
#include "ws/ws_filter.h"

namespace ruzur {
int get_note_number(CharFile *, int16_t, uint16_t *, WsProc *) { return 0; }
} // namespace ruzur
