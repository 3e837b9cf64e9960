// The library's functions on arrays and dicts.
#include "interpreter/builtins/library_groups.hpp"

#include <vector>

namespace marrow::library {

// keys(d): the keys in insertion order.
Value keys(std::span<Value> args, LibraryHost&) {
    if (args.empty() || !args[0].is(ValueKind::Dict))
        return Value::null();
    const DictData& dict = args[0].as_dict();
    std::vector<Value> out;
    out.reserve(dict.size());
    for (const auto& entry : dict.entries)
        out.push_back(Value::string(entry.first));
    return Value::array(std::move(out));
}

} // namespace marrow::library
