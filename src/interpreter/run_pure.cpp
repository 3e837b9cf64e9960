// run_pure.cpp: the pure-arithmetic functions that are not templates.
#include "interpreter/run_pure.hpp"

#include <cmath>

namespace marrow {

code::Num PureRun::num_float_constant(const code::Expr& e, In& in) {
    return NumFloat::num(&e, in);
}

// None means "no number here" and is not an error: with the trace on, or when the variable has no
// value to read, the evaluator above falls back to the general path.
code::Num PureRun::num_len(const code::Expr& e, In& in) {
    const auto& call = code::get<code::Call>(e);
    if (runtime_debug())
        return {};
    const Value* v = in.read_known(code::get<code::Variable>(call.args[0])->name);
    return v != nullptr ? num_of(length_of(*v)) : code::Num{};
}

code::Num PureRun::num_sqrt(const code::Expr& e, In& in) {
    const code::Expr& arg = *code::get<code::Call>(e).args[0];
    if (runtime_debug()) // the trace says each call
        return {};
    const code::Num x = arg.num(arg, in);
    // An operand without a number passes None upward, so the general path evaluates the call.
    if (x.kind == code::Num::None)
        return {};
    // An integer operand is widened first, so sqrt(9) is the float 3.0.
    return code::Num::floating(std::sqrt(x.as_double()));
}

code::Num PureRun::num_field_found(const code::Index& node, const DictData& dict) {
    const Value* found = dict.find(node.field, node.hint);
    return found != nullptr ? num_of(*found) : code::Num{};
}

Value PureRun::numeric(const code::Expr& e, In& in) {
    if (const code::Num n = e.num(e, in); n.kind != code::Num::None) [[likely]]
        return boxed(n);
    // Evaluates the whole tree a second time, which pure arithmetic allows.
    return binary_any(e, in);
}

} // namespace marrow
