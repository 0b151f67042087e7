// The document model as JSON (docs/json-schema.md). Written as it is read: the paragraphs
// one per line inside the "paragraphs" array, the notes and the end when the document ends;
// keys in a fixed order, the format before the content.
#include <ostream>

#include <nlohmann/json.hpp>

#include "ruzur/page_layout.h"
#include "ruzur/renderer.h"

namespace ruzur::host {
namespace {

using nlohmann::json;

// Every alignment other than Centre is written as "normal", so a value added to Alignment would
// silently read as "normal" here.
const char *alignment_name(Alignment a) {
    return a == Alignment::Centre ? "centre" : "normal";
}

const char *end_name(DocumentEnd end) {
    switch (end) {
    case DocumentEnd::EndMark:
        return "endMark";
    case DocumentEnd::SeekFailed:
        return "seekFailed";
    // Leaves the switch for the return below it, which also gives any value without a case of its
    // own a valid string.
    case DocumentEnd::EndOfInput:
        break;
    }
    return "endOfInput";
}

// Streams the document to out_ as one JSON object. begin() leaves the "paragraphs" array open,
// paragraph() appends to it, and end() closes it and adds the notes, so the calls must come in
// that order. Nothing is held back except the two caches of serialised keys.
class JsonRenderer : public Renderer {
  public:
    JsonRenderer(const RenderOptions &options, std::ostream &out)
        : page_(*options.codepage), out_(out) {}

    void begin(const DocumentInfo &info) override {
        // Strings go through json(...).dump() for their quotes and escapes. dump() throws on text
        // that is not UTF-8, so the source passes through valid_utf8 first.
        out_ << "{\"format\":\"ruzur-document\",\"version\":1,\"source\":"
             << json(valid_utf8(info.source)).dump() << ",\"fileType\":" << info.fileType
             << ",\"typeName\":" << json(info.typeName).dump()
             << ",\"codepage\":" << json(std::string(page_.name())).dump()
             << ",\n\"paragraphs\": [";
        begun_ = true;
    }

    void paragraph(const Paragraph &p) override {
        // Without an earlier begin(), a header from a default DocumentInfo is written, so that the
        // array being added to exists.
        if (!begun_)
            begin({});
        // The separator goes before each paragraph because, while streaming, it is not known
        // whether another will follow; JSON allows no trailing comma.
        out_ << (first_ ? "\n" : ",\n") << paragraph_json(p);
        first_ = false;
    }

    void end(const std::vector<Note> &notes, DocumentEnd how) override {
        if (!begun_)
            begin({});
        // With no paragraphs the bracket closes on the same line, giving "paragraphs": [];
        // otherwise it gets a line of its own.
        out_ << (first_ ? "],\n" : "\n],\n");
        out_ << "\"notes\": [";
        for (size_t i = 0; i < notes.size(); ++i) {
            const Note &n = notes[i];
            out_ << (i == 0 ? "\n" : ",\n") << "{\"kind\":\""
                 << (n.kind == NoteKind::Other ? "other" : "numbered")
                 << "\",\"number\":" << n.number;
            // Written only when false, so a reader must take a missing "ended" as true; paragraphs
            // follow the same rule.
            if (!n.ended)
                out_ << ",\"ended\":false";
            out_ << ",\"paragraphs\":[";
            for (size_t k = 0; k < n.paragraphs.size(); ++k)
                out_ << (k == 0 ? "" : ",") << paragraph_json(n.paragraphs[k]);
            out_ << "]}";
        }
        out_ << (notes.empty() ? "],\n" : "\n],\n");
        out_ << "\"end\": " << json(end_name(how)).dump() << "\n}\n";
        out_.flush();
    }

  private:
    // Written by hand rather than through json objects: documents have many paragraphs in
    // few formats, so each format's keys are serialised once and reused.
    std::string paragraph_json(const Paragraph &p) {
        std::string out;
        // Only the last format is remembered. The empty() test matters at the start: a first
        // paragraph with a default format would equal the default key and reuse an empty string,
        // losing the opening brace. format_keys() never returns an empty string.
        if (!(p.format == formatCache_.first) || formatCache_.second.empty())
            formatCache_ = {p.format, format_keys(p.format)};
        // This fragment opens the paragraph's object and leaves it open; the "]}" at the end
        // closes it.
        out += formatCache_.second;
        if (!p.ended)
            out += ",\"ended\":false";
        if (!p.pageCommands.empty())
            page_commands_json(out, p.pageCommands);
        out += ",\"content\":[";
        for (size_t i = 0; i < p.content.size(); ++i) {
            if (i != 0)
                out += ',';
            inline_json(out, p.content[i]);
        }
        out += "]}";
        return out;
    }

    // The page-layout commands before the paragraph: {"command":"PL","value":...}.
    void page_commands_json(std::string &out, const std::vector<PageCommand> &commands) {
        out += ",\"page\":[";
        for (size_t i = 0; i < commands.size(); ++i) {
            const PageCommand &c = commands[i];
            out += i == 0 ? "{" : ",{";
            out += "\"command\":\"";
            out += page_command_name(c.kind);
            out += '"';
            // The kind of value decides which keys follow "command": none, "line" with "text", or
            // "value".
            switch (page_command_value(c.kind)) {
            case PageCommandValue::None:
                break;
            case PageCommandValue::Line:
                out += ",\"line\":" + std::to_string(c.value);
                out += ",\"text\":" + json(page_.to_utf8(c.text)).dump();
                break;
            case PageCommandValue::Number:
                out += ",\"value\":" + std::to_string(c.value);
                break;
            }
            out += '}';
        }
        out += ']';
    }

    // Returns the start of a paragraph object, from "{" to the "textArea" array, without the
    // closing brace, so that paragraph_json() can append the keys that vary between paragraphs of
    // one format.
    static std::string format_keys(const ParagraphFormat &f) {
        std::string tabs = "[";
        for (const TabStop &t : f.tabs) {
            // A size above 1 means a tab stop already follows the opening bracket, so a comma is
            // due.
            if (tabs.size() > 1)
                tabs += ',';
            tabs += "{\"kind\":\"";
            tabs += t.kind == TabKind::Decimal  ? "decimal"
                    : t.kind == TabKind::Right  ? "right"
                    : t.kind == TabKind::Centre ? "centre"
                                                : "ordinary";
            tabs += "\",\"position\":" + std::to_string(t.position);
            // Written as a numeric code, not as a character; the key is left out when the code is
            // 0.
            if (t.character != 0)
                tabs += ",\"character\":" + std::to_string(t.character);
            tabs += '}';
        }
        tabs += ']';
        std::string out = "{\"left\":" + std::to_string(f.left);
        out += ",\"right\":" + std::to_string(f.right);
        out += ",\"firstLine\":" + std::to_string(f.firstLine);
        out += ",\"alignment\":\"" + std::string(alignment_name(f.alignment)) + '"';
        out += ",\"spacing\":{\"kind\":\"";
        out += f.spacing.kind == SpacingKind::Multiple ? "multiple" : "exact";
        out += "\",\"height\":" + std::to_string(f.spacing.height) + '}';
        out += ",\"tabs\":" + tabs;
        out += ",\"textArea\":[" + std::to_string(f.areaLeft) + ',' + std::to_string(f.areaRight) +
               ']';
        return out;
    }

    void inline_json(std::string &out, const Inline &item) {
        switch (item.kind) {
        case InlineKind::Tab:
            out += "{\"type\":\"tab\"}";
            return;
        case InlineKind::SoftHyphen:
            out += "{\"type\":\"softHyphen\"}";
            return;
        case InlineKind::PageBreak:
            out += "{\"type\":\"pageBreak\"}";
            return;
        case InlineKind::NoteRef:
            out += "{\"type\":\"noteRef\",\"note\":" + std::to_string(item.note) + '}';
            return;
        // Text alone goes on below the switch; the other kinds have written a whole object and
        // returned.
        case InlineKind::Text:
            break;
        }
        out += "{\"type\":\"text\",\"text\":";
        // The text is held in the code page's bytes and must become UTF-8 before dump() can take
        // it.
        out += json(page_.to_utf8(item.text)).dump();
        // Works as formatCache_ does, for successive runs of the same character format; run_keys()
        // always returns at least the font keys and the brace, so empty means not yet filled.
        if (!(item.format == runCache_.first) || runCache_.second.empty())
            runCache_ = {item.format, run_keys(item.format)};
        out += runCache_.second;
    }

    // Returns the tail of a text object: it starts with a comma and ends with the brace that
    // closes what inline_json() opened. Attributes appear only when set, so bold text in font 2 at
    // size 12 gives ,"bold":true,"font":2, then "fontName", then "size":12}.
    static std::string run_keys(const CharFormat &f) {
        std::string out;
        if (f.bold)
            out += ",\"bold\":true";
        if (f.italic)
            out += ",\"italic\":true";
        if (f.underline)
            out += ",\"underline\":true";
        if (f.superscript)
            out += ",\"superscript\":true";
        if (f.subscript)
            out += ",\"subscript\":true";
        out += ",\"font\":" + std::to_string(f.font);
        out += ",\"fontName\":" + json(f.fontName).dump();
        out += ",\"size\":" + std::to_string(f.size) + '}';
        return out;
    }

    // Each cache pairs a format with the keys made from it, and both must be replaced together.
    // They carry over from the main text into the notes.
    std::pair<ParagraphFormat, std::string> formatCache_;
    std::pair<CharFormat, std::string> runCache_;
    const CodePage &page_;
    std::ostream &out_;
    bool begun_ = false;
    bool first_ = true;
};

} // namespace

// The renderer keeps references to the code page and to out, so both must outlive it, and
// options.codepage must not be null.
std::unique_ptr<Renderer> make_json_renderer(const RenderOptions &options, std::ostream &out) {
    return std::make_unique<JsonRenderer>(options, out);
}

} // namespace ruzur::host
