/*
 * Finds slips that parse without complaint: a misspelt keyword, a `return` whose value sits on the
 * next line, a read of a name nothing defines, and an exponent such as `1e6`. lint_program walks
 * the tree once into a Walk, which gathers definitions, reads and suspicious statements, then runs
 * four passes that append to one list of findings. The passes are ordered: the last one, for
 * unknown names, stays silent at places the earlier ones have already explained. The findings come
 * out pass by pass, not in text order, so diagnose() in check.cpp sorts them. module_file and
 * edit_distance stand outside the anonymous namespace for use elsewhere.
 */
#include "driver/check_lint.hpp"

#include "interpreter/builtins/builtin_table.hpp"
#include "interpreter/builtins/library_table.hpp"
#include "interpreter/module_folder.hpp"
#include "modules/module_table.hpp"
#include "parser/parser.hpp"
#include "support/source_lines.hpp"
#include "support/text_file.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <unordered_set>

namespace marrow {

namespace {

// The words that begin a statement, which a mistyped one was most likely meant to be.
constexpr std::array<std::string_view, 13> statement_keywords = {
    "let",   "def",      "return", "if",  "else",   "while", "for",
    "break", "continue", "match",  "try", "global", "use"};

// A set of names, as bits indexed by symbol: names are small dense numbers, and a large script
// reads millions of them.
class SymbolSet {
  public:
    void insert(Symbol s) {
        // Growing to at least twice the old size keeps a run of inserts with rising symbols from
        // copying the bits each time.
        if (s >= bits_.size())
            bits_.resize(std::max<std::size_t>(s + 1, bits_.size() * 2));
        bits_[s] = true;
    }
    template <class It> void insert(It first, It last) {
        for (; first != last; ++first)
            insert(*first);
    }
    void insert(const SymbolSet& other) {
        // The loop below writes bits_[i] unchecked, so this set must first be as long as the
        // other.
        if (other.bits_.size() > bits_.size())
            bits_.resize(other.bits_.size());
        for (std::size_t i = 0; i < other.bits_.size(); ++i)
            if (other.bits_[i])
                bits_[i] = true;
    }
    // A symbol past the end was never inserted; a lookup does not grow the set.
    bool contains(Symbol s) const { return s < bits_.size() && bits_[s]; }
    template <class F> void for_each(F f) const {
        for (std::size_t i = 0; i < bits_.size(); ++i)
            if (bits_[i])
                f(static_cast<Symbol>(i));
    }

  private:
    std::vector<bool> bits_;
};

// Every definition and every read of a name in a tree, and the statements worth a second look.
struct Walk {
    // One flat set without scopes: a parameter, loop variable or local of one function counts as
    // defined in the whole text, before and after its definition. This lets some undefined reads
    // pass, but a name defined anywhere is never reported.
    SymbolSet defined;
    std::vector<std::pair<Symbol, std::uint32_t>> reads;      // name, token
    // The same names are also in reads, so one that resembles no keyword can still be reported as
    // undefined.
    std::vector<std::pair<Symbol, std::uint32_t>> name_stmts; // a statement that is one name
    std::vector<std::uint32_t> valued_returns;                // token of `return` with a value
    std::vector<std::string_view> modules;                    // `use`d, as written
    // Interned once, so the test in the Call case compares two symbols instead of text.
    Symbol call_symbol = intern("call");
    std::vector<const ast::Expr*> pending_; // expression()'s stack, kept for its capacity

    void statements(const ast::List<ast::Stmt>& list) {
        for (const ast::Stmt& s : list)
            statement(s);
    }

    // Picks the on() overload for the statement's kind. Nested bodies come back here by recursion,
    // so stack use grows with the nesting of blocks, unlike that of expression().
    void statement(const ast::Stmt& stmt) {
        ast::visit([this](const auto& s) { on(s); }, stmt);
    }

    void on(const ast::Let& s) { define_and_read(s.name, s.value); }
    void on(const ast::Assign& s) { define_and_read(s.name, s.value); }
    // `x += 1` counts as a definition of x and not as a read, so x is not reported even if nothing
    // else sets it.
    void on(const ast::CompoundAssign& s) { define_and_read(s.name, s.value); }
    void on(const ast::Function& s) {
        defined.insert(s.name);
        defined.insert(s.params.begin(), s.params.end());
        statements(s.body);
    }
    void on(const ast::If& s) {
        expression(s.condition);
        statements(s.then_body);
        if (s.else_body)
            statements(*s.else_body);
    }
    void on(const ast::While& s) {
        expression(s.condition);
        statements(s.body);
    }
    void on(const ast::For& s) {
        defined.insert(s.var);
        expression(s.iter);
        statements(s.body);
    }
    void on(const ast::Match& s) {
        expression(s.expr);
        for (const ast::MatchArm& arm : s.arms) {
            // A pattern without a value has no expression to walk.
            if (arm.pattern.value != nullptr)
                expression(*arm.pattern.value);
            statements(arm.body);
        }
    }
    void on(const ast::Try& s) {
        defined.insert(s.catch_var);
        statements(s.body);
        statements(s.catch_body);
    }
    void on(const ast::Return& s) {
        if (s.value == nullptr)
            return;
        // Only a return with a value is kept: find_split_returns relies on the next token being
        // the start of that value.
        valued_returns.push_back(s.token);
        expression(*s.value);
    }
    void on(const ast::Break&) {}
    void on(const ast::Continue&) {}
    void on(const ast::Global& s) { defined.insert(s.name); }
    void on(const ast::Use& s) {
        modules.push_back(s.module);
        // With an item list only the items become names of this text; the module's own name does
        // not.
        if (s.items) {
            for (std::string_view item : *s.items)
                defined.insert(intern(item));
            return;
        }
        // The name bound is the alias if there is one, else the part after the last dot: `use
        // ann.shapes` defines shapes.
        std::string_view binding = s.module;
        if (s.alias)
            binding = *s.alias;
        else if (auto dot = binding.rfind('.'); dot != std::string_view::npos)
            binding = binding.substr(dot + 1);
        defined.insert(intern(binding));
    }
    void on(const ast::ExprStmt& s) {
        if (const auto* name = ast::get_if<ast::Identifier>(s.expr))
            name_stmts.emplace_back(name->name, name->token);
        expression(s.expr);
    }

    void define_and_read(Symbol name, const ast::Expr& value) {
        defined.insert(name);
        expression(value);
    }

    // A chain of operators nests without bound (a + a + ... is one level per operator), so the
    // walk keeps its own stack.
    void expression(const ast::Expr& root) {
        // The stack is empty again when the loop ends, and the loop never calls expression(), so
        // one vector can serve the whole walk.
        std::vector<const ast::Expr*>& stack = pending_;
        stack.push_back(&root);
        while (!stack.empty()) {
            const ast::Expr& e = *stack.back();
            stack.pop_back();
            switch (e.kind) {
            case ast::ExprKind::Identifier:
                reads.emplace_back(ast::get<ast::Identifier>(e).name, e.token);
                break;
            case ast::ExprKind::BinaryOp: {
                const auto& b = ast::get<ast::BinaryOp>(e);
                // The right side goes on first so that the left is popped, and its reads recorded,
                // first.
                stack.push_back(b.right);
                stack.push_back(b.left);
                break;
            }
            case ast::ExprKind::UnaryOp:
                stack.push_back(ast::get<ast::UnaryOp>(e).operand);
                break;
            case ast::ExprKind::Call: {
                const auto& c = ast::get<ast::Call>(e);
                // For a call through a module, the module's name is the read; whether the module
                // has such a function is not checked. A call to plain `call` records no name, only
                // its arguments.
                if (c.module != no_symbol)
                    reads.emplace_back(c.module, e.token);
                else if (c.name != call_symbol)
                    reads.emplace_back(c.name, e.token);
                for (const ast::Expr& arg : c.args)
                    stack.push_back(&arg);
                break;
            }
            case ast::ExprKind::Array:
                for (const ast::Expr& item : ast::get<ast::Array>(e).items)
                    stack.push_back(&item);
                break;
            case ast::ExprKind::Dict:
                // Only the values are walked; a name used as a key is not recorded as a read.
                for (const ast::DictEntry& entry : ast::get<ast::Dict>(e).entries)
                    stack.push_back(entry.second);
                break;
            case ast::ExprKind::Index: {
                const auto& i = ast::get<ast::Index>(e);
                stack.push_back(i.index);
                stack.push_back(i.object);
                break;
            }
            case ast::ExprKind::Range: {
                const auto& r = ast::get<ast::Range>(e);
                stack.push_back(r.end);
                stack.push_back(r.start);
                break;
            }
            default:
                break;
            }
        }
    }
};

// Whether a token of this kind can begin an expression.
bool begins_expression(TokenKind kind) {
    // LBrace is not listed, so a lone word before `{`, such as `esle {`, is no finding of
    // find_near_keywords. It is left to find_unknown_names, which also suggests keywords.
    switch (kind) {
    case TokenKind::Identifier:
    case TokenKind::Number:
    case TokenKind::Float:
    case TokenKind::String:
    case TokenKind::True:
    case TokenKind::False:
    case TokenKind::Not:
    case TokenKind::Minus:
    case TokenKind::LParen:
    case TokenKind::LBracket:
        return true;
    default:
        return false;
    }
}

// Every name a script module's text ever defines; nullopt when no file holds the module.
std::optional<SymbolSet> module_definitions(std::string_view module, std::string_view folder) {
    // This test must come before module_file, which gives nullopt both for a built-in module and
    // for one not found. The empty set means nothing to add, as find_unknown_names enters the
    // built-in globals itself, while nullopt makes it give up.
    for (const BuiltinModule& builtin : builtin_modules())
        if (module == builtin.name)
            return SymbolSet{};
    std::optional<std::string> path = module_file(module, folder);
    if (!path)
        return std::nullopt;
    TextFile file = read_text_file(*path);
    if (!file.text)
        return std::nullopt;
    TokenList tokens = tokenize(*file.text);
    ast::Program program = parse_program(tokens, /* debug= */ false);
    // Only this module's own text is walked; the modules it uses in turn are not opened.
    Walk walk;
    walk.statements(program.statements());
    // The set holds symbols, not views, so it can outlive the file's text and tree. Without the
    // move, returning a member would copy it.
    return std::move(walk.defined);
}

// The known name nearest to `name`, when it is near enough to be a likely slip.
std::optional<std::string> nearest_name(std::string_view name,
                                        const std::vector<std::string>& known) {
    // Within one edit for a short name, a third of a long one, and never all of it.
    std::size_t most = name.size() <= 3 ? 1 : std::max<std::size_t>(2, name.size() / 3);
    // best is an exclusive bound. A name of 4 letters allows 2 edits, so best starts at 3; one of
    // 12 letters allows 4, so it starts at 5. For a single letter it starts at 1, which leaves no
    // candidate.
    std::size_t best = std::min(most, name.size() - 1) + 1;
    std::optional<std::string> found;
    for (const std::string& candidate : known) {
        // A name that begins with a known one of three or more letters counts as at most 2 edits
        // away. `lenght` is 3 edits from `len` and would miss its limit of 2, but is counted as 2;
        // a known `length`, one swap away, still wins.
        bool cut_short = candidate.size() >= 3 && name.starts_with(candidate); // lenght: len
        // The distance is at least the difference in length, so a candidate whose length differs
        // by best or more cannot win and its table is not computed.
        if (!cut_short &&
            (candidate.size() + best <= name.size() || name.size() + best <= candidate.size()))
            continue;
        std::size_t d = edit_distance(name, candidate);
        if (cut_short)
            d = std::min<std::size_t>(d, 2);
        // The strict comparison keeps the earlier of two equally near candidates, so the order of
        // `known` decides ties.
        if (d < best) {
            best = d;
            found = candidate;
        }
    }
    return found;
}

// The keyword a statement word was most likely meant to be: within one edit for a short word,
// two for a longer one; on a tie the one with the same first letter.
std::optional<std::string_view> near_keyword(std::string_view word) {
    // A single letter is too little to go on: `i` is one edit from `if`.
    if (word.size() < 2)
        return std::nullopt;
    const std::size_t most = word.size() <= 3 ? 1 : 2;
    std::optional<std::string_view> found;
    std::size_t best = most + 1;
    for (std::string_view keyword : statement_keywords) {
        // `det` is one edit from both `let` and `def`. `let` is met first, then `def` replaces it
        // because it shares the first letter.
        std::size_t d = edit_distance(word, keyword);
        bool better =
            d < best || (d == best && found && (*found)[0] != word[0] && keyword[0] == word[0]);
        if (d > 0 && d <= most && better) {
            best = d;
            found = keyword;
        }
    }
    return found;
}

// What the passes share about one text. It holds references to the tokens and positions, so it
// must not outlive the call to lint_program that makes it.
struct Context {
    std::string_view text;
    const TokenList& tokens;
    const TokenPositions& positions;
    SourceLines lines;

    std::size_t offset(std::size_t token) const {
        // An index past the end gives the last token's offset. There must be at least one offset,
        // or the subtraction wraps.
        return positions.offsets[std::min(token, positions.offsets.size() - 1)];
    }
    std::size_t line(std::size_t token) const { return lines.position(offset(token)).line; }
};

// `whlie x < 3 {`: the name alone, then an expression on the same line.
void find_near_keywords(const Context& c, const Walk& walk, std::vector<LintFinding>& out) {
    for (const auto& [name, token] : walk.name_stmts) {
        // A defined name alone on a line is an ordinary statement, not a slip.
        if (walk.defined.contains(name) || token + 1 >= c.tokens.size())
            continue;
        // The expression must be on the same line: `whlie x < 3` parses as two statements, and
        // only their sharing a line sets it apart from a name followed by the next line's code.
        if (!begins_expression(c.tokens[token + 1].kind) || c.line(token + 1) != c.line(token))
            continue;
        const std::string& word = symbol_name(name);
        // Being an error and not a warning has a further effect: diagnose() treats the place as a
        // slip and leaves out the parser's messages on the rest of that statement.
        if (std::optional<std::string_view> keyword = near_keyword(word))
            out.push_back({c.offset(token),
                           fmt::format("unknown word '{}'; did you mean '{}'?", word, *keyword),
                           /* warning= */ false});
    }
}

// `return` at the end of a line takes the next line's expression as its value.
void find_split_returns(const Context& c, const Walk& walk, std::vector<LintFinding>& out) {
    for (std::uint32_t token : walk.valued_returns) {
        // token + 1 is the first token of the value. In `return` followed by `x = 1` on the next
        // line, the value read is x.
        if (c.line(token + 1) == c.line(token))
            continue;
        out.push_back({c.offset(token),
                       "'return' ends its line but returns the expression on the next line",
                       /* warning= */ true});
    }
}

// Reads of names that neither the text, its modules nor the library define.
void find_unknown_names(const Context& c, const Walk& walk, std::string_view folder,
                        const std::unordered_set<std::size_t>& skip,
                        std::vector<LintFinding>& out) {
    // Spares reading the module files and building the library list when there is nothing to look
    // up.
    if (walk.reads.empty())
        return;
    SymbolSet known = walk.defined;
    for (std::string_view module : walk.modules) {
        std::optional<SymbolSet> names = module_definitions(module, folder);
        if (!names)
            return; // a module that cannot be read may define anything
        known.insert(*names);
    }
    // Kept as text besides being interned into known, since nearest_name compares spellings.
    std::vector<std::string> library = {"null"};
    for (const BuiltinEntry& entry : core_builtins())
        library.emplace_back(entry.name);
    for (const LibraryEntry& entry : library_functions())
        library.emplace_back(entry.name);
    // The globals of every built-in module count as known, whether or not the text uses that
    // module.
    for (const BuiltinModule& module : builtin_modules()) {
        library.emplace_back(module.name);
        for (const BuiltinEntry& entry : module.globals)
            library.emplace_back(entry.name);
    }
    for (const std::string& name : library)
        known.insert(intern(name));

    std::vector<std::string> names; // made only when a name is unknown
    SymbolSet reported;
    // skip is needed beside the findings in out because an exponent is reported at its number, not
    // its name: for `1e6` at offset 0 the finding is at 0, but the read of e6 is at 1.
    std::unordered_set<std::size_t> keyword_slips = skip;
    for (const LintFinding& f : out)
        keyword_slips.insert(f.offset);
    for (const auto& [name, token] : walk.reads) {
        if (known.contains(name) || reported.contains(name) ||
            keyword_slips.contains(c.offset(token)))
            continue; // the first read of an unknown name is reported, once
        if (names.empty()) {
            names = library;
            // known already contains the library, so those names arrive twice; the sort and unique
            // below remove the repeats.
            known.for_each([&](Symbol s) { names.push_back(symbol_name(s)); });
            std::sort(names.begin(), names.end());
            names.erase(std::unique(names.begin(), names.end()), names.end());
            // A keyword wins a tie: `wile` alone on its line is a while more likely than files.
            names.insert(names.begin(), statement_keywords.begin(), statement_keywords.end());
        }
        const std::string& word = symbol_name(name);
        std::optional<std::string> nearest = nearest_name(word, names);
        out.push_back(
            {c.offset(token),
             nearest ? fmt::format("'{}' is never defined; did you mean '{}'?", word, *nearest)
                     : fmt::format("'{}' is never defined", word),
             /* warning= */ true});
        reported.insert(name);
    }
}

// A plain range test, so the bytes of non-ASCII characters, negative where char is signed, just
// give false.
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// `1e6` lexes as the number 1 and the name e6; `1e+6` as 1, e, +, 6. The offsets of those names
// go into `names`.
void find_exponents(const Context& c, std::unordered_set<std::size_t>& names,
                    std::vector<LintFinding>& out) {
    // Starts at 1 because each name is judged with the token before it.
    for (std::size_t i = 1; i < c.tokens.size(); ++i) {
        if (c.tokens.kind(i) != TokenKind::Identifier)
            continue;
        TokenKind before = c.tokens.kind(i - 1);
        if (before != TokenKind::Number && before != TokenKind::Float)
            continue;
        std::size_t at = c.offset(i);
        // The name must touch the number: in `1 e6` the byte before it is a space, so this pass
        // leaves it alone.
        if (at == 0 || !is_digit(c.text[at - 1]))
            continue;
        if (c.text[at] != 'e' && c.text[at] != 'E')
            continue;
        std::string_view word = symbol_name(c.tokens.symbol(i));
        // The whole rest of the word must be digits, so `2else` is not taken for an exponent. A
        // bare `e` counts only when a sign follows directly.
        bool digits = word.size() > 1 && std::all_of(word.begin() + 1, word.end(), is_digit);
        bool signed_exponent = word.size() == 1 && at + 1 < c.text.size() &&
                               (c.text[at + 1] == '+' || c.text[at + 1] == '-');
        if (!digits && !signed_exponent)
            continue;
        names.insert(at);
        // The quoted text runs from the number to the end of the exponent. For `1e6` at offset 0
        // that is 1 + 2 = 3; for `1e+6` end starts at 1 + 2 = 3, past the sign, and the digit
        // moves it to 4.
        std::size_t start = c.offset(i - 1);
        std::size_t end = at + word.size();
        if (signed_exponent) {
            end = at + 2;
            while (end < c.text.size() && is_digit(c.text[end]))
                ++end;
        }
        out.push_back({start,
                       fmt::format("'{}' is not one number: there is no exponent form, so it "
                                   "reads as a number followed by other text",
                                   c.text.substr(start, end - start)),
                       /* warning= */ true});
    }
}

} // namespace

// Looks in the text's folder, then the working directory, then the folder of installed modules;
// the first regular file wins. nullopt means either a built-in module, which takes precedence over
// any file of its name, or no file found.
std::optional<std::string> module_file(std::string_view module, std::string_view folder) {
    for (const BuiltinModule& builtin : builtin_modules())
        if (module == builtin.name)
            return std::nullopt;
    std::string path(module);
    // Only the third candidate uses the slashes. `ann.shapes` is looked for as `ann.shapes.mw` in
    // the first two places and as `ann/shapes/index.mw` under modules_folder.
    std::replace(path.begin(), path.end(), '.', '/');
    const std::string candidates[] = {
        fmt::format("{}/{}.mw", folder.empty() ? "." : folder, module),
        fmt::format("{}.mw", module),
        fmt::format("{}/{}/index.mw", modules_folder, path),
    };
    for (const std::string& candidate : candidates) {
        // With an error code, a path that cannot be examined counts as absent instead of throwing.
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec))
            return std::filesystem::path(candidate).lexically_normal().string();
    }
    return std::nullopt;
}

// Counts insertions, deletions, replacements and swaps of two neighbours as one edit each, so
// `whlie` is 1 from `while`. It compares bytes, so replacing one non-ASCII character may cost more
// than one.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    // Three rows of the optimal string alignment table.
    std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), row(b.size() + 1);
    // Row 0: making the first j bytes of b from nothing takes j insertions.
    for (std::size_t j = 0; j <= b.size(); ++j)
        previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            row[j] = std::min({previous[j] + 1, row[j - 1] + 1, previous[j - 1] + cost});
            // The last two bytes are swapped, so the cost is that of the prefixes before them plus
            // one. For `whlie` and `while` at i = 4, j = 4, before[2] is 0 for `wh` against `wh`,
            // which gives 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                row[j] = std::min(row[j], before[j - 2] + 1);
        }
        // The two swaps rotate the rows without copying: previous becomes before, row becomes
        // previous, and the oldest is reused as row, where each cell is overwritten before it is
        // read.
        std::swap(before, previous);
        std::swap(previous, row);
    }
    // The last finished row was rotated into previous. With an empty a this is still row 0, giving
    // the length of b.
    return previous[b.size()];
}

std::vector<LintFinding> lint_program(std::string_view text, const TokenList& tokens,
                                      const TokenPositions& positions, const ast::Program& program,
                                      std::string_view folder) {
    Walk walk;
    walk.statements(program.statements());
    Context context{text, tokens, positions, SourceLines(text)};
    std::vector<LintFinding> out;
    std::unordered_set<std::size_t> exponents;
    // This must run first to fill exponents, and find_near_keywords must run before
    // find_unknown_names, which reads its findings from out. Otherwise `whlie` would be reported
    // twice, as a misspelt keyword and as an undefined name.
    find_exponents(context, exponents, out);
    find_near_keywords(context, walk, out);
    find_split_returns(context, walk, out);
    find_unknown_names(context, walk, folder, exponents, out);
    return out;
}

} // namespace marrow
