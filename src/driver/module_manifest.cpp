/*
 * Reads a module's file list with a small line scanner instead of a YAML parser: each line is
 * trimmed, a flag records whether the list has begun, and entries are copied out as strings.
 */
#include "driver/module_manifest.hpp"

#include "support/utf8_text.hpp"

namespace marrow {

namespace {

std::string_view strip_all(std::string_view text, char c) {
    while (text.starts_with(c))
        text.remove_prefix(1);
    while (text.ends_with(c))
        text.remove_suffix(1);
    return text;
}

// "- path", "--- 'path'": the path without its dashes, spaces and quotes.
std::string_view entry_path(std::string_view line) {
    // Dashes go first, then the spaces they hid, then the quotes: `- "a/b.mw"` ends as `a/b.mw`.
    while (line.starts_with('-'))
        line.remove_prefix(1);
    line = trim_unicode_whitespace(line);
    line = strip_all(line, '"');
    return strip_all(line, '\'');
}

} // namespace

std::vector<std::string> read_file_list(std::string_view text) {
    std::vector<std::string> files;
    bool in_files = false;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without '\n' leaves the rest empty, which ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        line = trim_unicode_whitespace(line);
        if (line.empty() || line.starts_with('#'))
            continue;
        if (line.starts_with("files:")) {
            in_files = true; // an inline list after it is not read
            continue;
        }
        if (!in_files)
            continue;
        // Tested before the colon, so an entry whose path contains ':' does not end the list. An
        // entry with nothing left after stripping is skipped.
        if (line.starts_with('-')) {
            if (std::string_view path = entry_path(line); !path.empty())
                files.emplace_back(path);
        } else if (line.find(':') != std::string_view::npos) {
            break; // the next key ends the list
        }
    }
    if (files.empty())
        files.emplace_back("index.mw");
    return files;
}

} // namespace marrow
