// The document model as JSON (docs/json-schema.md). Written as it is read: the paragraphs
// one per line inside the "paragraphs" array, the notes and the end when the document ends.
#include <ostream>

#include <nlohmann/json.hpp>

#include "ruzur/renderer.h"

namespace ruzur::host {
namespace {

using nlohmann::json;

const char *alignment_name(Alignment a) {
    return a == Alignment::Centre ? "centre" : "normal";
}

const char *end_name(DocumentEnd end) {
    switch (end) {
    case DocumentEnd::EndMark:
        return "endMark";
    case DocumentEnd::SeekFailed:
        return "seekFailed";
    case DocumentEnd::EndOfInput:
        break;
    }
    return "endOfInput";
}

class JsonRenderer : public Renderer {
  public:
    JsonRenderer(const RenderOptions &options, std::ostream &out)
        : page_(*options.codepage), out_(out) {}

    void begin(const DocumentInfo &info) override {
        json head = {{"format", "ruzur-document"}, {"version", 1},
                     {"source", info.source},      {"fileType", info.fileType},
                     {"typeName", info.typeName},  {"codepage", std::string(page_.name())}};
        std::string text = head.dump();
        text.pop_back(); // leave the object open for the paragraphs
        out_ << text << ",\n\"paragraphs\": [";
        begun_ = true;
    }

    void paragraph(const Paragraph &p) override {
        if (!begun_)
            begin({});
        out_ << (first_ ? "\n" : ",\n") << paragraph_json(p).dump();
        first_ = false;
    }

    void end(const std::vector<Note> &notes, DocumentEnd how) override {
        if (!begun_)
            begin({});
        out_ << (first_ ? "],\n" : "\n],\n");
        out_ << "\"notes\": [";
        for (size_t i = 0; i < notes.size(); ++i) {
            const Note &n = notes[i];
            json note = {{"kind", n.kind == NoteKind::Other ? "other" : "numbered"},
                         {"number", n.number}};
            if (!n.ended)
                note["ended"] = false;
            note["paragraphs"] = json::array();
            for (const Paragraph &p : n.paragraphs)
                note["paragraphs"].push_back(paragraph_json(p));
            out_ << (i == 0 ? "\n" : ",\n") << note.dump();
        }
        out_ << (notes.empty() ? "],\n" : "\n],\n");
        out_ << "\"end\": " << json(end_name(how)).dump() << "\n}\n";
        out_.flush();
    }

  private:
    json paragraph_json(const Paragraph &p) const {
        const ParagraphFormat &f = p.format;
        json tabs = json::array();
        for (const TabStop &t : f.tabs) {
            json stop = {{"kind", t.kind == TabKind::Decimal ? "decimal" : "ordinary"},
                         {"position", t.position}};
            if (t.character != 0)
                stop["character"] = t.character;
            tabs.push_back(std::move(stop));
        }
        json out = {
            {"left", f.left},
            {"right", f.right},
            {"firstLine", f.firstLine},
            {"alignment", alignment_name(f.alignment)},
            {"spacing",
             {{"kind", f.spacing.kind == SpacingKind::Multiple ? "multiple" : "exact"},
              {"height", f.spacing.height}}},
            {"tabs", std::move(tabs)},
            {"textArea", {f.areaLeft, f.areaRight}},
        };
        if (!p.ended)
            out["ended"] = false;
        json content = json::array();
        for (const Inline &item : p.content)
            content.push_back(inline_json(item));
        out["content"] = std::move(content);
        return out;
    }

    json inline_json(const Inline &item) const {
        switch (item.kind) {
        case InlineKind::Tab:
            return {{"type", "tab"}};
        case InlineKind::SoftHyphen:
            return {{"type", "softHyphen"}};
        case InlineKind::PageBreak:
            return {{"type", "pageBreak"}};
        case InlineKind::NoteRef:
            return {{"type", "noteRef"}, {"note", item.note}};
        case InlineKind::Text:
            break;
        }
        const CharFormat &f = item.format;
        json run = {{"type", "text"}, {"text", page_.to_utf8(item.text)}};
        if (f.bold)
            run["bold"] = true;
        if (f.italic)
            run["italic"] = true;
        if (f.underline)
            run["underline"] = true;
        if (f.superscript)
            run["superscript"] = true;
        if (f.subscript)
            run["subscript"] = true;
        run["font"] = f.font;
        run["fontName"] = f.fontName;
        run["size"] = f.size;
        return run;
    }

    const CodePage &page_;
    std::ostream &out_;
    bool begun_ = false;
    bool first_ = true;
};

} // namespace

std::unique_ptr<Renderer> make_json_renderer(const RenderOptions &options, std::ostream &out) {
    return std::make_unique<JsonRenderer>(options, out);
}

} // namespace ruzur::host
