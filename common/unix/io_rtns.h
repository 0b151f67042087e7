/* The host's file handle and its I/O routine table, and the block functions over it. */
#ifndef RUZUR_AR_IO_RTNS_H
#define RUZUR_AR_IO_RTNS_H

#include "vw_export.h"

VW_BEGIN_DECLS

struct IoRtns;

/* A BlockFile points at a host object whose first seven pointer-sized words are its IoRtns. */
typedef struct IoRtns *BlockFile;

/* Every routine returns 0 for success and anything else for failure. */
typedef int32_t (*IoCloseFn)(BlockFile file);
typedef int32_t (*IoReadFn)(BlockFile file, void *buffer, uint32_t wanted, uint32_t *got);
typedef int32_t (*IoSeekFn)(BlockFile file, int32_t origin, int32_t offset);
typedef int32_t (*IoTellFn)(BlockFile file, uint32_t *position);
typedef int32_t (*IoOpenFn)(BlockFile *opened, int32_t kind, const void *nameOrRecord, int32_t one);

typedef struct IoRtns {
    IoCloseFn close;
    IoReadFn read;
    void *unused3;
    IoSeekFn seek;
    IoTellFn tell;
    void *unused6;
    IoOpenFn open;
} IoRtns;

enum {
    IO_SEEK_SET = 0,
    IO_SEEK_END = 2,
    IO_OPEN_NAME = 1,    /* third argument: the file name */
    IO_OPEN_RELATIVE = 9 /* third argument: a RelativeOpenRecord */
};

#define VW_BARE_NAME_SIZE 256

/* Passed with open kind 9: the already open file and the name without its directory part. */
typedef struct RelativeOpenRecord {
    BlockFile parent;
    char bareName[VW_BARE_NAME_SIZE];
} RelativeOpenRecord;

#define VW_BLOCK_FAILED ((BlockFile)(intptr_t)-1)

VW_EXPORT BlockFile VwBlockOpen(BlockFile parent, const char *name, uint16_t unused);
VW_EXPORT int32_t VwBlockRead(BlockFile file, void *buffer, uint16_t size, uint16_t *countOut);
VW_EXPORT int32_t VwBlockSeek(BlockFile file, int32_t offset, uint16_t origin);
VW_EXPORT uint32_t VwBlockTell(BlockFile file);
VW_EXPORT int32_t VwBlockClose(BlockFile file);

VW_END_DECLS

#endif
