/*
 * Lays a script out afresh by walking its tokens and comments in text order and rewriting only the
 * whitespace between them. The outer loop reads a file, has its text formatted and replaces the
 * file if the result differs. Formatting lexes and parses first, because the layout needs the role
 * the parser gives each token, and lexes its own output again for comparison. The layout is a
 * one-pass state machine: each space or line break depends on nesting counters and the previous
 * token, so no item may be skipped or reordered.
 */
#include "driver/formatter.hpp"

#include "lexer/lexer.hpp"
#include "parser/parser.hpp"
#include "support/output.hpp"
#include "support/source_lines.hpp"
#include "support/text_file.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace marrow {

namespace {

constexpr std::string_view indent_unit = "    ";

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Whether a '-' or '!' at this place is a sign rather than an operator between two values.
bool is_prefix_place(TokenKind before) {
    // The listed kinds end a value, so a '-' after them subtracts; the default includes Eof, which
    // stands for the start of the text. In `a - -b` the first '-' follows an Identifier and the
    // second a Minus, so only the second is a sign.
    switch (before) {
    case TokenKind::Identifier:
    case TokenKind::Number:
    case TokenKind::Float:
    case TokenKind::String:
    case TokenKind::True:
    case TokenKind::False:
    case TokenKind::RParen:
    case TokenKind::RBracket:
    case TokenKind::RBrace:
        return false;
    default:
        return true;
    }
}

bool ends_value(TokenKind kind) {
    return !is_prefix_place(kind);
}

// One token or comment of the text, in text order.
struct Item {
    // Offsets into the text, end being one past the last byte; a token's end equals its start
    // until merge() fills it in.
    std::size_t start;
    std::size_t end;
    std::size_t token; // index of the token; npos for a comment
    bool line_comment = false;
};

// Keeps a view of the text and references to the tokens and roles, so these must outlive it. An
// object serves one run(), which moves the output away.
class Layout {
  public:
    Layout(std::string_view text, const TokenList& tokens, const TokenPositions& positions,
           const std::vector<TokenRole>& roles)
        : text_(text), tokens_(tokens), roles_(roles) {
        out_.reserve(text.size() + text.size() / 8);
        items_ = merge(positions);
    }

    std::string run() {
        std::size_t last_end = 0;
        for (std::size_t i = 0; i < items_.size(); ++i) {
            const Item& item = items_[i];
            std::size_t newlines = static_cast<std::size_t>(
                std::count(text_.begin() + static_cast<std::ptrdiff_t>(last_end),
                           text_.begin() + static_cast<std::ptrdiff_t>(item.start), '\n'));
            if (item.token == std::string::npos)
                comment(item, newlines);
            else
                token(item, newlines);
            last_end = item.end;
        }
        if (!out_.empty())
            out_ += '\n';
        return std::move(out_);
    }

  private:
    // Tokens and comments in text order; a token's text runs up to the next item, less the
    // spaces before it (the text is clean, so nothing else lies between).
    std::vector<Item> merge(const TokenPositions& positions) {
        std::vector<Item> items;
        const std::size_t count = tokens_.size() - 1; // without the end of the text
        items.reserve(count + positions.comments.size());
        std::size_t c = 0;
        // The extra pass at t == count takes the text's end as its start, so comments after the
        // last token are collected too.
        for (std::size_t t = 0; t <= count; ++t) {
            std::size_t start = t < count ? positions.offsets[t] : text_.size();
            for (; c < positions.comments.size() && positions.comments[c].first < start; ++c) {
                auto [from, to] = positions.comments[c];
                items.push_back({from, to, std::string::npos, text_[from] == '#'});
            }
            if (t < count)
                items.push_back({start, start, t});
        }
        // Ends need a second pass, since a token stops before the following item. In `a  # c` the
        // token starts at 0 and the comment at 3, so the end moves back from 3 to 1.
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].token == std::string::npos)
                continue;
            std::size_t end = i + 1 < items.size() ? items[i + 1].start : text_.size();
            while (end > items[i].start && is_space(text_[end - 1]))
                --end;
            items[i].end = end;
        }
        return items;
    }

    // newlines is the count found in the source: with blank_allowed, 4 of them give two '\n', one
    // blank line. Indentation follows both, so the blank line stays empty. At the start of the
    // output nothing is written, which drops leading blank lines.
    void newline(std::size_t newlines, bool blank_allowed) {
        if (out_.empty())
            return;
        while (!out_.empty() && out_.back() == ' ')
            out_.pop_back();
        out_ += '\n';
        if (blank_allowed && newlines >= 2)
            out_ += '\n';
        for (int level = 0; level < depth(); ++level)
            out_ += indent_unit;
        line_start_ = true;
    }

    // A bracket indents as much as a block: inside one block, a line break kept after `f([` gives
    // three levels, 12 spaces.
    int depth() const { return blocks_ + brackets_; }

    // Leaves prev_kind_ and prev_role_ alone, so the next token is spaced as if it followed the
    // token before the comment. A comment ahead of a closing brace is indented with the block's
    // contents, because the block still counts as open here.
    void comment(const Item& item, std::size_t newlines) {
        std::string_view body = text_.substr(item.start, item.end - item.start);
        if (item.line_comment)
            while (!body.empty() && is_space(body.back()))
                body.remove_suffix(1);
        if (newlines > 0 || out_.empty()) {
            newline(newlines, !after_open_);
        } else if (!line_start_) {
            out_ += ' ';
        }
        out_ += body;
        line_start_ = false;
        after_open_ = false;
        after_line_comment_ = item.line_comment;
    }

    void token(const Item& item, std::size_t newlines) {
        const Token t = tokens_[item.token];
        const TokenRole role = roles_[item.token];
        // Read before the closers below change the counters, so that a line break in front of a
        // closing bracket is kept too.
        const bool in_brackets = brackets_ > 0 && open_kept_line_break();
        // Closers lower the depth before newline() indents, which puts them one level left of what
        // they enclose.
        if (role == TokenRole::BlockClose)
            --blocks_;
        else if (t.kind == TokenKind::RParen || t.kind == TokenKind::RBracket ||
                 t.kind == TokenKind::RBrace)
            close_bracket();

        // The order of the cases matters. A line comment comes first, since a token put on its
        // line would become part of the comment. Then come the tokens that stay on the line (`;`,
        // `} else`, `} catch`, `else if`) even where their role would ask for a break, and last
        // the places that do break.
        bool attached = t.kind == TokenKind::Semicolon;
        bool breaks = false;
        if (after_line_comment_)
            breaks = true;
        else if (attached)
            breaks = false;
        else if ((t.kind == TokenKind::Else || t.kind == TokenKind::Catch) &&
                 prev_role_ == TokenRole::BlockClose)
            breaks = false;
        else if (role == TokenRole::StatementStart && prev_kind_ == TokenKind::Else)
            breaks = false; // else if
        else if (role == TokenRole::StatementStart || role == TokenRole::ArmStart ||
                 role == TokenRole::BlockClose || prev_role_ == TokenRole::BlockOpen)
            breaks = true;
        else if (newlines > 0 && in_brackets)
            breaks = true; // a line break inside brackets the author made stays

        if (out_.empty()) {
        } else if (breaks) {
            bool blank = prev_role_ != TokenRole::BlockOpen && role != TokenRole::BlockClose;
            newline(newlines, blank);
        } else if (!line_start_ && wants_space(t.kind, tokens_[item.token + 1].kind)) {
            out_ += ' ';
        }
        if (role == TokenRole::StatementStart)
            in_use_ = t.kind == TokenKind::Use;
        // Must run before the dot is appended, while the last character still shows whether a
        // space precedes it.
        spaced_dot_ = t.kind == TokenKind::Dot && !out_.empty() && out_.back() == ' ';
        out_ += text_.substr(item.start, item.end - item.start);
        line_start_ = false;
        after_open_ = role == TokenRole::BlockOpen;
        after_line_comment_ = false;

        // Openers count only once written, so they stand at the outer depth and what follows goes
        // deeper.
        if (role == TokenRole::BlockOpen)
            ++blocks_;
        else if (t.kind == TokenKind::LParen || t.kind == TokenKind::LBracket ||
                 t.kind == TokenKind::LBrace)
            open_bracket();
        // prev_kind_ still holds the token before this one. RBrace normally ends a value, so the
        // role is asked as well: after a dict's '}' a '-' subtracts, after a block's '}' it is a
        // sign.
        prev_prefix_ = (t.kind == TokenKind::Minus || t.kind == TokenKind::Not) &&
                       (is_prefix_place(prev_kind_) || prev_role_ == TokenRole::BlockClose);
        if (t.kind == TokenKind::Not && item.end - item.start == 3)
            prev_prefix_ = false; // `not` is a word: a space follows
        prev_kind_ = t.kind;
        prev_role_ = role;
    }

    // Expression brackets are counted apart from blocks, whose braces the parser marked.
    void open_bracket() {
        ++brackets_;
        bracket_blocks_.push_back(blocks_);
    }
    void close_bracket() {
        if (brackets_ > 0) {
            --brackets_;
            bracket_blocks_.pop_back();
        }
    }
    // Inside brackets opened in the current block (not in a block inside them).
    bool open_kept_line_break() const {
        // For a bracket opened at block depth 0 with a block inside it, blocks_ is 1 against the
        // recorded 0, so the author's line breaks are not kept there; once the block closes, the
        // two match again.
        return !bracket_blocks_.empty() && bracket_blocks_.back() == blocks_;
    }

    // The coming token is judged before the previous one, so a comma or closing bracket stays
    // tight whatever precedes it.
    bool wants_space(TokenKind kind, TokenKind next_kind) const {
        TokenKind before = prev_kind_;
        if (prev_prefix_)
            return false; // -x, !x
        switch (kind) {
        case TokenKind::RParen:
        case TokenKind::RBracket:
        case TokenKind::Comma:
        case TokenKind::Colon:
        case TokenKind::Semicolon:
            return false;
        case TokenKind::RBrace: // a dict's braces hold their entries without inner spaces
            return in_use_;
        case TokenKind::Dot: // 1 . 5 written 1.5 would be a float
            return before == TokenKind::Number && next_kind == TokenKind::Number;
        case TokenKind::LParen:
        case TokenKind::LBracket:
            // `f (x)` becomes `f(x)`, while in `a * (b)` the space stays.
            if (ends_value(before))
                return false; // a call or an index
            break;
        default:
            break;
        }
        switch (before) {
        case TokenKind::LParen:
        case TokenKind::LBracket:
            return false;
        case TokenKind::LBrace:
            return prev_role_ == TokenRole::BlockOpen || in_use_; // use m { a, b }
        case TokenKind::Dot:
            // Completes `1 . 5`: the Dot case above put the space before the dot, this one puts
            // the space after it. `a.b` gets neither.
            return spaced_dot_;
        default:
            return true;
        }
    }
    std::string_view text_;
    const TokenList& tokens_;
    const std::vector<TokenRole>& roles_;
    std::vector<Item> items_;
    std::string out_;
    int blocks_ = 0;
    int brackets_ = 0;
    std::vector<int> bracket_blocks_;
    bool line_start_ = true;
    bool after_open_ = false;
    bool after_line_comment_ = false;
    bool prev_prefix_ = false;
    bool in_use_ = false;     // within a use statement
    bool spaced_dot_ = false; // the last token was a '.' written with a space before it
    TokenKind prev_kind_ = TokenKind::Eof;
    TokenRole prev_role_ = TokenRole::None;
};

// The comments' texts, line comments without trailing blanks, for comparing two texts.
std::vector<std::string_view> comment_texts(std::string_view text,
                                            const TokenPositions& positions) {
    // The views point into text, which must outlive the result. The trimming mirrors
    // Layout::comment(); without it, a comment that only lost trailing blanks would count as
    // changed.
    std::vector<std::string_view> out;
    for (auto [from, to] : positions.comments) {
        std::string_view body = text.substr(from, to - from);
        if (body.starts_with('#'))
            while (!body.empty() && is_space(body.back()))
                body.remove_suffix(1);
        out.push_back(body);
    }
    return out;
}

// Writes the text beside the file and renames it over, so a failure leaves the file whole; the
// file keeps its permissions.
std::optional<std::string> replace_text_file(const std::string& path, std::string_view text) {
    namespace fs = std::filesystem;
    // Being in the same folder, the temporary can be renamed over the file without a copy across
    // file systems.
    const std::string temporary = path + ".fmt-new";
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    if (out == nullptr)
        return std::strerror(errno);
    bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // fclose stands first so that it runs even after a short write; buffered data may fail only
    // here.
    written = std::fclose(out) == 0 && written;
    std::error_code ec;
    if (written) {
        fs::permissions(temporary, fs::status(path, ec).permissions(), ec);
        fs::rename(temporary, path, ec);
    }
    if (!written || ec) {
        // The reason is taken before the clean-up, because remove() overwrites ec.
        std::string reason = written ? ec.message() : std::strerror(errno);
        fs::remove(temporary, ec);
        return reason;
    }
    return std::nullopt;
}

bool same_tokens(const TokenList& a, const TokenList& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i]))
            return false;
    return true;
}

} // namespace

Formatted format_source(std::string_view text) {
    TokenPositions positions;
    TokenList tokens = tokenize(text, positions);
    std::vector<ParseIssue> issues;
    std::vector<TokenRole> roles;
    ast::Program program = parse_program(tokens, issues, roles);
    std::optional<std::size_t> offset;
    std::string message;
    if (!positions.issues.empty()) {
        offset = positions.issues.front().offset;
        message = positions.issues.front().message;
    }
    // The earliest place in the text is reported: with a lexer issue at offset 20 and a parser
    // issue at 5, the parser's message replaces the lexer's. On a tie the lexer's stays.
    if (!issues.empty()) {
        // Clamped so that a token index beyond the list uses the last known offset.
        std::size_t token = std::min(issues.front().token, positions.offsets.size() - 1);
        if (!offset || positions.offsets[token] < *offset) {
            offset = positions.offsets[token];
            message = issues.front().message;
        }
    }
    if (program.too_deep_at() && !offset) {
        offset = positions.offsets[std::min(*program.too_deep_at(), positions.offsets.size() - 1)];
        message = std::string(nesting_too_deep);
    }
    if (offset) {
        SourcePosition at = SourceLines(text).position(*offset);
        return {std::nullopt, fmt::format("{}:{}: {}", at.line, at.column, message)};
    }

    std::string formatted = Layout(text, tokens, positions, roles).run();

    // The safety net: the same tokens and the same comments, or nothing is changed.
    TokenPositions again;
    TokenList retokenized = tokenize(formatted, again);
    if (!same_tokens(tokens, retokenized) || !again.issues.empty() ||
        comment_texts(text, positions) != comment_texts(formatted, again))
        return {std::nullopt, "the layout would change the tokens; the file is left as it is"};
    return {std::move(formatted), {}};
}

// A file that fails is reported and counted, and the loop goes on with the others.
std::optional<std::string> format_files(std::span<const std::string> files, bool check) {
    std::size_t failed = 0;
    std::size_t changed = 0;
    for (const std::string& path : files) {
        TextFile file = read_text_file(path);
        if (!file.text) {
            write_err(fmt::format("{}: Failed to read the file: {}\n", path, file.error));
            ++failed;
            continue;
        }
        Formatted result = format_source(*file.text);
        if (!result.text) {
            write_err(fmt::format("{}: not formatted: {}\n", path, result.error));
            ++failed;
            continue;
        }
        if (*result.text == *file.text)
            continue;
        ++changed;
        if (check) {
            write_out(fmt::format("{}\n", path));
            continue;
        }
        if (std::optional<std::string> error = replace_text_file(path, *result.text)) {
            write_err(fmt::format("{}: Failed to write the file: {}\n", path, *error));
            ++failed;
        }
    }
    // Failures take precedence: with 1 failed and 2 changed of 5 files under check, the message is
    // "1 of 5 files could not be formatted", though the changed paths were already printed.
    if (failed > 0)
        return fmt::format("{} of {} files could not be formatted", failed, files.size());
    if (check && changed > 0)
        return fmt::format("{} of {} files would be reformatted", changed, files.size());
    return std::nullopt;
}

} // namespace marrow
