// eval_expr.cpp: reading names and indexing, the parts of expression evaluation that the
// compiled nodes share. Calls are in call.cpp, operators in operators.cpp.
#include "interpreter/interpreter.hpp"

#include <fmt/format.h>

namespace marrow {

Value Interpreter::undefined_variable(Symbol name) {
    if (name == null_name_) // the language has no null keyword; an unbound `null` stands in
        return Value();
    if (const Value* found = from_home(name)) [[unlikely]]
        return *found;
    return report(fmt::format("Undefined variable '{}'", symbol_name(name)));
}

const Value* Interpreter::from_home(Symbol name) const {
    if (home_ == nullptr)
        return nullptr;
    for (const auto& [export_name, value] : *home_)
        if (export_name == name)
            return &value;
    return nullptr;
}

// m.x, where m is no variable but the name of an imported module: the export is read without
// evaluating m (which would report it undefined).
bool Interpreter::names_module_export(const ast::Expr& source) const {
    const auto& index = static_cast<const ast::Index&>(source);
    const auto* name = ast::get_if<ast::Identifier>(*index.object);
    return name != nullptr && ast::holds<ast::String>(*index.index) &&
           read_variable(name->name) == nullptr && modules_.contains(name->name);
}

Value Interpreter::index_or_export(Value object, const Value& index, const ast::Index& source) {
    // m.x reads a module export; a variable named m is evaluated first, but the module wins.
    const auto* name = ast::get_if<ast::Identifier>(*source.object);
    const auto* member = ast::get_if<ast::String>(*source.index);
    if (name != nullptr && member != nullptr && !modules_.empty() && !object.is_error()) {
        if (auto module = modules_.find(name->name); module != modules_.end()) {
            Symbol wanted = intern(member->value);
            for (const auto& [export_name, value] : *module->second)
                if (export_name == wanted)
                    return value;
            return report(fmt::format("Module '{}' has no export named '{}'",
                                      symbol_name(name->name), member->value));
        }
    }
    return index_value(object, index);
}

// An error value on either side is passed on as it is, object first: it was reported where it
// arose. The checks sit on the failing branches only, so a good read pays nothing for them.
Value Interpreter::index_value(const Value& object, const Value& index) {
    switch (object.kind()) {
    case ValueKind::Array: {
        if (!index.is(ValueKind::Number)) {
            if (index.is_error())
                return index;
            return report(fmt::format("Array index must be a number, got {}", type_name(index)));
        }
        const std::vector<Value>& items = object.as_array();
        std::int64_t i = index.as_number();
        if (i < 0 || static_cast<std::uint64_t>(i) >= items.size())
            return report(
                fmt::format("Array index out of bounds: {} (length: {})", i, items.size()));
        return items[static_cast<std::size_t>(i)];
    }
    case ValueKind::Dict: {
        if (!index.is(ValueKind::String)) {
            if (index.is_error())
                return index;
            return report(fmt::format("Dictionary key must be a string, got {}", type_name(index)));
        }
        if (const Value* found = object.as_dict().find(index.as_string()))
            return *found;
        return report(fmt::format("Dictionary key '{}' not found", index.as_string()));
    }
    default:
        if (object.is_error())
            return object;
        if (index.is_error())
            return index;
        return report(fmt::format("Cannot index {} with {}", type_name(object), type_name(index)));
    }
}

} // namespace marrow
