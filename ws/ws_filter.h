// The filter's internal routines, one group per stage. Each works on the instance block
// passed as its last argument; none keeps state of its own.
#pragma once

#include <ruzur_ar/char_file.h>

#include "ws_proc.h"

namespace ruzur {

// Reader: counted fetch (counts the byte off noteBytesLeft inside a note).
int ws_getc(CharFile *stream, WsProc *proc);

// Reports of the saved formatting state.
int check_attributes(WsProc *proc);
int PutTabstop(WsProc *proc);

// Line ends: adjusts wrapMargin from the width of a finished line.
int ws_set_margins(int16_t width, WsProc *proc);

// Dot commands. The stream stands right after the two command characters and is left there.
void ProcessDotCommand(CharFile *stream, const uint8_t *commandChars, WsProc *proc);
void fill_dot_buffer(CharFile *stream, WsProc *proc);
int32_t GetNum(const int16_t *text);
int32_t asc2twips(const int16_t *text, int16_t length, int16_t baseColumn, int16_t mode,
                  WsProc *proc);
constexpr int16_t kColumnMode = 0;
constexpr int16_t kTwipsMode = 1;

// Rulers and tab-stop insertion.
int ruler(const int16_t *text, WsProc *proc);
int evaluate_ruler(const int16_t *text, WsProc *proc);
int FindPosition(int32_t position, int16_t *count, uint16_t decimal, WsProc *proc);

// Note number look-ahead: 1 and *number set when the note's number record was found.
int get_note_number(CharFile *stream, int16_t budget, uint16_t *number, WsProc *proc);

} // namespace ruzur
