// The document model the host builds from the filter's output routine calls, and the
// streaming interface that hands it on paragraph by paragraph.
//
// Units: twips (1/1440 inch) for indents, tab positions and line heights; half points for
// font sizes. Text stays in the document's own 8-bit codes; a renderer turns it into Unicode
// through a CodePage (codepage.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ruzur::host {

inline constexpr int32_t kTwipsPerColumn = 144; // one WordStar column: 1/10 inch
inline constexpr int32_t kTextAreaTwips = 9360; // the 65-column text area
inline constexpr int32_t kDefaultFont = 5;      // "Tms Rmn"
inline constexpr int32_t kDefaultFontSize = 24; // half points: 12 pt

// The filter reports ordinary and decimal stops; right and centre stops are for models built
// by other means (the renderers place all four).
enum class TabKind : uint8_t { Ordinary = 1, Right = 2, Centre = 3, Decimal = 4 };

struct TabStop {
    TabKind kind = TabKind::Ordinary;
    uint16_t character = 0; // '.' for a decimal stop, else 0
    int32_t position = 0;   // twips from the text area's left edge
    bool operator==(const TabStop &) const = default;
};

// The filter knows two alignments: the normal one (code 1) and centred (code 3).
enum class Alignment : uint8_t { Normal = 1, Centre = 3 };

enum class SpacingKind : uint8_t {
    Multiple = 2, // height = line spacing x 240 twips: 240 single, 480 double
    Exact = 3,    // height = line spacing x line height, from the .LH command
};

struct LineSpacing {
    SpacingKind kind = SpacingKind::Exact;
    int32_t height = 240; // twips from one baseline to the next
    bool operator==(const LineSpacing &) const = default;
};

struct ParagraphFormat {
    int32_t left = 0;      // left indent, twips from the text area's left edge
    int32_t right = 0;     // right indent, twips from the text area's right edge
    int32_t firstLine = 0; // the first line's indent, twips from the text area's LEFT EDGE
                           // (not relative to `left`: left 720, firstLine 0 is a hanging indent)
    Alignment alignment = Alignment::Normal;
    LineSpacing spacing;
    std::vector<TabStop> tabs; // ascending positions
    int32_t areaLeft = 0;      // the text area, as SoSetTextArea reports it
    int32_t areaRight = kTextAreaTwips;
    bool operator==(const ParagraphFormat &) const = default;
};

struct CharFormat {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool superscript = false;
    bool subscript = false;
    int32_t font = kDefaultFont;     // index into the filter's font table WsInit
    std::string fontName;            // its name there; empty for a number the table has no name for
    int32_t size = kDefaultFontSize; // half points
    bool operator==(const CharFormat &) const = default;
};

enum class InlineKind : uint8_t {
    Text,       // `text` holds 8-bit codes, all in `format`
    Tab,        // SoEmitSpecial (1, 1)
    SoftHyphen, // SoEmitSpecial (3, 1): a place where the word may be broken
    PageBreak,  // SoEmitSpecial (4, 0): the editor ended a page after this line when it last
                // paginated; a hint (and a test of our pagination), not a forced break
    NoteRef,    // where a note begins in the text; `note` indexes Document::notes
};

// One piece of a paragraph. Consecutive characters with the same format make one Text item;
// a Text item is never empty.
struct Inline {
    InlineKind kind = InlineKind::Text;
    CharFormat format; // for every kind: the format in force where the item stands
    std::string text;  // Text only: the document's 8-bit codes (any value 0..255)
    size_t note = 0;   // NoteRef only
    bool operator==(const Inline &) const = default;
};

// A page-layout dot command (.PA, .CP, .PL, .MT, .MB, .PO, .HM, .FM, .HE, .FO, .OP, .PG,
// .PN, .PC, .LM, .RM), which the filter recognises and ignores and the host reads itself
// (page_layout.h). Lengths are in twips: a line is 240 (six to the inch), a column 144.
enum class PageCommandKind : uint8_t {
    NewPage,          // .PA
    ConditionalPage,  // .CP: a new page unless `value` (twips of lines) remain on this one
    PaperLength,      // .PL
    TopMargin,        // .MT
    BottomMargin,     // .MB
    HeaderMargin,     // .HM: from the header line to the first line of text
    FooterMargin,     // .FM: from the last line of text to the footer line
    PageOffset,       // .PO: from the paper's left edge to the text area, every page
    PageOffsetEven,   // .POE
    PageOffsetOdd,    // .POO
    LeftMargin,       // .LM: from the text area's left edge
    RightMargin,      // .RM: the right margin's column, from the text area's left edge
    Header,           // .HE (line 1), .H1 to .H3: `value` is the line, `text` its text
    Footer,           // .FO (line 1), .F1 to .F3
    OmitPageNumbers,  // .OP
    PrintPageNumbers, // .PG
    PageNumber,       // .PN: `value` is the number of the page the next line goes on
    PageNumberColumn, // .PC: `value` is the column (twips from the page offset)
};

struct PageCommand {
    PageCommandKind kind = PageCommandKind::NewPage;
    int32_t value = 0;
    std::string text; // Header and Footer: the document's 8-bit codes, '#' for the number
    bool operator==(const PageCommand &) const = default;
};

struct Paragraph {
    // The format in force when the paragraph ended: the filter reports a paragraph's indents
    // and alignment before its end, so the end is where they are known.
    ParagraphFormat format;
    std::vector<Inline> content;
    // The page-layout commands that stand before the paragraph's first line, in order (and,
    // where a .PA or .CP line ended a paragraph that ran on by a soft return, before the
    // paragraph that the host split off there).
    std::vector<PageCommand> pageCommands;
    // False only for the last paragraph when the input stopped before its paragraph end.
    bool ended = true;
    bool operator==(const Paragraph &) const = default;
};

enum class NoteKind : uint8_t {
    Numbered = 3, // SoNoteInfo (3, number): footnotes and endnotes
    Other = 4,    // SoNoteInfo (4, 4): an annotation
};

struct Note {
    NoteKind kind = NoteKind::Numbered;
    int32_t number = 1; // the number the note's text gives (1 when it gives none); 4 for Other
    std::vector<Paragraph> paragraphs;
    bool ended = true; // false when the input ended inside the note
    bool operator==(const Note &) const = default;
};

// How the document ended.
enum class DocumentEnd : uint8_t {
    EndMark,    // the end-of-document byte 0x1A
    EndOfInput, // the input ran out (WordStar 4 files often have no end mark)
    SeekFailed, // the input could not be repositioned past an extended sequence
};

struct DocumentInfo {
    std::string source;   // the input's name as given, "-" for stdin; may be empty
    int16_t fileType = 0; // the file-type id the document was opened with
    std::string typeName; // its name as the filter reports it, e.g. "WordStar 4 and Below"
    bool operator==(const DocumentInfo &) const = default;
};

// Receives a document as it is read: each main-text paragraph as soon as it ends, so memory
// stays flat for long documents. Notes are small and are also kept for the end: a note has
// always been passed to note() before the paragraph that refers to it.
class DocumentSink {
  public:
    virtual ~DocumentSink() = default;
    virtual void begin(const DocumentInfo &) {}
    virtual void paragraph(const Paragraph &) = 0;
    // paragraph() for a sink that can use the paragraph's storage: it may leave `p` in any
    // valid state, which the caller clears before filling it again.
    virtual void take_paragraph(Paragraph &p) { paragraph(p); }
    // A note has ended (or the input ended inside it); `index` is its NoteRef index.
    virtual void note(const Note &, size_t /*index*/) {}
    // The document is complete: every note in reference order, and how it ended.
    virtual void end(const std::vector<Note> & /*notes*/, DocumentEnd) {}
};

// The whole document in memory: what the JSON renderer and tests want.
struct Document {
    DocumentInfo info;
    std::vector<Paragraph> paragraphs;
    std::vector<Note> notes;
    DocumentEnd end = DocumentEnd::EndOfInput;
    bool operator==(const Document &) const = default;
};

class DocumentCollector : public DocumentSink {
  public:
    Document document;
    void begin(const DocumentInfo &info) override { document.info = info; }
    void paragraph(const Paragraph &p) override { document.paragraphs.push_back(p); }
    void end(const std::vector<Note> &notes, DocumentEnd how) override {
        document.notes = notes;
        document.end = how;
    }
};

// Replays a collected document into a sink, as a live read would have delivered it.
void replay(const Document &document, DocumentSink &sink);

} // namespace ruzur::host
