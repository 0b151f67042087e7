// Joins PDF files that Cairo wrote into one, their pages in order. A long document's pages are
// drawn on several threads, each run of pages on a PDF surface of its own, because one surface
// can be written by one thread only and finishing its pages is most of the work of a PDF.
//
// The first file is written as Cairo writes it, up to its finish: its objects keep their numbers
// and their places, and its page tree takes the pages of all the files. Each later file's
// objects follow it, renumbered after the ones before, without its own page tree, catalog and
// document information. Only the layout Cairo writes is read (a cross-reference table, a flat
// page tree, a catalog naming it alone); can_join() says whether this Cairo writes it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace ruzur::host::render {

class PdfJoiner {
  public:
    explicit PdfJoiner(std::ostream &out) : out_(out) {}

    // The first file: its first `written` bytes are already out, `tail` is the rest (what
    // the surface's finish wrote). Throws std::runtime_error for what it cannot read.
    void start(size_t written, std::string_view tail);
    // A later file, whole.
    void add(std::string_view pdf);
    // The page tree, the cross-reference table and the trailer.
    void finish();

    // Whether the files this machine's Cairo writes can be joined: a small one is tried.
    static bool can_join();

  private:
    struct Object {
        uint32_t number;
        size_t begin, end; // in the file
    };
    struct File {
        std::vector<size_t> offsets; // by number; 0 for none
        uint32_t root = 0, info = 0, pages = 0;
        std::vector<uint32_t> kids;
        std::vector<Object> objects; // in the order they stand in the file
    };
    // Reads the file's cross-reference table, trailer, catalog and page tree. `base`: where
    // `pdf` begins in the file it is part of.
    static File read(std::string_view pdf, size_t base);
    void write(std::string_view bytes);

    std::ostream &out_;
    size_t position_ = 0;         // bytes of the joined file so far
    std::vector<size_t> offsets_; // of every object written, by its number in the joined file
    uint32_t root_ = 0, info_ = 0, pages_ = 0;
    std::vector<uint32_t> kids_;
    std::string buffer_;
};

} // namespace ruzur::host::render
