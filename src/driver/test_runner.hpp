// marrow test [PATH...]: finds the files named *_test.mw (below the current folder, or below each
// folder given, or the files given), and runs each of their functions whose name starts with
// test_ in a fresh interpreter, after the file's top level. A test fails when it reports an error
// (a failed assert or assert_equal shows where, with the values); the last line counts them.
#pragma once

#include <span>
#include <string>

namespace marrow {

// Runs the tests and gives the exit status: 1 when a test failed or no test file was found (or
// one could not be read), else 0.
int run_tests(std::span<const std::string> paths);

} // namespace marrow
