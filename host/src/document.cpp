/*
 * Plays a stored document into a sink: begin first, then each paragraph preceded by the notes it
 * refers to, then the notes left over, and end last.
 */
#include "ruzur/document.h"

namespace ruzur::host {

void replay(const Document &document, DocumentSink &sink) {
    sink.begin(document.info);
    size_t delivered = 0; // notes go out before the paragraph that refers to them
    auto deliver_up_to = [&](size_t index) {
        // A first reference to note 2 sends notes 0, 1 and 2; a later one to note 1 sends nothing.
        for (; delivered <= index && delivered < document.notes.size(); ++delivered)
            sink.note(document.notes[delivered], delivered);
    };
    for (const Paragraph &p : document.paragraphs) {
        for (const Inline &item : p.content)
            if (item.kind == InlineKind::NoteRef)
                deliver_up_to(item.note);
        sink.paragraph(p);
    }
    if (!document.notes.empty())
        deliver_up_to(document.notes.size() - 1);
    sink.end(document.notes, document.end);
}

} // namespace ruzur::host
