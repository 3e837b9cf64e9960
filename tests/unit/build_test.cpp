// build_test.cpp: the build command in a folder of its own, each way it fails returned as its
// message, and a build that succeeds leaving a runnable copy with the script behind it.
#include "driver/standalone.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>

namespace marrow {
namespace {

namespace fs = std::filesystem;

// Runs each test in a fresh empty folder, the working folder the build writes into.
class Build : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "marrow_build_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        previous_ = fs::current_path();
        fs::current_path(folder_);
    }
    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(folder_);
    }
    static void write(const fs::path& path, std::string_view text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

  private:
    fs::path folder_;
    fs::path previous_;
};

// The message, or "" for a build that succeeded; the system's own words after `prefix` are not
// compared.
std::string failure(const std::optional<std::string>& result, std::string_view prefix) {
    if (!result)
        return "";
    return result->starts_with(prefix) ? std::string(prefix) : *result;
}

TEST_F(Build, FailuresAreReturnedAsTheirMessage) {
    write("game.mw", "print(1)\n");
    write("game.txt", "print(1)\n");
    EXPECT_EQ(build("game.txt", "game"), "Only .mw files are allowed.");
    EXPECT_EQ(failure(build("missing.mw", "game"), "Failed to read the file: "),
              "Failed to read the file: ");

    write(".marrow", "a file where the folder goes");
    EXPECT_EQ(failure(build("game.mw", "game"), "Failed to create temp directory: "),
              "Failed to create temp directory: ");
    fs::remove(".marrow");

    fs::create_directories(".marrow/build");
    write(".marrow/build/sub", "a file where the output's folder goes");
    EXPECT_EQ(failure(build("game.mw", "sub/game"), "Failed to create build directory: "),
              "Failed to create build directory: ");

    fs::create_directories(".marrow/build/taken.exe");
    EXPECT_EQ(failure(build("game.mw", "taken"), "Failed to copy final binary: "),
              "Failed to copy final binary: ");
}

TEST_F(Build, ASuccessfulBuildHoldsTheScriptAndRuns) {
    write("game.mw", "print(\"héllo\")\n");
    EXPECT_EQ(build("game.mw", "dir/game"), std::nullopt);
    const fs::path built = ".marrow/build/dir/game.exe";
    ASSERT_TRUE(fs::is_regular_file(built));
    EXPECT_EQ(embedded_script_in(read(built)), "print(\"héllo\")\n");
    EXPECT_EQ(access(built.c_str(), X_OK), 0);
    EXPECT_FALSE(fs::exists(".marrow/build/tmp")) << "the temporary copy is removed";
}

} // namespace
} // namespace marrow
