// Lines and columns of one text, for messages that point into it. Made only when a message needs
// a place, so nothing on the way of a plain run pays for it.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace marrow {

// A place in a text: the line and the column, both counted from 1; the column counts characters,
// not bytes, so a caret printed under a line of text lands under the right one.
struct SourcePosition {
    std::size_t line;
    std::size_t column;
};

class SourceLines {
  public:
    explicit SourceLines(std::string_view text);

    // The place of a byte offset; an offset past the end is the end of the text.
    SourcePosition position(std::size_t offset) const;
    // Line number n (from 1) without its line break; empty past the last line.
    std::string_view line(std::size_t n) const;

  private:
    std::string_view text_;
    std::vector<std::size_t> starts_; // byte offset of each line's first character
};

} // namespace marrow
