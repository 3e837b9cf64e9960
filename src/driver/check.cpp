#include "driver/check.hpp"

#include "driver/check_lint.hpp"

#include "lexer/lexer.hpp"
#include "parser/parser.hpp"
#include "support/output.hpp"
#include "support/source_lines.hpp"
#include "support/text_file.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <vector>

namespace marrow {

namespace {

struct Diagnostic {
    std::size_t offset;
    std::string message;
    bool warning = false;
};

bool ends_the_text(std::string_view message) {
    return message.find("the text ends") != std::string_view::npos ||
           message.find("the end of the text") != std::string_view::npos;
}

// The offset where a mistyped keyword's statement ends: the brace matching the first '{' on its
// line, else the end of that line. What the parser found wrong in between follows from the slip.
std::size_t slip_extent(std::string_view text, const TokenList& tokens,
                        const TokenPositions& positions, std::size_t offset) {
    std::size_t line_end = text.find('\n', offset);
    if (line_end == std::string_view::npos)
        line_end = text.size();
    auto first = std::lower_bound(positions.offsets.begin(), positions.offsets.end(), offset);
    std::size_t i = static_cast<std::size_t>(first - positions.offsets.begin());
    for (; i < tokens.size() && positions.offsets[i] < line_end; ++i)
        if (tokens[i].kind == TokenKind::LBrace)
            break;
    if (i >= tokens.size() || positions.offsets[i] >= line_end)
        return line_end;
    std::size_t depth = 0;
    for (; i < tokens.size(); ++i) {
        TokenKind kind = tokens[i].kind;
        if (kind == TokenKind::LBrace)
            ++depth;
        else if (kind == TokenKind::RBrace && --depth == 0)
            return positions.offsets[i];
    }
    return text.size();
}

// What the lexer dropped, where the parser recovered and what the lint found, in text order, one
// per place. What follows from an earlier finding is left out: after an unterminated string or
// comment, what the parser met at the end of the text; after a mistyped keyword, what the parser
// made of the rest of its statement.
std::vector<Diagnostic> diagnose(std::string_view text, std::string_view folder) {
    TokenPositions positions;
    TokenList tokens = tokenize(text, positions);
    std::vector<ParseIssue> issues;
    ast::Program program = parse_program(tokens, /* debug= */ false, issues);
    std::vector<LintFinding> lint = lint_program(text, tokens, positions, program, folder);

    std::size_t runs_to_end = text.size() + 1; // where an unterminated string or comment starts
    for (const LexIssue& issue : positions.issues)
        if (issue.message.starts_with("unterminated"))
            runs_to_end = std::min(runs_to_end, issue.offset);
    // The statements of mistyped keywords; where the parser already reported the word itself,
    // its message stands and the word is no slip.
    std::vector<std::pair<std::size_t, std::size_t>> slips;
    std::vector<std::size_t> issue_offsets;
    for (const ParseIssue& issue : issues)
        issue_offsets.push_back(
            positions.offsets[std::min(issue.token, positions.offsets.size() - 1)]);
    std::sort(issue_offsets.begin(), issue_offsets.end());
    std::erase_if(lint, [&](const LintFinding& f) {
        return !f.warning &&
               std::binary_search(issue_offsets.begin(), issue_offsets.end(), f.offset);
    });
    for (const LintFinding& f : lint)
        if (!f.warning)
            slips.emplace_back(f.offset, slip_extent(text, tokens, positions, f.offset));

    std::vector<Diagnostic> found;
    found.reserve(positions.issues.size() + issues.size() + lint.size());
    for (LexIssue& issue : positions.issues)
        found.push_back({issue.offset, std::move(issue.message)});
    for (ParseIssue& issue : issues) {
        std::size_t token = std::min(issue.token, positions.offsets.size() - 1);
        std::size_t offset = positions.offsets[token];
        if (runs_to_end <= text.size() && (offset >= runs_to_end || ends_the_text(issue.message)))
            continue;
        if (std::any_of(slips.begin(), slips.end(),
                        [&](const auto& s) { return offset >= s.first && offset <= s.second; }))
            continue;
        found.push_back({offset, std::move(issue.message)});
    }
    for (LintFinding& f : lint)
        if (f.offset < runs_to_end)
            found.push_back({f.offset, std::move(f.message), f.warning});
    // At one place an error goes before a warning, and only the first is kept.
    std::stable_sort(found.begin(), found.end(), [](const Diagnostic& a, const Diagnostic& b) {
        return a.offset != b.offset ? a.offset < b.offset : !a.warning && b.warning;
    });
    found.erase(
        std::unique(found.begin(), found.end(),
                    [](const Diagnostic& a, const Diagnostic& b) { return a.offset == b.offset; }),
        found.end());
    return found;
}

// Spaces up to the column, with the line's own tabs kept, so the caret lands under the character.
std::string caret_line(std::string_view line, std::size_t column) {
    std::string pad;
    std::size_t characters = 0;
    for (char c : line) {
        if ((static_cast<unsigned char>(c) & 0xC0) == 0x80)
            continue; // a continuation byte belongs to the character before it
        // Columns count from 1: column 3 of a line that starts with a tab gives a tab, one space
        // and the caret. A column past the end pads the whole line.
        if (++characters >= column)
            break;
        pad += c == '\t' ? '\t' : ' ';
    }
    return pad + "^";
}

} // namespace

std::vector<CheckFinding> check_findings(std::string_view text, std::string_view folder) {
    std::vector<Diagnostic> found = diagnose(text, folder);
    std::vector<CheckFinding> out;
    out.reserve(found.size());
    if (found.empty())
        return out;
    SourceLines lines(text);
    for (Diagnostic& d : found) {
        SourcePosition at = lines.position(d.offset);
        out.push_back({d.offset, at.line, at.column, std::move(d.message), d.warning});
    }
    return out;
}

namespace {

std::string report_text(std::string_view name, std::string_view text,
                        const std::vector<CheckFinding>& found) {
    if (found.empty())
        return {};
    SourceLines lines(text);
    std::string out;
    for (const CheckFinding& f : found) {
        std::string_view line = lines.line(f.line);
        out +=
            fmt::format("{}:{}:{}: {}{}\n{}\n{}\n", name, f.line, f.column,
                        f.warning ? "warning: " : "", f.message, line, caret_line(line, f.column));
    }
    return out;
}

} // namespace

std::string check_text(std::string_view name, std::string_view text, std::string_view folder) {
    return report_text(name, text, check_findings(text, folder));
}

std::optional<std::string> check_files(std::span<const std::string> files, bool strict) {
    std::string report;
    bool failed = false;
    for (const std::string& path : files) {
        TextFile file = read_text_file(path);
        if (!file.text) {
            report += fmt::format("{}: Failed to read the file: {}\n", path, file.error);
            failed = true;
            continue;
        }
        std::string folder = std::filesystem::path(path).parent_path().string();
        std::vector<CheckFinding> found = check_findings(*file.text, folder);
        report += report_text(path, *file.text, found);
        failed = failed || (!found.empty() && strict) ||
                 std::any_of(found.begin(), found.end(),
                             [](const CheckFinding& f) { return !f.warning; });
    }
    if (!failed) {
        write_err(report); // warnings alone: shown, and the check passes
        return std::nullopt;
    }
    return report;
}

} // namespace marrow
