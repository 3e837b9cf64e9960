// package_manager_test.cpp: module names, the paths they may use, and module.yaml file lists.
#include "driver/module_manifest.hpp"
#include "driver/module_name.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marrow {
namespace {

struct NameCase {
    const char* typed;
    const char* author; // nullptr: refused with the format message
    const char* module;
};

TEST(ModuleName, Splitting) {
    // The first slash splits when something stands before it, and the module keeps all that
    // follows: "a/b.c" gives "b.c". Without a slash the first dot splits, so "a.b.c" gives "a" and
    // "b.c".
    const NameCase cases[] = {
        {"a/b", "a", "b"},
        {"a.b", "a", "b"},
        {"a/b.c", "a", "b.c"},
        {"a.b.c", "a", "b.c"},
        {"a/b/c", "a", "b/c"},
        {"/x.y", nullptr, nullptr}, // a "/" with nothing before it; the "." split gives "/x"
        {"a/", nullptr, nullptr},
        {"a.", nullptr, nullptr},
        {"plain", nullptr, nullptr},
        {"", nullptr, nullptr},
        {"../x", nullptr, nullptr},
        {"a/..", nullptr, nullptr},
        {"a/b/../../c", nullptr, nullptr},
        {"a/..\\x", nullptr, nullptr},
        {"a/.", nullptr, nullptr}, // would name author a's own folder
        {"./b", nullptr, nullptr}, // would name author b as a module of "."
        {"a/b//c", nullptr, nullptr},
        {"a/b/", nullptr, nullptr},
        {"C:x/y", nullptr, nullptr},
        {"a/\\b", nullptr, nullptr},
        {"a b/c d", "a b", "c d"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.typed);
        std::optional<ModuleName> name = split_module_name(c.typed);
        // A refused row holds null pointers, so it must skip the comparisons below.
        if (c.author == nullptr) {
            EXPECT_FALSE(name.has_value());
            continue;
        }
        // ASSERT rather than EXPECT: reading an empty optional below would be undefined.
        ASSERT_TRUE(name.has_value());
        EXPECT_EQ(name->author, c.author);
        EXPECT_EQ(name->module, c.module);
    }
}

// The display name joins author and module with a dot and the folder with a slash, whichever was
// typed, so both spellings reach the same module.
TEST(ModuleName, BothFormsShareOneFolderAndDisplayName) {
    for (const char* typed : {"alice/math", "alice.math"}) {
        SCOPED_TRACE(typed);
        std::optional<ModuleName> name = split_module_name(typed);
        ASSERT_TRUE(name.has_value());
        EXPECT_EQ(name->display(), "alice.math");
        EXPECT_EQ(name->folder(), ".marrow/modules/alice/math");
    }
}

TEST(ModuleName, ListedFilePaths) {
    // Dots matter only when they are a whole segment, so "c..d" and "..." pass. A colon is refused
    // after a leading drive letter, not in "a\b:c". Broken escapes such as "%zz" are ordinary
    // text, and "%252e" passes because escapes are not decoded twice.
    for (const char* safe : {"index.mw", "lib/util.mw", "a.b/c..d", "...", ".hidden", "a\\b:c",
                             "a%20b.mw", "100%", "x%2", "%zz", "%252e%252e/x"}) {
        SCOPED_TRACE(safe);
        EXPECT_TRUE(is_safe_relative_path(safe));
    }
    // An escaped dot, slash or backslash is refused wherever it stands, in either case: "a%2fb"
    // fails although a plain "lib/util.mw" passes.
    for (const char* unsafe : {"",          "/etc/passwd", "\\x",      "../x",
                               "a/../../x", "a\\..\\x",    "..",       ".",
                               "./x",       "a/./b",       "a//b",     "a/",
                               "c:x",       "Z:\\x",       "%2e%2e/x", "%2E%2E%2Fetc%2Fpasswd",
                               "a%2fb",     "a%5Cb",       "x.mw%2e",  "%2e"}) {
        SCOPED_TRACE(unsafe);
        EXPECT_FALSE(is_safe_relative_path(unsafe));
    }
}

struct ListCase {
    const char* why;
    std::string_view yaml;
    std::vector<std::string> files;
};

TEST(ModuleManifest, FileLists) {
    // Entries count only after the files line, and a line with a colon but no leading dash ends
    // the list: "version: 2" shuts out late.mw. The dash is checked first, so "- a:b.mw" stays an
    // entry. Double quotes come off before single ones, once each: "'a.mw'" loses both pairs,
    // '"b.mw"' only the outer. Entries left empty are dropped, and a list with none falls back to
    // index.mw.
    const ListCase cases[] = {
        {"entries until the next key",
         "name: demo\nfiles:\n  - main.mw\n  - 'lib/util.mw'\nversion: 2\n  - late.mw\n",
         {"main.mw", "lib/util.mw"}},
        {"no files line", "name: demo\n", {"index.mw"}},
        {"empty text", "", {"index.mw"}},
        {"entries before the files line", "- a.mw\nfiles:\n", {"index.mw"}},
        {"an inline list is not read", "files: [a.mw, b.mw]\n", {"index.mw"}},
        {"three dashes", "files:\n--- x\n", {"x"}},
        {"only dashes and quotes", "files:\n- \"\"\n- ''\n---\n- y\n", {"y"}},
        {"double then single quotes", "files:\n- \"'a.mw'\"\n- '\"b.mw\"'\n", {"a.mw", "\"b.mw\""}},
        {"carriage returns and no final line feed",
         "files:\r\n - a.mw\r\n - b.mw",
         {"a.mw", "b.mw"}},
        {"comments and blank lines are skipped", "files:\n# - no.mw\n\n   \n- a.mw\n", {"a.mw"}},
        {"an entry may hold a colon", "files:\n- a:b.mw\nkey: v\n- c.mw\n", {"a:b.mw"}},
        {"lines without a colon or dash are ignored", "files:\njunk\n- a.mw\n", {"a.mw"}},
        {"Unicode spaces are trimmed", "files:\n\u3000- a.mw\u00a0\n", {"a.mw"}},
        {"a second files line keeps reading", "files:\n- a.mw\nfiles:\n- b.mw\n", {"a.mw", "b.mw"}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.why);
        // Comparing vectors checks the order of the entries as well as their names.
        EXPECT_EQ(read_file_list(c.yaml), c.files);
    }
}

} // namespace
} // namespace marrow
