// What a request can reach in the web viewer: arbitrary bytes as the request target (path and
// query), over a small tree beside a directory it must never show, with links out of the tree,
// a FIFO and hidden files. Every reply that shows something shows a file or directory of the
// tree, and no reply carries the outside file's text.
//
// Input: a method byte (bit 0: HEAD instead of GET), then the target.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "fuzz_support.h"
#include "tree.h"
#include "viewer.h"

namespace {

namespace fs = std::filesystem;
using namespace ruzur;

constexpr std::string_view kSecret = "OUTSIDE-THE-TREE";

struct World {
    fs::path base;
    std::set<std::pair<dev_t, ino_t>> inside; // what may be shown
    std::unique_ptr<serve::Tree> tree;
    std::unique_ptr<serve::Viewer> viewer;

    World() {
        char pattern[] = "/tmp/ruzur-fuzz-serve-XXXXXX";
        base = mkdtemp(pattern);
        const fs::path root = base / "root";
        fs::create_directories(root / "sub" / "deeper");
        fs::create_directories(base / "outside");
        std::ofstream(base / "outside" / "secret.ws") << kSecret << "\r\n";
        std::ofstream(root / "a.ws") << "Plain \x02"
                                        "bold\x02 text.\r\nA second paragraph.\r\n";
        std::ofstream(root / "sub" / "b.ws") << "\x1D\x05\x00\x00\x70\x05\x00\x1DWordStar 7.\r\n";
        std::ofstream(root / "sub" / "deeper" / "c.ws") << "deep\r\n";
        std::ofstream(root / ".hidden.ws") << kSecret;
        fs::create_symlink("../outside/secret.ws", root / "out.ws");
        fs::create_symlink("../outside", root / "outdir");
        fs::create_symlink("..", root / "sub" / "up");
        fs::create_symlink("/", root / "slash");
        mkfifo((root / "fifo").c_str(), 0600);
        for (const auto &entry : fs::recursive_directory_iterator(root)) {
            if (entry.is_symlink() || entry.path().filename().string().front() == '.')
                continue;
            if (entry.is_regular_file() || entry.is_directory()) {
                struct stat info {};
                stat(entry.path().c_str(), &info);
                inside.insert({info.st_dev, info.st_ino});
            }
        }
        struct stat info {};
        stat(root.c_str(), &info);
        inside.insert({info.st_dev, info.st_ino});
        tree = std::make_unique<serve::Tree>(root.string());
        serve::ViewerOptions options;
        options.paragraphsPerPage = 1;
        options.cacheDocuments = 2;
        viewer = std::make_unique<serve::Viewer>(fuzz::rtns(), &WsInit, *tree, options);
    }
    ~World() {
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
};

World &world() {
    static World w;
    return w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > 4096)
        return 0;
    World &w = world();
    const std::string target(reinterpret_cast<const char *>(data) + 1, size - 1);
    serve::Reply reply = w.viewer->handle(data[0] & 1 ? "HEAD" : "GET", target);
    if (reply.status == 200 && !reply.body.empty() && reply.device == 0 &&
        reply.contentType.rfind("text/css", 0) != 0 &&
        reply.contentType.rfind("text/javascript", 0) != 0 &&
        reply.contentType.rfind("image/svg+xml", 0) != 0) // the viewer's own assets
        abort(); // a page of something that is not in the tree
    if (reply.device != 0 && !w.inside.count({reply.device, reply.inode}))
        abort(); // showed something outside the tree
    std::string body = reply.body;
    if (reply.stream) {
        std::ostringstream out;
        reply.stream(out);
        body += out.str();
    }
    if (body.find(kSecret) != std::string::npos)
        abort();
    return 0;
}
