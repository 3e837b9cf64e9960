// Where the REPL gets its lines. On a terminal a line editor (libedit) gives editing keys, a
// history kept in ~/.marrow_history and Tab completion; anywhere else standard input is read
// plainly, line by line, so piped sessions see exactly the bytes they always saw.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace marrow {

enum class ReadStatus {
    Line,        // text holds what was read
    Interrupted, // Ctrl-C at the prompt
    End,         // end of input, a read error, text that is not UTF-8, or a prompt nobody sees
};

struct ReadResult {
    ReadStatus status = ReadStatus::End;
    // One line without its line break; on a terminal a line recalled from the history may hold
    // a whole entry of several lines, separated by line feeds.
    std::string text;
};

class LineReader {
  public:
    virtual ~LineReader() = default;
    // Shows the prompt and reads one line.
    virtual ReadResult read(std::string_view prompt) = 0;
    // Records a complete entry (its lines joined with line feeds) for recall.
    virtual void remember(std::string_view entry) = 0;
    // True for the line editor: Ctrl-C reaches the REPL instead of ending it.
    virtual bool interactive() const = 0;
};

// The names Tab completes, asked for at every Tab press.
using CompletionNames = std::function<std::vector<std::string>()>;

// The line editor when standard input and output are both terminals, else the plain reader.
std::unique_ptr<LineReader> open_line_reader(CompletionNames names);

// What Tab adds to a line whose text before the cursor is `before`.
struct Completion {
    std::string insert;                  // text to insert at the cursor
    std::vector<std::string> candidates; // shown when several names fit and nothing is inserted
};

// Completes the name that ends at the cursor from the given names (sorted, without repeats); on a
// line holding only blanks so far, Tab indents. After a "." the name before it is part of the
// prefix, so "files.rea" completes from "files.read".
Completion complete_name(std::string_view before, const std::vector<std::string>& names);

} // namespace marrow
