// WordStar documents made up for the benchmarks, and a BlockFile that reads one from memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <ruzur_ar/io_rtns.h>

namespace ruzur::bench {

enum class DocKind {
    Ws4Plain,  // prose with high-bit word ends, soft spaces, soft returns
    AttrHeavy, // the same with bold, underline, italic, super- and subscript on most words
    DotHeavy,  // a .LH, .TB or ruler line every 10 lines
    Ws7,       // version header, a font change and a tab sequence every line, a note every 20
    Corpus,    // the real WordStar 3/4 documents of the corpus folder, one after another
};

const char *kind_name(DocKind kind);
bool kind_from_name(const std::string &name, DocKind *kind);
int16_t kind_file_type(DocKind kind);

// A document of about `bytes` bytes (whole paragraphs, ended by the end-of-document mark);
// the same arguments give the same bytes. For Corpus it is empty when the folder is absent.
std::vector<uint8_t> make_document(DocKind kind, size_t bytes, uint32_t seed = 1);

// The corpus folder: $RUZUR_CORPUS_DIR, else the one the build was configured with.
std::string corpus_dir();
// At least `bytes` bytes (unless the corpus is empty) made of the folder's WordStar 3/4
// documents, in name order and repeated: each up to its end mark, one end mark at the very
// end. Empty, with the reason in `why`, when the folder or its PROVENANCE.tsv is missing.
std::vector<uint8_t> make_corpus_document(const std::string &dir, size_t bytes,
                                          std::string *why = nullptr);

// A BlockFile over bytes it does not own: no copy, no bookkeeping beyond the position.
class MemoryView {
  public:
    MemoryView(const uint8_t *data, size_t size);
    BlockFile handle() { return &handle_.rtns; }

  private:
    static int32_t close_rtn(BlockFile);
    static int32_t read_rtn(BlockFile file, void *buffer, uint32_t wanted, uint32_t *got);
    static int32_t seek_rtn(BlockFile file, int32_t origin, int32_t offset);
    static int32_t tell_rtn(BlockFile file, uint32_t *position);
    static int32_t open_rtn(BlockFile *, int32_t, const void *, int32_t);
    static MemoryView &from(BlockFile file) { return *reinterpret_cast<Handle *>(file)->owner; }

    struct Handle {
        IoRtns rtns;
        MemoryView *owner;
    } handle_;
    const uint8_t *data_;
    size_t size_;
    size_t position_ = 0;
};

} // namespace ruzur::bench
