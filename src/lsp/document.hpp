// One open document of the language server: its text, where its lines start, and what it
// defines (functions, variables, modules), found once per change so that completion, hover and
// go-to-definition answer without parsing again.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marrow::lsp {

// A place as the protocol counts it: lines from 0, characters in UTF-16 code units.
struct Position {
    std::size_t line = 0;
    std::size_t character = 0;
};

enum class DefinitionKind { Function, Variable, Module };

struct Definition {
    std::string name;
    DefinitionKind kind;
    std::size_t offset;              // of the name
    std::vector<std::string> params; // of a function
    bool top_level;                  // outside every function
    std::string module;              // of a `use`: the module as written ("shapes")
};

// What a script defines, in text order.
std::vector<Definition> definitions_of(std::string_view text);

class Document {
  public:
    explicit Document(std::string text);

    const std::string& text() const { return text_; }
    const std::vector<Definition>& definitions() const { return definitions_; }

    std::size_t offset_of(Position position) const;
    Position position_of(std::size_t offset) const;
    // The end of the whole text.
    Position end() const { return position_of(text_.size()); }

    // The name that the offset is in or just after, and where it starts.
    std::optional<std::pair<std::size_t, std::string>> name_at(std::size_t offset) const;
    // For "m.fi" before the offset: "m"; empty when no dotted name ends there.
    std::string module_before(std::size_t name_start) const;

  private:
    std::string text_;
    std::vector<std::size_t> line_starts_;
    std::vector<Definition> definitions_;
};

bool is_name_byte(char c);

} // namespace marrow::lsp
