// Block input: the open retry with the bare name, and the argument order of the host calls.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ruzur/memory_block_file.h"

using ruzur::host::MemoryBlockFile;

namespace {

// The first attempt must carry `name` unchanged; the test then compares the second attempt with
// `bare`.
struct RetryCase {
    std::string name;
    std::string bare; // the name the second attempt carries
};

class BlockOpenRetry : public testing::TestWithParam<RetryCase> {};

// The parent holds just "letter.ws", a name no case passes as it stands, so the first attempt
// fails in each case and the retry decides the result.
TEST_P(BlockOpenRetry, RetriesWithTheBareName) {
    MemoryBlockFile parent({});
    parent.add_file("letter.ws", {'x'});
    const RetryCase &c = GetParam();
    BlockFile opened = VwBlockOpen(parent.handle(), c.name.c_str(), 0);
    ASSERT_EQ(parent.open_calls().size(), 2u);
    EXPECT_EQ(parent.open_calls()[0].kind, IO_OPEN_NAME);
    EXPECT_EQ(parent.open_calls()[0].name, c.name);
    EXPECT_EQ(parent.open_calls()[1].kind, IO_OPEN_RELATIVE);
    EXPECT_EQ(parent.open_calls()[1].name, c.bare);
    // Opening succeeds exactly when the cut name equals the stored one. "docs/" still makes its
    // second call, with an empty name, and that call fails.
    EXPECT_EQ(opened == VW_BLOCK_FAILED, c.bare != "letter.ws");
}

// Slash, colon and backslash all end the directory part, and the last one in the name counts:
// "C:\\docs\\letter.ws" loses everything up to the second backslash. A slash in first place is not
// cut off, so "/letter.ws" is retried whole and finds nothing.
INSTANTIATE_TEST_SUITE_P(Names, BlockOpenRetry,
                         testing::Values(RetryCase{"docs/letter.ws", "letter.ws"},
                                         RetryCase{"C:letter.ws", "letter.ws"},
                                         RetryCase{"C:\\docs\\letter.ws", "letter.ws"},
                                         RetryCase{"docs/", ""},
                                         RetryCase{"/letter.ws", "/letter.ws"}));

// With nothing stored both attempts fail, which leaves both in the log to be checked.
TEST(BlockOpen, NameWithoutSeparatorIsRetriedWhole) {
    MemoryBlockFile parent({});
    EXPECT_EQ(VwBlockOpen(parent.handle(), "letter.ws", 0), VW_BLOCK_FAILED);
    ASSERT_EQ(parent.open_calls().size(), 2u);
    EXPECT_EQ(parent.open_calls()[1].kind, IO_OPEN_RELATIVE);
    EXPECT_EQ(parent.open_calls()[1].name, "letter.ws");
}

TEST(BlockOpen, EmptyNameCallsNoHostRoutine) {
    MemoryBlockFile parent({});
    EXPECT_EQ(VwBlockOpen(parent.handle(), "", 0), VW_BLOCK_FAILED);
    EXPECT_EQ(parent.calls().total(), 0);
}

TEST(BlockOpen, FirstAttemptThatSucceedsIsKept) {
    MemoryBlockFile parent({});
    parent.add_file("docs/letter.ws", {'x', 'y'});
    BlockFile opened = VwBlockOpen(parent.handle(), "docs/letter.ws", 0);
    ASSERT_NE(opened, VW_BLOCK_FAILED);
    EXPECT_EQ(parent.open_calls().size(), 1u);
    EXPECT_EQ(MemoryBlockFile::from(opened).bytes().size(), 2u);
}

// A bare name of 255 characters is the longest accepted. The stored name lacks "dir/", so the
// first open succeeds through the retry alone, and this shows that all 255 characters arrive. One
// character more and the call gives up after its first attempt.
TEST(BlockOpen, BareNameLongerThanItsFieldIsRefused) {
    MemoryBlockFile parent({});
    const std::string fits(255, 'a');
    parent.add_file(fits, {'x'});
    EXPECT_NE(VwBlockOpen(parent.handle(), ("dir/" + fits).c_str(), 0), VW_BLOCK_FAILED);

    MemoryBlockFile other({});
    const std::string tooLong = "dir/" + std::string(256, 'a');
    EXPECT_EQ(VwBlockOpen(other.handle(), tooLong.c_str(), 0), VW_BLOCK_FAILED);
    ASSERT_EQ(other.open_calls().size(), 1u); // the retry is never made
}

// A host table that records the arguments the filter passes.
struct ArgumentLog {
    // Must stay the first member: the handle given to the filter is the address of this table, and
    // log_of casts it back to the whole log.
    IoRtns rtns;
    std::vector<int32_t> seekArgs;
    uint32_t readCount = 0;
    bool failTell = false;
};

ArgumentLog &log_of(BlockFile file) {
    return *reinterpret_cast<ArgumentLog *>(file);
}

TEST(BlockInput, ArgumentsReachTheHostAsItExpectsThem) {
    ArgumentLog log{};
    // These lambdas capture nothing, so that they convert to plain function pointers; what they
    // need of the log they reach through the handle. The 7 returned here differs from the 0
    // expected of VwBlockClose below.
    log.rtns.close = [](BlockFile) -> int32_t { return 7; };
    log.rtns.seek = [](BlockFile f, int32_t origin, int32_t offset) -> int32_t {
        log_of(f).seekArgs = {origin, offset};
        return 0;
    };
    log.rtns.read = [](BlockFile f, void *, uint32_t, uint32_t *got) -> int32_t {
        *got = log_of(f).readCount;
        return 0;
    };
    log.rtns.tell = [](BlockFile f, uint32_t *position) -> int32_t {
        *position = 1234;
        return log_of(f).failTell ? 1 : 0;
    };
    BlockFile file = &log.rtns;

    // The caller gives offset then origin, the host routine takes origin then offset, so 100, 2
    // has to arrive as 2, 100.
    EXPECT_EQ(VwBlockSeek(file, 100, 2), 0);
    EXPECT_EQ(log.seekArgs, (std::vector<int32_t>{2, 100}));

    log.readCount = 0x10005; // only the low 16 bits reach the caller's counter
    uint16_t count = 0;
    char buffer[8];
    EXPECT_EQ(VwBlockRead(file, buffer, sizeof buffer, &count), 0);
    EXPECT_EQ(count, 5);

    EXPECT_EQ(VwBlockTell(file), 1234u);
    log.failTell = true;
    // The host routine writes 1234 even when it reports failure, so this result must come from the
    // status and not from the position.
    EXPECT_EQ(VwBlockTell(file), UINT32_MAX);
    EXPECT_EQ(VwBlockClose(file), 0); // the host's status is not passed on
}

} // namespace
