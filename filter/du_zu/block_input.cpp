// Block input: the host's I/O routines under the filter's 0 / -1 convention.
#include <cstring>

#include <ruzur_ar/io_rtns.h>

namespace {

bool is_separator(char c) {
    return c == '\\' || c == '/' || c == ':';
}

// The name without its directory or drive part. The scan stops before the first character,
// so a name whose only separator leads it is kept whole.
const char *bare_name(const char *name) {
    const size_t length = std::strlen(name);
    for (size_t i = length; i-- > 1;)
        if (is_separator(name[i]))
            return name + i + 1;
    return name;
}

} // namespace

extern "C" {

VW_EXPORT BlockFile VwBlockOpen(BlockFile parent, const char *name, uint16_t) {
    if (name[0] == 0)
        return VW_BLOCK_FAILED;
    BlockFile opened = nullptr;
    if (parent->open(&opened, IO_OPEN_NAME, name, 1) == 0)
        return opened;

    RelativeOpenRecord record;
    record.parent = parent;
    const char *bare = bare_name(name);
    const size_t bareLength = std::strlen(bare);
    if (bareLength >= sizeof record.bareName)
        return VW_BLOCK_FAILED; // no room for it: refused rather than cut short
    std::memcpy(record.bareName, bare, bareLength + 1);
    if (parent->open(&opened, IO_OPEN_RELATIVE, &record, 1) == 0)
        return opened;
    return VW_BLOCK_FAILED;
}

VW_EXPORT int32_t VwBlockRead(BlockFile file, void *buffer, uint16_t size, uint16_t *countOut) {
    uint32_t got = 0;
    const int32_t status = file->read(file, buffer, size, &got);
    *countOut = static_cast<uint16_t>(got);
    return status == 0 ? 0 : -1;
}

VW_EXPORT int32_t VwBlockSeek(BlockFile file, int32_t offset, uint16_t origin) {
    return file->seek(file, origin, offset) == 0 ? 0 : -1;
}

VW_EXPORT uint32_t VwBlockTell(BlockFile file) {
    uint32_t position = 0;
    if (file->tell(file, &position) != 0)
        return UINT32_MAX;
    return position;
}

VW_EXPORT int32_t VwBlockClose(BlockFile file) {
    file->close(file);
    return 0;
}

} // extern "C"
