// compile_shapes.hpp: the fast paths a compiled node may take, chosen by the shapes of its
// operands (the table is in compile_shapes.cpp). The compiler calls these on a node it has
// finished with its general function, its operands compiled; they change only `run`, `num` and
// the tests.
#pragma once

#include "interpreter/code.hpp"

namespace marrow::shapes {

void leaf(code::Expr& n); // a variable or a number literal: its pure arithmetic
void binary(code::Binary& n);
void logic(code::Logic& n);
void chain(code::Chain& n);
void index(code::Index& n);
void call(code::Call& n, bool located);
// In the result of a pure function: a call of a user function with pure arguments.
void pure_call(code::Call& n);
void assign(code::Assign& n, bool located);
void compound(code::CompoundAssign& n);
void if_(code::If& n);
// The test of a condition, as an `if` of it would get; null where it has none.
code::TestFn test(const code::Expr& condition);
void while_(code::While& n);

} // namespace marrow::shapes
