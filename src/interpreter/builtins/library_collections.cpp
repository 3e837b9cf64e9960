// The library's functions on arrays and dicts.
//
// set, remove and insert take their first argument over (TakesFirst in the table) and write it
// through array_for_write() and dict_for_write(): `a = set(a, i, v)` then changes the only copy
// in place, as `a = push(a, x)` does, and copies only an array that something else still holds.
#include "interpreter/builtins/library_groups.hpp"
#include "interpreter/numeric_ops.hpp"
#include "support/convert.hpp"

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace marrow::library {
namespace {

// An array index that exists, or one past the end when `end_too`; nothing else.
std::optional<std::size_t> index_arg(const Value& index, std::size_t size, bool end_too) {
    if (!index.is(ValueKind::Number))
        return std::nullopt;
    const std::int64_t i = index.as_number();
    if (i < 0 || static_cast<std::uint64_t>(i) > size ||
        (!end_too && static_cast<std::uint64_t>(i) == size))
        return std::nullopt;
    return static_cast<std::size_t>(i);
}

// -1, 0 or 1 as an integer compares with a float, exactly (no rounding of either); NaN last.
int compare_mixed(std::int64_t i, double x) {
    if (std::isnan(x))
        return -1;
    if (x >= 9223372036854775808.0)
        return -1;
    if (x < -9223372036854775808.0)
        return 1;
    const double whole = std::trunc(x);
    const auto w = static_cast<std::int64_t>(whole);
    if (i != w)
        return i < w ? -1 : 1;
    if (x == whole)
        return 0;
    return x > whole ? -1 : 1;
}

int compare_floats(double a, double b) {
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) == std::isnan(b) ? 0 : (std::isnan(a) ? 1 : -1);
    return a < b ? -1 : (a > b ? 1 : 0);
}

// The natural order: numbers by value (exactly, whatever their kind; NaN after every number),
// strings by their bytes. Only called on elements of one family.
int compare_natural(const Value& a, const Value& b) {
    if (a.is(ValueKind::String))
        return a.as_string().compare(b.as_string()) < 0 ? -1
               : a.as_string() == b.as_string()         ? 0
                                                        : 1;
    if (a.is(ValueKind::Number) && b.is(ValueKind::Number))
        return a.as_number() < b.as_number() ? -1 : (a.as_number() > b.as_number() ? 1 : 0);
    if (a.is(ValueKind::Number))
        return compare_mixed(a.as_number(), b.as_float());
    if (b.is(ValueKind::Number))
        return -compare_mixed(b.as_number(), a.as_float());
    return compare_floats(a.as_float(), b.as_float());
}

bool is_numeric(const Value& v) {
    return v.is(ValueKind::Number) || v.is(ValueKind::Float);
}

// Stable merge sort by `before(x, y)` (x goes first). Written out rather than std::stable_sort:
// a script's comparison need not be a strict weak order, and every step here stays in bounds
// whatever it answers. `before` gives false or an error to stop at once.
template <class Before> std::optional<Value> merge_sort(ArrayItems& items, Before&& before) {
    ArrayItems buffer(items.size());
    for (std::size_t width = 1; width < items.size(); width *= 2) {
        for (std::size_t lo = 0; lo < items.size(); lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, items.size());
            const std::size_t hi = std::min(lo + 2 * width, items.size());
            std::size_t i = lo, j = mid, out = lo;
            while (i < mid && j < hi) {
                Value first = Value::null();
                std::optional<bool> right_first = before(items[j], items[i], first);
                if (!right_first)
                    return first; // an error, or the script must stop
                buffer[out++] = std::move(*right_first ? items[j++] : items[i++]);
            }
            while (i < mid)
                buffer[out++] = std::move(items[i++]);
            while (j < hi)
                buffer[out++] = std::move(items[j++]);
        }
        items.swap(buffer);
    }
    return std::nullopt;
}

// What a script's comparison answered: true puts x first; so does a number below zero.
std::optional<bool> comparison_result(const Value& answer) {
    if (answer.is(ValueKind::Number))
        return answer.as_number() < 0;
    if (answer.is(ValueKind::Float))
        return answer.as_float() < 0;
    return is_truthy(answer);
}

} // namespace

// keys(d): the keys in insertion order.
Value keys(std::span<Value> args, LibraryHost&) {
    if (args.empty() || !args[0].is(ValueKind::Dict))
        return Value::null();
    const DictData& dict = args[0].as_dict();
    ArrayItems out;
    out.reserve(dict.size());
    for (const auto& entry : dict.entries)
        out.push_back(Value::string(entry.first));
    return Value::array(std::move(out));
}

// values(d): the values in the order of their keys.
Value values(std::span<Value> args, LibraryHost&) {
    if (args.empty() || !args[0].is(ValueKind::Dict))
        return Value::null();
    const DictData& dict = args[0].as_dict();
    ArrayItems out;
    out.reserve(dict.size());
    for (const auto& entry : dict.entries)
        out.push_back(entry.second);
    return Value::array(std::move(out));
}

Value has_key(std::span<Value> args, LibraryHost&) {
    if (args.size() < 2 || !args[0].is(ValueKind::Dict) || !args[1].is(ValueKind::String))
        return Value::null();
    return Value::boolean(args[0].as_dict().find(args[1].as_string()) != nullptr);
}

// set(array, i, v): element i replaced, or appended when i is the length; set(dict, k, v): key
// k set, added at the end when new.
Value set(std::span<Value> args, LibraryHost&) {
    if (args.size() < 3)
        return Value::null();
    Value target = std::move(args[0]);
    if (target.is(ValueKind::Array)) {
        const std::optional<std::size_t> i =
            index_arg(args[1], target.as_array().size(), /* end_too= */ true);
        if (!i)
            return Value::null();
        ArrayItems& items = target.array_for_write();
        if (*i == items.size())
            items.push_back(std::move(args[2]));
        else
            items[*i] = std::move(args[2]);
        return target;
    }
    if (target.is(ValueKind::Dict) && args[1].is(ValueKind::String)) {
        DictData& dict = target.dict_for_write();
        if (Value* found = dict.find(args[1].as_string()))
            *found = std::move(args[2]);
        else
            dict.add_new(args[1].as_string(), std::move(args[2]));
        return target;
    }
    return Value::null();
}

// remove(array, i): without element i; remove(dict, k): without key k (the same dict when it
// has none).
Value remove(std::span<Value> args, LibraryHost&) {
    if (args.size() < 2)
        return Value::null();
    Value target = std::move(args[0]);
    if (target.is(ValueKind::Array)) {
        const std::optional<std::size_t> i =
            index_arg(args[1], target.as_array().size(), /* end_too= */ false);
        if (!i)
            return Value::null();
        ArrayItems& items = target.array_for_write();
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(*i));
        return target;
    }
    if (target.is(ValueKind::Dict) && args[1].is(ValueKind::String)) {
        const std::string& key = args[1].as_string();
        if (target.as_dict().find(key) == nullptr)
            return target;
        // The dict's index covers only what set() added: the rest is added anew.
        DictData kept;
        kept.reserve(target.as_dict().size() - 1);
        for (auto& [name, value] : target.dict_for_write().entries)
            if (name != key)
                kept.add_new(std::move(name), std::move(value));
        return Value::dict(std::move(kept));
    }
    return Value::null();
}

// insert(array, i, v): v placed before element i (at the end when i is the length).
Value insert(std::span<Value> args, LibraryHost&) {
    if (args.size() < 3 || !args[0].is(ValueKind::Array))
        return Value::null();
    Value target = std::move(args[0]);
    const std::optional<std::size_t> i =
        index_arg(args[1], target.as_array().size(), /* end_too= */ true);
    if (!i)
        return Value::null();
    ArrayItems& items = target.array_for_write();
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(*i), std::move(args[2]));
    return target;
}

// sort(array): numbers (of both kinds together) or strings, ascending and stable; null for
// other or mixed elements. sort(array, f): in the order f(x, y) gives, true when x goes first.
Value sort(std::span<Value> args, LibraryHost& host) {
    if (args.empty() || !args[0].is(ValueKind::Array))
        return Value::null();
    Value target = std::move(args[0]);
    if (args.size() >= 2) {
        if (!args[1].is(ValueKind::Function) && !args[1].is(ValueKind::BuiltinFunction))
            return Value::null();
        const Value compare = args[1];
        ArrayItems& items = target.array_for_write();
        std::optional<Value> stopped =
            merge_sort(items, [&](const Value& x, const Value& y, Value& failed) {
                Value pair[2] = {x, y};
                Value answer = host.call_value(compare, pair);
                if (answer.is_error()) {
                    failed = std::move(answer);
                    return std::optional<bool>();
                }
                return comparison_result(answer);
            });
        if (stopped)
            return std::move(*stopped);
        return target;
    }
    const ArrayItems& items = target.as_array();
    const bool strings = !items.empty() && items.front().is(ValueKind::String);
    for (const Value& item : items)
        if (strings ? !item.is(ValueKind::String) : !is_numeric(item))
            return Value::null();
    if (!host.charge_work(items.size()))
        return Value::null();
    merge_sort(target.array_for_write(), [](const Value& x, const Value& y, Value&) {
        return std::optional<bool>(compare_natural(x, y) < 0);
    });
    return target;
}

// map(array, f): f(x) of each element, in order.
Value map(std::span<Value> args, LibraryHost& host) {
    if (args.size() < 2 || !args[0].is(ValueKind::Array) ||
        !(args[1].is(ValueKind::Function) || args[1].is(ValueKind::BuiltinFunction)))
        return Value::null();
    const Value source = args[0];
    const Value f = args[1];
    ArrayItems out;
    out.reserve(source.as_array().size());
    for (const Value& item : source.as_array()) {
        Value arg[1] = {item};
        Value result = host.call_value(f, arg);
        if (result.is_error())
            return result;
        out.push_back(std::move(result));
    }
    return Value::array(std::move(out));
}

// filter(array, f): the elements for which f(x) is truthy, in order.
Value filter(std::span<Value> args, LibraryHost& host) {
    if (args.size() < 2 || !args[0].is(ValueKind::Array) ||
        !(args[1].is(ValueKind::Function) || args[1].is(ValueKind::BuiltinFunction)))
        return Value::null();
    const Value source = args[0];
    const Value f = args[1];
    ArrayItems out;
    for (const Value& item : source.as_array()) {
        Value arg[1] = {item};
        Value keep = host.call_value(f, arg);
        if (keep.is_error())
            return keep;
        if (is_truthy(keep))
            out.push_back(item);
    }
    return Value::array(std::move(out));
}

// sum(array): the total; an integer while every element is one (wrapping as + does), a float
// once one is a float; 0 for an empty array, null when an element is no number.
Value sum(std::span<Value> args, LibraryHost&) {
    if (args.empty() || !args[0].is(ValueKind::Array))
        return Value::null();
    std::int64_t whole = 0;
    double total = 0;
    bool is_float = false;
    for (const Value& item : args[0].as_array()) {
        if (item.is(ValueKind::Number)) {
            if (is_float)
                total += static_cast<double>(item.as_number());
            else
                whole = wrapping_add(whole, item.as_number());
        } else if (item.is(ValueKind::Float)) {
            if (!is_float)
                total = static_cast<double>(whole);
            is_float = true;
            total += item.as_float();
        } else {
            return Value::null();
        }
    }
    return is_float ? Value::float_(total) : Value::number(whole);
}

} // namespace marrow::library
