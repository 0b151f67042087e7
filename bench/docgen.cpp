// Writes the benchmark documents to files:
//   bench_docgen KIND MB FILE            one document of about MB megabytes (2^20 bytes)
//   bench_docgen KIND KB DIR COUNT       COUNT documents of about KB kilobytes, each its own seed
// KIND corpus is made of the real documents of $RUZUR_CORPUS_DIR (or the configured folder);
// without them it writes nothing, says why and exits with 3.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "documents.h"

namespace {

bool write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

} // namespace

int main(int argc, char **argv) {
    using namespace ruzur::bench;
    DocKind kind;
    if ((argc != 4 && argc != 5) || !kind_from_name(argv[1], &kind)) {
        std::fprintf(stderr,
                     "usage: %s ws4_plain|attributes|dot_commands|ws7_notes|corpus MB FILE\n"
                     "       %s KIND KB DIR COUNT\n",
                     argv[0], argv[0]);
        return 2;
    }
    const long amount = std::atol(argv[2]);
    if (kind == DocKind::Corpus) {
        std::string why;
        const auto doc =
            make_corpus_document(corpus_dir(), static_cast<size_t>(amount) << 20, &why);
        if (doc.empty() || argc != 4) {
            std::fprintf(stderr, "%s: %s\n", argv[0],
                         doc.empty() ? why.c_str() : "the corpus makes one document only");
            return doc.empty() ? 3 : 2;
        }
        if (!write_file(argv[3], doc)) {
            std::perror(argv[3]);
            return 1;
        }
        return 0;
    }
    if (argc == 4) {
        if (!write_file(argv[3], make_document(kind, static_cast<size_t>(amount) << 20))) {
            std::perror(argv[3]);
            return 1;
        }
        return 0;
    }
    const long count = std::atol(argv[4]);
    for (long i = 0; i < count; ++i) {
        const std::string path = std::string(argv[3]) + "/doc" + std::to_string(i) + ".ws";
        if (!write_file(path, make_document(kind, static_cast<size_t>(amount) << 10,
                                            static_cast<uint32_t>(i + 1)))) {
            std::perror(path.c_str());
            return 1;
        }
    }
    return 0;
}
