// Placeholder until the dot-command interpreter lands.
#include "ws/ws_filter.h"

namespace ruzur {
void ProcessDotCommand(CharFile *, const uint8_t *, WsProc *) {}
} // namespace ruzur
