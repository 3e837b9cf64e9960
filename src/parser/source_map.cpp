/*
 * Token indexes become places in two steps: index to byte offset through a table built once at
 * construction, then offset to line and column.
 */
#include "parser/source_map.hpp"

#include "lexer/lexer.hpp"

#include <fmt/format.h>

#include <utility>

namespace marrow {

namespace {

std::vector<std::uint32_t> token_offsets(std::string_view text) {
    TokenPositions positions;
    tokenize(text, positions);
    return std::move(positions.offsets);
}

} // namespace

// Members initialize in declaration order, so text_ is filled before offsets_ and lines_ read it.
SourceMap::SourceMap(std::string name, std::string text)
    : name_(std::move(name)), text_(std::move(text)), offsets_(token_offsets(text_)),
      lines_(text_) {}

std::string SourceMap::place(std::uint32_t token) const {
    // An index at or past the token count gives the end of the text.
    std::size_t offset = token < offsets_.size() ? offsets_[token] : text_.size();
    SourcePosition at = lines_.position(offset);
    return fmt::format("{}:{}:{}", name_, at.line, at.column);
}

} // namespace marrow
