// The native half of the ruzur package: conversion, identification and paragraph-at-a-time
// reading over the host library. The GIL is released while the filter reads and a renderer
// writes, so Python threads convert side by side.
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "ruzur/batch.h"
#include "ruzur/codepage.h"
#include "ruzur/filter_module.h"
#include "ruzur/host_module.h"
#include "ruzur/output_file.h"
#include "ruzur/page_layout.h"
#include "ruzur/paragraph_reader.h"
#include "ruzur/renderer.h"
#include "ruzur/session.h"

#ifndef RUZUR_VERSION
#define RUZUR_VERSION "0"
#endif

namespace py = pybind11;
namespace fs = std::filesystem;
namespace host = ruzur::host;

namespace {

// A name or a reason that holds one, as Python spells file names: os.fsdecode's str, whose
// undecodable bytes come back as surrogates (os.fsencode gives the bytes again).
py::str fs_str(const std::string &text) {
    PyObject *decoded =
        PyUnicode_DecodeFSDefaultAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    if (!decoded)
        throw py::error_already_set();
    return py::reinterpret_steal<py::str>(decoded);
}

// Raised as ruzur.InputError and ruzur.FilterLoadError, which live in ruzur._model.
struct InputFailure {
    std::string reason;
    std::optional<std::string> source;
    int code = 0; // errno, for the OSError subclass (FileNotFoundError, ...)
};
struct FilterFailure {
    std::string message;
};

// The Python classes the native code makes, looked up once. Never freed: they must outlive
// every object of this module, and the interpreter owns them at exit.
struct Types {
    py::object makeInputError, filterLoadError, formatUnavailable; // input_error makes the first
    py::object tabStop, spacing, run, tab, softHyphen, pageBreak, noteRef, paragraph, note;
};
Types *types = nullptr;

// ---- The filter ----

// Loaded on first use, or by load_filter(). A module replaced by another stays loaded for as
// long as a conversion or reader that started with it holds it.
std::mutex filterMutex;
std::shared_ptr<const host::FilterModule> filter;

fs::path module_dir() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&module_dir), &info) == 0 || !info.dli_fname)
        return {};
    return fs::absolute(info.dli_fname).parent_path();
}

std::shared_ptr<const host::FilterModule> load(const fs::path &path) {
    try {
        return std::make_shared<const host::FilterModule>(path);
    } catch (const host::FilterLoadError &e) {
        throw FilterFailure{"cannot load the filter library " + path.string() + ": " + e.what()};
    }
}

// An explicit path, else $RUZUR_FILTER, else beside this module (where pip puts it), the
// build tree, and the installed library, as the converter looks.
std::string load_filter(std::optional<std::string> path) {
    fs::path chosen;
    if (path)
        chosen = *path;
    else if (const char *env = std::getenv("RUZUR_FILTER"); env && *env)
        chosen = env;
    else
        chosen = host::FilterModule::default_path(module_dir());
    auto loaded = load(chosen);
    std::lock_guard lock(filterMutex);
    filter = std::move(loaded);
    return filter->path().string();
}

std::shared_ptr<const host::FilterModule> current_filter() {
    {
        std::lock_guard lock(filterMutex);
        if (filter)
            return filter;
    }
    load_filter(std::nullopt);
    std::lock_guard lock(filterMutex);
    return filter;
}

std::optional<std::string> filter_path() {
    std::lock_guard lock(filterMutex);
    if (!filter)
        return std::nullopt;
    return filter->path().string();
}

// ---- Options ----

// A document as the Python layer hands it on: a path, or its bytes.
struct Source {
    std::optional<std::string> path;
    std::vector<uint8_t> bytes;

    Source(const std::optional<std::string> &p, const std::optional<py::bytes> &data) : path(p) {
        if (!path && data) {
            const std::string_view view = *data;
            bytes.assign(view.begin(), view.end());
        }
    }
    // Opens it and hands it to `use` (which makes the session or reader: it may refuse the
    // input too), the input's failures raised with its name; call without the GIL.
    template <typename Use> auto open(Use &&use) {
        try {
            return use(path ? host::Input::open_file(*path)
                            : host::Input::from_bytes(std::move(bytes)));
        } catch (const host::InputError &e) {
            throw InputFailure{e.what(), path, e.code()};
        }
    }
};

const host::CodePage &code_page(const std::string &name) {
    if (const host::CodePage *page = host::CodePage::lookup(name))
        return *page;
    std::string known;
    for (auto n : host::CodePage::names())
        known += (known.empty() ? "" : ", ") + std::string(n);
    throw py::value_error("unknown code page '" + name + "' (known: " + known +
                          " and the single-byte pages of iconv)");
}

host::SessionOptions session_options(const Source &source, const std::optional<std::string> &type,
                                     bool chunked) {
    host::SessionOptions options;
    if (type) {
        try {
            options.fileType = host::parse_file_type(*type);
        } catch (const host::UnknownFileType &e) {
            throw py::value_error(e.what());
        }
    }
    options.mode = chunked ? host::ReadMode::Chunked : host::ReadMode::Straight;
    options.source = source.path.value_or("");
    return options;
}

const host::FormatInfo &output_format(const std::string &to) {
    const host::FormatInfo *format = host::find_format(to);
    if (!format)
        throw py::value_error(host::unknown_format_message(to));
    return *format;
}

// The converter's --codepage, --paper, --no-page-numbers and --keep-default-font.
host::RenderOptions render_options(const std::string &codepage, const std::string &paper,
                                   bool pageNumbers, bool keepDefaultFont) {
    host::RenderOptions render;
    render.codepage = &code_page(codepage);
    if (paper == "a4")
        render.paper = host::PaperSize::A4;
    else if (paper != "letter")
        throw py::value_error("unknown paper '" + paper + "' (known: letter, a4)");
    render.pageNumbers = pageNumbers;
    render.keepDefaultFont = keepDefaultFont;
    return render;
}

// ---- Conversion ----

py::object convert(std::optional<std::string> path, std::optional<py::bytes> data,
                   const std::string &to, const std::string &codepage,
                   std::optional<std::string> type, bool chunked, const std::string &paper,
                   bool pageNumbers, bool keepDefaultFont) {
    const host::FormatInfo *format = &output_format(to);
    host::RenderOptions render = render_options(codepage, paper, pageNumbers, keepDefaultFont);
    Source source(path, data);
    host::SessionOptions options = session_options(source, type, chunked);
    if (source.path)
        render.title = fs::path(*source.path).filename().string(); // as the converter names it
    auto module = current_filter();

    std::string out;
    {
        py::gil_scoped_release release;
        auto session = source.open([&](host::Input input) {
            return std::make_unique<host::Session>(*module, std::move(input), options);
        });
        std::ostringstream stream;
        auto renderer = host::make_renderer(format->name, render, stream);
        host::render(*session, *renderer);
        out = std::move(stream).str();
    }
    if (format->binary)
        return py::bytes(out);
    return py::str(out);
}

std::string identify(std::optional<std::string> path, std::optional<py::bytes> data,
                     std::optional<std::string> type) {
    Source source(path, data);
    host::SessionOptions options = session_options(source, type, false);
    auto module = current_filter();
    py::gil_scoped_release release;
    return source.open([&](host::Input input) {
        return host::Session(*module, std::move(input), options).type_name();
    });
}

py::list formats() {
    py::list out;
    for (const host::FormatInfo &f : host::formats())
        out.append(py::make_tuple(std::string(f.name), std::string(f.extension),
                                  std::string(f.description), f.binary));
    return out;
}

// ---- Batches ----

// The jobs of `ruzur -r -d DESTINATION ROOT`: (input, output or None, error) in plan order,
// every output named and checked.
// Names are bytes both ways; a reason may hold names, and comes as fs_str.
py::list plan_tree(const std::string &root, const std::string &destination, const std::string &to) {
    const host::FormatInfo &format = output_format(to);
    std::vector<host::BatchJob> jobs;
    {
        py::gil_scoped_release release;
        jobs = host::BatchPlan::from_tree(root, destination, format.extension).jobs();
    }
    py::list out;
    for (const host::BatchJob &job : jobs)
        out.append(
            py::make_tuple(py::bytes(job.input),
                           job.output ? py::object(py::bytes(job.output->native())) : py::none(),
                           fs_str(job.error)));
    return out;
}

// (input, output or None, whether the job fails already), as plan_tree's jobs.
using PlannedJobs = std::vector<std::tuple<std::string, std::optional<std::string>, bool>>;

std::vector<host::BatchJob> batch_jobs(const PlannedJobs &jobs) {
    std::vector<host::BatchJob> batch;
    batch.reserve(jobs.size());
    for (const auto &[input, output, fails] : jobs)
        batch.push_back({input, output ? std::optional<fs::path>(*output) : std::nullopt,
                         fails ? std::string("fails") : std::string()}); // its reason is not needed

    return batch;
}

// The jobs a batch refuses whatever its other jobs do, because of what is there before it
// starts, and those whose output it keeps (host::check_batch), over every job of the plan as
// plan_tree gives it, failed ones too. Returns ([(job index, reason)], [job index]).
py::tuple check_batch(const PlannedJobs &jobs, bool replace, bool keepExisting) {
    host::BatchCheck check;
    {
        py::gil_scoped_release release;
        check = host::check_batch(batch_jobs(jobs), replace, keepExisting);
    }
    py::list refused;
    for (const auto &[index, reason] : check.refused)
        refused.append(py::make_tuple(index, fs_str(reason)));
    return py::make_tuple(refused, py::cast(check.kept));
}

// Converts jobs as the converter's batch does, on `threads` threads: one (ok, error, bytes
// in, bytes out) per job, in order.
py::list run_jobs(const std::vector<std::tuple<std::string, std::string>> &jobs,
                  const std::string &to, const std::string &codepage,
                  std::optional<std::string> type, bool chunked, bool replace, unsigned threads,
                  const std::string &paper, bool pageNumbers, bool keepDefaultFont) {
    host::BatchOptions options;
    options.format = output_format(to).name;
    options.render = render_options(codepage, paper, pageNumbers, keepDefaultFont);
    options.session = session_options(Source(std::nullopt, std::nullopt), type, chunked);
    options.replace = replace;
    options.threads = std::max(1u, threads);
    std::vector<host::BatchJob> batch;
    batch.reserve(jobs.size());
    for (const auto &[input, output] : jobs)
        batch.push_back({input, fs::path(output), {}});
    auto module = current_filter();
    std::vector<host::JobResult> results;
    {
        py::gil_scoped_release release;
        results = host::run_batch(*module, batch, options);
    }
    py::list out;
    for (const host::JobResult &r : results)
        out.append(py::make_tuple(r.ok, fs_str(r.error), r.bytesIn, r.bytesOut));
    return out;
}

// ---- Reading paragraph by paragraph ----

class Reader {
  public:
    Reader(std::optional<std::string> path, std::optional<py::bytes> data,
           const std::string &codepage, std::optional<std::string> type, bool chunked)
        : page_(code_page(codepage)), module_(current_filter()) {
        Source source(path, data);
        host::SessionOptions options = session_options(source, type, chunked);
        py::gil_scoped_release release;
        reader_ = source.open([&](host::Input input) {
            return std::make_unique<host::ParagraphReader>(*module_, std::move(input), options);
        });
    }

    // (source, file type id, type name, code page)
    py::tuple info() const {
        const host::DocumentInfo &i = reader_->info();
        return py::make_tuple(fs_str(i.source), i.fileType, i.typeName, std::string(page_.name()));
    }

    // The next paragraph, or None at the end. Calls from several threads take turns; the
    // lock is taken without the GIL, so a thread waiting for it holds up no other.
    py::object next() {
        std::unique_lock lock(mutex_, std::defer_lock);
        const host::Paragraph *p = nullptr;
        {
            py::gil_scoped_release release;
            lock.lock();
            if (reader_) {
                p = reader_->next();
                if (!p)
                    release_input(true);
            }
        }
        return p ? paragraph(*p) : py::none();
    }

    py::list notes() {
        std::unique_lock lock(mutex_, std::defer_lock);
        {
            py::gil_scoped_release release;
            lock.lock();
        }
        py::list out;
        for (const host::Note &n : reader_ ? reader_->notes() : notes_)
            out.append(note(n));
        return out;
    }

    // Lets go of the input; next() then gives None.
    void close() {
        std::unique_lock lock(mutex_, std::defer_lock);
        py::gil_scoped_release release;
        lock.lock();
        if (reader_)
            release_input(false);
    }

    // How the document ended, once it has: "endMark", "endOfInput" or "seekFailed".
    py::object end() {
        std::unique_lock lock(mutex_, std::defer_lock);
        {
            py::gil_scoped_release release;
            lock.lock();
        }
        if (!end_)
            return py::none();
        switch (*end_) {
        case host::DocumentEnd::EndMark:
            return py::str("endMark");
        case host::DocumentEnd::SeekFailed:
            return py::str("seekFailed");
        case host::DocumentEnd::EndOfInput:
            break;
        }
        return py::str("endOfInput");
    }

  private:
    // Keeps what is still asked for once the input is closed: the notes, and how it ended.
    void release_input(bool finished) {
        notes_ = reader_->notes();
        if (finished)
            end_ = reader_->end();
        reader_.reset();
    }

    py::object paragraph(const host::Paragraph &p) const {
        const host::ParagraphFormat &f = p.format;
        py::tuple tabs(f.tabs.size());
        for (size_t i = 0; i < f.tabs.size(); ++i) {
            const host::TabStop &t = f.tabs[i];
            const bool decimal = t.kind == host::TabKind::Decimal;
            tabs[i] = types->tabStop(decimal ? "decimal" : "ordinary", t.position,
                                     decimal ? std::string(1, static_cast<char>(t.character))
                                             : std::string());
        }
        py::tuple content(p.content.size());
        for (size_t i = 0; i < p.content.size(); ++i)
            content[i] = item(p.content[i]);
        // The page-layout commands in the JSON output's keys.
        py::tuple page(p.pageCommands.size());
        for (size_t i = 0; i < p.pageCommands.size(); ++i) {
            const host::PageCommand &c = p.pageCommands[i];
            py::dict d;
            d["command"] = std::string(host::page_command_name(c.kind));
            if (host::page_command_value(c.kind) == host::PageCommandValue::Line) {
                d["line"] = c.value;
                d["text"] = page_.to_utf8(c.text);
            } else if (host::page_command_value(c.kind) == host::PageCommandValue::Number) {
                d["value"] = c.value;
            }
            page[i] = d;
        }
        return types->paragraph(
            f.left, f.right, f.firstLine,
            f.alignment == host::Alignment::Centre ? "centre" : "normal",
            types->spacing(f.spacing.kind == host::SpacingKind::Multiple ? "multiple" : "exact",
                           f.spacing.height),
            tabs, py::make_tuple(f.areaLeft, f.areaRight), content, p.ended, page);
    }

    py::object item(const host::Inline &i) const {
        switch (i.kind) {
        case host::InlineKind::Text: {
            const host::CharFormat &c = i.format;
            return types->run(page_.to_utf8(i.text), c.bold, c.italic, c.underline, c.superscript,
                              c.subscript, c.font, page_.to_utf8(c.fontName), c.size);
        }
        case host::InlineKind::Tab:
            return types->tab;
        case host::InlineKind::SoftHyphen:
            return types->softHyphen;
        case host::InlineKind::PageBreak:
            return types->pageBreak;
        case host::InlineKind::NoteRef:
            break;
        }
        return types->noteRef(i.note);
    }

    py::object note(const host::Note &n) const {
        py::tuple paragraphs(n.paragraphs.size());
        for (size_t i = 0; i < n.paragraphs.size(); ++i)
            paragraphs[i] = paragraph(n.paragraphs[i]);
        return types->note(n.kind == host::NoteKind::Other ? "other" : "numbered", n.number,
                           paragraphs, n.ended);
    }

    const host::CodePage &page_;
    std::shared_ptr<const host::FilterModule> module_; // kept loaded while the reader lives
    std::mutex mutex_;
    std::unique_ptr<host::ParagraphReader> reader_; // null once the input is closed
    std::vector<host::Note> notes_;                 // then the notes read
    std::optional<host::DocumentEnd> end_;          // and how it ended, if it did
};

} // namespace

PYBIND11_MODULE(_ruzur, m) {
    m.doc() = "The native part of the ruzur package; use the functions of ruzur itself.";
    m.attr("__version__") = RUZUR_VERSION;

    py::module_ model = py::module_::import("ruzur._model");
    types = new Types{model.attr("input_error"),  model.attr("FilterLoadError"),
                      model.attr("FormatUnavailable"),
                      model.attr("TabStop"),      model.attr("Spacing"),
                      model.attr("Run"),          model.attr("Tab")(),
                      model.attr("SoftHyphen")(), model.attr("PageBreak")(),
                      model.attr("NoteRef"),      model.attr("Paragraph"),
                      model.attr("Note")};
    py::register_exception_translator([](std::exception_ptr failure) {
        try {
            if (failure)
                std::rethrow_exception(failure);
        } catch (const InputFailure &e) {
            py::object error = types->makeInputError(
                fs_str(e.reason), e.source ? py::object(fs_str(*e.source)) : py::none(), e.code);
            PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(error.ptr())), error.ptr());
        } catch (const FilterFailure &e) {
            PyErr_SetString(types->filterLoadError.ptr(), e.message.c_str());
        } catch (const host::ModuleUnavailable &e) {
            PyErr_SetString(types->formatUnavailable.ptr(), e.what());
        }
    });

    m.def("load_filter", &load_filter, py::arg("path") = py::none());
    m.def("filter_path", &filter_path);
    m.def("convert", &convert, py::arg("path"), py::arg("data"), py::arg("to"), py::arg("codepage"),
          py::arg("file_type"), py::arg("chunked"), py::arg("paper"), py::arg("page_numbers"),
          py::arg("keep_default_font"));
    m.def("identify", &identify, py::arg("path"), py::arg("data"), py::arg("file_type"));
    m.def("formats", &formats);
    m.def("plan_tree", &plan_tree, py::arg("root"), py::arg("destination"), py::arg("to"));
    m.def("check_batch", &check_batch, py::arg("jobs"), py::arg("replace"),
          py::arg("keep_existing"));
    m.def("run_jobs", &run_jobs, py::arg("jobs"), py::arg("to"), py::arg("codepage"),
          py::arg("file_type"), py::arg("chunked"), py::arg("replace"), py::arg("threads"),
          py::arg("paper"), py::arg("page_numbers"), py::arg("keep_default_font"));
    py::class_<Reader>(m, "Reader")
        .def(py::init<std::optional<std::string>, std::optional<py::bytes>, const std::string &,
                      std::optional<std::string>, bool>(),
             py::arg("path"), py::arg("data"), py::arg("codepage"), py::arg("file_type"),
             py::arg("chunked"))
        .def("info", &Reader::info)
        .def("next", &Reader::next)
        .def("notes", &Reader::notes)
        .def("end", &Reader::end)
        .def("close", &Reader::close);
}
