// The sample documents in examples/ through the real filter library, rendered as Markdown,
// HTML and RTF: compared with the checked-in outputs in tests/golden/, and read back by
// pandoc (and the HTML by xmllint).
//
// To regenerate the goldens after a deliberate change, run the tests with
// RUZUR_UPDATE_GOLDENS=1 and read the diff before committing it:
//     RUZUR_UPDATE_GOLDENS=1 build/tests/ruzur_tests --gtest_filter='RenderGolden*'
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "example_reader.h"
#include "golden_support.h"
#include "render_support.h"
#include "ruzur/filter_module.h"
#include "ruzur/session.h"

namespace ruzur::test {
namespace {

namespace fs = std::filesystem;

// The example as the model, and as the converter names it.

const char *const kFormats[] = {"markdown", "html", "rtf"};

TEST(RenderGolden, ExamplesInMarkdownHtmlAndRtf) {
    ASSERT_FALSE(example_documents().empty());
    for (const fs::path &example : example_documents()) {
        Document doc = read_example(example);
        for (const char *format : kFormats) {
            const host::FormatInfo *info = host::find_format(format);
            ASSERT_NE(info, nullptr);
            const std::string output = render(doc, format, titled(example));
            check_golden(example, info->extension, output);
        }
    }
}

// How pandoc shows the notes of each format: Markdown and RTF footnotes are its own and
// numbered in order; the HTML notes are ours, labelled as the text output labels them.
NoteMarks marks_for(std::string_view format) {
    return format == "html" ? label_marks() : ordinal_marks();
}

std::string reader_of(std::string_view format) {
    // Smart punctuation off: it would turn the text's straight quotes into curly ones.
    return format == "markdown" ? "markdown-smart" : std::string(format);
}

// The plain text pandoc extracts equals the document's text paragraph for paragraph, notes
// included. Both sides are normalised the same way: paragraphs split at blank lines, runs of
// blanks one space, soft hyphens and empty paragraphs dropped; superscripts and subscripts
// as their text (tests/pandoc_plain.lua).
TEST(RenderGolden, PandocReadsTheExamplesBack) {
    if (!have_pandoc())
        GTEST_SKIP() << "pandoc is not installed";
    for (const fs::path &example : example_documents()) {
        Document doc = read_example(example);
        for (const char *format : kFormats) {
            ToolResult r = pandoc_plain(reader_of(format), render(doc, format, titled(example)));
            ASSERT_EQ(r.status, 0) << example << " as " << format << ": " << r.err;
            EXPECT_EQ(r.err, "") << example << " as " << format;
            EXPECT_EQ(plain_paragraphs(r.out), expected_paragraphs(doc, marks_for(format)))
                << example << " as " << format;
        }
    }
}

// The same words as the text output, which lays them out on the page: compared with all
// whitespace collapsed, since the text output wraps and indents.
TEST(RenderGolden, ExpectedTextIsTheTextOutputsWords) {
    for (const fs::path &example : example_documents()) {
        Document doc = read_example(example);
        std::string words;
        // The text output shows "[label]" at the reference too.
        NoteMarks labels = label_marks();
        for (const std::string &p : expected_paragraphs(doc, NoteMarks{labels.text, labels.text}))
            words += (words.empty() ? "" : " ") + p;
        std::string text;
        for (const std::string &p : plain_paragraphs(render(doc, "text")))
            text += (text.empty() ? "" : " ") + p;
        EXPECT_EQ(text, words) << example;
    }
}

TEST(RenderGolden, ExamplesAreWellFormedHtml) {
    if (!have_tool("xmllint"))
        GTEST_SKIP() << "xmllint is not installed";
    for (const fs::path &example : example_documents()) {
        ToolResult r = run_tool("xmllint --noout \"$1\"",
                                render(read_example(example), "html", titled(example)));
        EXPECT_EQ(r.status, 0) << example << ": " << r.err;
        EXPECT_EQ(r.err, "") << example;
    }
}

} // namespace
} // namespace ruzur::test
