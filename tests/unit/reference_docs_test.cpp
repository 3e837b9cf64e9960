// docs/reference.md is what the tables render, and every function has its entry.
#include "driver/reference_docs.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace marrow {
namespace {

const std::string reference_path = std::string(MARROW_SOURCE_DIR) + "/docs/reference.md";

// The names are joined into one string, so a failing run lists each missing row at once instead of
// stopping at the first.
TEST(Reference, EveryFunctionHasItsEntry) {
    std::string missing;
    for (const std::string& name : undocumented_functions())
        missing += " " + name;
    EXPECT_EQ(missing, "") << "these rows lack their result, description or example";
}

TEST(Reference, FileIsWhatTheTablesRender) {
    const std::string rendered = render_reference();
    // Only the presence of the variable counts, not its value. With it set the test rewrites the
    // file and returns without comparing.
    if (std::getenv("MARROW_WRITE_REFERENCE") != nullptr) {
        std::ofstream(reference_path, std::ios::binary) << rendered;
        return;
    }
    std::ifstream file(reference_path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    // Comparing inside EXPECT_TRUE keeps both whole documents out of the failure output, which
    // then shows just the message below.
    EXPECT_TRUE(text.str() == rendered)
        << reference_path << " differs from the tables: run MARROW_WRITE_REFERENCE=1 "
        << "build/release/unit_tests --gtest_filter='Reference*'";
}

} // namespace
} // namespace marrow
