// Where the tokens of one parsed text lie, for runtime error locations: the text's name, the text,
// the offset of every token and its lines. Made only when locations are asked for (--locations),
// and shared by the tree parsed from the text (ast::Tree::source).
#pragma once

#include "support/source_lines.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace marrow {

class SourceMap {
  public:
    // name: how places are shown ("game.mw", "<repl 3>"); the text is lexed again for positions.
    SourceMap(std::string name, std::string text);
    SourceMap(const SourceMap&) = delete; // the line table views the text
    SourceMap& operator=(const SourceMap&) = delete;

    // "name:line:column" of the token with the given index.
    std::string place(std::uint32_t token) const;

  private:
    std::string name_;
    std::string text_;
    std::vector<std::uint32_t> offsets_;
    SourceLines lines_;
};

} // namespace marrow
