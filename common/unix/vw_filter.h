/* The filter's entry points, its entry-point table and its exported data. */
#ifndef RUZUR_AR_VW_FILTER_H
#define RUZUR_AR_VW_FILTER_H

#include "char_file.h"
#include "so_rtn.h"

VW_BEGIN_DECLS

/* File-type ids. */
enum {
    VW_TYPE_WS4 = 1003, /* "WordStar 4 and Below" */
    VW_TYPE_WS5 = 1002,
    VW_TYPE_WS6 = 1050,
    VW_TYPE_WS7 = 1067,
    VW_TYPE_COUNT = 4
};

/* VwGetInfo item numbers and fixed values. */
enum {
    VW_INFO_SAVE_SIZE = 1,    /* u16: bytes of the saved state */
    VW_INFO_TABLE_OFFSET = 2, /* u16: bytes before the output routine table */
    VW_INFO_FONT_TABLE = 3,   /* u16: size of WsInit in its 32-bit layout */
    VW_INFO_FIXED_4 = 4,      /* u16: 400 */
    VW_INFO_FIXED_5 = 5,      /* u16: 440 */
    VW_INFO_TYPE_COUNT = 6,   /* u16: 4 */
    VW_INFO_TYPE_IDS = 7,     /* 4 x u16 */
    VW_INFO_BUILD_DATE = 8,   /* text, 12 bytes */
    VW_INFO_BUILD_TIME = 9,   /* text, 9 bytes */
    VW_INFO_ZERO_10 = 10,     /* u16: 0 */
    VW_INFO_ZERO_11 = 11,     /* u16: 0 */
    VW_INFO_MARKER = 12,      /* u32: VW_FILTER_MARKER */
    VW_SAVE_SIZE = 840,
    VW_SO_TABLE_OFFSET = 2892
};

/* The marker of item 12, shared by the filter and its hosts ("RZAR"). */
#define VW_FILTER_MARKER 0x525A4152u

#define VW_TYPE_NAME_SIZE 41

/* One entry of VwWsOverlayId. */
typedef struct OverlayIdEntry {
    uint16_t id;
    uint8_t tag; /* always 120; for the host */
    char name[VW_TYPE_NAME_SIZE];
} OverlayIdEntry;

/* Filled by VwStreamOpen. */
typedef struct FileTypeRecord {
    uint16_t tag; /* 120 */
    uint16_t one; /* 1 */
    char name[VW_TYPE_NAME_SIZE];
} FileTypeRecord;

typedef struct FontEntry {
    uint16_t one;
    uint16_t zero;
    const char *name;
} FontEntry;

#define VW_FONT_COUNT 100

typedef struct WsFontTable {
    FontEntry fonts[VW_FONT_COUNT];
    uint8_t reserved[800];
} WsFontTable;

VW_EXPORT extern const OverlayIdEntry VwWsOverlayId[VW_TYPE_COUNT];
VW_EXPORT extern const WsFontTable WsInit;

/* Entry points. */
typedef int32_t (*VwStreamOpenFn)(CharFile *stream, int16_t fileTypeId, void *unused,
                                  FileTypeRecord *record, WsProc *proc);
typedef int32_t (*VwStreamSectionFn)(CharFile *stream, WsProc *proc);
typedef int32_t (*VwStreamReadFn)(CharFile *stream, WsProc *proc);
typedef int32_t (*VwStreamTellFn)(CharFile *stream, WsProc *proc);
typedef int32_t (*VwStreamSeekFn)(CharFile *stream, WsProc *proc);
typedef int32_t (*VwGetInfoFn)(void *buffer, uint16_t item, void *unused);
typedef void (*VwGetDataFn)(void *buffer, WsProc *proc);
typedef void (*VwSetDataFn)(const void *buffer, WsProc *proc);
typedef void (*VwLocalUpFn)(BlockFile file, CharFile **streamOut, WsProc *proc);
typedef void (*VwLocalDownFn)(CharFile *stream, BlockFile *fileOut, WsProc *proc);
typedef WsProc *(*VwAllocProcFn)(void);
typedef void (*VwFreeProcFn)(WsProc *proc);
typedef void (*VwSetUserFn)(uint32_t user1, uint32_t user2, WsProc *proc);
typedef void (*VwSetSoRtnFn)(int16_t id, SoRtn routine, WsProc *proc);
typedef void (*VwStreamCloseFn)(CharFile *stream, WsProc *proc);
typedef void (*VwStreamReadRecordFn)(void *a, void *b, void *c);
typedef void (*VwDoSpecialFn)(void *a, void *b, void *c, void *d, void *e, void *f);

/* The 19-slot entry table VwGetRtns fills; slots 16 and 17 are always null. */
typedef struct FilterRtns {
    VwStreamOpenFn StreamOpen;
    VwStreamSectionFn StreamSection;
    VwStreamReadFn StreamRead;
    VwStreamTellFn StreamTell;
    VwStreamSeekFn StreamSeek;
    VwGetInfoFn GetInfo;
    VwGetDataFn GetData;
    VwSetDataFn SetData;
    VwLocalUpFn LocalUp;
    VwLocalDownFn LocalDown;
    VwAllocProcFn AllocProc;
    VwFreeProcFn FreeProc;
    VwSetUserFn SetUser;
    VwSetSoRtnFn SetSoRtn;
    VwStreamCloseFn StreamClose;
    void *Reserved16;
    void *Reserved17;
    VwStreamReadRecordFn StreamReadRecord;
    VwDoSpecialFn DoSpecial;
} FilterRtns;

#define VW_RTN_SLOTS 19

typedef void (*VwGetRtnsFn)(FilterRtns *table, uint16_t slotCount);

VW_EXPORT void VwGetRtns(FilterRtns *table, uint16_t slotCount);
VW_EXPORT int32_t VwStreamOpen(CharFile *stream, int16_t fileTypeId, void *unused,
                               FileTypeRecord *record, WsProc *proc);
VW_EXPORT int32_t VwStreamSection(CharFile *stream, WsProc *proc);
VW_EXPORT int32_t VwStreamRead(CharFile *stream, WsProc *proc);
VW_EXPORT int32_t VwStreamTell(CharFile *stream, WsProc *proc);
VW_EXPORT int32_t VwStreamSeek(CharFile *stream, WsProc *proc);
VW_EXPORT int32_t VwGetInfo(void *buffer, uint16_t item, void *unused);
VW_EXPORT void VwGetData(void *buffer, WsProc *proc);
VW_EXPORT void VwSetData(const void *buffer, WsProc *proc);
VW_EXPORT WsProc *VwAllocProc(void);
VW_EXPORT void VwFreeProc(WsProc *proc);
VW_EXPORT void VwSetUser(uint32_t user1, uint32_t user2, WsProc *proc);
VW_EXPORT void VwStreamClose(CharFile *stream, WsProc *proc);
VW_EXPORT void VwStreamReadRecord(void *a, void *b, void *c);
VW_EXPORT void VwDoSpecial(void *a, void *b, void *c, void *d, void *e, void *f);
VW_EXPORT void VwGetSectionData(void *a, void *b);
VW_EXPORT void VwSetSectionData(void *a, void *b);
VW_EXPORT void *SUAlloc(uint32_t size, void *unused);

VW_END_DECLS

#endif
