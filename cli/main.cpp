// ruzur: WordStar documents to text, Markdown, HTML, RTF, DOCX, ODT, PDF, JSON or a trace of
// the filter's calls.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "batch.h"
#include "module_converter.h"
#include "ruzur/codepage.h"
#include "ruzur/filter_module.h"
#include "ruzur/host_module.h"
#include "ruzur/renderer.h"
#include "ruzur/session.h"

#ifndef RUZUR_VERSION
// Used when the build defines no version; --version then prints "ruzur 0".
#define RUZUR_VERSION "0"
#endif

namespace {

// kNoFilter also when the module of the command or format (serve, PDF) cannot be loaded.
enum Exit { kAllConverted = 0, kSomeFailed = 1, kUsage = 2, kNoFilter = 3 };

// Returns the exit code so that a caller can report and leave in one statement.
int usage_error(const std::string &message) {
    std::cerr << "ruzur: " << message << "\nTry 'ruzur --help' for more information.\n";
    return kUsage;
}

void list_formats() {
    for (const auto &f : ruzur::host::formats()) {
        // Pads the name to ten columns and the extension to eight. The min keeps at least one
        // space and stops the unsigned subtraction from wrapping: "text" gets 10 - 4 = 6 spaces, a
        // name of twelve letters gets 10 - 9 = 1.
        std::cout << f.name << std::string(10 - std::min<size_t>(9, f.name.size()), ' ') << '.'
                  << f.extension << std::string(8 - std::min<size_t>(7, f.extension.size()), ' ')
                  << f.description;
        if (const std::string why = ruzur::host::format_unavailable(f); !why.empty())
            std::cout << " (not available: " << why << ')';
        std::cout << '\n';
    }
}

#ifdef RUZUR_HAVE_SERVE
// The viewer's server with its HTTP library is a module, loaded for this command alone.
int serve(int argc, char **argv) {
    using ServeMain = int (*)(int, char **);
    ServeMain serve_main = nullptr;
    try {
        // The entry comes back untyped, so the cast has to match the signature the module exports.
        // A module that cannot be loaded ends the command with kNoFilter.
        serve_main = reinterpret_cast<ServeMain>(
            ruzur::host::module_entry("ruzur_serve.so", "ruzur_module_serve_main"));
    } catch (const ruzur::host::ModuleUnavailable &e) {
        std::cerr << "ruzur: serve cannot be started: " << e.what() << '\n';
        return kNoFilter;
    }
    return serve_main(argc, argv);
}
#endif

// What the command line asks for; the defaults are those of a command naming documents alone.
struct CommandLine {
    std::vector<std::string> inputs;
    std::string format, output, outputDir, type, codepage = "cp437", filter;
    bool recursive = false, force = false, chunked = false, identify = false, listFormats = false,
         quiet = false, keepDefaultFont = false, skipExisting = false;
    // hardware_concurrency may return 0 when the count is unknown; at least one job is kept.
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    std::string paper = "letter"; // pages (pdf)
    bool noPageNumbers = false;
};

// Reads the options into `line`; an exit code when the command ends here (help, version, a
// usage error).
std::optional<int> parse_options(int argc, char **argv, CommandLine &line) {
    // Options are bound straight to the fields of `line`, so one that is not given leaves its
    // default in place.
    CLI::App app{"Convert WordStar documents to text, Markdown, HTML, RTF, DOCX, ODT, PDF, JSON "
                 "or a trace."};
    app.name("ruzur");
    app.add_option("FILE", line.inputs, "WordStar documents; - reads standard input");
    app.add_option("-t,--to", line.format, "output format (see --list-formats)");
    app.add_option("-o,--output", line.output,
                   "output file for a single input; - is standard output");
    app.add_option("-d,--output-dir", line.outputDir, "directory for the outputs of many inputs");
    app.add_flag("-r,--recursive", line.recursive, "convert the files below directories given");
    auto *forceFlag = app.add_flag("-f,--force", line.force, "replace existing output files");
    // Giving this together with --force is a parse error and ends as a usage error.
    app.add_flag("--skip-existing", line.skipExisting,
                 "keep output files that exist and convert the rest (resuming a batch)")
        ->excludes(forceFlag);
    app.add_option("-j,--jobs", line.jobs,
                   "documents converted at once; for one PDF, the threads that lay it out and "
                   "draw its pages (default: the cores)")
        ->check(CLI::Range(1u, 4096u));
    app.add_option("--type", line.type, "read as this file type: a name (\"WordStar 7\") or an id");
    app.add_option("--codepage", line.codepage, "code page of the documents' 8-bit characters");
    app.add_flag("--keep-default-font", line.keepDefaultFont,
                 "HTML, RTF, DOCX, ODT, PDF: the default font as named, not fixed pitch");
    app.add_flag("--chunked", line.chunked, "read paragraph by paragraph, saving and restoring");
    app.add_option("--filter", line.filter, "the filter library to load");
    app.add_flag("--identify", line.identify, "print each input's file type and convert nothing");
    app.add_flag("--list-formats", line.listFormats, "print the output formats");
    app.add_flag("-q,--quiet", line.quiet, "no progress line and no summary");
    // Pages (pdf).
    app.add_option("--paper", line.paper, "paper of the pages: letter (default) or a4")
        ->check(CLI::IsMember({"letter", "a4"}, CLI::ignore_case));
    app.add_flag("--no-page-numbers", line.noPageNumbers, "leave the page numbers out");
    app.set_version_flag("--version", std::string("ruzur ") + RUZUR_VERSION);

    // Help and version requests are exceptions derived from ParseError, so they must be caught
    // before it. Otherwise --help would end as a usage error instead of printing its text and
    // returning 0.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        return usage_error(e.what());
    }
    return std::nullopt;
}

// Whether every argument names a document: the parser would only collect them, and building
// its options is most of what the converter itself does to start (`find ... -exec ruzur {} \;`).
bool only_documents(int argc, char **argv) {
    // A lone "-" or an empty argument also goes to the parser. Without arguments the range is
    // empty and the answer is true, which leads main to "no input files".
    return std::all_of(argv + 1, argv + argc,
                       [](const char *arg) { return arg[0] != '-' && arg[0] != '\0'; });
}

} // namespace

int main(int argc, char **argv) {
    namespace fs = std::filesystem;
    namespace host = ruzur::host;
    // Has to come before anything that could load a module.
    ruzur::cli::prepare_modules();
#ifdef RUZUR_HAVE_SERVE
    // Recognised only as the first argument, before options are parsed; a document of that name
    // can be given as ./serve.
    if (argc > 1 && std::string_view(argv[1]) == "serve") {
        // On success this does not return: the other converter starts over with the same
        // arguments. Otherwise serve is tried in this process, with "serve" as its argv[0].
        ruzur::cli::use_module_converter(argv);
        return serve(argc - 1, argv + 1);
    }
#endif

    CommandLine line;
    if (only_documents(argc, argv))
        line.inputs.assign(argv + 1, argv + argc);
    else if (const auto status = parse_options(argc, argv, line))
        return *status;

    // Handled before the inputs are checked, since listing needs none.
    if (line.listFormats) {
        ruzur::cli::use_module_converter(argv); // to say whether the modules load
        list_formats();
        return kAllConverted;
    }
    if (line.inputs.empty())
        return usage_error("no input files");

    ruzur::cli::BatchOptions options;
    options.identify = line.identify;
    // Only a batch refuses to replace existing outputs; a file named with -o is replaced.
    options.replace = line.force || line.outputDir.empty();
    // Without --output-dir, --skip-existing changes nothing here.
    options.keepExisting = line.skipExisting && !line.outputDir.empty();
    options.threads = line.jobs;

    // The format: named, else from the output file's extension, else text.
    if (!line.format.empty()) {
        // An unknown name given with --to is an error, while an unknown extension of the output
        // file falls back to text. With neither, the default in the options stays.
        const host::FormatInfo *info = host::find_format(line.format);
        if (!info)
            return usage_error(host::unknown_format_message(line.format));
        options.format = info->name;
    } else if (!line.output.empty() && line.output != "-") {
        const host::FormatInfo *info =
            host::format_for_extension(fs::path(line.output).extension().string());
        options.format = info ? info->name : "text";
    }
    // Looked up again because the name may come from the default or the fallback, and a build can
    // lack that format.
    const host::FormatInfo *info = host::find_format(options.format);
    if (!info)
        return usage_error("output format '" + options.format + "' is not built in");
    // Identifying renders nothing, so it needs neither a module nor an available format.
    if (!line.identify) {
        // The process is replaced before any input is read or output written, so the new one can
        // start from the beginning. If this call returns, the check below gives the reason the
        // format cannot be used.
        if (host::format_in_module(*info))
            ruzur::cli::use_module_converter(argv);
        if (const std::string why = host::format_unavailable(*info); !why.empty()) {
            std::cerr << "ruzur: the " << info->name << " format is not available: " << why << '\n';
            return kNoFilter;
        }
    }

    options.render.keepDefaultFont = line.keepDefaultFont;
    // Lowered for the comparison, so "A4" and "a4" both choose A4; the parser has already refused
    // anything but the two papers.
    options.render.paper =
        CLI::detail::to_lower(line.paper) == "a4" ? host::PaperSize::A4 : host::PaperSize::Letter;
    options.render.pageNumbers = !line.noPageNumbers;
    // A package of bytes is no use on a terminal, and can upset it.
    if (info->binary && !line.identify && line.outputDir.empty() &&
        (line.output.empty() || line.output == "-") && isatty(STDOUT_FILENO))
        return usage_error("cannot write " + std::string(info->name) +
                           " output to a terminal (use -o FILE or redirect it)");

    // A null page means the name is unknown; the message then lists the known names, separated by
    // commas.
    options.render.codepage = host::CodePage::lookup(line.codepage);
    if (!options.render.codepage) {
        std::string known;
        for (auto name : host::CodePage::names())
            known += (known.empty() ? "" : ", ") + std::string(name);
        return usage_error("unknown code page '" + line.codepage + "' (known: " + known +
                           " and the single-byte pages of iconv)");
    }
    if (!line.type.empty()) {
        try {
            options.session.fileType = host::parse_file_type(line.type);
        } catch (const host::UnknownFileType &e) {
            return usage_error(e.what());
        }
    }
    options.session.mode = line.chunked ? host::ReadMode::Chunked : host::ReadMode::Straight;

    if (!line.output.empty() && !line.outputDir.empty())
        return usage_error("--output and --output-dir exclude each other");
    // Left unset when the option was not given, so that from_inputs can tell the cases apart.
    std::optional<fs::path> dir, file;
    if (!line.outputDir.empty())
        dir = line.outputDir;
    if (!line.output.empty())
        file = line.output;
    auto jobsList =
        host::BatchPlan::from_inputs(line.inputs, line.recursive, dir, file, info->extension);
    if (!line.identify && !dir) {
        // A folder can turn one argument into several jobs: one folder holding three documents
        // gives 3 jobs for 1 input, and they cannot share one output. Identifying is exempt
        // because it writes no documents.
        bool expanded = jobsList.size() != line.inputs.size();
        if (line.inputs.size() > 1 || expanded)
            return usage_error("several inputs need --output-dir DIR");
    }
    // Each comparison adds 0 or 1, so "a.ws - -" gives 2 and is refused; a second reader would
    // find the stream used up.
    size_t fromStdin = 0;
    for (size_t i = 0; i < jobsList.size(); ++i)
        fromStdin += jobsList.input(i) == "-";
    if (fromStdin > 1)
        return usage_error("standard input can be read only once");

    // Declared outside the try block because the module has to outlive the whole run. It is loaded
    // only now, so mistakes on the command line are reported even when the library is absent.
    std::unique_ptr<host::FilterModule> module;
    const fs::path filterPath =
        line.filter.empty() ? host::FilterModule::default_path() : fs::path(line.filter);
    try {
        module = std::make_unique<host::FilterModule>(filterPath);
    } catch (const host::FilterLoadError &e) {
        std::cerr << "ruzur: cannot load the filter library " << filterPath.string() << ": "
                  << e.what() << '\n';
        return kNoFilter;
    }

    // The progress line redraws itself with terminal escapes, so it is left out when stderr is a
    // file or a pipe, and for a single document.
    options.progress = !line.quiet && jobsList.size() > 1 && isatty(STDERR_FILENO);
    const auto result = ruzur::cli::run(*module, jobsList, options);
    if (jobsList.size() > 1 && !line.quiet) {
        std::cerr << result.converted << " converted, " << result.failed << " failed";
        if (line.skipExisting)
            std::cerr << ", " << result.kept << " kept (existing)";
        std::cerr << '\n';
    }
    // Kept outputs are not failures: a resumed batch that finds everything done returns 0.
    return result.failed == 0 ? kAllConverted : kSomeFailed;
}
