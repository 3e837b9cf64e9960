// compile_takeover.hpp: the analysis behind an assignment that hands an element of the variable's
// old value to a builtin, so that a record rebuilt from its own fields grows in place.
#pragma once

#include "interpreter/builtins/builtin_table.hpp"
#include "parser/ast.hpp"
#include "support/symbol.hpp"

#include <string_view>
#include <vector>

namespace marrow {

// Of `name = value`, the builtin call that may take over an element of name's old value, as in
// name = {"items": push(name["items"], x), "n": name["n"] + 1}: the old value of name is dropped by
// the assignment, so the builtin may take its element over, and grow the array in place, when
// nothing else in the expression can see that element: the expression reads name only as
// name[string] with other keys, and runs no script code (core builtins only, which read no
// variables). One such call at most.
//
// The call, with the key of the element it takes in `key`; null when there is none.
const ast::Call* element_taker(const ast::Expr& value, Symbol name,
                               const std::vector<BuiltinFn>& builtins, std::string_view& key);

} // namespace marrow
