/* ws2text: the smallest complete host of the ruzur_ar filter, in plain C.
 *
 * It hands the filter a file through a BlockFile, registers four output routines, reads the
 * whole document in one read call and prints its text: characters as they come (8-bit codes,
 * written unchanged), a tab for SoEmitSpecial (1, 1), a form feed at a page end, a blank line
 * after every paragraph.
 *
 *   ws2text FILE
 */
#include <stdio.h>
#include <stdlib.h>

#include <ruzur_ar/ruzur_ar.h>

/* A BlockFile points at an object whose first member is the routine table. */
typedef struct HostFile {
    IoRtns rtns;
    FILE *file;
} HostFile;

static int32_t host_close(BlockFile handle) {
    return fclose(((HostFile *)handle)->file) == 0 ? 0 : -1;
}

static int32_t host_read(BlockFile handle, void *buffer, uint32_t wanted, uint32_t *got) {
    FILE *file = ((HostFile *)handle)->file;
    *got = (uint32_t)fread(buffer, 1, wanted, file);
    return ferror(file) ? -1 : 0;
}

static int32_t host_seek(BlockFile handle, int32_t origin, int32_t offset) {
    const int whence = origin == IO_SEEK_END ? SEEK_END : SEEK_SET;
    return fseek(((HostFile *)handle)->file, offset, whence) == 0 ? 0 : -1;
}

static int32_t host_tell(BlockFile handle, uint32_t *position) {
    const long at = ftell(((HostFile *)handle)->file);
    if (at < 0)
        return -1;
    *position = (uint32_t)at;
    return 0;
}

/* This host reads single files only: the filter's requests for further files fail. */
static int32_t host_open(BlockFile *opened, int32_t kind, const void *name, int32_t one) {
    (void)opened, (void)kind, (void)name, (void)one;
    return -1;
}

/* The output routines get the two user words last; one document at a time needs none, so
   the read's end is kept here. */
static int finished;

static int32_t on_char(int32_t code, uint32_t user1, uint32_t user2) {
    (void)user1, (void)user2;
    putchar(code);
    return 0;
}

static int32_t on_special(int32_t kind, int32_t flag, uint32_t user1, uint32_t user2) {
    (void)flag, (void)user1, (void)user2;
    if (kind == SO_SPECIAL_TAB)
        putchar('\t');
    if (kind == SO_SPECIAL_PAGE_END)
        putchar('\f');
    return 0; /* soft hyphens: WordStar put them where a word may break, not in the text */
}

static int32_t on_break(int32_t kind, int32_t zero, uint32_t user1, uint32_t user2) {
    (void)zero, (void)user1, (void)user2;
    if (kind == SO_BREAK_PARAGRAPH)
        fputs("\n\n", stdout);
    if (kind == SO_BREAK_DOCUMENT)
        finished = 1;
    return 0; /* 0: read on; 1 would end the read call here */
}

static int32_t on_abort(int32_t reason, uint32_t user1, uint32_t user2) {
    (void)reason, (void)user1, (void)user2;
    finished = 1; /* the end of the input, or a seek that failed */
    return 0;
}

int main(int argc, char **argv) {
    HostFile host = {{host_close, host_read, NULL, host_seek, host_tell, NULL, host_open}, NULL};
    FileTypeRecord type;
    CharFile *stream = NULL;
    BlockFile back;
    WsProc *proc;
    int16_t typeId = VW_TYPE_WS4;
    int first;

    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    host.file = fopen(argv[1], "rb");
    if (!host.file) {
        perror(argv[1]);
        return 1;
    }
    /* Documents of WordStar 5 to 7 start with an extended sequence (0x1D). The type id only
       names the file type: the filter learns the format from the document itself. */
    first = getc(host.file);
    if (first == 0x1D)
        typeId = VW_TYPE_WS7;
    rewind(host.file);

    proc = VwAllocProc();
    if (!proc) {
        fclose(host.file);
        return 1;
    }
    VwLocalUp(&host.rtns, &stream, proc);
    if (!stream || stream == VW_CHAR_FAILED) {
        VwFreeProc(proc);
        fclose(host.file);
        return 1;
    }
    /* Every slot holds SODummy until the host fills it; the filter calls each with its own
       signature, the SoRtn type only carries it. */
    VwSetSoRtn(SO_EMIT_CHAR, (SoRtn)on_char, proc);
    VwSetSoRtn(SO_EMIT_SPECIAL, (SoRtn)on_special, proc);
    VwSetSoRtn(SO_EMIT_BREAK, (SoRtn)on_break, proc);
    VwSetSoRtn(SO_ABORT, (SoRtn)on_abort, proc);
    VwSetUser(0, 0, proc);

    VwStreamOpen(stream, typeId, NULL, &type, proc);
    fprintf(stderr, "%s: %s\n", argv[1], type.name);
    VwStreamSection(stream, proc);
    while (!finished)
        VwStreamRead(stream, proc);
    putchar('\n');

    VwStreamClose(stream, proc);
    VwLocalDown(stream, &back, proc);
    VwFreeProc(proc);
    host_close(back);
    return ferror(stdout) ? 1 : 0;
}
