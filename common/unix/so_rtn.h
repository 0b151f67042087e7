/* Output routines: the numbered slots a host fills, their signatures and the records they get. */
#ifndef RUZUR_AR_SO_RTN_H
#define RUZUR_AR_SO_RTN_H

#include "vw_export.h"

VW_BEGIN_DECLS

/* Slots store routines of any signature; the filter casts each back to its own type. */
typedef void (*SoRtn)(void);

/* Output routine ids (SoRtnId). Ids not listed are never called. */
enum SoRtnId {
    SO_EMIT_CHAR = 1,
    SO_EMIT_SPECIAL = 3,
    SO_SET_ATTRIBUTE = 4,
    SO_SET_FONT_SIZE = 5,
    SO_SET_ALIGNMENT = 6,
    SO_SET_INDENTS = 7,
    SO_BEGIN_TAB_STOPS = 8,
    SO_END_TAB_STOPS = 9,
    SO_ADD_TAB_STOP = 10,
    SO_SET_TEXT_AREA = 11,
    SO_NOTE_INFO = 12,
    SO_EMIT_BREAK = 13,
    SO_SECTION_START = 26,
    SO_ABORT = 29,
    SO_SET_FONT = 44,
    SO_SET_LINE_SPACING = 46,
    SO_RTN_COUNT = 65
};

/* Values passed with the routines above. */
enum {
    SO_SPECIAL_TAB = 1,         /* SoEmitSpecial (1, 1) */
    SO_SPECIAL_SOFT_HYPHEN = 3, /* SoEmitSpecial (3, 1) */
    SO_SPECIAL_PAGE_END = 4,    /* SoEmitSpecial (4, 0): 0x0D 0x8A */
    SO_ATTR_BOLD = 2,
    SO_ATTR_ITALIC = 3,
    SO_ATTR_UNDERLINE = 4,
    SO_ATTR_SUBSCRIPT = 10,
    SO_ATTR_SUPERSCRIPT = 11,
    SO_ALIGN_NORMAL = 1,
    SO_ALIGN_CENTRE = 3,
    SO_BREAK_PARAGRAPH = 1,
    SO_BREAK_DOCUMENT = 2,
    SO_BREAK_NOTE_BEGIN = 6,
    SO_BREAK_NOTE_END = 7,
    SO_NOTE_NUMBERED = 3, /* SoNoteInfo (3, number) */
    SO_NOTE_OTHER = 4,    /* SoNoteInfo (4, 4) */
    SO_ABORT_SEEK = 1,
    SO_ABORT_END_OF_INPUT = 2,
    SO_SPACING_EXACT = 3,  /* SoSetLineSpacing (3, height) */
    SO_SPACING_SINGLE = 2, /* SoSetLineSpacing (2, spacing x 240) */
    SO_TAB_ORDINARY = 1,
    SO_TAB_DECIMAL = 4
};

/* The record SoAddTabStop receives; valid only during the call. */
typedef struct TabStopRecord {
    uint16_t kind;      /* SO_TAB_ORDINARY or SO_TAB_DECIMAL */
    uint16_t character; /* '.' for a decimal stop, else 0 */
    uint16_t zero;
    uint16_t unused;
    int32_t position; /* twips from the left edge of the text area */
} TabStopRecord;

/* Signatures: the routine's own arguments, then the two user words. */
typedef int32_t (*SoEmitCharFn)(int32_t code, uint32_t user1, uint32_t user2);
typedef int32_t (*SoEmitSpecialFn)(int32_t kind, int32_t flag, uint32_t user1, uint32_t user2);
typedef int32_t (*SoSetAttributeFn)(int32_t attribute, int32_t state, uint32_t user1,
                                    uint32_t user2);
typedef int32_t (*SoSetFontSizeFn)(int32_t halfPoints, uint32_t user1, uint32_t user2);
typedef int32_t (*SoSetAlignmentFn)(int32_t code, uint32_t user1, uint32_t user2);
typedef int32_t (*SoSetIndentsFn)(int32_t left, int32_t right, int32_t firstLine, uint32_t user1,
                                  uint32_t user2);
typedef int32_t (*SoBeginTabStopsFn)(uint32_t user1, uint32_t user2);
typedef int32_t (*SoEndTabStopsFn)(uint32_t user1, uint32_t user2);
typedef int32_t (*SoAddTabStopFn)(const TabStopRecord *stop, uint32_t user1, uint32_t user2);
typedef int32_t (*SoSetTextAreaFn)(int32_t left, int32_t right, uint32_t user1, uint32_t user2);
typedef int32_t (*SoNoteInfoFn)(int32_t kind, int32_t value, uint32_t user1, uint32_t user2);
typedef int32_t (*SoEmitBreakFn)(int32_t kind, int32_t zero, uint32_t user1, uint32_t user2);
typedef int32_t (*SoSectionStartFn)(int32_t zero, uint32_t user1, uint32_t user2);
typedef int32_t (*SoAbortFn)(int32_t reason, uint32_t user1, uint32_t user2);
typedef int32_t (*SoSetFontFn)(int32_t font, uint32_t user1, uint32_t user2);
typedef int32_t (*SoSetLineSpacingFn)(int32_t kind, int32_t height, int32_t zero1, int32_t zero2,
                                      uint32_t user1, uint32_t user2);

/* The do-nothing routine every slot holds until the host registers its own. It ignores
   whatever it is called with and returns 0, so an unregistered SoEmitBreak reads on. */
VW_EXPORT int32_t SODummy(void);

VW_EXPORT void VwSetSoRtn(int16_t id, SoRtn routine, WsProc *proc);

VW_END_DECLS

#endif
