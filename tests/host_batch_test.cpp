// Batches through the host library: the listing order, output names, outputs two inputs share,
// per-job results, outputs that would land on their input, and files written whole or not at all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "ruzur/batch.h"

namespace ruzur::test {
namespace {
namespace fs = std::filesystem;

class BatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/ruzur-batch-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path write(const fs::path &relative, const std::string &bytes) {
        const fs::path path = dir_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    static std::string read(const fs::path &path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path dir_;
};

const host::FilterModule &module() {
    static host::FilterModule loaded(RUZUR_FILTER_PATH);
    return loaded;
}

TEST_F(BatchTest, ListsInPathOrderAndMirrorsTheTree) {
    // "a-b" sorts before "a/x" as strings ('-' < '/'), after it as paths.
    for (const char *name : {"a-b.ws", "a/x.ws", "a/b/c.WS", "B.ws", "z.doc"})
        write(fs::path("src") / name, "x");
    fs::create_directories(dir_ / "src/empty");
    const fs::path src = dir_ / "src";
    // Links: to a file it counts, to a directory it is not followed, a broken one is no file.
    write("elsewhere/in.ws", "x");
    fs::create_symlink("../elsewhere/in.ws", src / "link.ws");
    fs::create_symlink("../elsewhere", src / "dirlink");
    fs::create_symlink("nowhere", src / "broken.ws");
    std::vector<std::string> listed;
    for (const fs::path &p : host::list_tree(src))
        listed.push_back(p.lexically_relative(src).string());
    EXPECT_EQ(listed, (std::vector<std::string>{"B.ws", "a/b/c.WS", "a/x.ws", "a-b.ws", "link.ws",
                                                "z.doc"}));

    EXPECT_EQ(host::output_path(src / "a/b/c.WS", src, "dst", "md"), fs::path("dst/a/b/c.md"));
    EXPECT_EQ(host::output_path("src/notes", "src", "dst", "txt"), fs::path("dst/notes.txt"));
    EXPECT_THROW(host::list_tree(dir_ / "missing"), host::InputError);

    auto plan = host::BatchPlan::from_tree(src, dir_ / "out", "txt");
    ASSERT_EQ(plan.size(), listed.size());
    EXPECT_EQ(plan.job(1).input, (src / "a/b/c.WS").string());
    EXPECT_EQ(plan.job(1).output, dir_ / "out/a/b/c.txt");
}

TEST_F(BatchTest, PlanFailsJobsItCannotName) {
    write("d/a.ws", "x");
    write("d/a.WS", "x");
    write("d/b.ws", "x");
    const std::string d = (dir_ / "d").string();
    auto plan =
        host::BatchPlan::from_inputs({d, d + "/b.ws"}, false, dir_ / "out", std::nullopt, "txt");
    auto jobs = plan.jobs();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].error, "is a directory (use --recursive to convert what it holds)");
    EXPECT_EQ(jobs[1].output, dir_ / "out/b.txt");
    EXPECT_TRUE(jobs[1].error.empty());

    // Recursive: a.WS and a.ws both become a.txt; the first listed ('W' < 'w') keeps it.
    auto tree = host::BatchPlan::from_inputs({d}, true, dir_ / "out", std::nullopt, "txt");
    ASSERT_EQ(tree.size(), 3u);
    EXPECT_TRUE(tree.job(0).error.empty());
    EXPECT_EQ(tree.job(1).error,
              "its output " + (dir_ / "out/a.txt").string() + " is also that of " + d + "/a.WS");

    // Named all at once on threads (for taking jobs out of order): the same jobs.
    auto lazy =
        host::BatchPlan::from_inputs({d, d + "/b.ws", d}, true, dir_ / "out", std::nullopt, "txt");
    auto eager =
        host::BatchPlan::from_inputs({d, d + "/b.ws", d}, true, dir_ / "out", std::nullopt, "txt");
    eager.name_all(4);
    ASSERT_EQ(eager.size(), 7u);
    for (size_t i = 0; i < eager.size(); ++i) {
        EXPECT_EQ(eager.job(i).output, lazy.job(i).output) << i;
        EXPECT_EQ(eager.job(i).error, lazy.job(i).error) << i;
    }
    EXPECT_EQ(eager.job(3).error,
              "its output " + (dir_ / "out/b.txt").string() + " is also that of " + d + "/b.ws");
}

// A second run with -d on the tree it converts: the first run's output is listed as an input,
// and the document whose output it is says so rather than naming the output as its own twin.
TEST_F(BatchTest, AnOutputReadBackAsAnInputIsNamedAsOne) {
    write("t/letter.ws", "x");
    write("t/letter.txt", "x");
    const fs::path t = dir_ / "t";
    auto plan = host::BatchPlan::from_inputs({t.string()}, true, t, std::nullopt, "txt");
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan.job(0).input, (t / "letter.txt").string());
    EXPECT_EQ(plan.job(1).error,
              "its output " + (t / "letter.txt").string() + " is an input of this run");
}

TEST_F(BatchTest, RunsJobsWithAResultEach) {
    const std::string doc = "Hello, world.\r\n";
    const fs::path good = write("in/good.ws", doc);
    const fs::path out = dir_ / "out/sub/good.txt";
    std::vector<host::BatchJob> jobs = {
        {good.string(), out, ""},
        {(dir_ / "in/missing.ws").string(), dir_ / "out/missing.txt", ""},
        {good.string(), dir_ / "out/planned.txt", "a reason from planning"},
        {good.string(), good, ""}, // onto itself: refused even with replace
    };
    host::BatchOptions options;
    options.threads = 4;
    options.replace = true;
    std::vector<int> seen(jobs.size());
    const auto results = host::run_batch(
        module(), jobs, options,
        [&](size_t i, const host::BatchJob &, const host::JobResult &) { ++seen[i]; });
    EXPECT_EQ(seen, (std::vector<int>{1, 1, 1, 1}));
    ASSERT_EQ(results.size(), 4u);

    EXPECT_TRUE(results[0].ok) << results[0].error;
    EXPECT_EQ(results[0].bytesIn, doc.size());
    EXPECT_EQ(read(out), "Hello, world.\n");
    EXPECT_EQ(results[0].bytesOut, fs::file_size(out));

    EXPECT_FALSE(results[1].ok);
    EXPECT_EQ(results[1].error, "No such file or directory");
    EXPECT_EQ(results[2].error, "a reason from planning");
    EXPECT_FALSE(fs::exists(dir_ / "out/planned.txt"));
    EXPECT_EQ(results[3].error, "output would replace the input");
    EXPECT_EQ(read(good), doc);

    options.identify = true;
    const auto identified = host::run_batch(module(), std::span(jobs).first(1), options);
    EXPECT_EQ(identified[0].type, "WordStar 4 and Below");
}

TEST_F(BatchTest, RefusalsBeforeABatchStarts) {
    const fs::path a = write("in/a.ws", "A\r\n"), b = write("in/b.ws", "B\r\n");
    const fs::path old = write("out/old.txt", "kept");
    fs::create_hard_link(b, dir_ / "out/b-link.txt");
    const std::vector<host::BatchJob> jobs = {
        {a.string(), dir_ / "out/a.txt", ""},      // nothing there yet
        {a.string(), old, ""},                     // exists: refused unless replacing
        {a.string(), dir_ / "out/b-link.txt", ""}, // another input of the batch: always
        {b.string(), dir_ / "out/b.txt", ""},
    };
    const auto keep = host::batch_refusals(jobs, false);
    ASSERT_EQ(keep.size(), 2u);
    EXPECT_EQ(keep[0].first, 1u);
    EXPECT_NE(keep[0].second.find("exists"), std::string::npos) << keep[0].second;
    EXPECT_EQ(keep[1], (std::pair<size_t, std::string>{2, "output would replace the input"}));
    const auto replace = host::batch_refusals(jobs, true);
    EXPECT_EQ(replace,
              (std::vector<std::pair<size_t, std::string>>{{2, "output would replace the input"}}));
    EXPECT_EQ(read(old), "kept");
    // the probe of an existing output leaves nothing behind
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "out"), fs::directory_iterator()), 2);
}

// A tree converted into itself: NOTE.WS's output is NOTE.txt, an input whose own job fails (its
// output is that of NOTE.WS too). It is an input all the same, and is never replaced.
TEST_F(BatchTest, AFailedJobsInputIsStillAnInput) {
    const fs::path doc = write("s/NOTE.WS", "converted doc\r\n");
    const fs::path note = write("s/NOTE.txt", "ORIGINAL\n");
    const fs::path old = write("s/OLD.txt", "an earlier output");
    const fs::path other = write("s/OTHER.WS", "other\r\n");
    const std::vector<host::BatchJob> jobs = {
        {doc.string(), note, ""},
        {note.string(), note, "its output is also that of NOTE.WS"},
        {other.string(), old, ""},
    };
    for (const bool replace : {false, true}) {
        const auto refused = host::batch_refusals(jobs, replace);
        ASSERT_FALSE(refused.empty()) << replace;
        EXPECT_EQ(refused[0],
                  (std::pair<size_t, std::string>{0, "output would replace the input"}));
        EXPECT_EQ(refused.size(), replace ? 1u : 2u); // OLD.txt exists: refused without replace
    }
    // Keeping existing outputs: the input is still refused, the earlier output kept.
    const host::BatchCheck check = host::check_batch(jobs, false, true);
    EXPECT_EQ(check.refused,
              (std::vector<std::pair<size_t, std::string>>{{0, "output would replace the input"}}));
    EXPECT_EQ(check.kept, std::vector<size_t>{2});

    host::BatchOptions options;
    options.keepExisting = true;
    const auto results = host::run_batch(module(), jobs, options);
    EXPECT_FALSE(results[0].ok);
    EXPECT_EQ(results[0].error, "output would replace the input");
    EXPECT_TRUE(results[2].ok && results[2].kept);
    EXPECT_EQ(read(note), "ORIGINAL\n");
    EXPECT_EQ(read(old), "an earlier output");
}

TEST_F(BatchTest, OutputFileAppearsOnlyWhenCommitted) {
    const fs::path target = dir_ / "new/out.txt";
    {
        host::OutputFile file(target, false);
        file.stream() << "partial";
        EXPECT_EQ(file.bytes_written(), 7u);
    } // dropped without a commit
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "new"), {}), 0);
    {
        host::OutputFile file(target, false);
        file.stream() << "whole";
        file.commit();
    }
    EXPECT_EQ(read(target), "whole");
    EXPECT_THROW(host::OutputFile(target, false), host::OutputError);
    host::OutputFile again(target, true);
    again.stream() << "replaced";
    again.commit();
    EXPECT_EQ(read(target), "replaced");
}

} // namespace
} // namespace ruzur::test
