// Console conventions shared by the tool commands: the red error line, the one-line progress
// reports, and the help and version texts.
#pragma once

#include <string_view>

namespace marrow {

// Writes "Error: message" in red to standard error (standard output is flushed first).
void write_error_line(std::string_view message);

// "\r" and the label with " in progress" in yellow, no line break; flushes standard output.
void progress_start(std::string_view label);
// Overwrites the progress line with the label and " done (1.26s)" in green, and a line break.
void progress_done(std::string_view label, double seconds);
// The same in red with " failed (".
void progress_failed(std::string_view label, double seconds);

// The text of -h, every line ending in a line break.
std::string_view help_text();
// The text of -v, with its line break.
std::string_view version_text();

} // namespace marrow
