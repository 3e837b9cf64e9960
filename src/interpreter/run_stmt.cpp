// run_stmt.cpp: the statement nodes' functions that are not templates.
#include "interpreter/run_stmt.hpp"
#include "interpreter/diagnostics.hpp"
#include "interpreter/limits.hpp"
#include "interpreter/memory_guard.hpp"

#include <fmt/format.h>

namespace marrow {

// The slower exit of assign_num and assign_pure_value, for a name not bound in the running call or
// a cell that holds a payload.
void StmtRun::store_number(In& in, Symbol name, code::Num n) {
    in.set_variable(name, boxed(n));
}

void StmtRun::assign(const code::Stmt& s, In& in) {
    const auto& node = code::get<code::Assign>(s);
    // The value is computed before store looks at the halt flag, so a run halted during the
    // evaluation leaves the old value in place.
    store(node, in, eval(node.value, in));
}

// The steps of the calls are counted once the value is known, as a pure call counts its own:
// when they run out, the statement stops as one whose call was cut short, storing nothing.
void StmtRun::assign_pure_call(const code::Stmt& s, In& in) {
    const auto& node = code::get<code::Assign>(s);
    if (runtime_debug() || in.scope_depth_ >= in.pure_off_from_) [[unlikely]]
        return assign(s, in);
    // A callee that is not pure is told before any argument is looked at.
    const Value& callee = in.slots_[code::get<code::Call>(*node.pure).name].value;
    // The order matters: the kind is tested before as_function, and the code pointer before
    // pure_result is read through it.
    if (!callee.is(ValueKind::Function) || callee.as_function().code == nullptr ||
        !callee.as_function().code->pure_result)
        return assign(s, in);
    assign_pure_value(s, in);
}

// assign_pure_call once the callee is pure: apart, so that the way of a callee that is not
// keeps a small frame.
void StmtRun::assign_pure_value(const code::Stmt& s, In& in) {
    const auto& node = code::get<code::Assign>(s);
    // The count starts afresh for this statement; steps left from an earlier pure call would
    // otherwise be charged again below.
    in.pure_steps_ = 0;
    const code::Num n = node.pure->num(*node.pure, in);
    // The call is run again in full, and the steps gathered in pure_steps_ are not charged on this
    // path.
    if (n.kind == code::Num::None)
        return assign(s, in);
    if (!in.count_steps(in.pure_steps_)) [[unlikely]]
        return;
    Value* target = in.bound_here(node.name);
    // assign_plain is kept for a cell that exists and holds no payload; set_variable takes the
    // other cases.
    if (target == nullptr || target->has_payload()) [[unlikely]]
        return store_number(in, node.name, n);
    target->assign_plain(boxed(n));
}

void StmtRun::assign_push(const code::Stmt& s, In& in) {
    const auto& node = code::get<code::Assign>(s);
    // The array may grow in place only if the name reads and writes the same cell and nothing else
    // holds the array. Another holder would otherwise see the new item too.
    Value* target = in.write_target(node.name);
    if (runtime_debug() || target == nullptr || target != in.read_known(node.name) ||
        !target->is(ValueKind::Array) || !target->is_unshared()) [[unlikely]] {
        assign(s, in);
        return;
    }
    // Only the second argument is evaluated, since the first is the variable itself, already at
    // hand as target. The pointer stays good across this line because the item runs no script
    // code.
    Value item = eval(code::get<code::Call>(*node.value).args[1], in);
    // store reports the error and binds it to the name, so the array is replaced and not left as
    // it was.
    if (item.is_error()) [[unlikely]] {
        store(node, in, std::move(item));
        return;
    }
    // The first function gives true once the item is in; false means that memory ran out, and the
    // variable then receives the out-of-memory value.
    if (!guard_memory([&] { return (target->array_for_write().push_back(std::move(item)), true); },
                      [] { return false; }))
        store(node, in, in.out_of_memory());
}

void StmtRun::assign_rebuilt(const code::Stmt& s, In& in) {
    const auto& node = code::get<code::Assign>(s);
    const auto& list = code::get<code::List>(*node.value);
    const std::size_t count = list.items.size();
    Value* target = in.write_target(node.name);
    // The count is tested against rebuilt_items before anything is written to the fixed buffer
    // below, and the sizes must agree because the array is overwritten item by item, never
    // resized.
    if (runtime_debug() || count > rebuilt_items || target == nullptr ||
        target != in.read_known(node.name) || !target->is(ValueKind::Array) ||
        !target->is_unshared() || target->as_array().size() != count) [[unlikely]] {
        assign(s, in);
        return;
    }
    // The buffer keeps reads apart from writes. With p = [1, 2], the statement p = [p[1], p[0]]
    // collects 2 and 1, then stores [2, 1]; writing each item at once would read the new p[0] and
    // give [2, 2].
    code::Num items[rebuilt_items];
    for (std::size_t i = 0; i < count; ++i) {
        const code::Expr& item = *list.items[i];
        items[i] = item.num(item, in);
        if (items[i].kind == code::Num::None) [[unlikely]] {
            assign(s, in); // nothing has run that shows: the items run again in full
            return;
        }
    }
    ArrayItems& array = target->array_for_write();
    for (std::size_t i = 0; i < count; ++i)
        array[i] = boxed(items[i]);
}

// Reached when the value gave no number. `s = s + x` has the shape concat_onto accepts, while `s =
// x + s` does not, as the variable must be the left operand. With the locations option on, even
// the first shape takes the plain assignment.
void StmtRun::assign_not_number(const code::Stmt& s, In& in) {
    if (concat_onto(code::get<code::Assign>(s)) && !in.options_.locations)
        assign_concat(s, in);
    else
        assign(s, in);
}

void StmtRun::assign_concat(const code::Stmt& s, In& in) {
    const auto& node = code::get<code::Assign>(s);
    const auto& sum = code::get<code::Binary>(*node.value);
    const Value* seen = in.read_known(node.name);
    if (runtime_debug() || in.options_.step_budget != 0 || seen == nullptr ||
        !seen->is(ValueKind::String) || seen != in.write_target(node.name)) [[unlikely]] {
        assign(s, in);
        return;
    }
    // This copy keeps the string alive while the right side runs. It preserves the value read
    // first, and it makes the address comparison below sound, since no new string can take the
    // address of one still held.
    Value left = *seen;
    Value right = eval(sum.right, in);
    if (right.is(ValueKind::String) && !in.flow_.halted) {
        // The cell is looked up again because running the right side may have rebound the name.
        Value* target = in.write_target(node.name);
        // The same string still bound: left's reference is the only other one.
        if (target != nullptr && target == in.read_known(node.name) &&
            target->is(ValueKind::String) && &target->as_string() == &left.as_string() &&
            left.as_string().size() + right.as_string().size() <= max_string_bytes) {
            // left must let go first: while it holds its reference the string counts as shared,
            // and the append in place would never be chosen.
            left = Value();
            if (target->is_unshared()) [[likely]] {
                if (!guard_memory(
                        [&] { return (target->string_for_write() += right.as_string(), true); },
                        [] { return false; }))
                    store(node, in, in.out_of_memory());
                return;
            }
            // Someone else holds the string as well, so left takes its value back and the sum is
            // built as a new string below.
            left = *target;
        }
    }
    Value v;
    // An error on the right becomes the result itself, and store reports it; the operator is not
    // run.
    if (right.is_error()) {
        v = std::move(right);
    } else if (!fast_binary<TokenKind::Plus>(left, right, v)) {
        // Set just before the operator runs, because evaluating the right side may have left
        // another expression as the current place for errors.
        in.at_expr_ = sum.source();
        v = in.binary_op(std::move(left), TokenKind::Plus, std::move(right));
    }
    store(node, in, std::move(v));
}

void StmtRun::compound_assign(const code::Stmt& s, In& in) {
    const auto& node = code::get<code::CompoundAssign>(s);
    // The old value is taken before the right side runs. If x is 1 and the right side calls a
    // function that sets x to 10 and returns 2, then `x += f()` stores 3, not 12.
    Value current = in.get_variable(node.name);
    Value v = eval(node.value, in);
    compound_finish(node, in, std::move(current), std::move(v));
}

// The shared end of the compound assignments, given both values already evaluated. A halted run
// leaves the variable alone. An error on the right is reported here and still goes on to the
// operator, whose result is what gets stored.
void StmtRun::compound_finish(const code::CompoundAssign& node, In& in, Value current, Value v) {
    if (in.flow_.halted)
        return;
    if (v.is_error())
        report_error(fmt::format("Error in compound assignment to '{}': {}", symbol_name(node.name),
                                 v.error_message()));
    in.at_expr_ = nullptr; // the operator is the statement's own: an error is placed there
    in.at_stmt_ = node.source();
    in.release_binding(node.name, current); // so `s += "x"` appends in place
    // Two strings go straight to their operator, past binary_op's number tests.
    in.set_variable(node.name, current.is(ValueKind::String) && v.is(ValueKind::String)
                                   ? in.string_op(std::move(current), node.op, v)
                                   : in.binary_op(std::move(current), node.op, std::move(v)));
}

void StmtRun::compound_concat(const code::Stmt& s, In& in) {
    const auto& node = code::get<code::CompoundAssign>(s);
    const auto& sum = code::get<code::Binary>(*node.value);
    Value current = in.get_variable(node.name);
    Value a = eval(sum.left, in);
    // The right operand is not evaluated once the left one is an error, and compound_finish
    // reports that error.
    if (a.is_error()) {
        compound_finish(node, in, std::move(current), std::move(a));
        return;
    }
    Value b = eval(sum.right, in);
    if (current.is(ValueKind::String) && a.is(ValueKind::String) && b.is(ValueKind::String) &&
        in.options_.step_budget == 0 && !in.flow_.halted) {
        const std::size_t tail = a.as_string().size() + b.as_string().size();
        // The length is checked before the binding is released: a result over the limit falls
        // through to the general path with the variable and all three strings still unchanged.
        if (tail <= max_string_bytes && current.as_string().size() + tail <= max_string_bytes) {
            in.at_expr_ = nullptr;
            in.at_stmt_ = node.source();
            // From here the name has given up its value, so both outcomes, the grown string and
            // the out-of-memory value, must reach the set_variable below.
            in.release_binding(node.name, current);
            if (!guard_memory(
                    [&] {
                        std::string& text = current.string_for_write();
                        text += a.as_string();
                        text += b.as_string();
                        return true;
                    },
                    [] { return false; }))
                current = in.out_of_memory();
            in.set_variable(node.name, std::move(current));
            return;
        }
    }
    Value v;
    if (b.is_error()) {
        v = std::move(b);
    } else if (!fast_binary<TokenKind::Plus>(a, b, v)) {
        // An error in a + b is placed at the sum; compound_finish then moves the place to the
        // statement for the outer operator.
        in.at_expr_ = sum.source();
        v = in.binary_op(std::move(a), TokenKind::Plus, std::move(b));
    }
    compound_finish(node, in, std::move(current), std::move(v));
}

void StmtRun::def(const code::Stmt& s, In& in) {
    const auto& node = code::get<code::Def>(s);
    // Both pointers made from this one point at a function inside the unit but share ownership of
    // the whole unit. The function value therefore keeps its code and syntax tree alive for as
    // long as it exists.
    std::shared_ptr<const code::Unit> unit = node.unit->shared_from_this();
    FunctionData data{std::shared_ptr<const ast::Function>(unit, node.function->source),
                      std::shared_ptr<const code::Function>(unit, node.function)};
    in.set_variable(node.name, Value::function(std::move(data)));
}

// Reached from if_ when the test gives -1, meaning that it could not decide. The condition is
// evaluated as an ordinary value, and if that is an error neither branch runs.
void StmtRun::if_general(const code::If& node, In& in) {
    Value c = eval(node.condition, in);
    if (c.is_error()) {
        report_error(fmt::format("Error in if condition: {}", c.error_message()));
        return;
    }
    if (is_truthy(c))
        block(node.then_body, in);
    else if (node.else_body)
        block(*node.else_body, in);
}

void StmtRun::for_(const code::Stmt& s, In& in) {
    const auto& node = code::get<code::For>(s);
    Value v = eval(node.iter, in);
    if (v.is(ValueKind::Array)) {
        // v keeps its own reference: writes to the array's variable inside the body copy.
        for (const Value& element : v.as_array()) {
            // A step is charged before each element, so a loop with an empty body still uses up
            // the budget.
            if (!in.count_step())
                break;
            // The loop variable is an ordinary variable: it keeps the last element after the loop,
            // and an empty array leaves it untouched.
            in.set_variable(node.var, element);
            block(node.body, in);
            if (in.ends_loop())
                break;
        }
        // Only a break ends at this loop. A return or a halt stays set for the statements around
        // it.
        if (in.flow_.breaking) // no store in the common case: see ends_loop
            in.flow_.breaking = false;
    } else if (v.is_null()) {
        in.at_expr_ = node.iter->source();
        report_error("Cannot iterate over null in for loop. Expected an array.");
    } else if (v.is_error()) {
        report_error(fmt::format("Error in for loop iteration: {}", v.error_message()));
    } else {
        in.at_expr_ = node.iter->source();
        report_error(
            fmt::format("Cannot iterate over {} in for loop. Expected an array.", type_name(v)));
    }
}

void StmtRun::for_range(const code::Stmt& s, In& in) {
    const auto& node = code::get<code::ForRange>(s);
    std::int64_t from = 0;
    std::int64_t to = 0;
    bool spent = false;
    // A non-null result is the error's text. It is reported twice, once as the range's own error
    // and once as the loop's.
    if (const char* error = range_bounds(*node.range, in, from, to, spent)) {
        in.at_expr_ = node.range->source();
        report_error(error);
        report_error(fmt::format("Error in for loop iteration: {}", error));
        return;
    }
    // Gives the message that for_ gives for a null value.
    if (spent) {
        in.at_expr_ = node.range->source();
        report_error("Cannot iterate over null in for loop. Expected an array.");
        return;
    }
    // The upper bound is excluded: from 0 to 3 the body sees 0, 1 and 2, and when from is not
    // below to it never runs.
    for (std::int64_t i = from; i < to; ++i) {
        if (!in.count_step())
            break;
        in.set_variable(node.var, Value::number(i));
        block(node.body, in);
        if (in.ends_loop())
            break;
    }
    if (in.flow_.breaking) // no store in the common case: see ends_loop
        in.flow_.breaking = false;
}

void StmtRun::match(const code::Stmt& s, In& in) {
    if (const code::Arm* arm = in.match_arm(code::get<code::Match>(s)))
        block(arm->body, in);
}

// The subject's value and the arm it matches; null when none does or the subject is an error
// (each reported as the statement reports it).
const code::Arm* Interpreter::match_arm(const code::Match& node) {
    // The subject runs once, and its value is compared with as many patterns as it takes.
    const Value subject = node.subject->run(*node.subject, *this);
    if (subject.is_error()) {
        report_error(fmt::format("Error in match expression: {}", subject.error_message()));
        return nullptr;
    }
    if (const code::MatchTable* table = node.table) {
        // An index at or past the number of arms is how the table says that nothing matched.
        if (const std::uint32_t arm = table->arm_of(subject); arm < node.arms.size())
            return &node.arms[arm];
        debug_line("No match patterns matched in match statement");
        return nullptr;
    }
    // Arms are tried in written order and the first match wins. Patterns after it are not
    // evaluated, and an arm after the wildcard is never reached.
    for (const code::Arm& arm : node.arms) {
        if (arm.pattern == nullptr) // the wildcard
            return &arm;
        const Value candidate = arm.pattern->run(*arm.pattern, *this);
        if (candidate.is_error()) {
            report_error(fmt::format("Error in match pattern: {}", candidate.error_message()));
            // A pattern that fails is reported and skipped; the arms after it still have their
            // chance.
            continue;
        }
        if (StmtRun::same_value(subject, candidate))
            return &arm;
    }
    debug_line("No match patterns matched in match statement");
    return nullptr;
}

void StmtRun::try_(const code::Stmt& s, In& in) {
    const auto& node = code::get<code::Try>(s);
    block(node.body, in);
    // The catch body runs only for a returned error. An ordinary return goes on outward, and a
    // halted run must not be resumed here.
    if (!in.flow_.returning || !in.return_value_.is_error() || in.flow_.halted)
        return;
    // The message is copied out before the return slot is cleared, as clearing it destroys the
    // error. The flag and the slot are reset before the catch body, so that body runs as normal
    // code and any return in it is its own.
    std::string message = in.return_value_.error_message();
    in.flow_.returning = false;
    in.return_value_ = Value();
    in.set_variable(node.catch_var, Value::string(std::move(message)));
    block(node.catch_body, in);
}

void StmtRun::return_(const code::Stmt& s, In& in) {
    const auto& node = code::get<code::Return>(s);
    // A bare return gives a default Value. An error is stored without a report, which is how it
    // reaches an enclosing try_.
    Value v = node.value ? eval(node.value, in) : Value();
    in.return_value_ = std::move(v);
    in.flow_.returning = true;
}

void StmtRun::global(const code::Stmt& s, In& in) {
    in.declare_global(code::get<code::Global>(s).name);
}

void StmtRun::use(const code::Stmt& s, In& in) {
    // This statement is run from its syntax tree; the cast relies on a use node's source being an
    // ast::Use.
    in.exec(static_cast<const ast::Use&>(*s.source()));
}

void StmtRun::located(const code::Stmt& s, In& in) {
    const code::Stmt& inner = *code::get<code::Located>(s).inner;
    // The place is recorded before the inner statement runs, so that it is already known when that
    // statement reports something.
    in.enter_statement(inner);
    inner.run(inner, in);
}

void StmtRun::expr_stmt(const code::Stmt& s, In& in) {
    // The result is dropped; only an error leaves a trace, as a report.
    Value v = eval(code::get<code::ExprStmt>(s).expr, in);
    if (v.is_error())
        report_error(fmt::format("Error in expression: {}", v.error_message()));
}

bool StmtRun::same_value(const Value& a, const Value& b) {
    // Besides deciding the answer for unlike kinds, this lets each case below read b with the
    // accessor chosen by a's kind.
    if (a.kind() != b.kind())
        return false;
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

} // namespace marrow
