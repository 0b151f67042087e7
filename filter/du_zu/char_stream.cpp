// The buffered character stream: 2048-byte blocks over the host file, with tell and seek
// answered from the buffer whenever they can be.
#include <cstdlib>

#include <ruzur_ar/char_file.h>
#include <ruzur_ar/so_rtn.h>

#include "ws/ws_proc.h"

extern "C" {

VW_EXPORT CharFile *VwBlockToChar(BlockFile file) {
    auto *stream = static_cast<CharFile *>(std::malloc(sizeof(CharFile)));
    if (!stream)
        return nullptr;
    stream->count = 0;
    stream->bufLen = 0;
    stream->bufPos = 0;
    stream->next = stream->buffer; // keeps a step back on a fresh stream inside the record
    stream->handle = file;
    return stream;
}

VW_EXPORT BlockFile VwCharToBlock(CharFile *stream) {
    BlockFile file = stream->handle;
    std::free(stream);
    return file;
}

VW_EXPORT int vxfilbuf(CharFile *stream) {
    BlockFile file = stream->handle;
    stream->bufPos += stream->bufLen;

    // Someone may have moved the host file since the last read.
    uint32_t position = 0;
    if (file->tell(file, &position) != 0 || position != stream->bufPos)
        file->seek(file, IO_SEEK_SET, static_cast<int32_t>(stream->bufPos));

    uint32_t got = 0;
    if (file->read(file, stream->buffer, VW_CHAR_BUFFER_SIZE, &got) != 0)
        got = 0;
    if (got > VW_CHAR_BUFFER_SIZE) // a host that claims more than it was asked for
        got = VW_CHAR_BUFFER_SIZE;
    stream->bufLen = got;
    if (got == 0) {
        // Held at -1 however often the end is asked for: counting on down would wrap the
        // 16-bit count into a positive one and hand out bytes past the buffer.
        stream->count = -1;
        return -1;
    }
    stream->count = static_cast<int16_t>(got - 1);
    stream->next = stream->buffer + 1;
    return stream->buffer[0];
}

VW_EXPORT uint32_t VwCharTell(CharFile *stream) {
    return stream->bufPos + stream->bufLen - static_cast<uint32_t>(int32_t{stream->count});
}

VW_EXPORT int32_t VwCharSeek(CharFile *stream, uint32_t offset, int16_t origin) {
    BlockFile file = stream->handle;
    if (origin == VW_CHAR_SEEK_CUR) {
        offset += VwCharTell(stream);
    } else if (origin == VW_CHAR_SEEK_END) {
        if (file->seek(file, IO_SEEK_END, static_cast<int32_t>(offset)) != 0)
            return -1;
        if (file->tell(file, &offset) != 0)
            return -1;
    }

    if (offset >= stream->bufPos && offset - stream->bufPos < stream->bufLen) {
        const uint32_t inBuffer = offset - stream->bufPos;
        stream->count = static_cast<int16_t>(stream->bufLen - inBuffer);
        stream->next = stream->buffer + inBuffer;
        return 0;
    }

    stream->bufLen = 0;
    stream->count = 0;
    const int32_t status = file->seek(file, IO_SEEK_SET, static_cast<int32_t>(offset));
    stream->bufPos = offset;
    return status == 0 ? 0 : -1;
}

VW_EXPORT CharFile *VwCharBlockOpen(CharFile *parent, const char *name, uint16_t third) {
    BlockFile file = VwBlockOpen(parent->handle, name, third);
    if (file == VW_BLOCK_FAILED)
        return VW_CHAR_FAILED;
    CharFile *stream = VwBlockToChar(file);
    if (!stream) {
        VwBlockClose(file); // nobody else holds the new handle
        return VW_CHAR_FAILED;
    }
    return stream;
}

VW_EXPORT int32_t VwCharBlockClose(CharFile *stream) {
    VwBlockClose(VwCharToBlock(stream));
    return 0;
}

VW_EXPORT void VwLocalUp(BlockFile file, CharFile **streamOut, WsProc *proc) {
    *streamOut = VwBlockToChar(file);
    for (int i = 0; i < SO_RTN_COUNT; ++i)
        proc->soRtnTable[i] = reinterpret_cast<SoRtn>(SODummy);
}

VW_EXPORT void VwLocalDown(CharFile *stream, BlockFile *fileOut, WsProc *) {
    *fileOut = VwCharToBlock(stream);
}

} // extern "C"
