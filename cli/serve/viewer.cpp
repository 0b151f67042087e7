/*
 * Turns a method and raw target into a Reply. handle() tries the built-in assets first, then
 * resolves the path in the tree and goes on to listing() or document(), and document() hands a
 * format parameter to download(). HTML answers, errors included, are put together by page(), which
 * gives each its own nonce. Two caches belong to the Viewer: page indexes kept by device and
 * inode, and finished page bodies kept by file, stamp, name and page. A download does its
 * conversion later, when the caller runs the reply's stream, so the Viewer must still exist then.
 */
#include "viewer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <memory>
#include <sstream>
#include <system_error>
#include <vector>

#include "ruzur/page_index.h"
#include "ruzur/renderer.h"
#include "ruzur/session.h"
#include "viewer_assets.h"
#include "web.h"

namespace ruzur::serve {
namespace {

// Cannot hide a served file: the tree refuses names with a leading dot, so no path below this
// prefix would resolve there.
constexpr std::string_view kAssetPrefix = "/.ruzur/";

// One pass over the template: what a value puts in is never read again as a marker, so a
// name made of markers stays text.
std::string fill(std::string_view text,
                 std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
    // With the text "{{a}} {{b}}" and a set to "{{b}}", the first marker becomes the literal
    // "{{b}}" and the search goes on behind the marker in the template, not in the output. The
    // views in `values` must last for the whole call.
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t open = text.find("{{", at);
        if (open == std::string_view::npos)
            break;
        const size_t close = text.find("}}", open + 2);
        // An opening without its closing braces ends the search, and the rest of the text is
        // copied as it stands.
        if (close == std::string_view::npos)
            break;
        const std::string_view key = text.substr(open + 2, close - open - 2);
        const auto value = std::find_if(values.begin(), values.end(),
                                        [&](const auto &v) { return v.first == key; });
        out.append(text.substr(at, open - at));
        // A marker with no value is kept, braces included, so a misspelt key shows up in the page
        // instead of vanishing.
        if (value != values.end())
            out.append(value->second);
        else
            out.append(text.substr(open, close + 2 - open));
        at = close + 2;
    }
    out.append(text.substr(at));
    return out;
}

// Whether `name` holds `part`, ASCII letters compared without case.
bool contains_folded(std::string_view name, std::string_view part) {
    // Bytes outside A to Z are compared exactly, so accented letters match only in the same case.
    // An empty `part` is found in any name that is not empty, which is how a listing without a
    // query keeps its entries.
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::search(name.begin(), name.end(), part.begin(), part.end(),
                       [&](char a, char b) { return fold(a) == fold(b); }) != name.end();
}

// Gives 16 random bytes as 32 hex digits, which need no escaping in the style tag or in the policy
// header. Throws std::system_error when the system has no randomness to give; page() does not
// catch it, so it leaves handle() too.
std::string make_nonce() {
    unsigned char bytes[16];
    size_t got = 0;
    // getrandom may return fewer bytes than asked for or be interrupted by a signal, so the loop
    // goes on from `got` until the array is full.
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::system_error(errno, std::generic_category(), "getrandom");
        got += static_cast<size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        // High half first: the byte 0xA7 gives "a7".
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

// Builds an absolute link from the first `count` components, which must not be more than there
// are. For {"a", "b"}: count 2 and no directory gives "/a/b", count 1 and a directory gives "/a/",
// count 0 gives "/".
std::string href_of(const std::vector<std::string> &components, size_t count, bool directory) {
    std::string out = "/";
    for (size_t i = 0; i < count; ++i) {
        out += url_component(components[i]);
        if (i + 1 < count || directory)
            out += '/';
    }
    return out;
}

std::string with_commas(uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three, but not before the first.
        // 1234567 gets one with six digits left and one with three left: "1,234,567".
        if (i && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

// Steps of 1024, with one decimal below 10: 1023 gives "1023 bytes", 1536 gives "1.5 KB", 15360
// gives "15 KB".
std::string human_size(uint64_t bytes) {
    static const char *kUnits[] = {"bytes", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    // The bound on `unit` keeps the index inside kUnits; larger sizes just stay in TB, so 2 to the
    // power 60 bytes is "1048576 TB".
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    char buf[32];
    if (unit == 0)
        std::snprintf(buf, sizeof buf, "%llu bytes", static_cast<unsigned long long>(bytes));
    else
        std::snprintf(buf, sizeof buf, value < 10 ? "%.1f %s" : "%.0f %s", value, kUnits[unit]);
    return buf;
}

// In UTC, as the column's heading says, so the server's time zone has no effect.
std::string date_of(const struct timespec &t) {
    struct tm tm {};
    const time_t seconds = t.tv_sec;
    gmtime_r(&seconds, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
    return buf;
}

// One number that keeps the full precision of the file time, so two changes within the same second
// still differ in the sort order and in the cache stamp. 64 bits reach to the year 2262.
int64_t nanoseconds(const struct timespec &t) {
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The file type a listing shows: what detection makes of the first bytes.
std::string detected_type(int dirFd, const std::string &name) {
    // The entry may have been replaced since it was listed. O_NOFOLLOW refuses a link put in its
    // place, and O_NONBLOCK keeps the open from waiting for a writer if it is now a FIFO.
    const int fd =
        openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return "unreadable";
    Fd file(fd);
    struct stat info {};
    // Asked of the open descriptor, so the answer is about the very file read below, whatever the
    // name points to by now.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return "unreadable";
    uint8_t head[host::kDetectBytes];
    const ssize_t n = pread(fd, head, sizeof head, 0);
    // Only a failed read counts as unreadable; an empty file goes to detection with zero bytes.
    if (n < 0)
        return "unreadable";
    const int16_t id = host::detect_file_type({head, static_cast<size_t>(n)});
    for (const host::FileType &t : host::file_types())
        if (t.id == id)
            return std::string(t.name);
    // An id missing from the table leaves the column empty.
    return "";
}

// The renderer's page taken apart: its style sheet and what its body holds.
struct Rendered {
    std::string style;
    std::string body;
};

// Takes the style sheets that stand before the body and the inside of the body, so that both can
// be set into the viewer's own page. It looks for literal tags, so it depends on the renderer
// writing them in lower case; a document without them gives empty strings.
Rendered split_html(const std::string &doc) {
    Rendered out;
    size_t at = 0;
    for (;;) {
        const size_t open = doc.find("<style", at);
        const size_t bodyAt = doc.find("<body", at);
        // A style tag after the start of the body belongs to the content and stays there.
        if (open == std::string::npos || (bodyAt != std::string::npos && open > bodyAt))
            break;
        const size_t start = doc.find('>', open);
        const size_t close = doc.find("</style>", start);
        if (start == std::string::npos || close == std::string::npos)
            break;
        out.style.append(doc, start + 1, close - start - 1);
        // Goes on behind "</style>", which is 8 characters, so several sheets are joined in their
        // order.
        at = close + 8;
    }
    const size_t body = doc.find("<body");
    const size_t start = body == std::string::npos ? std::string::npos : doc.find('>', body);
    // The last closing tag counts, so an earlier "</body>" in the content does not cut the page
    // short.
    const size_t end = doc.rfind("</body>");
    if (start != std::string::npos && end != std::string::npos && end > start)
        out.body = doc.substr(start + 1, end - start - 1);
    return out;
}

// Content-Disposition for a download: an ASCII name and the exact one.
std::string disposition(const std::string &name) {
    std::string ascii;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // Quotes and backslashes would break the quoted string, and line breaks would end the
        // header. The change is made byte by byte, so a letter of two UTF-8 bytes becomes two
        // underscores; the exact name follows in filename*.
        ascii += (u < 0x20 || u > 0x7E || c == '"' || c == '\\' || c == '%') ? '_' : c;
    }
    return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + url_component(name);
}

std::string content_type_of(std::string_view format) {
    static const struct {
        std::string_view format, type;
    } kTypes[] = {
        {"text", "text/plain; charset=utf-8"},
        {"markdown", "text/markdown; charset=utf-8"},
        {"html", "text/html; charset=utf-8"},
        {"rtf", "application/rtf"},
        {"json", "application/json"},
        {"trace", "text/plain; charset=utf-8"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"odt", "application/vnd.oasis.opendocument.text"},
        {"pdf", "application/pdf"},
    };
    for (const auto &t : kTypes)
        if (t.format == format)
            return std::string(t.type);
    // For a format not in the table: plain bytes, with no claim about what they are.
    return "application/octet-stream";
}

// A positive decimal number and nothing else, at most `limit`.
std::optional<uint64_t> parse_count(const std::string &text, uint64_t limit) {
    uint64_t value = 0;
    // 19 digits always fit in 64 bits, so the value cannot overflow.
    if (text.empty() || text.size() > 19)
        return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit, so the end must be checked: "12x"
    // is refused, as are "-5", "+5" and "0", while "007" passes as 7.
    if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > limit)
        return std::nullopt;
    return value;
}

// The result is empty when the system refuses another descriptor, so the caller has to test it.
Fd dup_fd(const Fd &fd) {
    return Fd(fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
}

// Hands over duplicates, and the node keeps its own descriptors: document() may call this twice
// for one node, once for the index and once for the page. Working from descriptors also means that
// the file opened by the tree is the one read, even if its name is given to another file
// meanwhile.
host::Input input_of(const Node &node) {
    Fd file = dup_fd(node.fd);
    Fd dir = dup_fd(node.parent);
    if (!file)
        throw host::InputError(std::error_code(errno, std::generic_category()).message());
    return host::Input::adopt_file(file.release(), dir.release());
}

// {"a", "b"} gives "a/b", and the root gives an empty string. The result is plain text, neither
// escaped nor encoded for a link.
std::string relative_name(const Node &node) {
    std::string out;
    for (const std::string &c : node.components)
        out += (out.empty() ? "" : "/") + c;
    return out;
}

} // namespace

// `nonce` must be the one in the reply it is sent with, or the browser drops the page's inline
// style. A nonce covers style elements but not style attributes, hence the rule of their own for
// those. The last three directives do not fall back to default-src and have to be spelled out.
std::string content_security_policy(const std::string &nonce) {
    std::string style = "style-src 'self'";
    if (!nonce.empty())
        style += " 'nonce-" + nonce + "'";
    return "default-src 'none'; " + style +
           "; style-src-attr 'unsafe-inline'; script-src 'self'; img-src 'self'; "
           "form-action 'self'; base-uri 'none'; frame-ancestors 'none'";
}

// `tree` is kept by reference, like `rtns`, and must outlive the viewer as well.
Viewer::Viewer(const FilterRtns &rtns, const WsFontTable *fonts, const Tree &tree,
               ViewerOptions options)
    : rtns_(rtns), fonts_(fonts), tree_(tree), options_(options),
      cache_(options.cacheDocuments, options.cacheBytes), pages_(options.renderedBytes) {}

// HEAD gets the same reply as GET, body or stream included; leaving the body out is up to the
// caller.
Reply Viewer::handle(std::string_view method, std::string_view raw) {
    if (method != "GET" && method != "HEAD") {
        Reply r = error(405, "Method not allowed", "This server only shows documents.");
        r.allow = "GET, HEAD";
        return r;
    }
    const std::optional<Target> target = parse_target(raw);
    if (!target)
        return error(404, "Not found", "There is nothing here.");
    // Assets are answered before the tree is asked, and an unknown name below the prefix ends here
    // as a 404.
    if (target->path.starts_with(kAssetPrefix)) {
        const std::string_view name = std::string_view(target->path).substr(kAssetPrefix.size());
        Reply r;
        if (name == "viewer.css") {
            r.contentType = "text/css; charset=utf-8";
            r.body = std::string(assets::kViewerCss);
        } else if (name == "icon.svg") {
            r.contentType = "image/svg+xml";
            r.body = std::string(assets::kIconSvg);
        } else if (name == "viewer.js") {
            r.contentType = "text/javascript; charset=utf-8";
            r.body = std::string(assets::kViewerJs);
        } else {
            return error(404, "Not found", "There is nothing here.");
        }
        return r;
    }
    std::optional<Node> node = tree_.resolve(target->path);
    if (!node)
        return error(404, "Not found", "There is nothing here.");
    Reply r = node->directory ? listing(*node, *target) : document(*node, *target);
    // Error pages keep device and inode at 0, since they show nothing of the file.
    if (r.status == 200) {
        r.device = node->info.st_dev;
        r.inode = node->info.st_ino;
    }
    return r;
}

// The last component is the current page and gets no link; those before it are directories, so
// their links end in a slash.
std::string Viewer::crumbs(const Node &node) const {
    std::string out = "<a href=\"/\">" + html(tree_.root_name()) + "</a>";
    for (size_t i = 0; i < node.components.size(); ++i) {
        const bool last = i + 1 == node.components.size();
        out += " <span class=\"sep\">/</span> ";
        if (last)
            out += "<span aria-current=\"page\">" + html(node.components[i]) + "</span>";
        else
            out += "<a href=\"" + html(href_of(node.components, i + 1, true)) + "\">" +
                   html(node.components[i]) + "</a>";
    }
    return out;
}

// `title` is plain text and is escaped here. `crumbsHtml`, `main` and `style` go in as they are,
// so callers must escape the names and messages they build into them.
Reply Viewer::page(const std::string &title, const std::string &crumbsHtml, const std::string &main,
                   const std::string &style) {
    Reply r;
    r.nonce = make_nonce();
    const std::string styleTag =
        style.empty() ? std::string() : "<style nonce=\"" + r.nonce + "\">\n" + style + "</style>";
    r.body =
        fill(assets::kPageHtml,
             {{"title", html(title)}, {"style", styleTag}, {"crumbs", crumbsHtml}, {"main", main}});
    return r;
}

// Takes plain text for `title` and `message` and escapes both. Without crumbs the page links only
// to the root, so the 404 for an unresolved path tells nothing about it.
Reply Viewer::error(int status, const std::string &title, const std::string &message,
                    const std::string &crumbsHtml) {
    Reply r =
        page(title,
             crumbsHtml.empty() ? "<a href=\"/\">" + html(tree_.root_name()) + "</a>" : crumbsHtml,
             "<section class=\"message\"><h1>" + html(title) + "</h1><p>" + html(message) +
                 "</p></section>");
    r.status = status;
    return r;
}

Reply Viewer::busy() {
    Reply r = error(503, "Too many downloads at once",
                    "The server is busy converting other downloads. Try again in a moment.");
    r.retryAfter = "1";
    return r;
}

Reply Viewer::listing(const Node &node, const Target &target) {
    struct Entry {
        std::string name;
        bool directory;
        struct stat info;
        std::string type; // detected, when the order needs it
    };
    std::vector<Entry> entries;
    // A descriptor of its own: one made by dup would share its read position with the tree's.
    Fd copy(openat(node.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR *dir = copy ? fdopendir(copy.get()) : nullptr;
    if (!dir)
        return error(500, "Cannot list this directory",
                     std::error_code(errno, std::generic_category()).message(), crumbs(node));
    // Released only once fdopendir has succeeded; if it fails, `copy` still owns the descriptor
    // and closes it.
    copy.release(); // closedir closes it
    const std::string *sortParam = target.param("sort");
    const std::string sort = sortParam ? *sortParam : "name";
    const std::string *orderParam = target.param("order");
    const bool descending = orderParam && *orderParam == "desc";
    const std::string *queryParam = target.param("q");
    const std::string query = queryParam ? *queryParam : std::string();
    // Ties, and an unknown sort key, fall back to the name. Names are unique within a directory,
    // so the order is total and does not depend on the order readdir gives.
    auto before = [&](const Entry &x, const Entry &y) {
        if (x.directory != y.directory)
            return x.directory; // directories first, whatever the order
        auto less = [&](const Entry &u, const Entry &v) {
            if (sort == "size" && u.info.st_size != v.info.st_size)
                return u.info.st_size < v.info.st_size;
            if (sort == "date" && nanoseconds(u.info.st_mtim) != nanoseconds(v.info.st_mtim))
                return nanoseconds(u.info.st_mtim) < nanoseconds(v.info.st_mtim);
            if (sort == "type" && u.type != v.type)
                return u.type < v.type;
            return u.name < v.name;
        };
        // Swapping the arguments reverses the ties by name too, but not the rule that puts
        // directories first, which was settled above.
        return descending ? less(y, x) : less(x, y);
    };
    // Whatever the directory holds, the first entries in the order asked for are shown: the
    // list is cut back to them whenever it holds twice as many.
    size_t skipped = 0;
    // nth_element moves the first maxListing entries to the front, unsorted, at less cost than a
    // full sort. What is cut already has maxListing entries before it, so later entries could not
    // bring it back. With the default of 10000, the list is cut when it reaches 20000 and 10000
    // are added to `skipped`.
    auto keep_first = [&] {
        if (entries.size() <= options_.maxListing)
            return;
        std::nth_element(entries.begin(), entries.begin() + options_.maxListing, entries.end(),
                         before);
        skipped += entries.size() - options_.maxListing;
        entries.resize(options_.maxListing);
    };
    while (const dirent *e = readdir(dir)) {
        const std::string name = e->d_name;
        // The same rule as for requests, so the listing offers no name that the tree would refuse;
        // it also drops "." and "..".
        if (!acceptable_name(name) || !contains_folded(name, query))
            continue;
        struct stat info {};
        // Looks at a link itself and not at its target, so that the test below can drop it. An
        // entry deleted since readdir returned it is passed over.
        if (fstatat(node.fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode))
            continue; // links, devices, FIFOs and sockets are never served
        Entry entry{name, S_ISDIR(info.st_mode), info, {}};
        // Detection opens and reads the file, so it is done for the whole directory only when the
        // order depends on it.
        if (sort == "type" && !entry.directory)
            entry.type = detected_type(node.fd.get(), name);
        entries.push_back(std::move(entry));
        if (entries.size() >= 2 * options_.maxListing)
            keep_first();
    }
    closedir(dir);
    // The loop may end with anything up to twice the limit, so a last cut is needed before
    // sorting.
    keep_first();
    std::sort(entries.begin(), entries.end(), before);

    std::vector<std::string> types(entries.size());
    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        order[i] = i;
        // For the other orders, only files that survived the cut are opened.
        if (!entries[i].directory)
            types[i] =
                sort == "type" ? entries[i].type : detected_type(node.fd.get(), entries[i].name);
    }

    auto header = [&](std::string_view key, std::string_view label) {
        const bool current = sort == key;
        // A click on the current ascending column turns it to descending; any other click sorts
        // ascending.
        const bool nextDescending = current && !descending;
        std::string out = "<th scope=\"col\"";
        if (current)
            out += std::string(" aria-sort=\"") + (descending ? "descending" : "ascending") + "\"";
        out += "><a href=\"?sort=" + std::string(key) + (nextDescending ? "&amp;order=desc" : "") +
               "\">" + std::string(label) + "</a>";
        if (current)
            out += descending ? " &#9660;" : " &#9650;";
        return out + "</th>";
    };

    std::string main = "<section class=\"listing\">\n<h1>" +
                       html(node.components.empty() ? tree_.root_name() : node.components.back()) +
                       "</h1>\n<p class=\"tools\"><label>Filter by name <input type=\"search\" "
                       "id=\"filter\" autocomplete=\"off\" placeholder=\"part of a name\"></label> "
                       "<span id=\"shown\">" +
                       with_commas(entries.size()) + (entries.size() == 1 ? " entry" : " entries") +
                       "</span></p>\n";
    // The filter field above has no name and stands in no form, so it is not sent. This form sends
    // `q`, which is matched while the directory is read and so also finds entries that were cut.
    if (skipped || !query.empty())
        main += "<form method=\"get\" class=\"note\">" +
                (skipped ? with_commas(skipped) + " more entries are not shown: the first " +
                               with_commas(entries.size()) + " in this order are. "
                         : std::string()) +
                // The query is not echoed: no text of a request is ever put into a page.
                "<label>Names containing <input type=\"search\" name=\"q\"></label> "
                "<button type=\"submit\">Show</button></form>\n";
    main += "<table id=\"entries\">\n<thead><tr>" + header("name", "Name") +
            header("type", "Type") + header("size", "Size") + header("date", "Modified (UTC)") +
            "</tr></thead>\n<tbody>\n";
    if (!node.components.empty())
        main += "<tr class=\"up\"><td><a href=\"" +
                html(href_of(node.components, node.components.size() - 1, true)) +
                "\">Parent directory</a></td><td></td><td></td><td></td></tr>\n";
    // One vector serves for all the links: each entry's name is pushed for its href and popped at
    // the end of the round.
    std::vector<std::string> path = node.components;
    for (size_t i : order) {
        const Entry &e = entries[i];
        path.push_back(e.name);
        main += std::string("<tr class=\"") + (e.directory ? "dir" : "doc") + "\"><td><a href=\"" +
                html(href_of(path, path.size(), e.directory)) + "\">" + html(e.name) +
                (e.directory ? "/" : "") + "</a></td><td>" +
                (e.directory ? std::string("directory") : html(types[i])) + "</td><td";
        if (!e.directory)
            main += " title=\"" + with_commas(static_cast<uint64_t>(e.info.st_size)) + " bytes\">" +
                    human_size(static_cast<uint64_t>(e.info.st_size));
        else
            main += ">";
        main += "</td><td>" + date_of(e.info.st_mtim) + "</td></tr>\n";
        path.pop_back();
    }
    main += "</tbody>\n</table>\n</section>";
    return page(node.components.empty() ? tree_.root_name() : relative_name(node) + "/",
                crumbs(node), main);
}

Reply Viewer::document(Node &node, const Target &target) {
    // The root is a directory and never comes here, so there is a last component.
    const std::string name = node.components.back();
    // Comes before any indexing, so a document that takes too long to index can still be
    // downloaded, as the error pages suggest. With a format given, the page parameter is ignored.
    if (const std::string *format = target.param("format")) {
        for (const host::FormatInfo &f : host::formats())
            if (f.name == *format)
                return download(node, f);
        return error(404, "Not found", "There is nothing here.");
    }

    std::shared_ptr<const host::PageIndex> index;
    const std::string source = relative_name(node);
    const std::string key =
        std::to_string(node.info.st_dev) + ":" + std::to_string(node.info.st_ino);
    const host::PageIndexCache::Stamp stamp{static_cast<uint64_t>(node.info.st_size),
                                            nanoseconds(node.info.st_mtim)};
    // The name is in the key too: the same file reached by another path shows its own.
    const std::string *pageParam = target.param("page");
    // Size and time are part of the key, so a changed file misses its old pages. The page
    // parameter goes in unchecked, which does no harm: only pages that passed the check below are
    // stored, so a bad number finds nothing.
    const std::string pageKey = key + ":" + std::to_string(stamp.size) + ":" +
                                std::to_string(stamp.modified) + ":" + source + "?" +
                                (pageParam ? *pageParam : std::string("1"));
    // Crumbs and nonce are made anew even for a stored page; the stored style has no tag around it
    // and gets the new nonce.
    if (std::optional<RenderedPage> cached = pages_.find(pageKey))
        return page(cached->title, crumbs(node), cached->main, cached->style);
    try {
        index = cache_.get(key, stamp, [&] {
            host::Input input = input_of(node);
            host::PageIndexOptions indexing;
            indexing.paragraphsPerPage = options_.paragraphsPerPage;
            indexing.source = source;
            // The clock starts when the index is built. Reading the page has a deadline of its
            // own, so a first view may take about twice pageTime.
            indexing.deadline = std::chrono::steady_clock::now() + options_.pageTime;
            return host::PageIndex(rtns_, fonts_, input, indexing);
        });
    } catch (const host::PageTimeout &) {
        return error(503, "This document takes too long",
                     name + " could not be read through in the time a page is given. Download "
                            "the document instead.",
                     crumbs(node));
    } catch (const std::exception &e) {
        return error(500, "Cannot read " + name, name + ": " + e.what(), crumbs(node));
    }

    size_t pageNumber = 1;
    if (const std::string *p = target.param("page")) {
        // Needs the index, since the page count is the limit. From here on pageNumber is between 1
        // and that count, and the index is asked with pageNumber - 1.
        const auto n = parse_count(*p, index->pages());
        if (!n)
            return error(404, "Not found", "This document has no such page.", crumbs(node));
        pageNumber = static_cast<size_t>(*n);
    }

    // The page is rendered into memory, so a failure halfway gives a clean error page with its
    // status and not half a document.
    std::ostringstream rendered;
    try {
        host::RenderOptions render;
        render.codepage = options_.codepage;
        render.title = name;
        auto renderer = host::make_renderer("html", render, rendered);
        // A new input, because the one used for indexing ended with the lambda, and an index from
        // the cache comes without one.
        host::Input input = input_of(node);
        host::PageReadOptions read;
        read.deadline = std::chrono::steady_clock::now() + options_.pageTime;
        read.maxInputBytes = options_.pageBytes;
        index->read_page(rtns_, fonts_, input, pageNumber - 1, *renderer, read);
    } catch (const host::PageTooLarge &) {
        return error(500, "This page is too large to show",
                     "Page " + std::to_string(pageNumber) + " of " + name +
                         " holds more than a page can show (one very long paragraph). Download "
                         "the document instead.",
                     crumbs(node));
    } catch (const host::PageTimeout &) {
        return error(503, "This page takes too long",
                     "Page " + std::to_string(pageNumber) + " of " + name +
                         " could not be read in the time a page is given. Try another page or "
                         "download the document.",
                     crumbs(node));
    } catch (const std::exception &e) {
        return error(500, "Cannot read " + name, name + ": " + e.what(), crumbs(node));
    }
    const Rendered doc = split_html(rendered.str());

    const size_t pages = index->pages();
    auto link = [&](size_t to, std::string_view rel, std::string_view label) {
        // Also covers the ends: on page 1 "Previous" asks for page 0 and on the last page "Next"
        // asks for one too many, and both become plain text.
        if (to < 1 || to > pages || to == pageNumber)
            return "<span class=\"off\">" + std::string(label) + "</span>";
        return "<a href=\"?page=" + std::to_string(to) + "\" rel=\"" + std::string(rel) + "\">" +
               std::string(label) + "</a>";
    };
    const std::string pager =
        "<nav class=\"pager\" aria-label=\"Pages\">" + link(1, "first", "&#171; First") + " " +
        link(pageNumber - 1, "prev", "&#8249; Previous") + " <span class=\"at\">Page " +
        with_commas(pageNumber) + " of " + with_commas(pages) + "</span> " +
        link(pageNumber + 1, "next", "Next &#8250;") + " " + link(pages, "last", "Last &#187;") +
        " <form method=\"get\" class=\"goto\"><label>Go to page <input type=\"number\" "
        "name=\"page\" min=\"1\" max=\"" +
        std::to_string(pages) + "\" value=\"" + std::to_string(pageNumber) +
        "\" required></label> <button type=\"submit\">Go</button></form></nav>\n";
    std::string downloads = "<p class=\"downloads\">Download:";
    for (const host::FormatInfo &f : host::formats())
        downloads +=
            " <a href=\"?format=" + url_component(f.name) + "\" download>" + html(f.name) + "</a>";
    downloads += "</p>\n";

    // The index counts paragraphs from 0 and the page shows them from 1. If this page starts at
    // 200 and the next at 400, it shows 201 to 400: the start of the next page is already the
    // number of the last one here.
    const uint64_t first = index->first_paragraph(pageNumber - 1) + 1;
    const uint64_t last =
        pageNumber < pages ? index->first_paragraph(pageNumber) : index->paragraphs();
    std::string main =
        "<section class=\"docinfo\">\n<h1>" + html(name) + "</h1>\n<p class=\"meta\">" +
        html(index->type_name()) + " &#183; " +
        human_size(static_cast<uint64_t>(node.info.st_size)) + " &#183; " +
        with_commas(index->paragraphs()) +
        (index->paragraphs() == 1 ? " paragraph" : " paragraphs") +
        (last >= first ? " &#183; this page: " + with_commas(first) + " to " + with_commas(last)
                       : std::string()) +
        "</p>\n" + pager + downloads +
        "</section>\n<article class=\"document\" id=\"document\">\n" + doc.body + "</article>\n" +
        pager;
    std::string title = name;
    if (pages > 1)
        title += " (page " + std::to_string(pageNumber) + " of " + std::to_string(pages) + ")";
    // Must come before the add, which moves `title` and `main` away.
    Reply r = page(title, crumbs(node), main, doc.style);
    pages_.add(pageKey, {std::move(title), std::move(main), doc.style});
    return r;
}

Reply Viewer::download(Node &node, const host::FormatInfo &format) {
    const std::string name = node.components.back();
    std::shared_ptr<host::Input> input;
    try {
        // Opened now and not in the stream, so that a failure can still be answered with an error
        // page; once the stream runs, the status has been decided. It is held by a shared_ptr
        // because std::function needs a callable that can be copied.
        input = std::make_shared<host::Input>(input_of(node));
    } catch (const std::exception &e) {
        return error(500, "Cannot read " + name, name + ": " + e.what(), crumbs(node));
    }
    const size_t dot = name.rfind('.');
    // Only the last extension goes: "archive.tar.gz" gives "archive.tar", and a name without a dot
    // stays whole.
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    Reply r;
    r.contentType = content_type_of(format.name);
    r.disposition = disposition(stem + "." + std::string(format.extension));
    r.cancel = std::make_shared<std::atomic<bool>>(false);
    const std::string source = relative_name(node);
    // Can be run only once, since it moves the input away. It holds its own share of the cancel
    // flag, to which the session gets just a bare pointer, and copies of the names, since the node
    // is gone by then. Exceptions from the conversion go to whoever runs the stream.
    r.stream = [this, input, source, name, cancel = r.cancel,
                formatName = std::string(format.name)](std::ostream &out) {
        host::SessionOptions session;
        session.source = source;
        session.cancel = cancel.get();
        host::Session reader(rtns_, fonts_, std::move(*input), session);
        host::RenderOptions render;
        render.codepage = options_.codepage;
        render.title = name;
        // A download goes out page by page, so that a client that has gone is seen within a
        // few pages (a write fails) and the conversion stops; a long PDF drawn in runs of pages
        // would hold its bytes back until each run is drawn.
        render.pagesPerPart = 0;
        auto renderer = host::make_renderer(formatName, render, out);
        host::render(reader, *renderer);
        out.flush();
    };
    return r;
}

} // namespace ruzur::serve
