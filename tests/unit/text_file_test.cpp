// Reading whole text files under a size limit: the limit holds for regular files, for files
// without end and for files that are longer than the first read.
#include "support/text_file.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace marrow {
namespace {

// A file with the given bytes in a fresh temporary folder, removed with the fixture.
class TextFileTest : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the name has to be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/text_file_test.XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        folder_ = name;
    }
    void TearDown() override {
        // rmdir removes only an empty folder, so the file has to go first. A test that never
        // called file_with leaves path_ empty, and the result of remove is ignored.
        std::remove(path_.c_str());
        ::rmdir(folder_.c_str());
    }
    // Each call overwrites the same file, since "wb" truncates it, and the returned reference is
    // to path_, which the next call assigns again. Use one file at a time.
    const std::string& file_with(const std::string& bytes) {
        path_ = folder_ + "/f.txt";
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path_;
    }

  private:
    std::string folder_;
    std::string path_;
};

// One read: a file of size bytes under the given limit, and whether its text is expected back.
struct LimitCase {
    const char* why;
    std::size_t size;
    std::size_t limit;
    bool fits;
};

TEST_F(TextFileTest, ALongerFileThanTheLimitFails) {
    // The limit is inclusive: 10 bytes under a limit of 10 are returned, 11 fail. The last two
    // rows repeat that one-byte difference at 300,000, where the reader has had to grow its
    // buffer.
    const LimitCase cases[] = {
        {"empty", 0, 0, true},
        {"exactly the limit", 10, 10, true},
        {"one byte over", 11, 10, false},
        {"grown past the first chunk", 300'000, 300'000, true},
        {"over after growing", 300'001, 300'000, false},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string bytes(c.size, 'a');
        TextFile file = read_text_file(file_with(bytes), c.limit);
        if (c.fits) {
            ASSERT_TRUE(file.text.has_value()) << file.error;
            EXPECT_EQ(*file.text, bytes);
        } else {
            // A file over the limit gives no text at all, not its first bytes.
            EXPECT_FALSE(file.text.has_value());
            EXPECT_EQ(file.error, "File too large");
        }
    }
}

TEST_F(TextFileTest, AFileWithoutEndStopsAtTheLimit) {
    // A device like this has no length to ask for beforehand, so the reader has to count what
    // arrives. At limit 0 the first byte is already too much.
    for (std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{1} << 20}) {
        TextFile file = read_text_file("/dev/zero", limit);
        EXPECT_FALSE(file.text.has_value());
        EXPECT_EQ(file.error, "File too large");
    }
}

TEST_F(TextFileTest, FailuresCarryTheSystemsWords) {
    // The byte E9 opens a three-byte UTF-8 sequence, and here the file ends before its
    // continuation bytes.
    EXPECT_EQ(read_text_file(file_with("caf\xe9")).error, "stream did not contain valid UTF-8");
    EXPECT_EQ(read_text_file("/tmp").error, "Is a directory");
    EXPECT_EQ(read_text_file("/nonexistent/x").error, "No such file or directory");
}

// Lines read at a limit of 4 bytes: what each read gives, in turn, until the end.
TEST(ReadLine, StopsAtTheLimitAndLeavesTheRest) {
    // One input and the successive results of read_line on the same stream, status and text
    // together.
    struct Case {
        const char* why;
        std::string input;
        std::vector<std::pair<LineRead, std::string>> reads;
    } cases[] = {
        {"lines, an empty one, a last one without a line feed",
         "ab\n\ncd",
         {{LineRead::line, "ab"},
          {LineRead::line, ""},
          {LineRead::line, "cd"},
          {LineRead::end, ""}}},
        {"exactly at the limit", "abcd\n", {{LineRead::line, "abcd"}, {LineRead::end, ""}}},
        {"past it: the rest comes next",
         "abcdefghij\n",
         {{LineRead::too_long, "abcd"},
          {LineRead::too_long, "efgh"},
          {LineRead::line, "ij"},
          {LineRead::end, ""}}},
        {"NUL bytes are kept",
         std::string("a\0b\n", 4),
         {{LineRead::line, std::string("a\0b", 3)}, {LineRead::end, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::string bytes = c.input;
        // The stream reads straight from bytes, so that copy has to stay alive until fclose. The
        // size is passed explicitly, which lets a NUL byte in the middle count as data.
        std::FILE* in = ::fmemopen(bytes.data(), bytes.size(), "r");
        ASSERT_NE(in, nullptr);
        // Starting with old content shows that read_line replaces the string and does not append
        // to it; the end result has to clear it as well.
        std::string line = "left over";
        for (const auto& [status, text] : c.reads) {
            // With a limit of 4, ten letters come as "abcd" and "efgh", both too_long, then "ij"
            // as a line. The line feed does not count: "abcd\n" is a whole line.
            EXPECT_EQ(read_line(in, line, 4), status);
            EXPECT_EQ(line, text);
        }
        std::fclose(in);
    }
}

} // namespace
} // namespace marrow
