// The zip writer of the word-processor packages: members read back in order by libzip, and
// a failing output stream.
#include <sstream>
#include <streambuf>

#include <gtest/gtest.h>

#include "../host/render/zip_writer.h"
#include "package_support.h"
#include "render_support.h"

namespace ruzur::test {
namespace {

// Accepts `room` bytes, then fails like a full disk.
class FullAfter : public std::streambuf {
  public:
    explicit FullAfter(size_t room) : room_(room) {}
    size_t written = 0;

  protected:
    // Takes what still fits and returns that count; a count short of n makes the ostream set
    // badbit. With room for 100, two writes of 60 take 60 and then 40.
    std::streamsize xsputn(const char *, std::streamsize n) override {
        const auto take = std::min<std::streamsize>(n, static_cast<std::streamsize>(room_));
        room_ -= static_cast<size_t>(take);
        written += static_cast<size_t>(take);
        return take;
    }
    // No put area is ever set, so single characters arrive here and use up the same room.
    int_type overflow(int_type c) override {
        return xsputn(nullptr, 1) == 1 ? c : traits_type::eof();
    }

  private:
    size_t room_;
};

TEST(PackageZip, MembersReadBackInOrder) {
    std::string big;
    // The multiplication scatters the numbers (0, 7919, 5831, ...), so the lines differ but still
    // compress well.
    for (int i = 0; big.size() < 300 * 1024; ++i)
        big += "<w:p>" + std::to_string(i * 7919 % 10007) + "</w:p>\n";
    std::ostringstream out;
    {
        host::render::ZipWriter zip(out);
        zip.add("mimetype", "application/x-test", false);
        zip.begin("streamed.xml"); // in pieces, past the deflater's output block
        for (size_t at = 0; at < big.size(); at += 1000)
            zip.write(std::string_view(big).substr(at, 1000));
        zip.end();
        zip.begin("empty");
        zip.end();
        // Deflated on its own, outside the archive, and added as a finished member later.
        host::render::DeflatedPart kept;
        kept.write("kept ");
        kept.write("apart");
        zip.add("kept.xml", kept);
        zip.add("whole.xml", big);
        zip.finish();
    }
    std::string error;
    const std::vector<Member> members = read_zip(out.str(), &error);
    // Must stop the test on a mismatch, since the loop below indexes expected by member.
    ASSERT_EQ(members.size(), 5u) << error;
    const std::pair<const char *, std::string> expected[] = {{"mimetype", "application/x-test"},
                                                             {"streamed.xml", big},
                                                             {"empty", ""},
                                                             {"kept.xml", "kept apart"},
                                                             {"whole.xml", big}};
    for (size_t i = 0; i < members.size(); ++i) {
        EXPECT_EQ(members[i].name, expected[i].first);
        // Compared inside EXPECT_TRUE so that a failure does not print members of 300 KB.
        EXPECT_TRUE(members[i].data == expected[i].second) << members[i].name;
        // Only mimetype was added with false as its last argument; even the empty member counts as
        // deflated.
        EXPECT_EQ(members[i].stored, i == 0) << members[i].name;
    }
    // The big text is in the archive twice, so this asks for less than a quarter of the raw size.
    EXPECT_LT(out.str().size(), big.size() / 2); // deflated, both times
}

TEST(PackageZip, AFailingOutputStopsWritingWithoutThrowing) {
    for (const char *format : {"docx", "odt"})
        for (size_t room : {0, 100, 1000}) {
            // With room 0 the very first byte fails; the larger sizes let the failure come partway
            // through the output.
            FullAfter buffer(room);
            std::ostream out(&buffer);
            auto renderer = host::make_renderer(format, {}, out);
            EXPECT_NO_THROW(host::replay(sample_document(), *renderer)) << format;
            EXPECT_TRUE(out.fail()) << format << " " << room;
            // Exact because the write that hits the limit is taken in part and nothing after it is
            // counted.
            EXPECT_EQ(buffer.written, room);
        }
}

} // namespace
} // namespace ruzur::test
