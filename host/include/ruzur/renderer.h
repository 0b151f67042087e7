// Output formats: each renderer is a DocumentSink that writes one format to a stream.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ruzur/codepage.h"
#include "ruzur/document.h"
#include "ruzur/output_sink.h"

namespace ruzur::host {

enum class PaperSize : uint8_t { Letter, A4 };

// Where a paged renderer ended its pages and where the document's stored page ends (the
// editor's, InlineKind::PageBreak) fall, both as lines of text from the document's start.
struct PaginationReport {
    std::vector<int> pageEnds;
    std::vector<int> storedEnds;
};

struct RenderOptions {
    const CodePage *codepage = &CodePage::cp437(); // how 8-bit codes become Unicode
    std::string title; // a name for the document (e.g. the input's file name), may be empty

    // Fonts in HTML, RTF and PDF. Text in the filter's default font (kDefaultFont), which the
    // document never chose, is set by default in a fixed-pitch face, 10 characters per inch at
    // 12 pt, as the printer set it: columns lined up with blanks stay lined up. True keeps the
    // font the filter names for it.
    bool keepDefaultFont = false;

    // ---- Paged output (pdf) ----
    PaperSize paper = PaperSize::Letter;    // US Letter, WordStar's page, or A4
    bool pageNumbers = true;                // the page number centred in the bottom margin
    PaginationReport *pagination = nullptr; // filled by the PDF renderer when given
    // Threads the PDF renderer lays paragraphs out on, and draws the runs of pages of a long
    // document on: the same bytes for any number. 0: the cores the process may use; never more
    // than those, nor more than 8.
    unsigned threads = 0;
    // A PDF paragraph of one line in the fixed-pitch face is set from a table of the face's
    // glyphs instead of by Pango, with the same result; false sets every line by Pango (to
    // check that it is the same).
    bool directLines = true;
    // A PDF of more pages than these is drawn in runs of as many pages on several threads, the
    // files joined into one: the same bytes for any number of threads, and for a document of
    // no more pages the same bytes as on one surface. 0: every page on one surface.
    size_t pagesPerPart = 256;
};

class Renderer : public DocumentSink {
  public:
    // A renderer that wants the filter's calls themselves (the trace) returns a sink here;
    // the session then passes every call to it, as it arrives, besides building the model.
    virtual OutputSink *call_sink() { return nullptr; }
    // A renderer that must know something of the whole document before it can write its first
    // byte (RTF: the fonts, whose table comes first) returns a sink here. render() reads the
    // document into it once before the read that renders it, so the rendering read can write
    // as it goes. A renderer fed without that first read still writes the same bytes, only
    // holding them until the end.
    virtual DocumentSink *first_pass() { return nullptr; }
};

struct FormatInfo {
    std::string_view name;      // as -t/--to takes it: "text", "markdown", ...
    std::string_view extension; // for output file names, without the dot: "txt", "md", ...
    std::string_view description;
    bool binary = false; // output is bytes, not text
};

class UnknownFormat : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

// Every format make_renderer knows, in the order --list-formats shows them.
const std::vector<FormatInfo> &formats();
// The format by name, or by a file extension ("md", "htm", ...); null when none matches.
const FormatInfo *find_format(std::string_view name);
const FormatInfo *format_for_extension(std::string_view extension);
// "unknown output format 'NAME' (known: text, markdown, ...)", for a name find_format refused.
std::string unknown_format_message(std::string_view name);

// Throws UnknownFormat for a name that is not in formats(), and ModuleUnavailable
// (ruzur/host_module.h) when the format's module cannot be loaded.
std::unique_ptr<Renderer> make_renderer(std::string_view format, const RenderOptions &options,
                                        std::ostream &out);
// Why a format of formats() cannot be written here (PDF: its module, with Pango and Cairo,
// is missing or does not load), or empty when it can. Loads the format's module to know.
std::string format_unavailable(const FormatInfo &format);
// Whether the format's renderer is in a module of its own (PDF's), loaded on first use.
bool format_in_module(const FormatInfo &format);

// One factory per format, each defined in host/render/<name>.cpp; PDF's is built into its
// module (host/render/pdf_module.cpp), which make_renderer loads when a PDF is first made.
std::unique_ptr<Renderer> make_text_renderer(const RenderOptions &, std::ostream &);
std::unique_ptr<Renderer> make_markdown_renderer(const RenderOptions &, std::ostream &);
std::unique_ptr<Renderer> make_html_renderer(const RenderOptions &, std::ostream &);
std::unique_ptr<Renderer> make_rtf_renderer(const RenderOptions &, std::ostream &);
std::unique_ptr<Renderer> make_json_renderer(const RenderOptions &, std::ostream &);
std::unique_ptr<Renderer> make_trace_renderer(const RenderOptions &, std::ostream &);
std::unique_ptr<Renderer> make_docx_renderer(const RenderOptions &, std::ostream &);
std::unique_ptr<Renderer> make_odt_renderer(const RenderOptions &, std::ostream &);
std::unique_ptr<Renderer> make_pdf_renderer(const RenderOptions &, std::ostream &);

} // namespace ruzur::host
