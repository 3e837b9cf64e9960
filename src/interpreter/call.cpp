// call.cpp: call dispatch in its fixed order (module prefixes, builtins, user functions, builtin
// function values) and the running of user functions.
#include "interpreter/arithmetic.hpp"
#include "interpreter/diagnostics.hpp"
#include "interpreter/interpreter.hpp"
#include "interpreter/limits.hpp"
#include "interpreter/memory_guard.hpp"
#include "interpreter/run_pure.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace marrow {
namespace {

// Drops a call's arguments on every way out, one pop at a time: the arguments are few and
// mostly moved from, and resize() is not inlined.
struct ArgsUnwind {
    std::vector<Value>& stack;
    std::size_t base;
    ~ArgsUnwind() {
        while (stack.size() > base)
            stack.pop_back();
    }
};

} // namespace

// Evaluates a call's arguments onto the argument stack, in order. The first error stops it and is
// returned; null otherwise.
[[gnu::always_inline]] inline Value Interpreter::push_arguments(const code::Call& call) {
    for (const code::Expr* arg : call.args) {
        Value v = arg->run(*arg, *this);
        if (v.is_error())
            return v;
        arg_stack_.push_back(std::move(v));
    }
    return Value();
}

// A user function called by name: the argument count, the argument the call may take over, the
// call. `live`, when given, is the count of arguments the caller still has to destroy: it becomes
// 0 once they are all moved into the callee's bindings.
template <bool Located, std::size_t Extent>
[[gnu::always_inline]] inline Value
Interpreter::call_user(const code::Call& call, const FunctionData& function,
                       std::span<Value, Extent> args, std::size_t* live) {
    std::span<const Symbol> params = function.definition->params;
    if (args.size() != params.size())
        return report(fmt::format("Function '{}' expects {} arguments but got {}",
                                  symbol_name(call.name), params.size(), args.size()));
    // The argument that reads the variable an assignment or return is about to drop may become
    // the only holder of its payload when nothing can tell that the variable let go of it: a
    // parameter of the variable's name hides the caller's binding for the whole call, and a
    // function that cannot see the variable at all never reads it.
    if (call.taken_arg >= 0) {
        const Value& taken = args[static_cast<std::size_t>(call.taken_arg)];
        if (taken.has_payload()) [[unlikely]]
            hand_over(call, function, taken);
    }
    if constexpr (Located)
        return call_in_frame(function, args);
    if (function.home != home_) [[unlikely]]
        return run_at_home(function, args);
    return run_function(function, args, live);
}

void Interpreter::hand_over(const code::Call& call, const FunctionData& function,
                            const Value& taken) {
    const std::span<const Symbol> params = function.definition->params;
    if (std::find(params.begin(), params.end(), call.takes) != params.end() ||
        (function.code != nullptr && function.code->cannot_see(call.takes)))
        release_for_call(call, taken);
}

// Located: error locations are on (the call node was compiled for them). The call is then noted
// as the place of any error it reports, and a user function runs in a frame of its own.
template <bool Located> Value Interpreter::run_call(const code::Call& call) {
    if (runtime_debug())
        debug_call_line(fmt::format("Calling function: {}", symbol_name(call.name)));
    const std::size_t base = arg_stack_.size();
    ArgsUnwind unwind{arg_stack_, base};
    if (Value failed = push_arguments(call); failed.is_error())
        return failed;
    return dispatch_call<Located>(call,
                                  std::span<Value>(arg_stack_.data() + base, call.args.size()));
}

// run_call once the arguments are evaluated: each place in the dispatch order, each step
// traced under -D.
template <bool Located>
Value Interpreter::dispatch_call(const code::Call& call, std::span<Value> args) {
    if constexpr (Located)
        at_expr_ = call.source();
    if (call.module != no_symbol)
        return call_module(call, args);

    if (call.builtin != nullptr) {
        if (call.takes != no_symbol && !args.empty())
            release_for_call(call, args.front());
        Value result = call_builtin(call.builtin, args);
        if (runtime_debug())
            debug_call_line(fmt::format("{} is a builtin", symbol_name(call.name)));
        return result;
    }
    if (runtime_debug())
        debug_call_line(
            fmt::format("{} is not a builtin, looking for user function", symbol_name(call.name)));
    Value callee = get_variable(call.name);
    if (runtime_debug())
        debug_call_line(fmt::format("get_variable({}) returned: {}", symbol_name(call.name),
                                    debug_text(callee)));
    if (callee.is(ValueKind::Function)) {
        if (runtime_debug())
            debug_call_line(fmt::format("Found function with {} params, calling",
                                        callee.as_function().definition->params.size()));
        return call_user<Located>(call, callee.as_function(), args);
    }
    if (callee.is(ValueKind::BuiltinFunction))
        return call_builtin_value(callee.builtin_name(), args);
    if (const Value* own = read_variable(call.name) != nullptr ? nullptr : from_home(call.name)) {
        if (runtime_debug())
            debug_call_line(fmt::format("{} is a function of the running function's module",
                                        symbol_name(call.name)));
        return call_home(call, *own, args);
    }
    if (const LibraryEntry* entry = library_entry(call.name); entry != nullptr) {
        if (runtime_debug())
            debug_call_line(fmt::format("{} is a library function", symbol_name(call.name)));
        return call_library(call, *entry, args);
    }
    return report(fmt::format("Function '{}' does not exist", symbol_name(call.name)));
}

template Value Interpreter::run_call<false>(const code::Call& call);
template Value Interpreter::run_call<true>(const code::Call& call);

// A call of a name that is neither a module's member nor a builtin: run_call's path for user
// functions alone, in the same order. With the runtime trace on, run_call runs it and says each
// step.
template <bool Located> Value Interpreter::run_user_call(const code::Call& call) {
    if (runtime_debug())
        return run_call<Located>(call);
    const std::size_t base = arg_stack_.size();
    ArgsUnwind unwind{arg_stack_, base};
    if (Value failed = push_arguments(call); failed.is_error())
        return failed;
    return call_named<Located>(call, std::span<Value>(arg_stack_.data() + base, call.args.size()));
}

template Value Interpreter::run_user_call<false>(const code::Call& call);
template Value Interpreter::run_user_call<true>(const code::Call& call);

// A call of a name whose library function is handed error values (is_error(x)). Every argument
// is evaluated, errors included; a halt still stops it. When the name is bound to a function of
// the script's, that function is called as any other: the first error argument stops the call.
template <bool Located> Value Interpreter::run_error_call(const code::Call& call) {
    if (runtime_debug())
        debug_call_line(fmt::format("Calling function: {}", symbol_name(call.name)));
    const std::size_t base = arg_stack_.size();
    ArgsUnwind unwind{arg_stack_, base};
    for (const code::Expr* arg : call.args) {
        Value v = arg->run(*arg, *this);
        if (v.is_error() && flow_.halted)
            return v;
        arg_stack_.push_back(std::move(v));
    }
    std::span<Value> args(arg_stack_.data() + base, call.args.size());
    if constexpr (Located)
        at_expr_ = call.source();
    const Value* found = read_known(call.name);
    const LibraryEntry* entry = library_entry(call.name);
    if (found != nullptr || entry == nullptr) {
        for (Value& arg : args)
            if (arg.is_error())
                return std::move(arg);
        if (runtime_debug())
            return dispatch_call<Located>(call, args);
        return call_named<Located>(call, args);
    }
    if (runtime_debug()) {
        debug_call_line(
            fmt::format("{} is not a builtin, looking for user function", symbol_name(call.name)));
        debug_call_line(fmt::format("get_variable({}) returned: {}", symbol_name(call.name),
                                    debug_text(Value())));
        debug_call_line(fmt::format("{} is a library function", symbol_name(call.name)));
    }
    return call_library(call, *entry, args);
}

template Value Interpreter::run_error_call<false>(const code::Call& call);
template Value Interpreter::run_error_call<true>(const code::Call& call);

// A call of N arguments to a user function (Builtin false) or to the builtin of its name, for
// few arguments: they are evaluated straight into an array of the caller's own instead of the
// argument stack. Otherwise as run_user_call and run_call.
template <std::size_t N, bool Located, bool Builtin>
Value Interpreter::run_call_fixed(const code::Call& call) {
    if (runtime_debug()) [[unlikely]]
        return run_call<Located>(call);
    union Args {
        Args() {}
        ~Args() {}
        Value items[N == 0 ? 1 : N];
    } args;
    struct Unwind {
        Value* items;
        std::size_t made = 0;
        ~Unwind() {
            for (std::size_t i = 0; i < made; ++i)
                items[i].~Value();
        }
    } unwind{args.items};
    for (std::size_t i = 0; i < N; ++i) {
        const code::Expr& arg = *call.args[i];
        Value* made = new (&args.items[i]) Value(arg.run(arg, *this));
        ++unwind.made;
        if (made->is_error())
            return std::move(*made);
    }
    if constexpr (!Builtin)
        return call_named<Located>(call, std::span<Value, N>(args.items, N), &unwind.made);
    if constexpr (Located)
        at_expr_ = call.source();
    if constexpr (N > 0)
        if (call.takes != no_symbol)
            release_for_call(call, args.items[0]);
    return call_builtin(call.builtin, std::span<Value>(args.items, N));
}

#define MARROW_CALL_FIXED(N)                                                                       \
    template Value Interpreter::run_call_fixed<N, false, false>(const code::Call& call);           \
    template Value Interpreter::run_call_fixed<N, true, false>(const code::Call& call);            \
    template Value Interpreter::run_call_fixed<N, false, true>(const code::Call& call);            \
    template Value Interpreter::run_call_fixed<N, true, true>(const code::Call& call);
MARROW_CALL_FIXED(0)
MARROW_CALL_FIXED(1)
MARROW_CALL_FIXED(2)
MARROW_CALL_FIXED(3)
#undef MARROW_CALL_FIXED

// The function a name is bound to, called with arguments already evaluated.
template <bool Located, std::size_t Extent>
[[gnu::always_inline]] inline Value
Interpreter::call_named(const code::Call& call, std::span<Value, Extent> args, std::size_t* live) {
    if constexpr (Located)
        at_expr_ = call.source();
    // A cell with nothing to read holds null: a function in the cell is its binding or global.
    const Value& held = slots_[call.name].value;
    if (held.is(ValueKind::Function)) [[likely]] {
        if constexpr (!Located && Extent != std::dynamic_extent) {
            const code::Function* body = held.as_function().code.get();
            if (body != nullptr && body->pure_result && scope_depth_ < pure_off_from_) {
                // No copy of the function value: no code of the script runs in a pure call.
                // Its steps (the call, the guard's `if`, the `return`, and those of the pure
                // calls within) are counted once the value is known to be a number: computing
                // it first has no effect.
                pure_steps_ = 0;
                if (const code::Num n = pure_call<Extent>(held.as_function(), args.data());
                    n.kind != code::Num::None) {
                    if (live != nullptr) {
                        // The arguments go here, in a loop of known length.
                        for (Value& arg : args)
                            arg = Value();
                        *live = 0;
                    }
                    if (!count_steps(pure_steps_)) [[unlikely]]
                        return abandoned();
                    return boxed(n);
                }
                return call_in_full(call, std::span<Value>(args), live);
            }
            if (body != nullptr && body->dispatch != nullptr)
                return call_dispatch(call, std::span<Value>(args), live);
        }
        Value callee = held; // keeps the body alive even if the call rebinds the name
        return call_user<Located>(call, callee.as_function(), args, live);
    }
    return call_named_other(call, read_known(call.name), std::span<Value>(args));
}

[[gnu::always_inline]] inline void Interpreter::restore(Slot& s, Value::Bits held,
                                                        std::uint32_t state) {
    s.value.set_bits(held);
    s.state = state;
}

// A call of a function whose body is `return` of pure arithmetic (alone or after a guard
// clause), computed without a frame: each argument is lent to its parameter's cell for the
// computation, and the cell gets its own value back after it, as a call binds and unbinds; a
// leaf reads them where they are instead. The depth counts the call as a frame would. None,
// with every cell as it was and the arguments untouched, where the call must run in full: the
// result is not a number (or would report), the guard's test is not a number, the call would
// report (a wrong count, the depth limit), the function belongs to a script module, or a
// parameter is a `global` name. Its steps are added to pure_steps_.
template <std::size_t Extent>
[[gnu::always_inline]] inline code::Num Interpreter::pure_call(const FunctionData& function,
                                                               const Value* args) {
    const code::Function* body = function.code.get();
    if (body == nullptr || body->pure_arity != Extent || function.home != home_ ||
        scope_depth_ >= max_call_depth || stack_exhausted()) [[unlikely]]
        return {};
    // Under a step budget or with a stop pending, a computation whose steps run past the budget
    // (a recursion of exponential size) runs in full instead, which counts them as it goes.
    if (step_checks_needed() && !pure_steps_allowed()) [[unlikely]]
        return {};
    const std::span<const Symbol> params = body->params;
    if (const code::Function::Leaf* leaf = body->leaf) {
        // Binding a `global` name would set the global: an effect.
        for (std::size_t i = 0; i < Extent; ++i)
            if ((slots_[params[i]].state & global_bit) != 0) [[unlikely]]
                return {};
        leaf_args_ = args;
        const code::Expr* value = leaf->value;
        std::uint32_t steps = 2; // the call and the `return`
        if (leaf->guard_test != nullptr) {
            const int t = leaf->guard_test(*leaf->guard_condition, *this);
            value = t > 0 ? leaf->guard_value : t == 0 ? value : nullptr;
            ++steps;
        }
        pure_steps_ += steps;
        return value != nullptr ? value->num(*value, *this) : code::Num{};
    }
    const std::uint32_t depth = scope_depth_ + 1;
    Slot* cells[Extent == 0 ? 1 : Extent];
    Value::Bits held[Extent == 0 ? 1 : Extent];
    std::uint32_t states[Extent == 0 ? 1 : Extent];
    for (std::size_t i = 0; i < Extent; ++i) {
        Slot& s = slots_[params[i]];
        if ((s.state & global_bit) != 0) [[unlikely]] {
            while (i-- > 0)
                restore(*cells[i], held[i], states[i]);
            return {};
        }
        cells[i] = &s;
        held[i] = s.value.bits();
        states[i] = s.state;
        s.value.set_bits(args[i].bits()); // lent: the argument keeps it
        s.state = depth;
    }
    scope_depth_ = depth;
    const code::Expr* value = body->pure_value;
    std::uint32_t steps = 2; // the call and the `return`
    if (const code::If* guard = body->guard) {
        const int t = guard->test(*guard->condition, *this);
        value = t > 0 ? body->guard_value : t == 0 ? value : nullptr;
        ++steps;
    }
    const code::Num n = value != nullptr ? value->num(*value, *this) : code::Num{};
    scope_depth_ = depth - 1;
    // In reverse, so that a parameter named twice gets back the caller's value.
    for (std::size_t i = Extent; i-- > 0;)
        restore(*cells[i], held[i], states[i]);
    pure_steps_ += steps;
    return n;
}

// call_named's way for a dispatch (code::Function::Dispatch): out of line, as call_in_full is.
// The steps are counted once the value is known, as a pure call counts them.
[[gnu::noinline]] Value Interpreter::call_dispatch(const code::Call& call, std::span<Value> args,
                                                   std::size_t* live) {
    const Value& held = slots_[call.name].value;
    Value result;
    if (std::uint32_t steps = 0; dispatch_call(held.as_function(), args, result, steps)) {
        if (!count_steps(steps)) [[unlikely]]
            return abandoned();
        return result;
    }
    Value callee = held; // keeps the body alive even if the call rebinds the name
    return call_user<false>(call, callee.as_function(), args, live);
}

// A call of a dispatch computed without a frame, as pure_call computes a leaf: the subject's
// arm, and that arm's value in `result`, with the steps of the call, the match and the arm's
// `return` (no arm: null, and no `return`). False, with nothing done, where the call must run
// in full: the subject has no value here (not a number, an error, or it would report), the arm
// taken has another body or its value would report, the call would report, the function belongs to
// a script module, or a parameter is a `global` name.
bool Interpreter::dispatch_call(const FunctionData& function, std::span<const Value> args,
                                Value& result, std::uint32_t& steps) {
    const code::Function& body = *function.code;
    const std::span<const Symbol> params = body.params;
    if (params.size() != args.size() || function.home != home_ || scope_depth_ >= max_call_depth ||
        stack_exhausted()) [[unlikely]]
        return false;
    for (std::size_t i = 0; i < args.size(); ++i)
        if ((slots_[params[i]].state & global_bit) != 0) [[unlikely]]
            return false;
    leaf_args_ = args.data();
    const code::Function::Dispatch& dispatch = *body.dispatch;
    const code::Match& match = *body.tail_match;
    const code::Expr& subject = *dispatch.subject;
    std::uint32_t arm = 0;
    if (dispatch.pure_subject) {
        const code::Num n = subject.num(subject, *this);
        if (n.kind == code::Num::None)
            return false;
        arm = match.table->arm_of(boxed(n));
    } else if (subject.kind() == code::ExprKind::Argument) {
        arm = match.table->arm_of(args[code::get<code::Argument>(subject).index]);
    } else if (subject.kind() == code::ExprKind::Variable) {
        // A variable may hold an error value, which the match reports.
        const Value* v = read_known(code::get<code::Variable>(subject).name);
        if (v == nullptr || v->is_error())
            return false;
        arm = match.table->arm_of(*v);
    } else {
        arm = match.table->arm_of(*code::get<code::Constant>(subject).value);
    }
    if (arm >= match.arms.size()) {
        steps = 2; // the call and the match
        return true;
    }
    const code::Expr* value = dispatch.results[arm];
    if (value == nullptr)
        return false;
    if (value->kind() == code::ExprKind::Argument) {
        result = args[code::get<code::Argument>(*value).index];
    } else if (value->kind() == code::ExprKind::Variable) {
        const Value* v = read_known(code::get<code::Variable>(*value).name);
        if (v == nullptr)
            return false;
        result = *v;
    } else if (value->num != nullptr) {
        const code::Num n = value->num(*value, *this);
        if (n.kind == code::Num::None)
            return false;
        result = boxed(n);
    } else {
        result = value->run(*value, *this);
    }
    steps = 3; // the call, the match and the `return`
    return true;
}

// A call in a pure function's result (compiled only there): the callee must be a pure
// function too, the arguments numbers, which it gets as number values. None otherwise, for the
// whole result to run in full.
template <std::size_t N> code::Num PureRun::num_pure_call(const code::Expr& e, In& in) {
    const auto& call = code::get<code::Call>(e);
    const Value& held = in.slots_[call.name].value;
    if (!held.is(ValueKind::Function))
        return {};
    // Numbers own nothing: the values need no destroying.
    union Args {
        Args() {}
        ~Args() {}
        Value items[N == 0 ? 1 : N];
    } args;
    for (std::size_t i = 0; i < N; ++i) {
        const code::Expr& arg = *call.args[i];
        const code::Num a = arg.num(arg, in);
        if (a.kind == code::Num::None)
            return {};
        (new (&args.items[i]) Value())
            ->set_bits(a.kind == code::Num::Int
                           ? Value::Bits{ValueKind::Number, std::bit_cast<std::uint64_t>(a.i)}
                           : Value::Bits{ValueKind::Float, std::bit_cast<std::uint64_t>(a.f)});
    }
    return in.pure_call<N>(held.as_function(), args.items);
}

template code::Num PureRun::num_pure_call<0>(const code::Expr& e, In& in);
template code::Num PureRun::num_pure_call<1>(const code::Expr& e, In& in);
template code::Num PureRun::num_pure_call<2>(const code::Expr& e, In& in);
template code::Num PureRun::num_pure_call<3>(const code::Expr& e, In& in);

// call_named's way for a pure function whose result is not a number, or whose call must run
// in full: out of line, so that the common call keeps what it knows of the callee.
// Through the instance for any number of arguments, so that each fixed-count instance keeps its
// single caller.
// The calls it makes run in full too: one that failed deep (a recursion to the depth limit)
// would otherwise be tried again at every level of its full run.
[[gnu::noinline]] Value Interpreter::call_in_full(const code::Call& call, std::span<Value> args,
                                                  std::size_t* live) {
    Value callee = slots_[call.name].value; // keeps the body alive even if the call rebinds it
    const std::uint32_t outer =
        std::exchange(pure_off_from_, std::min(pure_off_from_, scope_depth_));
    Value result = call_user<false>(call, callee.as_function(), args, live);
    pure_off_from_ = outer;
    return result;
}

// A name bound to something other than a user function: a builtin function value, else nothing
// to call.
Value Interpreter::call_named_other(const code::Call& call, const Value* found,
                                    std::span<Value> args) {
    if (found != nullptr && found->is(ValueKind::BuiltinFunction))
        return call_builtin_value(found->builtin_name(), args);
    if (found == nullptr)
        if (const Value* own = from_home(call.name))
            return call_home(call, *own, args);
    if (const LibraryEntry* entry = library_entry(call.name); entry != nullptr)
        return call_library(call, *entry, args);
    return report(fmt::format("Function '{}' does not exist", symbol_name(call.name)));
}

// A call of a name that the running function's module exports (a helper of its own).
Value Interpreter::call_home(const code::Call& call, const Value& own, std::span<Value> args) {
    if (own.is(ValueKind::BuiltinFunction))
        return call_builtin_value(own.builtin_name(), args);
    if (!own.is(ValueKind::Function))
        return report(fmt::format("Function '{}' does not exist", symbol_name(call.name)));
    Value callee = own; // the module's exports outlive the call, but a copy costs nothing
    const FunctionData& function = callee.as_function();
    if (function.definition->params.size() != args.size())
        return report(fmt::format("Function '{}' expects {} arguments but got {}",
                                  symbol_name(call.name), function.definition->params.size(),
                                  args.size()));
    if (locator_)
        return call_in_frame(function, args);
    return call_function(function, args);
}

// A call refused for its depth is reported in the callee's frame before any of its statements
// runs, which places it at the call.
Value Interpreter::call_in_frame(const FunctionData& function, std::span<Value> args) {
    push_frame(function);
    Value result = call_function(function, args);
    pop_frame();
    return result;
}

// name = {..., push(name[key], x), ...}: the element of the dict the assignment drops.
void Interpreter::release_element(const code::Call& call, const Value& arg) {
    Value* target = write_target(call.takes);
    if (target == nullptr || !arg.has_payload() || !target->is(ValueKind::Dict) ||
        !target->is_unshared())
        return;
    if (Value* element = target->dict_for_write().find(call.take_key);
        element != nullptr && element->shares_payload_with(arg))
        *element = Value();
}

void Interpreter::release_for_call(const code::Call& call, const Value& arg) {
    if (call.take_element) [[unlikely]]
        return release_element(call, arg);
    if (!call.take_local) {
        release_binding(call.takes, arg);
        return;
    }
    // `return f(x, ...)`: only this call's own binding of x, which the return is about to drop.
    if (scope_depth_ == 0 || call.takes >= slots_.size())
        return;
    Slot& s = slots_[call.takes];
    if (s.state == scope_depth_ && s.value.shares_payload_with(arg))
        s.value = Value();
}

// m.f(...): a built-in module by binding name, else a script module's exported function.
Value Interpreter::call_module(const code::Call& call, std::span<Value> args) {
    auto bound = modules_.find(call.module);
    if (bound == modules_.end()) {
        if (const Value* receiver = read_variable(call.module))
            return call_method(call, *receiver, args);
        return report(fmt::format("Module '{}' is not imported. Use 'use {};' to import it",
                                  symbol_name(call.module), symbol_name(call.module)));
    }
    // The built-in modules are recognised by binding name, compared as symbols: under an alias
    // their exports are builtin function values, which the export lookup below refuses.
    for (const ModuleDispatch& module : module_dispatch_) {
        if (call.module != module.binding)
            continue;
        BuiltinFn fn =
            call.member < module.by_member.size() ? module.by_member[call.member] : nullptr;
        if (fn == nullptr)
            return report(fmt::format("{} module has no function '{}'", module.title,
                                      symbol_name(call.member)));
        return call_builtin(fn, args);
    }
    for (const auto& [export_name, value] : *bound->second) {
        if (export_name != call.member)
            continue;
        if (!value.is(ValueKind::Function))
            break;
        // No argument count check on this path: surplus arguments are ignored.
        Value callee = value; // keeps the body alive even if the call rebinds the module
        if (locator_)
            return call_in_frame(callee.as_function(), args);
        return call_function(callee.as_function(), args);
    }
    return report(fmt::format("Module '{}' has no function '{}'", symbol_name(call.module),
                              symbol_name(call.member)));
}

// v.f(x, ...) where v is a variable and no module: the call f(v, x, ...), found as a call by
// name is (builtins, the script's functions, the library). `a = a.set(i, x)` hands the variable
// over as `a = set(a, i, x)` does.
Value Interpreter::call_method(const code::Call& call, const Value& receiver,
                               std::span<Value> rest) {
    const Symbol name = call.member;
    if (runtime_debug())
        debug_call_line(fmt::format("{} is a variable, calling {} with it first",
                                    symbol_name(call.module), symbol_name(name)));
    std::vector<Value> args;
    args.reserve(rest.size() + 1);
    args.push_back(receiver);
    for (Value& arg : rest)
        args.push_back(std::move(arg));
    if (name < builtins_.size() && builtins_[name] != nullptr) {
        if (call.takes != no_symbol)
            release_for_call(call, args.front());
        return call_builtin(builtins_[name], args);
    }
    const Value* found = read_variable(name);
    if (found != nullptr && found->is(ValueKind::Function)) {
        Value callee = *found; // keeps the body alive even if the call rebinds the name
        const FunctionData& function = callee.as_function();
        if (function.definition->params.size() != args.size())
            return report(fmt::format("Function '{}' expects {} arguments but got {}",
                                      symbol_name(name), function.definition->params.size(),
                                      args.size()));
        if (locator_)
            return call_in_frame(function, args);
        return call_function(function, args);
    }
    if (found != nullptr && found->is(ValueKind::BuiltinFunction))
        return call_builtin_value(found->builtin_name(), args);
    if (const LibraryEntry* entry = library_entry(name); entry != nullptr)
        return call_library(call, *entry, args);
    return report(fmt::format("Function '{}' does not exist", symbol_name(name)));
}

// A builtin function value (from `use m { f }` of a built-in module) runs the module operation of
// its full name; one that no enabled module has gives null without a report.
Value Interpreter::call_builtin_value(Symbol full_name, std::span<Value> args) {
    auto found = builtin_values_.find(full_name);
    if (found == builtin_values_.end())
        found = builtin_values_.emplace(full_name, module_operation(full_name)).first;
    if (found->second == nullptr)
        return Value();
    return call_builtin(found->second, args);
}

// The operation "module.member" names, looked up on first use; null where no enabled module has
// it.
BuiltinFn Interpreter::module_operation(Symbol full_name) const {
    const std::string_view text = symbol_name(full_name);
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos)
        return nullptr;
    const Symbol member = intern(text.substr(dot + 1));
    for (const ModuleDispatch& dispatch : module_dispatch_)
        if (symbol_name(dispatch.binding) == text.substr(0, dot))
            return member < dispatch.by_member.size() ? dispatch.by_member[member] : nullptr;
    return nullptr;
}

// The one way into builtins and module operations. They allocate but touch no bookkeeping of the
// interpreter, so memory they cannot get is an ordinary error: what they held is freed on the
// way out and the script goes on.
Value Interpreter::call_builtin(BuiltinFn fn, std::span<Value> args) {
    Value result;
    if (!guard_memory([&] { return (result = fn(args, context_), true); }, [] { return false; }))
        return out_of_memory();
    if (result.is_error() && halt_on_interrupt())
        return abandoned();
    return result;
}

// A library function, as call_builtin runs a builtin. One that takes its first argument over
// gets it unshared when the call's own variable held it.
Value Interpreter::call_library(const code::Call& call, const LibraryEntry& entry,
                                std::span<Value> args) {
    if (entry.takes_first == TakesFirst::Yes && call.takes != no_symbol && !args.empty())
        release_for_call(call, args.front());
    Value result;
    if (!guard_memory([&] { return (result = entry.fn(args, *this), true); }, [] { return false; }))
        return out_of_memory();
    if (flow_.halted)
        return abandoned();
    if (result.is_error() && halt_on_interrupt())
        return abandoned();
    return result;
}

// A function value handed to a library function (sort's comparison, map's function).
Value Interpreter::call_value(const Value& function, std::span<Value> args) {
    if (function.is(ValueKind::BuiltinFunction))
        return call_builtin_value(function.builtin_name(), args);
    if (!function.is(ValueKind::Function))
        return Value::null();
    Value callee = function; // keeps the body alive even if the call rebinds its name
    const FunctionData& data = callee.as_function();
    if (data.definition->params.size() != args.size())
        return report(fmt::format("Function '{}' expects {} arguments but got {}",
                                  symbol_name(data.definition->name),
                                  data.definition->params.size(), args.size()));
    if (locator_)
        return call_in_frame(data, args);
    return call_function(data, args);
}

// exit() stops the script as Ctrl-C does: every statement and blocking operation (a server
// loop, a frame loop) stops at once and reports nothing on the way out.
void Interpreter::request_exit(int status) {
    exit_status_ = status;
    request_interrupt();
    flow_.halted = true;
}

Value Interpreter::call_function(const FunctionData& function, std::span<Value> args) {
    if (function.home != home_) [[unlikely]]
        return run_at_home(function, args);
    return run_function(function, args);
}

// call_function, for a number of arguments known when compiled (Extent) or not, once the call
// runs at the function's home: a script module's function runs with its module's exports as
// home_, every other with none. The callers switch (run_at_home) only when the caller's home
// differs, off the common path.
template <std::size_t Extent>
Value Interpreter::run_function(const FunctionData& function, std::span<Value, Extent> args,
                                std::size_t* live) {
    if (scope_depth_ >= max_call_depth || stack_exhausted()) [[unlikely]]
        return report("Maximum call depth exceeded");
    if (!count_step()) [[unlikely]]
        return abandoned();
    const code::Function* body = function.code.get();
    if (body == nullptr) [[unlikely]]
        return Value();
    // The bindings are dropped once the result is made, which is built where the caller
    // receives it rather than moved there.
    struct Scope {
        Interpreter& in;
        SavedCells::Mark mark;
        ~Scope() {
            in.unbind_to(mark);
            --in.scope_depth_;
        }
    } scope{*this, saved_.mark()};
    ++scope_depth_;
    bind_parameters(body->params, args);
    if (live != nullptr)
        *live = 0; // every argument was moved from
    Value result = run_body(*body);
    if (flow_.halted) [[unlikely]]
        result = abandoned();
    return result;
}

// A body that ends with a `match` or a `try`: the statements before it, then that statement,
// with each step where the statement counts it. An arm of one `return value`, or a try body of
// one, gives the value straight to the caller; the try still catches an error value it gives.
[[gnu::always_inline]] inline Value Interpreter::run_tail(const code::Function& body) {
    run_block(body.lead);
    if (stopped() || !count_step()) [[unlikely]]
        return take_return();
    const code::Block* rest = nullptr;
    if (body.tail_match != nullptr) {
        const code::Arm* arm = match_arm(*body.tail_match);
        if (arm == nullptr)
            return Value();
        rest = &arm->body;
        if (const code::Expr* value = arm->result) {
            if (!count_step()) [[unlikely]]
                return Value();
            return value->run(*value, *this);
        }
    } else {
        const code::Try& node = *body.tail_try;
        if (const code::Expr* value = node.result) {
            if (!count_step()) [[unlikely]]
                return Value();
            Value result = value->run(*value, *this);
            if (!result.is_error() || flow_.halted)
                return result;
            std::string message = result.error_message();
            result = Value();
            set_variable(node.catch_var, Value::string(std::move(message)));
            rest = &node.catch_body;
        } else {
            node.run(node, *this);
            return stopped() ? take_return() : Value();
        }
    }
    run_block(*rest);
    return stopped() ? take_return() : Value();
}

// A function's statements and its result. A body that ends with `return value` runs the
// statements before it, then that statement's step and its value, without the return slot on
// the way.
[[gnu::always_inline]] inline Value Interpreter::run_body(const code::Function& body) {
    if (body.result != nullptr) {
        if (body.lead.size != 0) {
            // A guard clause, tested here. Whichever way it goes, two statements run: the `if`
            // and a `return`. The test has no effect, so testing before counting their steps
            // changes nothing.
            if (body.guard != nullptr) [[likely]] {
                const code::If& guard = *body.guard;
                if (const int t = guard.test(*guard.condition, *this); t >= 0) [[likely]] {
                    if (!count_step() || !count_step()) [[unlikely]]
                        return Value();
                    const code::Expr* value = t > 0 ? body.guard_value : body.result;
                    return value != nullptr ? value->run(*value, *this) : Value();
                }
                // Not a tested value: the statement runs as written, with its error line.
            }
            run_block(body.lead);
            if (stopped()) [[unlikely]]
                return take_return();
        }
        return count_step() ? body.result->run(*body.result, *this) : Value();
    }
    if (body.tail_match != nullptr || body.tail_try != nullptr) [[unlikely]]
        return run_tail(body);
    run_block(body.body);
    return stopped() ? take_return() : Value();
}

// What a return left in the return slot, if one is pending.
Value Interpreter::take_return() {
    if (!flow_.returning)
        return Value();
    flow_.returning = false;
    return std::move(return_value_);
}

template <std::size_t Extent>
[[gnu::noinline]] Value Interpreter::run_at_home(const FunctionData& function,
                                                 std::span<Value, Extent> args) {
    const Exports* caller_home = home_;
    home_ = function.home;
    // Through the instance for any number of arguments, so that each fixed-count instance keeps
    // its single caller and is inlined there.
    Value result = run_function(function, std::span<Value>(args));
    home_ = caller_home;
    return result;
}

// A binding of each parameter in the new call, recorded like every binding the call makes. A
// parameter of a `global` name, or one named twice, goes through set_variable.
template <std::size_t Extent>
[[gnu::always_inline]] inline void Interpreter::bind_parameters(std::span<const Symbol> params,
                                                                std::span<Value, Extent> args) {
    // A count known when compiled is the parameters' count too: call_user checked it.
    const std::size_t count =
        Extent != std::dynamic_extent ? Extent : std::min(params.size(), args.size());
    for (std::size_t i = 0; i < count; ++i) {
        Slot& s = slots_[params[i]];
        if ((s.state & global_bit) != 0 || s.state == scope_depth_) [[unlikely]] {
            set_variable(params[i], std::move(args[i]));
            continue;
        }
        bind_here(s, params[i], std::move(args[i]));
    }
}

} // namespace marrow
