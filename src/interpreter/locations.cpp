// locations.cpp: where a runtime error arose, for --locations. Each error line is followed by one
// dim line for the expression that failed and one per active call above it, innermost first:
// "  at game.mw:12:9 in update". Without the option nothing here runs: the paths that can report
// note the expression about to fail (at_expr_), and nothing else is kept.
#include "interpreter/interpreter.hpp"
#include "parser/source_map.hpp"

#include <fmt/format.h>

namespace marrow {

namespace {

// Lines after an error line before the rest are only counted.
constexpr std::size_t max_location_lines = 20;

std::string_view frame_name(Symbol function) {
    return function == no_symbol ? std::string_view("<top level>") : symbol_name(function);
}

const SourceMap* source_of(const ast::Tree* tree) {
    return tree != nullptr ? tree->source.get() : nullptr;
}

} // namespace

void Interpreter::enter_top_level(const ast::Program& program) {
    if (!locator_)
        return;
    frames_.assign(1, Frame{source_of(program.tree().get()), no_symbol, nullptr, nullptr});
    at_expr_ = nullptr;
    at_stmt_ = nullptr;
}

void Interpreter::leave_top_level() {
    frames_.clear(); // the program's tree may go now
    at_expr_ = nullptr;
    at_stmt_ = nullptr;
}

void Interpreter::push_frame(const FunctionData& function) {
    const ast::Function& definition = *function.definition;
    frames_.push_back(Frame{source_of(definition.tree), definition.name, at_expr_, at_stmt_});
    at_expr_ = nullptr;
    at_stmt_ = nullptr;
}

// Back in the caller, at the call: an error reported after it is placed there.
void Interpreter::pop_frame() {
    at_expr_ = frames_.back().call_site;
    at_stmt_ = frames_.back().caller_stmt;
    frames_.pop_back();
}

std::string Interpreter::locations() const {
    std::string out;
    std::size_t lines = 0;
    // One line per place, the first max_location_lines of them; the rest only counted.
    auto place = [&](const Frame& frame, const ast::Expr* expr, const ast::Stmt* stmt) {
        if (frame.source == nullptr || (expr == nullptr && stmt == nullptr))
            return;
        if (lines++ >= max_location_lines)
            return;
        const std::uint32_t token = expr != nullptr ? expr->token : stmt->token;
        out += fmt::format("\x1b[2m  at {} in {}\x1b[0m\n", frame.source->place(token),
                           frame_name(frame.function));
    };
    if (frames_.empty())
        return out;
    place(frames_.back(), at_expr_, at_stmt_);
    for (std::size_t i = frames_.size() - 1; i > 0; --i)
        place(frames_[i - 1], frames_[i].call_site, frames_[i].caller_stmt);
    if (lines > max_location_lines)
        out += fmt::format("\x1b[2m  ... and {} more\x1b[0m\n", lines - max_location_lines);
    return out;
}

} // namespace marrow
