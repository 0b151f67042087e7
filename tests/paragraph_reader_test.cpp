// The paragraph-at-a-time reader gives what a whole read gives, straight and chunked, with
// each note there before the paragraph that refers to it.
#include <gtest/gtest.h>

#include "golden_support.h"
#include "ruzur/paragraph_reader.h"
#include "ruzur/session.h"

namespace ruzur::host {
namespace {

// Collects every example document once with read_document, then pulls it paragraph by paragraph in
// both read modes and requires an equal Document. The info is taken before the first pull, the
// notes and the end after next() has returned null.
TEST(ParagraphReader, PullsTheDocumentASessionReads) {
    for (const auto &path : test::example_documents()) {
        DocumentCollector whole;
        read_document(test::filter_module(), path, whole);
        for (ReadMode mode : {ReadMode::Straight, ReadMode::Chunked}) {
            SessionOptions options;
            options.mode = mode;
            options.source = path.string();
            ParagraphReader reader(test::filter_module(), Input::open_file(path), options);
            Document pulled;
            pulled.info = reader.info();
            while (const Paragraph *p = reader.next()) {
                // Checked inside the pull loop because notes() can still grow: after the last
                // paragraph a note that arrived too late would pass unnoticed.
                for (const Inline &item : p->content) {
                    if (item.kind == InlineKind::NoteRef) {
                        EXPECT_LT(item.note, reader.notes().size()) << path;
                    }
                }
                pulled.paragraphs.push_back(*p);
            }
            EXPECT_TRUE(reader.finished());
            // An exhausted reader keeps answering null.
            EXPECT_EQ(reader.next(), nullptr);
            pulled.notes = reader.notes();
            pulled.end = reader.end();
            EXPECT_EQ(pulled, whole.document) << path;
        }
    }
}

} // namespace
} // namespace ruzur::host
