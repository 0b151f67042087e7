// The filter's outward face, through the shared library loaded as a host loads it.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "golden_support.h"
#include "ruzur/filter_module.h"
#include "ruzur/session.h"
#include "trace_support.h"
#include "ws/ws_proc.h"

using ruzur::host::FilterModule;

namespace {

// Used by the tests that look entry points up by name in the loaded library; the output table test
// calls the linked-in functions directly instead.
const FilterModule &module() {
    return ruzur::test::filter_module();
}

// The count passed by the host limits how far the table is filled: with 18 the DoSpecial slot
// keeps its fill pattern, and with 19 it is set. An older host with a shorter table relies on
// nothing being written past its end.
TEST(EntryPoints, TableSlotsFollowTheHostsSlotCount) {
    FilterRtns table;
    std::memset(&table, 0xAB, sizeof table);
    auto getRtns = reinterpret_cast<VwGetRtnsFn>(module().symbol("VwGetRtns"));
    getRtns(&table, 18);
    // Carries the same byte pattern as the table, so equality means the slot was not written,
    // which a null check could not tell apart from a slot that was cleared.
    void *untouched;
    std::memset(&untouched, 0xAB, sizeof untouched);
    EXPECT_EQ(reinterpret_cast<void *>(table.DoSpecial), untouched);
    EXPECT_EQ(table.Reserved16, nullptr);
    EXPECT_EQ(table.Reserved17, nullptr);

    getRtns(&table, 19);
    EXPECT_EQ(reinterpret_cast<void *>(table.DoSpecial), module().symbol("VwDoSpecial"));
    // Each slot is compared with the address exported under its name, so two entries swapped in
    // the table are caught even where their signatures agree.
    const struct {
        void *slot;
        const char *name;
    } slots[] = {
        {reinterpret_cast<void *>(table.StreamOpen), "VwStreamOpen"},
        {reinterpret_cast<void *>(table.StreamSection), "VwStreamSection"},
        {reinterpret_cast<void *>(table.StreamRead), "VwStreamRead"},
        {reinterpret_cast<void *>(table.StreamTell), "VwStreamTell"},
        {reinterpret_cast<void *>(table.StreamSeek), "VwStreamSeek"},
        {reinterpret_cast<void *>(table.GetInfo), "VwGetInfo"},
        {reinterpret_cast<void *>(table.GetData), "VwGetData"},
        {reinterpret_cast<void *>(table.SetData), "VwSetData"},
        {reinterpret_cast<void *>(table.LocalUp), "VwLocalUp"},
        {reinterpret_cast<void *>(table.LocalDown), "VwLocalDown"},
        {reinterpret_cast<void *>(table.AllocProc), "VwAllocProc"},
        {reinterpret_cast<void *>(table.FreeProc), "VwFreeProc"},
        {reinterpret_cast<void *>(table.SetUser), "VwSetUser"},
        {reinterpret_cast<void *>(table.SetSoRtn), "VwSetSoRtn"},
        {reinterpret_cast<void *>(table.StreamClose), "VwStreamClose"},
        {reinterpret_cast<void *>(table.StreamReadRecord), "VwStreamReadRecord"},
    };
    for (const auto &s : slots)
        EXPECT_EQ(s.slot, module().symbol(s.name)) << s.name;
}

// Each item writes its own number of bytes into a plain buffer and returns 1. The caller passes no
// size, so the widths checked here are part of the contract with the host.
TEST(EntryPoints, InformationItems) {
    const FilterRtns &rtns = module().rtns();
    const struct {
        uint16_t item;
        uint16_t value;
    } words[] = {{1, 840}, {2, 2892}, {3, 1600}, {4, 400}, {5, 440}, {6, 4}, {10, 0}, {11, 0}};
    for (const auto &w : words) {
        // The second word is a guard: an item that wrote 32 bits instead of 16 would overwrite it.
        uint16_t buffer[2] = {0xEEEE, 0xEEEE};
        EXPECT_EQ(rtns.GetInfo(buffer, w.item, nullptr), 1);
        EXPECT_EQ(buffer[0], w.value) << "item " << w.item;
        EXPECT_EQ(buffer[1], 0xEEEE) << "item " << w.item << " wrote past its value";
    }

    // Item 7 writes four ids without an end mark, as the guard in the fifth place shows. Their
    // order is that of the file type records checked further down.
    uint16_t ids[5] = {0, 0, 0, 0, 0xEEEE};
    EXPECT_EQ(rtns.GetInfo(ids, 7, nullptr), 1);
    EXPECT_EQ(ids[0], 1003);
    EXPECT_EQ(ids[1], 1002);
    EXPECT_EQ(ids[2], 1050);
    EXPECT_EQ(ids[3], 1067);
    EXPECT_EQ(ids[4], 0xEEEE);

    // The date and time are fixed texts, so a build that put in its own compile date would fail
    // here.
    char date[13] = {};
    EXPECT_EQ(rtns.GetInfo(date, 8, nullptr), 1);
    EXPECT_STREQ(date, "Oct 12 1995");
    char time[10] = {};
    EXPECT_EQ(rtns.GetInfo(time, 9, nullptr), 1);
    EXPECT_STREQ(time, "17:09:11");
    uint32_t marker = 0;
    EXPECT_EQ(rtns.GetInfo(&marker, 12, nullptr), 1);
    EXPECT_EQ(marker, VW_FILTER_MARKER);

    // These item numbers lie outside the known range 1 to 12; the call must return 0 and leave the
    // buffer alone.
    for (uint16_t unknown : {0, 13, 65535}) {
        uint32_t untouched = 0xDEADBEEF;
        EXPECT_EQ(rtns.GetInfo(&untouched, unknown, nullptr), 0);
        EXPECT_EQ(untouched, 0xDEADBEEF);
    }
}

// A record is a 2-byte id, one further byte and a 41-byte name field: 2 + 1 + 41 = 44. The test
// walks raw bytes instead of struct members, so it pins the layout a host sees.
TEST(EntryPoints, FileTypesAreFourRecordsOf44Bytes) {
    static_assert(sizeof(OverlayIdEntry) == 44);
    const auto *bytes = static_cast<const uint8_t *>(module().symbol("VwWsOverlayId"));
    const struct {
        uint16_t id;
        const char *name;
    } expected[] = {{1003, "WordStar 4 and Below"},
                    {1002, "WordStar 5"},
                    {1050, "WordStar 6"},
                    {1067, "WordStar 7"}};
    for (int i = 0; i < 4; ++i) {
        const uint8_t *entry = bytes + 44 * i;
        uint16_t id;
        // Copied out bytewise because the pointer is a plain byte pointer, and reading through a
        // cast would depend on alignment and aliasing.
        std::memcpy(&id, entry, 2);
        EXPECT_EQ(id, expected[i].id);
        EXPECT_EQ(entry[2], 120);
        const char *name = reinterpret_cast<const char *>(entry + 3);
        EXPECT_STREQ(name, expected[i].name);
        // Runs from the name's terminator to the end of the field, so leftover bytes behind a
        // short name are found.
        for (size_t j = std::strlen(name); j < 41; ++j)
            EXPECT_EQ(entry[3 + j], 0) << "padding of entry " << i;
    }
}

// Names are compared exactly, unusual spellings such as "Manhatten" and "NewBaskervlle" included;
// correcting one in the table breaks this test. The samples also pin the index of each name.
TEST(EntryPoints, FontTable) {
    const auto *table = static_cast<const WsFontTable *>(module().symbol("WsInit"));
    const struct {
        int index;
        const char *name;
    } samples[] = {{0, "LinePrinter"}, {5, "Tms Rmn"},        {20, "Univ. Roman"},
                   {21, "Manhatten"},  {43, "NewBaskervlle"}, {47, "TrmpMedievel"},
                   {93, "Square 3"},   {99, "Vintage"}};
    for (const auto &s : samples)
        EXPECT_STREQ(table->fonts[s.index].name, s.name);
    for (const FontEntry &font : table->fonts) {
        EXPECT_EQ(font.one, 1);
        EXPECT_EQ(font.zero, 0);
        ASSERT_NE(font.name, nullptr);
    }
    for (uint8_t byte : table->reserved)
        EXPECT_EQ(byte, 0);
}

// SUAlloc must return zeroed memory. The entries that do nothing are called with null arguments,
// so they may not dereference them.
TEST(EntryPoints, AllocationsAndDoNothingEntries) {
    auto suAlloc = reinterpret_cast<void *(*)(uint32_t, void *)>(module().symbol("SUAlloc"));
    auto *block = static_cast<uint8_t *>(suAlloc(4096, nullptr));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(block[i], 0);
    // The block goes to the C library's free, so SUAlloc has to take it from the same heap.
    std::free(block);

    const FilterRtns &rtns = module().rtns();
    rtns.FreeProc(nullptr);
    WsProc *proc = rtns.AllocProc();
    ASSERT_NE(proc, nullptr);
    rtns.StreamReadRecord(nullptr, nullptr, nullptr);
    rtns.DoSpecial(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // Closing must not release the instance block, because FreeProc does that on the next line.
    rtns.StreamClose(nullptr, proc);
    rtns.FreeProc(proc);
}

// Slot positions are visible only inside the instance block: the static build shows them.
TEST(OutputTable, RegistrationRotatesIds14To16) {
    // Ids count from one and id n normally belongs at index n - 1, but three are rotated: 14 goes
    // to slot 16, 15 to slot 14 and 16 to slot 15. VwLocalUp must run first, since it is what
    // fills every slot with SODummy.
    WsProc *proc = VwAllocProc();
    CharFile *stream = nullptr;
    ruzur::host::MemoryBlockFile file({});
    VwLocalUp(file.handle(), &stream, proc);
    const SoRtn dummy = reinterpret_cast<SoRtn>(SODummy);
    // The table sits at a 4-byte offset: read it by member, never through a reference.
    for (int i = 0; i < SO_RTN_COUNT; ++i)
        EXPECT_EQ(SoRtn{proc->soRtnTable[i]}, dummy);

    // Each mark is the address of its own array element, which makes the three values distinct.
    // They are only compared and must never be called.
    SoRtn marks[3];
    for (int i = 0; i < 3; ++i)
        marks[i] = reinterpret_cast<SoRtn>(reinterpret_cast<uintptr_t>(&marks[i]));
    VwSetSoRtn(14, marks[0], proc);
    VwSetSoRtn(15, marks[1], proc);
    VwSetSoRtn(16, marks[2], proc);
    EXPECT_EQ(SoRtn{proc->soRtnTable[16 - 1]}, marks[0]);
    EXPECT_EQ(SoRtn{proc->soRtnTable[14 - 1]}, marks[1]);
    EXPECT_EQ(SoRtn{proc->soRtnTable[15 - 1]}, marks[2]);

    // Ids outside the table must be ignored; a write at index -1 would land in front of it.
    for (int16_t outside : {0, 66, -1})
        VwSetSoRtn(outside, marks[0], proc);
    int changed = 0;
    for (int i = 0; i < SO_RTN_COUNT; ++i)
        changed += proc->soRtnTable[i] != dummy;
    // Just the three registrations above may show, so neither a rejected id nor a rotated one has
    // touched a further slot.
    EXPECT_EQ(changed, 3);

    // Null puts SODummy back instead of storing a null pointer, so the slot stays callable. Id 15
    // again means slot 14.
    VwSetSoRtn(15, nullptr, proc); // a host takes a routine back
    EXPECT_EQ(SoRtn{proc->soRtnTable[14 - 1]}, dummy);
    EXPECT_EQ(SODummy(), 0);

    // VwLocalDown hands the file handle back through its second argument and still needs the
    // instance block, so it comes before VwFreeProc.
    BlockFile back = nullptr;
    VwLocalDown(stream, &back, proc);
    EXPECT_EQ(back, file.handle());
    VwFreeProc(proc);
}

} // namespace

// The WebAssembly build has no loader: the filter is linked in and handed over by its entry
// point, and must read every sample as the loaded library does.
TEST(LinkedFilter, ReadsTheSamplesAsTheLoadedLibrary) {
    // Built from the entry point and the font table alone, so there is no path and no lookup by
    // name: symbol() has to throw.
    const FilterModule linked(VwGetRtns, &WsInit);
    EXPECT_TRUE(linked.path().empty());
    EXPECT_EQ(linked.fonts(), &WsInit);
    EXPECT_THROW(linked.symbol("VwGetRtns"), ruzur::host::FilterLoadError);
    for (const auto &file : ruzur::test::example_documents()) {
        ruzur::host::DocumentCollector viaLinked, viaLoaded;
        ruzur::host::Session(linked, ruzur::host::Input::open_file(file)).read(viaLinked);
        ruzur::host::Session(module(), ruzur::host::Input::open_file(file)).read(viaLoaded);
        // Without this check, two reads that both yielded nothing would compare equal and pass.
        EXPECT_FALSE(viaLinked.document.paragraphs.empty()) << file;
        EXPECT_EQ(viaLinked.document, viaLoaded.document) << file;
    }
}
