// exec_stmt.cpp: one exec() per statement kind. An error value reaching a statement is reported
// with one line of context and execution goes on.
#include "interpreter/diagnostics.hpp"
#include "interpreter/interpreter.hpp"
#include "interpreter/numeric_ops.hpp"

#include <fmt/format.h>

namespace marrow {
namespace {

// Expects a compound-assignment token: whatever is not listed comes out as Slash, so a new
// compound operator needs its own case.
TokenKind arithmetic_of(TokenKind compound) {
    switch (compound) {
    case TokenKind::PlusAssign:
        return TokenKind::Plus;
    case TokenKind::MinusAssign:
        return TokenKind::Minus;
    case TokenKind::StarAssign:
        return TokenKind::Star;
    default:
        return TokenKind::Slash;
    }
}

// Match compares only like kinds: a Number never matches a Float, and containers never match.
bool same_value(const Value& a, const Value& b) {
    if (a.kind() != b.kind())
        return false;
    // The kinds are equal here, so a's kind alone picks an accessor valid for both.
    switch (a.kind()) {
    case ValueKind::Number:
        return a.as_number() == b.as_number();
    case ValueKind::Float:
        return floats_equal(a.as_float(), b.as_float());
    case ValueKind::String:
        return a.as_string() == b.as_string();
    case ValueKind::Boolean:
        return a.as_bool() == b.as_bool();
    case ValueKind::Null:
        return true;
    default:
        return false;
    }
}

} // namespace

void Interpreter::execute(const ast::Stmt& stmt) {
    if (!count_step())
        return;
    ast::visit([this](const auto& node) { exec(node); }, stmt);
}

void Interpreter::execute_block(const ast::List<ast::Stmt>& stmts) {
    for (const ast::Stmt& stmt : stmts) {
        execute(stmt);
        // Once stopped() holds, the rest of the block is skipped. The flags are left as they are:
        // the loops clear break_ and continue_, while returning_ passes outward.
        if (stopped())
            return;
    }
}

// let, assignment and the declaration pass: the variable holds the value even when it is an
// error. A call on the right may take over the variable's old payload (see release_binding).
void Interpreter::assign(Symbol name, const ast::Expr& value, std::string_view context) {
    if (ast::holds<ast::Call>(value))
        assign_target_ = name;
    Value v = evaluate(value);
    // Cleared before the halted_ check, so that no exit leaves a stale target behind for a later
    // call.
    assign_target_ = no_symbol;
    if (halted_)
        return; // the variable keeps its value
    // fmt cannot check context at compile time: its placeholders must suit two arguments, the name
    // and then the message.
    if (v.is_error())
        report_error(fmt::format(fmt::runtime(context), symbol_name(name), v.error_message()));
    set_variable(name, std::move(v));
}

void Interpreter::exec(const ast::Let& s) {
    assign(s.name, s.value, "Error in let statement for '{}': {}");
}

void Interpreter::exec(const ast::Assign& s) {
    assign(s.name, s.value, "Error in assignment to '{}': {}");
}

void Interpreter::exec(const ast::CompoundAssign& s) {
    // The left side is read before the right side runs: with s at 5, `s += f()` adds to 5 even if
    // f changes s.
    Value current = get_variable(s.name);
    Value v = evaluate(s.value);
    if (halted_)
        return;
    if (v.is_error())
        report_error(fmt::format("Error in compound assignment to '{}': {}", symbol_name(s.name),
                                 v.error_message()));
    release_binding(s.name, current); // so `s += "x"` appends in place
    set_variable(s.name, binary_op(std::move(current), arithmetic_of(s.op), std::move(v)));
}

void Interpreter::exec(const ast::Function& s) {
    set_variable(s.name, Value::function(FunctionData{ast::share(s)}));
}

void Interpreter::exec(const ast::If& s) {
    Value c = evaluate(s.condition);
    // An error is neither true nor false: no branch runs, not even the else.
    if (c.is_error()) {
        report_error(fmt::format("Error in if condition: {}", c.error_message()));
        return;
    }
    if (is_truthy(c))
        execute_block(s.then_body);
    else if (s.else_body)
        execute_block(*s.else_body);
}

void Interpreter::exec(const ast::While& s) {
    // Each test of the condition costs a step, so a loop with an empty body is counted too. Three
    // passes over a one-statement body take four steps here and three in execute().
    while (count_step()) {
        Value c = evaluate(s.condition);
        if (c.is_error()) {
            report_error(fmt::format("Error in while condition: {}", c.error_message()));
            break;
        }
        if (!is_truthy(c))
            break;
        execute_block(s.body);
        if (returning_ || break_ || halted_)
            break;
        continue_ = false;
    }
    // Cleared so that a break ends this loop and not an enclosing one as well. returning_ and
    // halted_ stay set for the code outside.
    break_ = false;
}

void Interpreter::exec(const ast::For& s) {
    Value v = evaluate(s.iter);
    if (v.is(ValueKind::Array)) {
        // v keeps its own reference: writes to the array's variable inside the body copy first.
        for (const Value& element : v.as_array()) {
            if (!count_step())
                break;
            // The loop opens no scope here: the variable keeps its last value afterwards, and an
            // empty array leaves it untouched.
            set_variable(s.var, element);
            execute_block(s.body);
            if (returning_ || break_ || halted_)
                break;
            continue_ = false;
        }
        break_ = false;
    } else if (v.is_null()) {
        report_error("Cannot iterate over null in for loop. Expected an array.");
    } else if (v.is_error()) {
        report_error(fmt::format("Error in for loop iteration: {}", v.error_message()));
    } else {
        report_error(
            fmt::format("Cannot iterate over {} in for loop. Expected an array.", type_name(v)));
    }
}

bool Interpreter::arm_matches(const Value& subject, const ast::Pattern& pattern) {
    if (!pattern.value)
        return true; // the wildcard
    // Evaluated when its arm is reached, so patterns after a match are never run. A pattern that
    // gives an error counts as a mismatch, and the later arms are still tried.
    Value candidate = evaluate(*pattern.value);
    if (candidate.is_error()) {
        report_error(fmt::format("Error in match pattern: {}", candidate.error_message()));
        return false;
    }
    return same_value(subject, candidate);
}

void Interpreter::exec(const ast::Match& s) {
    Value subject = evaluate(s.expr);
    if (subject.is_error()) {
        report_error(fmt::format("Error in match expression: {}", subject.error_message()));
        return;
    }
    for (const ast::MatchArm& arm : s.arms) {
        if (arm_matches(subject, arm.pattern)) {
            execute_block(arm.body);
            return;
        }
    }
    debug_line("No match patterns matched in match statement");
}

// Only an error value that reaches the return slot is caught.
void Interpreter::exec(const ast::Try& s) {
    execute_block(s.body);
    if (!returning_ || !return_value_.is_error() || halted_)
        return;
    // The message is taken before return_value_ is reset, and returning_ drops before the catch
    // body so that its statements do not run as if already returning. An error "bad" reaches the
    // catch variable as the string "bad"; a return inside the catch body raises the flag again.
    std::string message = return_value_.error_message();
    returning_ = false;
    return_value_ = Value();
    set_variable(s.catch_var, Value::string(std::move(message)));
    execute_block(s.catch_body);
}

void Interpreter::exec(const ast::Return& s) {
    // Evaluated before the flag goes up, so that calls inside the expression do not start with
    // returning_ set by this statement. An error is not reported here but kept as the return
    // value, where an enclosing try looks for it.
    Value v = s.value ? evaluate(*s.value) : Value();
    return_value_ = std::move(v);
    returning_ = true;
}

void Interpreter::exec(const ast::Break&) {
    break_ = true;
}

void Interpreter::exec(const ast::Continue&) {
    continue_ = true;
}

void Interpreter::exec(const ast::Global& s) {
    declare_global(s.name);
}

void Interpreter::exec(const ast::ExprStmt& s) {
    Value v = evaluate(s.expr);
    if (v.is_error())
        report_error(fmt::format("Error in expression: {}", v.error_message()));
}

} // namespace marrow
