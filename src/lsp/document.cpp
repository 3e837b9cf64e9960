/*
 * Turns one text into a table of line starts and a flat list of definitions, then answers offset,
 * position and name queries from them. The constructor does the lexing and parsing; the queries
 * read the stored results, so a changed text needs a new object. Tokens carry no position, so the
 * walk over the syntax tree finds a name by its token index and looks up the byte offset beside
 * it. Offsets count UTF-8 bytes while positions count UTF-16 units within a line, and mixing them
 * gives wrong places on lines with non-ASCII text.
 */
#include "lsp/document.hpp"

#include "lexer/lexer.hpp"
#include "parser/ast.hpp"
#include "parser/parser.hpp"
#include "support/symbol.hpp"

#include <algorithm>

namespace marrow::lsp {

namespace {

// Collects definitions from statements; the name of `def f` and `let x` is the token after the
// statement's first one, that of `x = 1` its first.
struct Collector {
    // Both are references, so the token list and the positions must outlive the collector.
    const TokenList& tokens;
    const TokenPositions& positions;
    std::vector<Definition> out;
    // How many function bodies surround the current statement. Blocks such as `if` and `while`
    // leave it alone, so a `let` inside an outermost `if` still counts as top level.
    int depth = 0;

    std::size_t offset(std::size_t token) const {
        // An index past the end gives the offset of the last token. The list ends with an Eof even
        // for empty text, so the subtraction cannot wrap.
        return positions.offsets[std::min(token, positions.offsets.size() - 1)];
    }
    void add(Symbol name, DefinitionKind kind, std::size_t token,
             std::vector<std::string> params = {}, std::string module = {}) {
        out.push_back({symbol_name(name), kind, offset(token), std::move(params), depth == 0,
                       std::move(module)});
    }

    void statements(const ast::List<ast::Stmt>& list) {
        for (const ast::Stmt& s : list)
            statement(s);
    }
    void statement(const ast::Stmt& stmt) {
        switch (stmt.kind) {
        case ast::StmtKind::Let:
            add(ast::get<ast::Let>(stmt).name, DefinitionKind::Variable, stmt.token + 1);
            break;
        case ast::StmtKind::Assign:
            add(ast::get<ast::Assign>(stmt).name, DefinitionKind::Variable, stmt.token);
            break;
        case ast::StmtKind::Function: {
            const auto& f = ast::get<ast::Function>(stmt);
            std::vector<std::string> params;
            for (Symbol p : f.params)
                params.push_back(symbol_name(p));
            add(f.name, DefinitionKind::Function, stmt.token + 1, std::move(params));
            // Raised after the function's own name is added: the function keeps the depth of its
            // surroundings, while its parameters and body count as inner.
            ++depth;
            // The parameters, at their names: def name ( a , b ...
            for (std::size_t t = stmt.token + 3; t < tokens.size(); ++t) {
                // If `def` is token 10, the name is 11, the parenthesis 12 and the first parameter
                // 13, where the scan starts. The closing parenthesis is neither a name nor a comma
                // and ends it.
                TokenKind kind = tokens[t].kind;
                if (kind == TokenKind::Identifier)
                    add(tokens[t].symbol(), DefinitionKind::Variable, t);
                else if (kind != TokenKind::Comma)
                    break;
            }
            statements(f.body);
            --depth;
            break;
        }
        case ast::StmtKind::If: {
            const auto& s = ast::get<ast::If>(stmt);
            statements(s.then_body);
            if (s.else_body)
                statements(*s.else_body);
            break;
        }
        case ast::StmtKind::While:
            statements(ast::get<ast::While>(stmt).body);
            break;
        case ast::StmtKind::For: {
            const auto& s = ast::get<ast::For>(stmt);
            add(s.var, DefinitionKind::Variable, stmt.token + 1);
            statements(s.body);
            break;
        }
        case ast::StmtKind::Match:
            for (const ast::MatchArm& arm : ast::get<ast::Match>(stmt).arms)
                statements(arm.body);
            break;
        case ast::StmtKind::Try: {
            const auto& s = ast::get<ast::Try>(stmt);
            statements(s.body);
            statements(s.catch_body);
            break;
        }
        case ast::StmtKind::Use: {
            const auto& s = ast::get<ast::Use>(stmt);
            // A `use` with an item list adds no definition.
            if (s.items)
                break;
            // Without an alias the last part is the name: `use a.b` defines `b` and keeps `a.b` as
            // its module.
            std::string_view binding = s.module;
            if (s.alias)
                binding = *s.alias;
            else if (auto dot = binding.rfind('.'); dot != std::string_view::npos)
                binding = binding.substr(dot + 1);
            std::size_t at = stmt.token + 1; // the module's name, or after `as` its alias
            // The tree gives the alias but not its token, so look for `as` within 64 tokens. If
            // none turns up, the offset stays at the module's name.
            if (s.alias)
                for (std::size_t t = at; t < tokens.size() && t < at + 64; ++t)
                    if (tokens[t].kind == TokenKind::As) {
                        at = t + 1;
                        break;
                    }
            add(intern(binding), DefinitionKind::Module, at, {}, std::string(s.module));
            break;
        }
        default:
            break;
        }
    }
};

} // namespace

bool is_name_byte(char c) {
    // Where char is signed, bytes from 0x80 up are negative and would fail the comparison without
    // the cast. Accepting them keeps multibyte characters whole inside a name.
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
           (c >= 'A' && c <= 'Z');
}

std::vector<Definition> definitions_of(std::string_view text) {
    TokenPositions positions;
    TokenList tokens = tokenize(text, positions);
    ast::Program program = parse_program(tokens, /* debug= */ false);
    Collector collector{tokens, positions, {}};
    collector.statements(program.statements());
    // A member is not moved implicitly on return; without the move the vector would be copied.
    return std::move(collector.out);
}

Document::Document(std::string text) : text_(std::move(text)) {
    line_starts_.push_back(0);
    for (std::size_t i = 0; i < text_.size(); ++i)
        if (text_[i] == '\n')
            line_starts_.push_back(i + 1);
    definitions_ = definitions_of(text_);
}

std::size_t Document::offset_of(Position position) const {
    if (position.line >= line_starts_.size())
        return text_.size();
    std::size_t at = line_starts_[position.line];
    std::size_t units = 0;
    // Stopping at the line feed clamps a character past the line's end to that end, rather than
    // running into the next line.
    while (at < text_.size() && text_[at] != '\n' && units < position.character) {
        auto byte = static_cast<unsigned char>(text_[at]);
        // The lead byte tells the length. In "é😀x" character 3 is byte 6: two bytes for one unit,
        // then four for two. A position between the halves of a surrogate pair moves past the
        // whole character.
        std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        units += length == 4 ? 2 : 1; // beyond the first plane: a surrogate pair
        at = std::min(at + length, text_.size());
    }
    return at;
}

Position Document::position_of(std::size_t offset) const {
    offset = std::min(offset, text_.size());
    auto next = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
    std::size_t line = static_cast<std::size_t>(next - line_starts_.begin()) - 1;
    std::size_t units = 0;
    for (std::size_t at = line_starts_[line]; at < offset; ++at) {
        auto byte = static_cast<unsigned char>(text_[at]);
        // Continuation bytes add nothing, as their lead byte has already counted the whole
        // character.
        if ((byte & 0xC0) != 0x80)
            units += byte >= 0xF0 ? 2 : 1;
    }
    return {line, units};
}

std::optional<std::pair<std::size_t, std::string>> Document::name_at(std::size_t offset) const {
    offset = std::min(offset, text_.size());
    // Widens both ways from the offset, so in "foo bar" offset 3 still finds "foo" at 0. Digits
    // are name bytes too, so a number is also returned.
    std::size_t start = offset;
    while (start > 0 && is_name_byte(text_[start - 1]))
        --start;
    std::size_t end = offset;
    while (end < text_.size() && is_name_byte(text_[end]))
        ++end;
    if (start == end)
        return std::nullopt;
    return std::pair{start, text_.substr(start, end - start)};
}

std::string Document::module_before(std::size_t name_start) const {
    // The zero test must come first, as it guards the read of the byte before. For "a.b.c" with
    // the name at 4 the result is "b": the nearest part, not the whole path.
    if (name_start == 0 || text_[name_start - 1] != '.')
        return {};
    std::size_t end = name_start - 1;
    std::size_t start = end;
    while (start > 0 && is_name_byte(text_[start - 1]))
        --start;
    return text_.substr(start, end - start);
}

} // namespace marrow::lsp
