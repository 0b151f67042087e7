// The web viewer's answers, independent of the HTTP server: a request's method and target in,
// a reply out. Directories are listed, documents shown a page at a time through the page
// index, downloaded in every output format; anything that does not resolve inside the tree is
// 404 without a reason.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include <ruzur_ar/vw_filter.h>

#include "rendered_pages.h"
#include "ruzur/codepage.h"
#include "ruzur/page_index_cache.h"
#include "ruzur/renderer.h"
#include "tree.h"

namespace ruzur::serve {

struct ViewerOptions {
    uint32_t paragraphsPerPage = 200;
    std::chrono::milliseconds pageTime{10000}; // longest read of one page, or of the index
    uint64_t pageBytes = uint64_t{4} << 20;    // input one page may read
    size_t cacheDocuments = 256;
    size_t cacheBytes = size_t{64} << 20;
    size_t renderedBytes = size_t{16} << 20; // pages kept as rendered
    size_t maxListing = 10000;               // entries shown of one directory
    const host::CodePage *codepage = &host::CodePage::cp437();
};

struct Reply {
    int status = 200;
    std::string contentType = "text/html; charset=utf-8";
    std::string body;
    std::string disposition; // Content-Disposition of a download
    // When set, writes the body instead of `body` (a download, converted as it is sent).
    std::function<void(std::ostream &)> stream;
    // Set by the server when the client has gone: the conversion stops reading.
    std::shared_ptr<std::atomic<bool>> cancel;
    // A viewer page's inline style carries this nonce; the Content-Security-Policy names it.
    std::string nonce;
    std::string allow;      // for 405: the methods allowed
    std::string retryAfter; // for 503: seconds
    // The file or directory the reply shows (dev and inode), for checks; 0 for none.
    dev_t device = 0;
    ino_t inode = 0;
};

class Viewer {
  public:
    // `rtns` and `fonts` (may be null) must outlive the viewer.
    Viewer(const FilterRtns &rtns, const WsFontTable *fonts, const Tree &tree,
           ViewerOptions options);

    Reply handle(std::string_view method, std::string_view target);

    const host::PageIndexCache &cache() const { return cache_; }

    // 503 when the server has no room for another download now.
    Reply busy();

  private:
    Reply listing(const Node &node, const struct Target &target);
    Reply document(Node &node, const struct Target &target);
    Reply download(Node &node, const host::FormatInfo &format);
    Reply page(const std::string &title, const std::string &crumbs, const std::string &main,
               const std::string &style = {});
    Reply error(int status, const std::string &title, const std::string &message,
                const std::string &crumbs = {});
    std::string crumbs(const Node &node) const;

    const FilterRtns &rtns_;
    const WsFontTable *fonts_;
    const Tree &tree_;
    ViewerOptions options_;
    host::PageIndexCache cache_;
    RenderedPages pages_;
};

// The Content-Security-Policy of a reply: only the viewer's own style sheet, script and,
// with `nonce`, the inline style of the rendered document.
std::string content_security_policy(const std::string &nonce);

} // namespace ruzur::serve
