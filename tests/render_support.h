// Helpers for the renderer tests: documents built by hand, rendering through the factory,
// running outside readers (pandoc, xmllint) on the output, and the plain text a document
// should read as.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ruzur/codepage.h"
#include "ruzur/document.h"
#include "ruzur/renderer.h"

#include "golden_support.h"

namespace ruzur::test {

using host::CharFormat;
using host::Document;
using host::Inline;
using host::InlineKind;
using host::Note;
using host::NoteKind;
using host::Paragraph;

// ---- Building documents ----

constexpr unsigned B = 1, I = 2, U = 4, SUP = 8, SUB = 16;

inline CharFormat fmt(unsigned attrs = 0, int32_t font = host::kDefaultFont,
                      std::string fontName = "Tms Rmn", int32_t size = host::kDefaultFontSize) {
    CharFormat f;
    f.bold = attrs & B;
    f.italic = attrs & I;
    f.underline = attrs & U;
    f.superscript = attrs & SUP;
    f.subscript = attrs & SUB;
    f.font = font;
    f.fontName = std::move(fontName);
    f.size = size;
    return f;
}

inline Inline run(std::string codes, CharFormat f = fmt()) {
    Inline item;
    item.kind = InlineKind::Text;
    item.format = std::move(f);
    item.text = std::move(codes);
    return item;
}

inline Inline item(InlineKind kind, CharFormat f = fmt()) {
    Inline i;
    i.kind = kind;
    i.format = std::move(f);
    return i;
}

inline Inline note_ref(size_t index) {
    Inline i = item(InlineKind::NoteRef);
    i.note = index;
    return i;
}

inline Paragraph para(std::initializer_list<Inline> content) {
    Paragraph p;
    p.content = content;
    return p;
}

inline Note numbered_note(int32_t number, std::initializer_list<Paragraph> paragraphs) {
    Note n;
    n.kind = NoteKind::Numbered;
    n.number = number;
    n.paragraphs = paragraphs;
    return n;
}

// Paragraphs "a" to "d" on four pages: a header "Head #" numbered from 5; a .PA that changes
// nothing before "b"; a .PA before an empty paragraph (a stored page end alone), .OP after
// it before "c"; before "d" a .PA, then .PG, the header taken away and .PN 9.
inline Document sectioned_document() {
    using host::PageCommandKind;
    Document doc;
    doc.paragraphs = {para({run("a")}), para({run("b")}), para({item(InlineKind::PageBreak)}),
                      para({run("c")}), para({run("d")})};
    doc.paragraphs[0].pageCommands = {{PageCommandKind::Header, 1, "Head #"},
                                      {PageCommandKind::PageNumber, 5, {}}};
    doc.paragraphs[1].pageCommands = {{PageCommandKind::NewPage, 0, {}}};
    doc.paragraphs[2].pageCommands = {{PageCommandKind::NewPage, 0, {}}};
    doc.paragraphs[3].pageCommands = {{PageCommandKind::OmitPageNumbers, 0, {}}};
    doc.paragraphs[4].pageCommands = {{PageCommandKind::NewPage, 0, {}},
                                      {PageCommandKind::PrintPageNumbers, 0, {}},
                                      {PageCommandKind::Header, 1, ""},
                                      {PageCommandKind::PageNumber, 9, {}}};
    return doc;
}

// A document with a bit of everything the renderers handle: attributes, fonts, indents,
// centring, line spacing, tab stops, tabs, soft hyphens, a page break, notes of both kinds,
// characters from the code page's upper half, and text that is markup in some format.
inline Document sample_document() {
    Document doc;
    doc.info.source = "sample.ws";
    Paragraph title = para({run("The <Sample> & \"Test\" Letter", fmt(B))});
    title.format.alignment = host::Alignment::Centre;
    doc.paragraphs.push_back(title);
    doc.paragraphs.push_back(para({}));

    Paragraph body =
        para({run("Plain text, "), run("bold", fmt(B)), run(", "), run("italic", fmt(I)), run(", "),
              run("underlined", fmt(U)), run(", x"), run("2", fmt(SUP)), run(" and H"),
              run("2", fmt(SUB)), run("O; "), run("bold italic ", fmt(B | I)), run("mixed", fmt(B)),
              run(" words"), note_ref(0), run(".")});
    body.format.left = 720;
    body.format.right = 1440;
    body.format.firstLine = 1440;
    doc.paragraphs.push_back(body);

    Paragraph tabs = para({run("Item"), item(InlineKind::Tab), run("12.50"), item(InlineKind::Tab),
                           run("Courier", fmt(0, 3, "Courier", 20)), run(" back to normal")});
    tabs.format.tabs = {{host::TabKind::Ordinary, 0, 2880}, {host::TabKind::Decimal, '.', 5040}};
    tabs.format.spacing = {host::SpacingKind::Multiple, 480};
    doc.paragraphs.push_back(tabs);

    for (const char *line :
         {"# not a heading", "- not a list", "+ nor this", "1. not numbered", "2) nor this",
          "> not a quote", "* not a bullet", "a) not a letter", "| not | a | table |",
          "%not a title", ": not a definition", "<b>not a tag</b> &amp; not an entity",
          "`code` *em* _em_ [link](x)",
          "\\back\\slash {brace} ^sup^ ~sub~ $math$ @cite :smile:", "==== ---- ____"})
        doc.paragraphs.push_back(para({run(line)}));

    doc.paragraphs.push_back(para({run("Caf\x82 cr\x8Ame \x9B"
                                       "5 \xAB \xE1"
                                       "eta \xC9\xCD\xBB \xFB\xF8")}));
    Paragraph exact = para({run("Exact"), item(InlineKind::SoftHyphen), run("ly spaced line"),
                            item(InlineKind::PageBreak)});
    exact.format.spacing = {host::SpacingKind::Exact, 360};
    doc.paragraphs.push_back(exact);
    doc.paragraphs.push_back(
        para({run("A comment"), note_ref(1), run(", an empty note"), note_ref(2), run(".")}));

    doc.notes.push_back(numbered_note(1, {para({run("The note's text, "), run("bold", fmt(B))}),
                                          para({run("Its second paragraph.")})}));
    Note comment;
    comment.kind = NoteKind::Other;
    comment.number = 4;
    comment.paragraphs = {para({run("An annotation.")})};
    doc.notes.push_back(comment);
    doc.notes.push_back(numbered_note(2, {para({})}));
    doc.end = host::DocumentEnd::EndMark;
    return doc;
}

// ---- Rendering ----

inline std::string render(const Document &doc, std::string_view format,
                          const host::RenderOptions &options = {}) {
    std::ostringstream out;
    auto renderer = host::make_renderer(format, options, out);
    host::replay(doc, *renderer);
    return out.str();
}

// ---- Outside tools ----

struct ToolResult {
    int status = -1; // the exit status, -1 when it could not be run
    std::string out, err;
};

inline bool have_tool(const std::string &name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs `command` with "$1" the name of a file that holds `input`.
inline ToolResult run_tool(const std::string &command, const std::string &input,
                           const std::string &suffix = "") {
    namespace fs = std::filesystem;
    std::string base = (fs::temp_directory_path() / "ruzur-render-XXXXXX").string();
    std::vector<char> name(base.begin(), base.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    ToolResult result;
    if (fd < 0)
        return result;
    close(fd);
    fs::path in = std::string(name.data()) + suffix;
    fs::rename(name.data(), in);
    fs::path out = in.string() + ".out", err = in.string() + ".err";
    std::ofstream(in, std::ios::binary) << input;
    std::string line = "set -- '" + in.string() + "'; " + command + " >'" + out.string() + "' 2>'" +
                       err.string() + "'";
    int status = std::system(line.c_str());
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_file(out);
    result.err = read_file(err);
    fs::remove(in);
    fs::remove(out);
    fs::remove(err);
    return result;
}

inline bool have_pandoc() {
    return have_tool("pandoc");
}

// pandoc on `input`; `args` say what to read and write.
inline ToolResult pandoc(const std::string &args, const std::string &input) {
    return run_tool("pandoc " + args + " \"$1\"", input);
}

// The plain text pandoc extracts, one paragraph per entry, superscripts and subscripts as
// their text (tests/pandoc_plain.lua).
inline ToolResult pandoc_plain(const std::string &from, const std::string &input) {
    return pandoc("-f " + from +
                      " -t plain --wrap=none --lua-filter=" RUZUR_SOURCE_DIR
                      "/tests/pandoc_plain.lua",
                  input);
}

// ---- Plain text ----

// Paragraphs as a reader sees them: split at blank lines, every run of blanks one space,
// soft hyphens (U+00AD, invisible) dropped, empty paragraphs dropped.
inline std::vector<std::string> plain_paragraphs(std::string_view text) {
    std::vector<std::string> out;
    std::string current;
    auto flush = [&] {
        if (!current.empty())
            out.push_back(current);
        current.clear();
    };
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t nl = std::min(text.find('\n', pos), text.size());
        std::string line(text.substr(pos, nl - pos));
        for (size_t at; (at = line.find("\xC2\xAD")) != std::string::npos;)
            line.erase(at, 2);
        bool words = false;
        std::istringstream split(line);
        for (std::string word; split >> word;) {
            if (!current.empty())
                current += ' ';
            current += word;
            words = true;
        }
        if (!words)
            flush();
        pos = nl + 1;
    }
    flush();
    return out;
}

// How a format marks notes when pandoc reads it back: the mark at the reference and before
// the note's text, for the note with this index.
struct NoteMarks {
    std::function<std::string(const Document &, size_t)> reference;
    std::function<std::string(const Document &, size_t)> text;
};

// The document's text as plain paragraphs: the main text, then each note's paragraphs with
// the note's mark before the first.
inline std::vector<std::string>
expected_paragraphs(const Document &doc, const NoteMarks &marks,
                    const host::CodePage &page = host::CodePage::cp437()) {
    auto text_of = [&](const Paragraph &p) {
        std::string s;
        for (const Inline &i : p.content) {
            switch (i.kind) {
            case InlineKind::Text:
                s += page.to_utf8(i.text);
                break;
            case InlineKind::Tab:
                s += ' ';
                break;
            case InlineKind::NoteRef:
                s += marks.reference(doc, i.note);
                break;
            default:
                break;
            }
        }
        return s;
    };
    std::string all;
    for (const Paragraph &p : doc.paragraphs)
        all += text_of(p) + "\n\n";
    for (size_t n = 0; n < doc.notes.size(); ++n) {
        all += marks.text(doc, n) + " ";
        for (const Paragraph &p : doc.notes[n].paragraphs)
            all += text_of(p) + "\n\n";
        all += "\n\n";
    }
    return plain_paragraphs(all);
}

// Footnotes as pandoc numbers them: [1], [2], ... in order.
inline NoteMarks ordinal_marks() {
    auto mark = [](const Document &, size_t i) { return "[" + std::to_string(i + 1) + "]"; };
    return {mark, mark};
}

// Notes labelled as the text and HTML outputs label them: a numbered note by its number, an
// annotation as "*" and its count; "[label]" before the note's text.
inline NoteMarks label_marks() {
    auto label = [](const Document &doc, size_t i) {
        const Note &n = doc.notes[i];
        if (n.kind == NoteKind::Numbered)
            return std::to_string(n.number);
        int others = 0;
        for (size_t k = 0; k <= i; ++k)
            others += doc.notes[k].kind == NoteKind::Other;
        return "*" + std::to_string(others);
    };
    return {label, [label](const Document &doc, size_t i) { return "[" + label(doc, i) + "]"; }};
}

// ---- Attributes as a reader sees them ----

// One visible character and the attributes (B, I, U, SUP, SUB) it carries.
struct Styled {
    std::string utf8;
    unsigned attrs = 0;
    bool operator==(const Styled &) const = default;
};

inline std::ostream &operator<<(std::ostream &out, const Styled &s) {
    return out << s.utf8 << "/" << s.attrs;
}

// The visible characters of each paragraph of the model with their attributes; blanks are
// left out (where a blank's emphasis ends is a matter of markup, not of text).
inline std::vector<std::vector<Styled>>
styled_paragraphs(const std::vector<Paragraph> &paras,
                  const host::CodePage &page = host::CodePage::cp437()) {
    std::vector<std::vector<Styled>> out;
    for (const Paragraph &p : paras) {
        std::vector<Styled> chars;
        for (const Inline &i : p.content) {
            if (i.kind != InlineKind::Text)
                continue;
            unsigned attrs = (i.format.bold ? B : 0) | (i.format.italic ? I : 0) |
                             (i.format.underline ? U : 0) | (i.format.superscript ? SUP : 0) |
                             (i.format.subscript ? SUB : 0);
            for (char c : i.text)
                if (c != ' ')
                    chars.push_back({page.to_utf8(std::string(1, c)), attrs});
        }
        out.push_back(chars);
    }
    return out;
}

// The same from the HTML pandoc writes (pandoc -t html): the paragraphs' characters, each
// with the strong, em, u, sup and sub elements around it.
inline std::vector<std::vector<Styled>> styled_paragraphs_of_html(std::string_view html) {
    std::vector<std::vector<Styled>> out;
    std::vector<Styled> *current = nullptr;
    std::vector<unsigned> open; // the attribute of each open element, 0 for others
    static const std::pair<std::string_view, unsigned> kTags[] = {
        {"strong", B}, {"em", I}, {"u", U}, {"sup", SUP}, {"sub", SUB}};
    for (size_t i = 0; i < html.size();) {
        if (html[i] == '<') {
            size_t end = html.find('>', i);
            std::string_view tag = html.substr(i + 1, end - i - 1);
            i = end + 1;
            bool closing = !tag.empty() && tag[0] == '/';
            if (closing)
                tag.remove_prefix(1);
            std::string_view name = tag.substr(0, tag.find_first_of(" /"));
            if (name == "p") {
                if (!closing) {
                    out.emplace_back();
                    current = &out.back();
                } else {
                    current = nullptr;
                }
                continue;
            }
            if (tag.ends_with("/") || name == "br" || name == "hr")
                continue;
            unsigned attr = 0;
            for (auto [n, a] : kTags)
                if (n == name)
                    attr = a;
            if (closing) {
                if (!open.empty())
                    open.pop_back();
            } else {
                open.push_back(attr);
            }
            continue;
        }
        std::string ch;
        if (html[i] == '&') {
            size_t end = html.find(';', i);
            std::string_view entity = html.substr(i, end - i + 1);
            ch = entity == "&amp;"    ? "&"
                 : entity == "&lt;"   ? "<"
                 : entity == "&gt;"   ? ">"
                 : entity == "&quot;" ? "\""
                 : entity == "&#39;"  ? "'"
                                      : std::string(entity);
            i = end + 1;
        } else {
            size_t len = 1;
            auto lead = static_cast<unsigned char>(html[i]);
            if (lead >= 0xF0)
                len = 4;
            else if (lead >= 0xE0)
                len = 3;
            else if (lead >= 0xC0)
                len = 2;
            ch = std::string(html.substr(i, len));
            i += len;
        }
        if (!current || ch == " " || ch == "\n" || ch == "\t")
            continue;
        unsigned attrs = 0;
        for (unsigned a : open)
            attrs |= a;
        current->push_back({ch, attrs});
    }
    return out;
}

// Paragraphs of two runs with every pair of attribute sets, over texts that meet at word
// inner ends, blanks and punctuation, and of three runs with sets from a fixed pseudo-random
// sequence. `supAndSub` keeps sets with both superscript and subscript.
inline std::vector<Paragraph> attribute_mix(bool supAndSub) {
    static const std::pair<const char *, const char *> kPairs[] = {
        {"ab", "cd"}, {"ab ", "cd"}, {"ab", " cd"}, {"\"ab\"", "cd"}, {"ab", "(cd)"}, {"a.", "b"}};
    static const char *const kWords[] = {"ab", "c d", "\"e\"", "(f)", "g.", "h ", "*i*", "j_k"};
    auto allowed = [&](unsigned a) { return supAndSub || (a & (SUP | SUB)) != (SUP | SUB); };
    std::vector<Paragraph> out;
    for (auto [first, second] : kPairs)
        for (unsigned a = 0; a < 32; ++a)
            for (unsigned b = 0; b < 32; ++b)
                if (allowed(a) && allowed(b))
                    out.push_back(para({run(first, fmt(a)), run(second, fmt(b))}));
    uint32_t x = 12345;
    auto next = [&] {
        x = x * 1103515245 + 12345;
        return (x >> 16) & 0x7FFF;
    };
    while (out.size() < 8000) {
        Paragraph p;
        for (int k = 0; k < 3; ++k) {
            unsigned a = next() % 32;
            if (allowed(a))
                p.content.push_back(run(kWords[next() % 8], fmt(a)));
        }
        if (!p.content.empty())
            out.push_back(p);
    }
    return out;
}

} // namespace ruzur::test
