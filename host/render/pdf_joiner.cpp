/*
 * Joins PDFs into one by copying their objects rather than drawing the pages again. read takes a
 * file apart through its cross-reference table and throws on a catalog or page tree with extra
 * names in it. start takes over a first file whose beginning is already written, add appends a
 * further file under new object numbers, and finish writes the common page tree, table and
 * trailer, in that order of calls. They share offsets_, indexed by object number, and position_,
 * the output's length so far. can_join tries all this on a small PDF from cairo.
 */
#include "pdf_joiner.h"

#include <cairo-pdf.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace ruzur::host::render {
namespace {

// Throws the type that can_join catches to answer false; as it does not return, the checks that
// call it need no way out of their own.
[[noreturn]] void unreadable(const char *what) {
    throw std::runtime_error(std::string("cannot join the PDF's parts: ") + what);
}

bool white(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}
bool delimiter(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}
// PDF's third class of characters: numbers, keywords and the letters of names are runs of these,
// ended by one of the other two classes.
bool regular(char c) {
    return !white(c) && !delimiter(c);
}

void skip_white(std::string_view s, size_t &i) {
    while (i < s.size() && white(s[i]))
        ++i;
}

// The unsigned number at `i` (after white space), or false.
bool number_at(std::string_view s, size_t &i, size_t &value) {
    // On failure `i` may already be past the white space, so a caller that wants to go back keeps
    // a copy. A sign is not accepted, and a number too large for size_t fails.
    skip_white(s, i);
    const auto [end, error] = std::from_chars(s.data() + i, s.data() + s.size(), value);
    // The number has to end where the token does: 12 is read from "12]" but not from "12abc" or
    // "12.5".
    if (error != std::errc() || (end < s.data() + s.size() && regular(*end)))
        return false;
    i = static_cast<size_t>(end - s.data());
    return true;
}

// Takes whole words only, so "obj" is not found at the start of "object".
bool word_at(std::string_view s, size_t &i, std::string_view word) {
    skip_white(s, i);
    if (s.substr(i, word.size()) != word ||
        (i + word.size() < s.size() && regular(s[i + word.size()])))
        return false;
    i += word.size();
    return true;
}

// "n g R" at `i`: the number n.
bool reference_at(std::string_view s, size_t &i, uint32_t &number) {
    // Object 0 is refused as a target, which leaves 0 free to mean "none" in reference_of and in
    // the renumbering list.
    size_t n = 0, generation = 0;
    if (!number_at(s, i, n) || !number_at(s, i, generation) || !word_at(s, i, "R") || n == 0 ||
        n > UINT32_MAX)
        return false;
    number = static_cast<uint32_t>(n);
    return true;
}

// The object a key names in a dictionary's text ("/Root 5 0 R"), or 0.
uint32_t reference_of(std::string_view dict, std::string_view key) {
    // This is a search in plain text: the first whole match of the key decides, even when no
    // reference follows it.
    size_t at = 0;
    while ((at = dict.find(key, at)) != std::string_view::npos) {
        at += key.size();
        if (at < dict.size() && regular(dict[at]))
            continue; // a longer name
        uint32_t number = 0;
        return reference_at(dict, at, number) ? number : 0;
    }
    return 0;
}

// The body of an object "n g obj ... endobj" that takes [begin, end) of `s`, after its
// "obj"; its number in `number`.
std::string_view body_of(std::string_view s, size_t begin, size_t end, size_t &number) {
    // The test against `end` refuses a header that runs into the next object and keeps end - i
    // from wrapping round. The text returned still includes "endobj".
    size_t i = begin, generation = 0;
    if (!number_at(s, i, number) || !number_at(s, i, generation) || !word_at(s, i, "obj") ||
        i > end)
        unreadable("an object without its number");
    return s.substr(i, end - i);
}

// Counts slashes, each taken as the start of a name; read compares the number with the names it
// knows, to find a dictionary that holds more.
size_t names_in(std::string_view s) {
    return static_cast<size_t>(std::count(s.begin(), s.end(), '/'));
}

// Appends `body` to `out`, each reference "n g R" renumbered by `renumber` (0: an object that
// is not carried over). What stands in strings, comments and stream data is copied as it is.
void append_renumbered(std::string_view body, const std::vector<uint32_t> &renumber,
                       std::string &out) {
    // `copied` marks how much of the body is already in `out`, and only the object number of a
    // reference is replaced. With renumber[3] = 12, "/Parent 3 0 R" is copied up to the 3, then 12
    // is put in, and " 0 R" follows with the next stretch.
    size_t i = 0, copied = 0;
    struct Number {
        size_t begin, end, value;
    } last[2]{};
    int numbers = 0; // integers in a row just before i, at most the last two kept
    while (i < body.size()) {
        const char c = body[i];
        if (white(c)) {
            ++i;
            continue;
        }
        const size_t start = i;
        if (c == '%') {
            while (i < body.size() && body[i] != '\n' && body[i] != '\r')
                ++i;
        } else if (c == '(') {
            int depth = 0;
            // Parentheses nest in a PDF string, and a backslash takes the character after it
            // along, so an escaped parenthesis does not change the depth.
            for (; i < body.size(); ++i) {
                if (body[i] == '\\')
                    ++i;
                else if (body[i] == '(')
                    ++depth;
                else if (body[i] == ')' && --depth == 0) {
                    ++i;
                    break;
                }
            }
        } else if (c == '<' && i + 1 < body.size() && body[i + 1] != '<') {
            // A single < opens a hexadecimal string, skipped whole; the << of a dictionary goes to
            // the delimiter branch below.
            const size_t close = body.find('>', i);
            i = close == std::string_view::npos ? body.size() : close + 1;
        } else if (c == '/') {
            ++i;
            while (i < body.size() && regular(body[i]))
                ++i;
        } else if (delimiter(c)) {
            i += (c == '<' || c == '>') && i + 1 < body.size() && body[i + 1] == c ? 2 : 1;
        } else {
            while (i < body.size() && regular(body[i]))
                ++i;
            const std::string_view token = body.substr(start, i - start);
            size_t value = 0;
            const auto [end, error] =
                std::from_chars(token.data(), token.data() + token.size(), value);
            // The whole token must be digits, so 1.5 or -3 ends the row. In "612 5 0 R" the 612
            // drops out of `last`, and 5 and 0 are left for the R.
            if (error == std::errc() && end == token.data() + token.size()) {
                last[0] = last[1];
                last[1] = {start, i, value};
                numbers = std::min(numbers + 1, 2);
                continue;
            }
            if (token == "R" && numbers == 2) {
                const size_t n = last[0].value;
                // Catches numbers past the end of the list and objects left out on purpose, such
                // as the added file's catalog.
                if (n >= renumber.size() || renumber[n] == 0)
                    unreadable("a reference to an object not carried over");
                out.append(body, copied, last[0].begin - copied);
                char digits[16];
                const auto result = std::to_chars(digits, digits + sizeof digits, renumber[n]);
                out.append(digits, result.ptr);
                copied = last[0].end;
            } else if (token == "stream") {
                // Its data, up to the last "endstream" of the object, is bytes, not syntax.
                const size_t stop = body.rfind("endstream");
                if (stop == std::string_view::npos || stop < i)
                    unreadable("a stream without its end");
                // Steps over the 9 letters of "endstream". The search above runs from the end
                // because the data may happen to contain the same word.
                i = stop + 9;
            }
        }
        // Only white space and integers get past this reset, so an R counts as a reference only
        // directly after two integers.
        numbers = 0;
    }
    out.append(body, copied, body.size() - copied);
}

// A stream of bytes that goes nowhere, for trying the joiner.
class Nowhere : public std::streambuf {
  protected:
    // A result other than end-of-file counts as success, so the stream using this buffer does not
    // turn to a failed state.
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char *, std::streamsize n) override { return n; }
};

} // namespace

// `pdf` may be just the end of a file, its first byte standing at offset `base`. The offsets
// returned still count from the start of the file, but the objects' begin and end count from the
// start of `pdf`: with a base of 1000, an entry of 1200 gives an object that begins at 200.
PdfJoiner::File PdfJoiner::read(std::string_view pdf, size_t base) {
    File file;
    const size_t startxref = pdf.rfind("startxref");
    if (startxref == std::string_view::npos)
        unreadable("no startxref");
    size_t i = startxref + 9, xref = 0;
    if (!number_at(pdf, i, xref) || xref < base || xref - base >= pdf.size())
        unreadable("no cross-reference table where startxref says");
    const size_t table = xref - base;
    i = table;
    if (!word_at(pdf, i, "xref"))
        unreadable("a cross-reference stream, not a table");
    // Each section of the table opens with its first object number and its count. "trailer" is not
    // a number, so the loop ends there and puts `i` back for the test that follows.
    for (;;) {
        size_t first = 0, count = 0;
        const size_t before = i;
        if (!number_at(pdf, i, first) || !number_at(pdf, i, count)) {
            i = before;
            break;
        }
        // An entry has 18 characters before its line end, so a count above this cannot be true.
        // Object numbers are kept in 32 bits, hence the second limit.
        if (count > pdf.size() / 18 || first + count > UINT32_MAX)
            unreadable("a cross-reference table longer than the file");
        if (file.offsets.size() < first + count)
            file.offsets.resize(first + count, 0);
        for (size_t k = 0; k < count; ++k) {
            size_t offset = 0, generation = 0;
            if (!number_at(pdf, i, offset) || !number_at(pdf, i, generation))
                unreadable("a cross-reference entry");
            skip_white(pdf, i);
            if (i >= pdf.size() || (pdf[i] != 'n' && pdf[i] != 'f'))
                unreadable("a cross-reference entry");
            // A free entry leaves its offset at 0, which the code below takes as no object.
            if (pdf[i] == 'n') {
                if (offset >= xref)
                    unreadable("an object after the cross-reference table");
                file.offsets[first + k] = offset;
            }
            ++i;
        }
    }
    if (!word_at(pdf, i, "trailer"))
        unreadable("no trailer");
    const std::string_view trailer = pdf.substr(i, startxref - i);
    file.root = reference_of(trailer, "/Root");
    file.info = reference_of(trailer, "/Info");
    // The catalog has to lie within `pdf`, as its text is read below. A trailer without /Info
    // gives 0 and is accepted.
    if (file.root == 0 || file.root >= file.offsets.size() || file.offsets[file.root] < base ||
        file.info >= file.offsets.size())
        unreadable("no catalog");

    // Every object that stands in `pdf`, in its order there, each up to the next.
    for (size_t n = 1; n < file.offsets.size(); ++n)
        if (file.offsets[n] >= base && file.offsets[n] > 0)
            file.objects.push_back({static_cast<uint32_t>(n), file.offsets[n] - base, 0});
    // The table goes by number, not by place, so the objects need sorting before one's end can be
    // taken from the next one's beginning. The last object ends at the table.
    std::sort(file.objects.begin(), file.objects.end(),
              [](const Object &a, const Object &b) { return a.begin < b.begin; });
    for (size_t k = 0; k < file.objects.size(); ++k)
        file.objects[k].end = k + 1 < file.objects.size() ? file.objects[k + 1].begin : table;
    auto body = [&](uint32_t number) {
        const auto at = std::find_if(file.objects.begin(), file.objects.end(),
                                     [&](const Object &o) { return o.number == number; });
        if (at == file.objects.end())
            unreadable("an object the file does not hold");
        size_t read = 0;
        const std::string_view text = body_of(pdf, at->begin, at->end, read);
        // Comparing with the number in the object's own header catches a table that points to the
        // wrong object.
        if (read != number)
            unreadable("an object not where the table says");
        return text;
    };

    // A catalog that names its page tree and nothing else, a tree of pages alone.
    const std::string_view catalog = body(file.root);
    file.pages = reference_of(catalog, "/Pages");
    // The three names are /Type, /Catalog and /Pages. With a fourth, such as /Outlines, something
    // would be lost, since add does not carry a file's catalog over.
    if (catalog.find("/Catalog") == std::string_view::npos || names_in(catalog) != 3 ||
        file.pages == 0)
        unreadable("a catalog with more than its pages");
    const std::string_view pages = body(file.pages);
    size_t kids = pages.find("/Kids");
    size_t count = 0, at = pages.find("/Count");
    // The four names are /Type, /Pages, /Kids and /Count. An entry such as /MediaBox would be
    // inherited by the pages and lost when finish writes the common tree. `at` is tested before 6,
    // the length of "/Count", is added to it.
    if (pages.find("/Pages") == std::string_view::npos || names_in(pages) != 4 ||
        kids == std::string_view::npos || at == std::string_view::npos ||
        !number_at(pages, at += 6, count))
        unreadable("a page tree of more than pages");
    kids += 5;
    skip_white(pages, kids);
    if (kids >= pages.size() || pages[kids] != '[')
        unreadable("a page tree without its kids");
    ++kids;
    // At the closing bracket the attempt fails without passing it, so the next test finds it; a
    // broken reference leaves `kids` elsewhere and fails that test.
    for (uint32_t kid = 0; reference_at(pages, kids, kid);)
        file.kids.push_back(kid);
    if (!word_at(pages, kids, "]"))
        unreadable("a page tree's kids");
    // /Count gives the pages below the tree at any depth, so three kids and a count of 5 mean that
    // a kid is a tree itself.
    if (file.kids.size() != count)
        unreadable("a page tree of more than one level");
    return file;
}

// All output passes through here, because position_ supplies the offsets for the table; bytes
// written to out_ directly would put each later offset wrong.
void PdfJoiner::write(std::string_view bytes) {
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    position_ += bytes.size();
}

// `written` bytes of the first file are already in the output, and `tail` is the rest of it, with
// its table and trailer. This file keeps its object numbers, since the part already out refers to
// them; added files are numbered after it.
void PdfJoiner::start(size_t written, std::string_view tail) {
    const File file = read(tail, written);
    const auto pages = std::find_if(file.objects.begin(), file.objects.end(),
                                    [&](const Object &o) { return o.number == file.pages; });
    if (pages == file.objects.end())
        unreadable("a page tree written before the finish");
    position_ = written;
    offsets_ = file.offsets;
    root_ = file.root;
    info_ = file.info;
    pages_ = file.pages;
    kids_ = file.kids;
    // Everything the finish wrote but the page tree, which comes again at the end with the
    // pages of every file; the objects after it move up.
    const size_t table = file.objects.empty() ? 0 : file.objects.back().end;
    write(tail.substr(0, pages->begin));
    // With a tree of 60 bytes taken out, an object behind it at 1500 is entered at 1440. The
    // tree's own offset stays out of date until finish sets it.
    const size_t removed = pages->end - pages->begin;
    for (const Object &o : file.objects)
        if (o.begin > pages->begin)
            offsets_[o.number] -= removed;
    // Stops at the old table, which finish replaces together with the trailer.
    write(tail.substr(pages->end, table - pages->end));
}

void PdfJoiner::add(std::string_view pdf) {
    const File file = read(pdf, 0);
    // Numbers are given out in a pass of their own, because a body may refer to an object that
    // comes later in the file. Each is the next index of offsets_, where a 0 holds the place: with
    // 9 entries there, the first object carried over becomes number 9.
    std::vector<uint32_t> renumber(file.offsets.size(), 0);
    for (const Object &o : file.objects)
        if (o.number != file.root && o.number != file.info && o.number != file.pages) {
            renumber[o.number] = static_cast<uint32_t>(offsets_.size());
            offsets_.push_back(0);
        }
    // This makes each added page's /Parent lead to the common tree.
    renumber[file.pages] = pages_;
    // The order of this list, not that of the objects in the file, sets the order of the pages in
    // the result.
    for (uint32_t kid : file.kids) {
        if (kid >= renumber.size() || renumber[kid] == 0)
            unreadable("a page the file does not hold");
        kids_.push_back(renumber[kid]);
    }
    for (const Object &o : file.objects) {
        if (o.number == file.root || o.number == file.info || o.number == file.pages)
            continue;
        size_t number = 0;
        const std::string_view body = body_of(pdf, o.begin, o.end, number);
        // Has to be taken before write moves position_ on, so that it points at the object's
        // number.
        offsets_[renumber[o.number]] = position_;
        buffer_.clear();
        buffer_ += std::to_string(renumber[o.number]);
        buffer_ += " 0 obj";
        append_renumbered(body, renumber, buffer_);
        write(buffer_);
    }
}

void PdfJoiner::finish() {
    // The first file's catalog is already out and names pages_, so the common tree has to be
    // written under that number.
    offsets_[pages_] = position_;
    buffer_ = std::to_string(pages_) + " 0 obj\n<< /Type /Pages\n   /Kids [";
    for (uint32_t kid : kids_) {
        buffer_ += ' ';
        buffer_ += std::to_string(kid);
        buffer_ += " 0 R";
    }
    buffer_ += " ]\n   /Count " + std::to_string(kids_.size()) + "\n>>\nendobj\n";
    write(buffer_);
    // startxref has to give this position, so it is noted after the tree is out and before the
    // table is.
    const size_t xref = position_;
    buffer_ = "xref\n0 " + std::to_string(offsets_.size()) + "\n0000000000 65535 f \n";
    char entry[32];
    for (size_t n = 1; n < offsets_.size(); ++n) {
        // The format asks for entries of exactly 20 bytes, and the blank before the line end makes
        // up the last one. The buffer has room even for a size_t of 20 digits: 30 characters and
        // the closing null.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offsets_[n]);
        buffer_ += entry;
    }
    // /Size is the highest object number plus one, which is the length of offsets_, as it also has
    // an entry for object 0.
    buffer_ += "trailer\n<< /Size " + std::to_string(offsets_.size()) + "\n   /Root " +
               std::to_string(root_) + " 0 R\n";
    if (info_)
        buffer_ += "   /Info " + std::to_string(info_) + " 0 R\n";
    buffer_ += ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    write(buffer_);
}

bool PdfJoiner::can_join() {
    // The answer depends on how the cairo in use lays out its PDFs, so it is found by trial on the
    // first call and kept for the process.
    static const bool can = [] {
        std::string pdf;
        auto append = [](void *to, const unsigned char *data, unsigned int length) {
            static_cast<std::string *>(to)->append(reinterpret_cast<const char *>(data), length);
            return CAIRO_STATUS_SUCCESS;
        };
        cairo_surface_t *surface = cairo_pdf_surface_create_for_stream(append, &pdf, 100, 100);
        cairo_t *cr = cairo_create(surface);
        for (int page = 0; page < 2; ++page) {
            cairo_rectangle(cr, 10, 10, 20, 20);
            cairo_fill(cr);
            cairo_show_page(cr);
        }
        cairo_destroy(cr);
        // Cairo writes the end of the PDF, trailer included, when the surface is finished, so
        // `pdf` is complete only from here on, and the status is asked after it.
        cairo_surface_finish(surface);
        const bool made = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(surface);
        if (!made)
            return false;
        Nowhere nowhere;
        std::ostream out(&nowhere);
        try {
            PdfJoiner joiner(out);
            // The same PDF serves as the first file, with nothing of it written yet, and as the
            // added one: two pages taken twice must give four kids.
            joiner.start(0, pdf);
            joiner.add(pdf);
            joiner.finish();
            return joiner.kids_.size() == 4;
        } catch (const std::runtime_error &) {
            return false;
        }
    }();
    return can;
}

} // namespace ruzur::host::render
