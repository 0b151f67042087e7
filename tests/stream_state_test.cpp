// Opening a document, its defaults, and the state record's save and restore.
#include <cstring>

#include <gtest/gtest.h>

#include "ruzur/event_recorder.h"
#include "trace_support.h"
#include "ws/ws_proc.h"

using namespace ruzur;
using ruzur::host::EventRecorder;
using ruzur::host::FilterInstance;
using ruzur::host::MemoryBlockFile;

namespace {

// A filter instance over an in-memory file, with its events recorded. The instance uses the file's
// handle and the recorder, so it must stay declared after both: members are built in declaration
// order and destroyed in reverse. Tests call open themselves.
struct Opened {
    MemoryBlockFile file;
    EventRecorder recorder;
    FilterInstance instance;
    explicit Opened(test::Bytes bytes = {})
        : file(std::move(bytes)), instance(test::static_rtns(), file.handle(), recorder) {}
    // Refers to the live state inside the proc, so tests can change it; instance.save() instead
    // returns a separate record.
    WsSave &save() { return instance.proc()->save; }
};

TEST(StreamOpen, FileTypeRecordNamesTheEntryForTheId) {
    const struct {
        int16_t id;
        const char *name;
    } cases[] = {{1003, "WordStar 4 and Below"}, {1002, "WordStar 5"}, {1050, "WordStar 6"},
                 {1067, "WordStar 7"},           {1051, "WordStar 7"}, {7, "WordStar 7"}};
    for (const auto &c : cases) {
        Opened doc;
        FileTypeRecord record;
        // The fill contains no zero byte, so the string comparison also depends on open ending the
        // name itself.
        std::memset(&record, 0xCC, sizeof record);
        EXPECT_EQ(doc.instance.open(c.id, &record), 0);
        EXPECT_EQ(record.tag, 120);
        EXPECT_EQ(record.one, 1);
        EXPECT_STREQ(record.name, c.name) << c.id;
    }
}

TEST(StreamOpen, SetsEveryDefault) {
    Opened doc;
    // Dirties the whole state first, so that a default of 0 passes only if open writes it.
    std::memset(&doc.save(), 0x5A, sizeof(WsSave));
    EXPECT_EQ(doc.instance.open(VW_TYPE_WS4, nullptr), 0);
    const WsSave &s = doc.save();
    EXPECT_EQ(s.savedPosition, 0u);
    EXPECT_EQ(s.lineHeight, 240);
    EXPECT_EQ(s.lineSpacing, 1);
    EXPECT_EQ(s.attrFlags, 0);
    EXPECT_EQ(s.savedAttrFlags, 0);
    EXPECT_EQ(s.inNote, 0);
    EXPECT_EQ(s.formatLevel, 0);
    EXPECT_EQ(s.softEnd, 0);
    EXPECT_EQ(s.noteLenHigh | s.noteLenLow, 0);
    EXPECT_EQ(s.alignment, 1);
    EXPECT_EQ(s.savedAlignment, 1);
    EXPECT_EQ(s.firstLine, 1);
    EXPECT_EQ(s.noteBytesLeft, 0);
    EXPECT_EQ(s.leftMargin, 0);
    EXPECT_EQ(s.rightMargin, 65);
    EXPECT_EQ(s.wrapMargin, 65);
    EXPECT_EQ(s.paraIndent, 0);
    EXPECT_EQ(s.tabCount, 12);
    EXPECT_EQ(s.fontId, 5);
    EXPECT_EQ(s.fontSize, 24);
    // The twelve default stops run from 500 to 6000.
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(s.tabs[i].position, 500 * (i + 1));
        EXPECT_EQ(s.tabs[i].kind, 1);
    }
}

TEST(StreamOpen, SectionStartReachesRoutine26) {
    Opened doc;
    doc.instance.open(VW_TYPE_WS4);
    doc.instance.section();
    // The trace is compared whole, so this also shows that open records no event of its own.
    EXPECT_EQ(doc.recorder.lines(), (test::Trace{"SoSectionStart 0"}));
}

TEST(StateRecord, SaveAndRestoreCarryThePositionAndTheState) {
    test::Bytes bytes(5000, 'a');
    Opened doc(bytes);
    doc.instance.open(VW_TYPE_WS4);
    host::SavedState atStart = doc.instance.save();
    uint32_t position;
    // The record begins with the position as a 32-bit value in native byte order.
    std::memcpy(&position, atStart.data(), 4);
    EXPECT_EQ(position, 0u); // nothing delivered yet

    for (int i = 0; i < 100; ++i)
        vw_char_next(doc.instance.stream());
    doc.save().lineSpacing = 2;
    doc.instance.proc()->lineLen = 77; // the working line is not part of the record
    host::SavedState at100 = doc.instance.save();
    // Saving also writes the current position into the live state: 100 characters read give 100.
    EXPECT_EQ(doc.save().savedPosition, 100u);

    // Clears the call counts so that only the two restores are measured.
    doc.file.reset_calls();
    EXPECT_EQ(doc.instance.restore(atStart), 0);
    EXPECT_EQ(doc.save().lineSpacing, 1);
    EXPECT_EQ(VwCharTell(doc.instance.stream()), 0u);
    EXPECT_EQ(doc.instance.restore(at100), 0);
    EXPECT_EQ(doc.save().lineSpacing, 2);
    EXPECT_EQ(VwCharTell(doc.instance.stream()), 100u);
    EXPECT_EQ(doc.file.calls().total(), 0); // both positions lie in the buffer
    EXPECT_EQ(doc.instance.proc()->lineLen, 77);

    // Saving straight after a restore must reproduce the same record, position included.
    host::SavedState again = doc.instance.save();
    EXPECT_EQ(again, at100);
}

TEST(StateRecord, SeekThatFailsIsReported) {
    Opened doc(test::Bytes(5000, 'a'));
    doc.instance.open(VW_TYPE_WS4);
    host::SavedState state = doc.instance.save();
    // 4500 is inside the 5000-byte file but has to be outside the buffered part, because restoring
    // a buffered position makes no file call and so could not fail.
    uint32_t far = 4500;
    std::memcpy(state.data(), &far, 4);
    doc.file.set_fail_seeks(true);
    EXPECT_EQ(doc.instance.restore(state), -1);
}

} // namespace
