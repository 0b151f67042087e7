/* The buffered character stream over a BlockFile. */
#ifndef RUZUR_AR_CHAR_FILE_H
#define RUZUR_AR_CHAR_FILE_H

#include "io_rtns.h"

VW_BEGIN_DECLS

#define VW_CHAR_BUFFER_SIZE 2048

typedef struct CharFile {
    int16_t count;   /* bytes of the buffer not yet taken; -1 after a take found it empty */
    uint32_t bufLen; /* bytes the last host read put into the buffer */
    uint32_t bufPos; /* file offset of the buffer's first byte */
    uint8_t buffer[VW_CHAR_BUFFER_SIZE];
    uint8_t *next; /* the next byte to hand out */
    BlockFile handle;
} CharFile;

#define VW_CHAR_FAILED ((CharFile *)(intptr_t)-1)

enum { VW_CHAR_SEEK_SET = 0, VW_CHAR_SEEK_CUR = 1, VW_CHAR_SEEK_END = 2 };

VW_EXPORT CharFile *VwBlockToChar(BlockFile file);
VW_EXPORT BlockFile VwCharToBlock(CharFile *stream);
VW_EXPORT int vxfilbuf(CharFile *stream);
VW_EXPORT uint32_t VwCharTell(CharFile *stream);
VW_EXPORT int32_t VwCharSeek(CharFile *stream, uint32_t offset, int16_t origin);
VW_EXPORT CharFile *VwCharBlockOpen(CharFile *parent, const char *name, uint16_t third);
VW_EXPORT int32_t VwCharBlockClose(CharFile *stream);
VW_EXPORT void VwLocalUp(BlockFile file, CharFile **streamOut, WsProc *proc);
VW_EXPORT void VwLocalDown(CharFile *stream, BlockFile *fileOut, WsProc *proc);

/* Next byte: 0..255, or -1 at the end of the input. */
static inline int vw_char_next(CharFile *stream) {
    if (--stream->count >= 0) return *stream->next++;
    return vxfilbuf(stream);
}

/* Step back over the byte just taken. After an end-of-input result only the count moves,
   so the next take refills (and finds the end) again. */
static inline void vw_char_back(CharFile *stream) {
    if (stream->count >= 0) --stream->next;
    ++stream->count;
}

VW_END_DECLS

#endif
