// fetch_url_test.cpp: fetch_url with real children: curl itself on file:// addresses, and a
// stand-in "curl" found first on PATH that shows exactly what the child is given.
#include "driver/fetch_url.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace marrow {
namespace {

namespace fs = std::filesystem;

class FetchUrl : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "fetch-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        const char* path = std::getenv("PATH");
        saved_path_ = path != nullptr ? path : "";
    }
    void TearDown() override {
        ::setenv("PATH", saved_path_.c_str(), 1);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    std::string write(const std::string& name, const std::string& bytes) {
        fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    // Puts an executable "curl" running this shell script first on PATH.
    void fake_curl(const std::string& script) {
        fs::create_directories(dir_ / "bin");
        std::string path = write("bin/curl", "#!/bin/sh\n" + script);
        fs::permissions(path, fs::perms::owner_all);
        ::setenv("PATH", ((dir_ / "bin").string() + ":" + saved_path_).c_str(), 1);
    }

    fs::path dir_;
    std::string saved_path_;
};

TEST_F(FetchUrl, ReadsAFileThroughCurl) {
    // Far more than a pipe holds: the body must be drained while curl runs.
    std::string body(3 << 20, 'x');
    body += "é\n";
    std::string path = write("big.txt", body);
    FetchResult result = fetch_url("file://" + path);
    ASSERT_TRUE(result.body.has_value()) << result.error;
    EXPECT_EQ(*result.body, body);
}

TEST_F(FetchUrl, Failures) {
    write("bad.txt", "ok\xff");
    struct Case {
        const char* why;
        std::string url;
        const char* error;
    } cases[] = {
        {"a missing file: curl -s says nothing", "file://" + (dir_ / "none").string(),
         "Failed to fetch URL: "},
        {"a body that is not UTF-8", "file://" + (dir_ / "bad.txt").string(),
         "Failed to fetch URL: Invalid UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        FetchResult result = fetch_url(c.url);
        EXPECT_FALSE(result.body.has_value());
        EXPECT_EQ(result.error, c.error);
    }
}

TEST_F(FetchUrl, WithoutCurlOnThePath) {
    fs::create_directories(dir_ / "empty");
    for (const std::string& path : {std::string(), (dir_ / "empty").string()}) {
        SCOPED_TRACE("PATH=" + path);
        ::setenv("PATH", path.c_str(), 1);
        FetchResult result = fetch_url("file:///dev/null");
        EXPECT_FALSE(result.body.has_value());
        EXPECT_EQ(result.error, "curl is not installed");
    }
}

TEST_F(FetchUrl, TheChildGetsExactlyTheseArgumentsAndNoInput) {
    fake_curl("printf '%s|' \"$@\"; cat\n");
    FetchResult result = fetch_url("http://127.0.0.1:9/a b?c=$HOME");
    ASSERT_TRUE(result.body.has_value()) << result.error;
    EXPECT_EQ(*result.body,
              "-s|-f|-L|--connect-timeout|10|--speed-limit|1|--speed-time|30|"
              "--max-time|300|--max-filesize|67108864|http://127.0.0.1:9/a b?c=$HOME|");
}

TEST_F(FetchUrl, TheTimeLimitsFollowTheSetting) {
    fake_curl("printf '%s|' \"$@\"\n");
    for (const char* setting : {"2", "x", "0", "9999"}) {
        SCOPED_TRACE(setting);
        ::setenv("MARROW_FETCH_TIMEOUT", setting, 1);
        FetchResult result = fetch_url("u");
        ::unsetenv("MARROW_FETCH_TIMEOUT");
        ASSERT_TRUE(result.body.has_value()) << result.error;
        EXPECT_EQ(*result.body, std::string_view(setting) == "2"
                                    ? "-s|-f|-L|--connect-timeout|2|--speed-limit|1|--speed-time|2|"
                                      "--max-time|2|--max-filesize|67108864|u|"
                                    : "-s|-f|-L|--connect-timeout|10|--speed-limit|1|--speed-time|"
                                      "30|--max-time|300|--max-filesize|67108864|u|");
    }
}

// A child that goes on without end is stopped by the bounds even when it ignores its own
// options: the body at its size limit, a silent child at the watchdog.
TEST_F(FetchUrl, BoundsStopAChildThatIgnoresItsLimits) {
    fake_curl("exec cat /dev/zero\n");
    FetchResult endless = fetch_url("u");
    EXPECT_FALSE(endless.body.has_value());
    EXPECT_EQ(endless.error, "Failed to fetch URL: larger than 64 MB");
    EXPECT_EQ(endless.bound, "larger than 64 MB");

    fake_curl("exec sleep 60\n");
    ::setenv("MARROW_FETCH_TIMEOUT", "1", 1);
    FetchResult silent = fetch_url("u");
    ::unsetenv("MARROW_FETCH_TIMEOUT");
    EXPECT_FALSE(silent.body.has_value());
    EXPECT_EQ(silent.bound, "timed out after 1 seconds");
}

TEST_F(FetchUrl, BothStreamsAreDrainedAndTheErrorTextKept) {
    // A megabyte on each stream: waiting for the child, or reading one pipe to its end first,
    // would never finish.
    fake_curl("head -c 1048576 /dev/zero | tr '\\0' o; head -c 1048576 /dev/zero | tr '\\0' e >&2\n"
              "printf 'bad\\377' >&2; exit 22\n");
    FetchResult result = fetch_url("x");
    EXPECT_FALSE(result.body.has_value());
    EXPECT_EQ(result.error, "Failed to fetch URL: " + std::string(1 << 20, 'e') + "bad\uFFFD");
}

} // namespace
} // namespace marrow
