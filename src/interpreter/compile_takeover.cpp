// compile_takeover.cpp: which builtin call of an assignment's right side may take over an element
// of the value the assignment drops (compile.cpp gives that call the element's key).
#include "interpreter/compile_takeover.hpp"

#include <algorithm>

namespace marrow {
namespace {

// What one walk over the right side gathers. Once set, spoiled stays set and rules out a takeover,
// whatever else is found. The keys are views, not copies, so they must not outlive the strings
// they point into.
struct ElementScan {
    Symbol name = no_symbol;
    const ast::Call* taker = nullptr;
    std::string_view key;
    std::vector<std::string_view> other_keys;
    bool spoiled = false;
};
// Matches exactly name["literal"]; a computed index such as name[i] gives null, since its key is
// unknown before the run.
const ast::String* element_key(const ast::Expr& e, Symbol name) {
    const auto* index = ast::get_if<ast::Index>(e);
    if (index == nullptr)
        return nullptr;
    const auto* object = ast::get_if<ast::Identifier>(*index->object);
    if (object == nullptr || object->name != name)
        return nullptr;
    return ast::get_if<ast::String>(*index->index);
}
void scan_elements(const ast::Expr& e, ElementScan& scan, const std::vector<BuiltinFn>& builtins) {
    switch (e.kind) {
    case ast::ExprKind::Number:
    case ast::ExprKind::Float:
    case ast::ExprKind::String:
    case ast::ExprKind::Boolean:
        return;
    case ast::ExprKind::Identifier:
        if (ast::get<ast::Identifier>(e).name == scan.name)
            scan.spoiled = true;
        return;
    case ast::ExprKind::BinaryOp: {
        const auto& b = ast::get<ast::BinaryOp>(e);
        scan_elements(*b.left, scan, builtins);
        scan_elements(*b.right, scan, builtins);
        return;
    }
    case ast::ExprKind::UnaryOp:
        scan_elements(*ast::get<ast::UnaryOp>(e).operand, scan, builtins);
        return;
    case ast::ExprKind::Call: {
        const auto& c = ast::get<ast::Call>(e);
        // The builtin table is indexed by symbol, so the bounds test must come before the lookup.
        // The arguments are left unscanned: the answer is already no.
        if (c.module != no_symbol || c.name >= builtins.size() || builtins[c.name] == nullptr) {
            scan.spoiled = true;
            return;
        }
        bool first = true;
        for (const ast::Expr& arg : c.args) {
            // Only a first argument can be taken. In push(name["a"], name["a"]) the second goes
            // through the Index case into other_keys, and the clash of keys then refuses the
            // takeover. A second candidate spoils the scan even when its key differs.
            if (const ast::String* key = first ? element_key(arg, scan.name) : nullptr) {
                if (scan.taker != nullptr)
                    scan.spoiled = true;
                scan.taker = &c;
                scan.key = key->value;
            } else {
                scan_elements(arg, scan, builtins);
            }
            first = false;
        }
        return;
    }
    case ast::ExprKind::Array:
        for (const ast::Expr& item : ast::get<ast::Array>(e).items)
            scan_elements(item, scan, builtins);
        return;
    case ast::ExprKind::Dict:
        for (const ast::DictEntry& entry : ast::get<ast::Dict>(e).entries)
            scan_elements(*entry.second, scan, builtins);
        return;
    case ast::ExprKind::Index: {
        // For name["a"]["b"] the inner index is what matches, so "a" is recorded. With name[i]
        // nothing matches, and the walk down reaches the bare identifier, which spoils the scan.
        if (const ast::String* key = element_key(e, scan.name)) {
            scan.other_keys.push_back(key->value);
            return;
        }
        const auto& index = ast::get<ast::Index>(e);
        scan_elements(*index.object, scan, builtins);
        scan_elements(*index.index, scan, builtins);
        return;
    }
    case ast::ExprKind::Range: {
        const auto& range = ast::get<ast::Range>(e);
        scan_elements(*range.start, scan, builtins);
        scan_elements(*range.end, scan, builtins);
        return;
    }
    }
    // Reached by an expression kind without a case above: it is taken to read the variable, so the
    // takeover is refused.
    scan.spoiled = true;
}

} // namespace

const ast::Call* element_taker(const ast::Expr& value, Symbol name,
                               const std::vector<BuiltinFn>& builtins, std::string_view& key) {
    ElementScan scan;
    scan.name = name;
    scan_elements(value, scan, builtins);
    // Keys are compared only after the whole walk, because a clashing read may stand before or
    // after the taker. The caller's key is written only on success.
    if (scan.spoiled || scan.taker == nullptr ||
        std::find(scan.other_keys.begin(), scan.other_keys.end(), scan.key) !=
            scan.other_keys.end())
        return nullptr;
    key = scan.key;
    return scan.taker;
}

} // namespace marrow
