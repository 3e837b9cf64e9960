#include "driver/check.hpp"

#include "lexer/lexer.hpp"
#include "parser/parser.hpp"
#include "support/source_lines.hpp"
#include "support/text_file.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace marrow {

namespace {

struct Diagnostic {
    std::size_t offset;
    std::string message;
};

// What the lexer dropped and where the parser recovered, in text order, one per place.
std::vector<Diagnostic> diagnose(std::string_view text) {
    TokenPositions positions;
    TokenList tokens = tokenize(text, positions);
    std::vector<ParseIssue> issues;
    parse_program(tokens, /* debug= */ false, issues);

    std::vector<Diagnostic> found;
    found.reserve(positions.issues.size() + issues.size());
    for (LexIssue& issue : positions.issues)
        found.push_back({issue.offset, std::move(issue.message)});
    for (ParseIssue& issue : issues) {
        std::size_t token = std::min(issue.token, positions.offsets.size() - 1);
        found.push_back({positions.offsets[token], std::move(issue.message)});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Diagnostic& a, const Diagnostic& b) { return a.offset < b.offset; });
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
        if (++characters >= column)
            break;
        pad += c == '\t' ? '\t' : ' ';
    }
    return pad + "^";
}

} // namespace

std::string check_text(std::string_view name, std::string_view text) {
    std::vector<Diagnostic> found = diagnose(text);
    if (found.empty())
        return {};
    SourceLines lines(text);
    std::string out;
    for (const Diagnostic& d : found) {
        SourcePosition at = lines.position(d.offset);
        std::string_view line = lines.line(at.line);
        out += fmt::format("{}:{}:{}: {}\n{}\n{}\n", name, at.line, at.column, d.message, line,
                           caret_line(line, at.column));
    }
    return out;
}

std::optional<std::string> check_files(std::span<const std::string> files) {
    std::string report;
    for (const std::string& path : files) {
        TextFile file = read_text_file(path);
        report += file.text ? check_text(path, *file.text)
                            : fmt::format("{}: Failed to read the file: {}\n", path, file.error);
    }
    if (report.empty())
        return std::nullopt;
    return report;
}

} // namespace marrow
