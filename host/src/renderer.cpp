/*
 * Finds the renderer for an output format given by name or file extension, and makes it. The table
 * kEntries drives the list of formats, the look-ups and the choice of factory: a renderer comes
 * from a function linked into the program or, if the entry names a module, from one fetched out of
 * that module. The FormatInfo pointers returned by the look-ups point into this table and stay
 * valid while the program runs.
 */
#include "ruzur/renderer.h"

#include <algorithm>

#include "ruzur/host_module.h"

namespace ruzur::host {
namespace {

using Factory = std::unique_ptr<Renderer> (*)(const RenderOptions &, std::ostream &);
// A renderer module's entry point (host/render/*_module.cpp): the renderer, owned by the caller.
using ModuleFactory = Renderer *(*)(const RenderOptions &, std::ostream &);

// An entry with an empty module must have make set, because make_renderer() then calls it
// unchecked. Unused places in otherExtensions stay empty.
struct Entry {
    FormatInfo info;
    Factory make; // null for a renderer in a module of its own
    std::string_view otherExtensions[2];
    std::string_view module = {}; // its file, loaded when the format is first used
};

// A format is offered once its renderer is built in (host/CMakeLists.txt).
const Entry kEntries[] = {
#ifdef RUZUR_HAVE_TEXT_RENDERER
    {{"text", "txt", "UTF-8 plain text laid out like the printed page"},
     make_text_renderer,
     {"text"}},
#endif
#ifdef RUZUR_HAVE_MARKDOWN_RENDERER
    {{"markdown", "md", "CommonMark with footnotes"}, make_markdown_renderer, {"markdown"}},
#endif
#ifdef RUZUR_HAVE_HTML_RENDERER
    {{"html", "html", "a standalone HTML5 document"}, make_html_renderer, {"htm", "xhtml"}},
#endif
#ifdef RUZUR_HAVE_RTF_RENDERER
    {{"rtf", "rtf", "Rich Text Format for word processors"}, make_rtf_renderer, {}},
#endif
#ifdef RUZUR_HAVE_DOCX_RENDERER
    {{"docx", "docx", "Office Open XML for Word and other word processors", true},
     make_docx_renderer,
     {}},
#endif
#ifdef RUZUR_HAVE_ODT_RENDERER
    {{"odt", "odt", "OpenDocument Text for LibreOffice and other word processors", true},
     make_odt_renderer,
     {}},
#endif
#ifdef RUZUR_HAVE_JSON_RENDERER
    {{"json", "json", "the document model as JSON"}, make_json_renderer, {}},
#endif
#ifdef RUZUR_HAVE_TRACE_RENDERER
    {{"trace", "trace", "every output routine call of the filter, one per line"},
     make_trace_renderer,
     {"log"}},
#endif
#ifdef RUZUR_HAVE_PDF_RENDERER
    {{"pdf", "pdf", "PDF pages as WordStar printed them", true}, nullptr, {}, "ruzur_pdf.so"},
#endif
};

// Folds A to Z alone, whatever the locale. The sizes are compared first because this form of
// std::equal would read past the end of a shorter b.
bool lower_equal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

const Entry *find_entry(std::string_view name) {
    for (const Entry &e : kEntries)
        if (lower_equal(e.info.name, name))
            return &e;
    return nullptr;
}

} // namespace

// Built once, on the first call. The list holds copies, so the same format has another address
// here than in find_format(); compare names, not pointers.
const std::vector<FormatInfo> &formats() {
    static const std::vector<FormatInfo> list = [] {
        std::vector<FormatInfo> out;
        for (const Entry &e : kEntries)
            out.push_back(e.info);
        return out;
    }();
    return list;
}

// A name wins over an extension: "markdown" matches as a name, while "md" and ".md" get there
// through format_for_extension().
const FormatInfo *find_format(std::string_view name) {
    if (const Entry *e = find_entry(name))
        return &e->info;
    return format_for_extension(name);
}

std::string unknown_format_message(std::string_view name) {
    std::string known;
    // With just text and markdown built in, the list reads "text, markdown".
    for (const FormatInfo &f : formats())
        known += (known.empty() ? "" : ", ") + std::string(f.name);
    return "unknown output format '" + std::string(name) + "' (known: " + known + ")";
}

const FormatInfo *format_for_extension(std::string_view extension) {
    // One leading dot is dropped, so ".HTM" finds html where that is built in. An empty string or
    // a lone dot gives null.
    if (!extension.empty() && extension.front() == '.')
        extension.remove_prefix(1);
    if (extension.empty())
        return nullptr;
    for (const Entry &e : kEntries) {
        if (lower_equal(e.info.extension, extension))
            return &e.info;
        for (std::string_view other : e.otherExtensions)
            if (!other.empty() && lower_equal(other, extension))
                return &e.info;
    }
    return nullptr;
}

std::unique_ptr<Renderer> make_renderer(std::string_view format, const RenderOptions &options,
                                        std::ostream &out) {
    const FormatInfo *info = find_format(format);
    if (!info)
        throw UnknownFormat("unknown output format '" + std::string(format) + "'");
    // Not null here: info points into kEntries, so its name is found there again.
    const Entry *entry = find_entry(info->name);
    if (entry->module.empty())
        return entry->make(options, out);
    // The compiler cannot check this cast, so the module's function must have exactly the
    // ModuleFactory signature.
    const auto make =
        reinterpret_cast<ModuleFactory>(module_entry(entry->module, "ruzur_module_make_renderer"));
    return std::unique_ptr<Renderer>(make(options, out));
}

bool format_in_module(const FormatInfo &format) {
    // Looked up by name because format may be a copy from formats(). A name outside the table
    // gives false.
    const Entry *entry = find_entry(format.name);
    return entry && !entry->module.empty();
}

std::string format_unavailable(const FormatInfo &format) {
    // The result is empty for a linked-in format and also for an unknown name; otherwise
    // module_unavailable() supplies it.
    const Entry *entry = find_entry(format.name);
    return entry && !entry->module.empty() ? module_unavailable(entry->module) : std::string();
}

} // namespace ruzur::host
