// compile.cpp: the syntax tree to the compiled form (code.hpp). Each node's function is chosen
// for the node's shape (compile_shapes.hpp) and run by the functions of run_expr.hpp,
// run_pure.hpp and run_stmt.hpp.
#include "interpreter/code.hpp"
#include "interpreter/compile_shapes.hpp"
#include "interpreter/compile_takeover.hpp"
#include "interpreter/interpreter.hpp"
#include "interpreter/run_stmt.hpp"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace marrow {

code::Unit::~Unit() = default;

namespace {

using Run = StmtRun;

// One recursive pass turns each tree node into an arena node: block calls stmt, stmt calls expr
// and block. A node first gets its general run function, then a shapes call may replace it once
// the operands are in place. Some expressions are compiled again under other modes (pure_calls_,
// leaf_), so what expr returns depends on the members at the end of the class as well as on the
// tree. Code that changes one of them for a nested compile must put the old value back.
class Compiler {
  public:
    // located: every statement of every block is wrapped in a code::Located (error locations).
    // fast_paths: nodes take the fast paths of their shapes (compile_shapes.cpp); otherwise every
    // node runs its general function.
    Compiler(code::Unit& unit, const std::vector<BuiltinFn>& builtins, bool located,
             bool fast_paths)
        : unit_(unit), builtins_(builtins), located_(located), fast_paths_(fast_paths) {}

    // Room for at least one pointer is requested, so an empty block still has a valid items
    // pointer next to its size of 0.
    code::Block block(const ast::List<ast::Stmt>& stmts) {
        auto** items = static_cast<const code::Stmt**>(unit_.arena.allocate(
            sizeof(const code::Stmt*) * std::max<std::size_t>(stmts.size(), 1)));
        std::uint32_t n = 0;
        for (const ast::Stmt& s : stmts)
            items[n++] = located_ ? locate(stmt(s)) : stmt(s);
        return code::Block{items, n};
    }

  private:
    // The wrapper takes the source of the statement it holds, but its own kind is Located. Tests
    // such as kind() == Return on block items therefore fail when located_ is on, and the
    // shortcuts built on them (result, guard, tail_match, sole_return) are not taken.
    const code::Stmt* locate(const code::Stmt* inner) {
        auto* n = node<code::Located>();
        n->run = &Run::located;
        n->inner = inner;
        return finish(n, *inner->source());
    }

    // A node of the arena, of T's kind.
    template <class T> T* node() {
        // Nodes are built in place in the unit's arena and are not deleted here one by one, so
        // pointers between them need no owner. T{} leaves fields that a caller does not set at
        // their defaults, which later tests for null rely on.
        void* at = unit_.arena.allocate(sizeof(T));
        T* n = new (at) T{};
        // Helper types without a tag carry no kind, so this step is compiled out for them.
        if constexpr (requires { T::tag; })
            n->origin.set_kind(T::tag);
        return n;
    }

    std::span<const code::Expr* const> exprs(const ast::List<ast::Expr>& list) {
        if (list.empty())
            return {};
        auto** items = static_cast<const code::Expr**>(
            unit_.arena.allocate(sizeof(code::Expr*) * list.size()));
        std::size_t n = 0;
        for (const ast::Expr& e : list)
            items[n++] = expr(e);
        return {items, n};
    }

    // The same tree node can be compiled several times and give a different node each time: a
    // parameter name becomes an Argument while leaf_ is on and a Variable otherwise. The older
    // nodes stay valid in the arena, since nothing here changes them.
    const code::Expr* expr(const ast::Expr& e) {
        switch (e.kind) {
        case ast::ExprKind::Number: {
            auto* n = node<code::IntConstant>();
            // match_table recognises an integer literal by this function pointer, so an integer
            // pattern must keep it to get into a table.
            n->run = &Run::int_constant;
            n->value = ast::get<ast::Number>(e).value;
            return leaf(n, e);
        }
        case ast::ExprKind::Float: {
            auto* n = node<code::FloatConstant>();
            n->run = &Run::float_constant;
            n->value = ast::get<ast::Float>(e).value;
            return leaf(n, e);
        }
        case ast::ExprKind::String:
            return constant(Value::string(std::string(ast::get<ast::String>(e).value)), e);
        case ast::ExprKind::Boolean:
            return constant(Value::boolean(ast::get<ast::Boolean>(e).value), e);
        case ast::ExprKind::Identifier: {
            // Only in leaf mode can this find something. A name that is not a parameter falls
            // through to an ordinary Variable there too.
            if (const auto at = leaf_argument(ast::get<ast::Identifier>(e).name)) {
                auto* n = node<code::Argument>();
                n->run = &Run::argument;
                n->index = *at;
                return leaf(n, e);
            }
            auto* n = node<code::Variable>();
            n->run = &Run::variable;
            n->name = ast::get<ast::Identifier>(e).name;
            mention(n->name);
            return leaf(n, e);
        }
        case ast::ExprKind::BinaryOp: {
            const auto& b = ast::get<ast::BinaryOp>(e);
            // Tested before the and/or case, so a left spine of 17 or more operators becomes a
            // Chain even when its top operator is a logical one. Compiling such a spine as nested
            // nodes would recurse once for each operator.
            if (left_spine(b) > short_chain)
                return chain(b);
            if (b.op == TokenKind::And || b.op == TokenKind::Or)
                return logic(b, e);
            auto* n = node<code::Binary>();
            n->op = b.op;
            n->left = expr(*b.left);
            n->right = expr(*b.right);
            // The general function is the fallback: it stays when fast paths are off or when
            // shapes::binary finds nothing better. The shape call comes after both operands are
            // set because it gets just this node to look at.
            n->run = &Run::binary_any;
            if (fast_paths_)
                shapes::binary(*n);
            return finish(n, e);
        }
        case ast::ExprKind::UnaryOp: {
            const auto& u = ast::get<ast::UnaryOp>(e);
            auto* n = node<code::Unary>();
            n->run = &Run::unary;
            n->op = u.op;
            n->operand = expr(*u.operand);
            return finish(n, e);
        }
        case ast::ExprKind::Call: {
            const auto& c = ast::get<ast::Call>(e);
            // The call is matched by its address in the tree, so just the one call that
            // element_taker picked gets the name and key. Other calls inside the same expression
            // are compiled with nothing to take.
            if (&c == element_taker_.call)
                return call(c, element_taker_.name, false, element_taker_.key);
            return call(c, no_symbol, false);
        }
        case ast::ExprKind::Array: {
            auto* n = node<code::List>();
            n->run = &Run::array;
            n->items = exprs(ast::get<ast::Array>(e).items);
            return finish(n, e);
        }
        case ast::ExprKind::Dict: {
            const auto& d = ast::get<ast::Dict>(e);
            auto* n = node<code::Dict>();
            n->run = &Run::dict;
            auto* entries = static_cast<code::DictEntry*>(unit_.arena.allocate(
                sizeof(code::DictEntry) * std::max<std::size_t>(d.entries.size(), 1)));
            for (std::size_t i = 0; i < d.entries.size(); ++i)
                entries[i] = code::DictEntry{d.entries[i].first, expr(*d.entries[i].second)};
            n->entries = {entries, d.entries.size()};
            // A sorted copy of the keys brings equal ones together, while the entries keep their
            // source order. Keys b, a, b sort to a, b, b, where adjacent_find meets a pair and
            // distinct_keys becomes false. An empty dict counts as distinct.
            std::vector<std::string_view> keys;
            for (const code::DictEntry& entry : n->entries)
                keys.push_back(entry.key);
            std::sort(keys.begin(), keys.end());
            n->distinct_keys = std::adjacent_find(keys.begin(), keys.end()) == keys.end();
            return finish(n, e);
        }
        case ast::ExprKind::Index: {
            const auto& x = ast::get<ast::Index>(e);
            auto* n = node<code::Index>();
            n->run = &Run::index;
            n->object = expr(*x.object);
            n->index = expr(*x.index);
            if (fast_paths_)
                shapes::index(*n);
            return finish(n, e);
        }
        case ast::ExprKind::Range: {
            const auto& r = ast::get<ast::Range>(e);
            auto* n = node<code::Range>();
            n->run = &Run::range;
            n->start = expr(*r.start);
            n->end = expr(*r.end);
            return finish(n, e);
        }
        }
        return nullptr;
    }

    // The node type differs from Binary but the general function is the same one, so without fast
    // paths a logical operator runs through binary_any as well.
    const code::Expr* logic(const ast::BinaryOp& b, const ast::Expr& e) {
        auto* n = node<code::Logic>();
        n->run = &Run::binary_any;
        n->op = b.op;
        n->left = expr(*b.left);
        n->right = expr(*b.right);
        if (fast_paths_)
            shapes::logic(*n);
        return finish(n, e);
    }

    // Chains up to this many operators compile to nested operator nodes; longer ones to a Chain,
    // compiled and run in a loop.
    static constexpr std::size_t short_chain = 16;

    // Counts the operators reached by following left operands, starting at 1 for b itself. a + b +
    // c gives 2. Counting stops at short_chain + 1, which is enough for the comparison in expr and
    // keeps the cost small when each nested operator asks again.
    static std::size_t left_spine(const ast::BinaryOp& b) {
        std::size_t length = 1;
        for (const auto* left = ast::get_if<ast::BinaryOp>(*b.left);
             left != nullptr && length <= short_chain;
             left = ast::get_if<ast::BinaryOp>(*left->left))
            ++length;
        return length;
    }

    // Walks down the left operands in a loop, so the depth of the recursion does not grow with the
    // length of the chain. Right operands still go through expr.
    const code::Expr* chain(const ast::BinaryOp& top) {
        std::vector<const ast::BinaryOp*> spine{&top};
        while (const auto* left = ast::get_if<ast::BinaryOp>(*spine.back()->left))
            spine.push_back(left);
        auto* links =
            static_cast<code::Link*>(unit_.arena.allocate(sizeof(code::Link) * spine.size()));
        for (std::size_t i = 0; i < spine.size(); ++i) {
            // The spine was gathered from the top down, but evaluation starts at the deepest
            // operator, so it is read backwards. For a - b + c the spine is +, - and the links
            // become (-, b), (+, c), with a as first.
            const ast::BinaryOp& step = *spine[spine.size() - 1 - i];
            // Each link keeps its own syntax node, because the Chain as a whole has just the top
            // operator as its source.
            links[i] = code::Link{step.op, expr(*step.right), spine[spine.size() - 1 - i]};
        }
        auto* n = node<code::Chain>();
        n->run = &Run::chain<false>;
        n->first = expr(*spine.back()->left);
        n->links = {links, spine.size()};
        if (fast_paths_)
            shapes::chain(*n);
        return finish(n, top);
    }

    // A variable or a number literal, which pure arithmetic reads.
    template <class T> const T* leaf(T* n, const ast::Expr& source) {
        if (fast_paths_)
            shapes::leaf(*n);
        return finish(n, source);
    }

    // The arithmetic operator of a compound assignment's.
    static TokenKind arithmetic_of(TokenKind compound) {
        switch (compound) {
        case TokenKind::PlusAssign:
            return TokenKind::Plus;
        case TokenKind::MinusAssign:
            return TokenKind::Minus;
        case TokenKind::StarAssign:
            return TokenKind::Star;
        case TokenKind::SlashAssign:
            return TokenKind::Slash;
        default:
            assert(false && "not a compound assignment");
            return TokenKind::Slash;
        }
    }

    // The source is stored as a plain pointer into the syntax tree, so the tree has to outlive the
    // node. Recompiling relies on it: pure_result, leaf_result and dispatch go back from a
    // compiled node to its tree through source().
    template <class T> const T* finish(T* n, const ast::Expr& source) {
        n->origin.set_source(&source);
        return n;
    }
    template <class T> const T* finish(T* n, const ast::Stmt& source) {
        n->origin.set_source(&source);
        return n;
    }

    // The table of a match whose patterns before the first wildcard are all string literals or
    // all integer literals (at least two of them); null otherwise. A literal met again keeps
    // its first arm, as the first matching arm wins.
    const code::MatchTable* match_table(std::span<const code::Arm> arms) {
        std::size_t literals = 0;
        // Index of the first wildcard arm, or the number of arms when there is none. Arms behind a
        // wildcard can never match, so they are neither checked nor entered in the table.
        std::size_t otherwise = arms.size();
        ValueKind kind = ValueKind::Null;
        for (std::size_t i = 0; i < arms.size(); ++i) {
            const code::Expr* p = arms[i].pattern;
            if (p == nullptr) {
                otherwise = i;
                break;
            }
            // Null stands for "not a usable literal" here. A float, a boolean, a name or a
            // computed pattern leaves it so, and the whole match then goes without a table, as it
            // does when strings and integers are mixed.
            ValueKind here = ValueKind::Null;
            if (p->run == &Run::int_constant)
                here = ValueKind::Number;
            else if (p->run == &Run::constant &&
                     code::get<code::Constant>(*p).value->kind() == ValueKind::String)
                here = ValueKind::String;
            if (here == ValueKind::Null || (literals > 0 && here != kind))
                return nullptr;
            kind = here;
            ++literals;
        }
        // The value MatchTable::empty marks a free slot, so the arm indexes must stay below it.
        if (literals < 2 || arms.size() >= code::MatchTable::empty)
            return nullptr;
        // The size is a power of two, so that size - 1 works as a mask, and at least twice the
        // number of literals. Three literals need 6 slots: 4 is too small, so 8 are made. Half or
        // more of the slots thus stay free, and the probing below depends on that to end.
        std::size_t size = 4;
        while (size < literals * 2)
            size *= 2;
        auto* slots = static_cast<code::MatchTable::Slot*>(
            unit_.arena.allocate(sizeof(code::MatchTable::Slot) * size));
        // The arena memory is raw, so each slot has to be marked empty before the first probe
        // reads it.
        for (std::size_t i = 0; i < size; ++i)
            slots[i] = code::MatchTable::Slot{{}, 0, code::MatchTable::empty};
        auto* table =
            static_cast<code::MatchTable*>(unit_.arena.allocate(sizeof(code::MatchTable)));
        *table = code::MatchTable{kind, static_cast<std::uint32_t>(size - 1),
                                  static_cast<std::uint32_t>(otherwise), slots};
        for (std::size_t arm = 0; arm < otherwise; ++arm) {
            const code::Expr* p = arms[arm].pattern;
            std::string_view text;
            std::int64_t number = 0;
            std::uint64_t h = 0;
            if (kind == ValueKind::String) {
                // The text is a view of the string held by the constant, not a copy. For strings,
                // number holds the head of the text and goes into the hash, while equality is
                // decided on the whole text.
                text = code::get<code::Constant>(*p).value->as_string();
                number = code::MatchTable::head(text);
                h = code::MatchTable::hash(text, number);
            } else {
                number = code::get<code::IntConstant>(*p).value;
                h = code::MatchTable::hash(number);
            }
            // Linear probing from the hash's slot, wrapping at the end: with 8 slots the step
            // after 7 is (7 + 1) & 7 = 0. A lookup has to probe in the same order to find what is
            // placed here.
            for (std::uint64_t i = h & table->mask;; i = (i + 1) & table->mask) {
                code::MatchTable::Slot& slot = slots[i];
                if (slot.arm == code::MatchTable::empty) {
                    slot = code::MatchTable::Slot{text, number, static_cast<std::uint32_t>(arm)};
                    break;
                }
                if (kind == ValueKind::String ? slot.text == text : slot.number == number)
                    break; // an earlier arm has this literal
            }
        }
        return table;
    }

    const code::Expr* constant(Value value, const ast::Expr& e) {
        auto* n = node<code::Constant>();
        n->run = &Run::constant;
        // The node points at the element inside unit_.constants, and match tables view its string.
        // That container must therefore keep its elements in place when it grows.
        n->value = &unit_.constants.emplace_back(std::move(value));
        return finish(n, e);
    }

    // takes names the variable whose old value this call may take over, or is no_symbol for none.
    // take_local marks the case of a returned call, and take_key, when given, says that an element
    // under that key is taken instead of the whole value.
    const code::Expr* call(const ast::Call& c, Symbol takes, bool take_local,
                           std::optional<std::string_view> take_key = std::nullopt) {
        auto* n = node<code::Call>();
        n->run = located_ ? &Run::located_call : &Run::call;
        n->name = c.name;
        n->module = c.module;
        n->member = c.member;
        // The symbol itself is the index into the builtin table. A name past its end, or one with
        // a null entry, is not a builtin and is treated from here on as a call that may run other
        // code.
        n->builtin = c.name < builtins_.size() ? builtins_[c.name] : nullptr;
        mention(c.name);
        mention(c.module);
        if (c.module != no_symbol || n->builtin == nullptr)
            runs_other_code();
        n->takes = takes;
        n->take_local = take_local;
        n->take_element = take_key.has_value();
        n->take_key = take_key.value_or(std::string_view());
        n->args = exprs(c.args);
        // Position of the first argument that is exactly the taken variable, or -1. For f(a, b, b)
        // taking b it is 1. An argument that merely contains the name, such as b + 1, does not
        // count.
        n->taken_arg = -1;
        for (std::size_t i = 0; takes != no_symbol && i < n->args.size(); ++i)
            if (n->args[i]->kind() == code::ExprKind::Variable &&
                code::get<code::Variable>(*n->args[i]).name == takes) {
                n->taken_arg = static_cast<std::int32_t>(i);
                break;
            }
        // Set whether or not leaf mode is on. That does no harm, because leaf_result and dispatch
        // assign leaf_ afresh before they compile and read the flag.
        if (n->module != no_symbol || n->builtin == nullptr)
            leaf_.calls = true;
        // Must come before the choice below: a call that accepts error values replaces whatever
        // function the shape picked, and pure_call is applied to a node that already has its
        // ordinary form.
        if (fast_paths_)
            shapes::call(*n, located_);
        // Not a fast path: is_error(x) must see an error x, which other calls never receive.
        if (n->module == no_symbol && n->builtin == nullptr && takes_error_values(n->name))
            n->run = located_ ? &Run::located_error_call : &Run::error_call;
        else if (pure_calls_)
            shapes::pure_call(*n);
        return finish(n, c);
    }

    // The right side of an assignment to name: a call there may take over the old value, or a
    // builtin call inside it an element of the old value (see element_taker).
    const code::Expr* value_of(const ast::Expr& e, Symbol name) {
        // For x = f(x, 1) the old x is about to be overwritten, so call is told to take x and
        // finds it as argument 0. Going through expr would lose the name.
        if (const auto* c = ast::get_if<ast::Call>(e))
            return call(*c, name, false);
        std::string_view key;
        const ast::Call* taker = element_taker(e, name, builtins_, key);
        if (taker == nullptr)
            return expr(e);
        // The taker is in force only while this value is compiled. If it were left set, it would
        // keep a name and key that belong to an assignment already done.
        const ElementTaker outer = std::exchange(element_taker_, {taker, name, key});
        const code::Expr* value = expr(e);
        element_taker_ = outer;
        return value;
    }

    // The default has a null call, which equals the address of no call in the tree, so the test in
    // expr fails without a separate flag.
    struct ElementTaker {
        const ast::Call* call = nullptr;
        Symbol name = no_symbol;
        std::string_view key;
    };

    const code::Stmt* assign(Symbol name, const ast::Expr& value, const char* context,
                             const ast::Stmt& source) {
        auto* n = node<code::Assign>();
        n->run = &Run::assign;
        n->name = name;
        mention(name);
        n->value = value_of(value, name);
        // Only the pointer is kept, so the text must live as long as the node. stmt passes string
        // literals.
        n->context = context;
        if (fast_paths_)
            shapes::assign(*n, located_);
        // Tried last, and only if shapes::assign left the general function in place, so that a
        // more specific form it has chosen is not overwritten.
        if (fast_paths_ && !located_ && n->run == &Run::assign)
            pure_call_value(*n, value);
        return finish(n, source);
    }

    const code::Stmt* stmt(const ast::Stmt& s) {
        switch (s.kind) {
        case ast::StmtKind::Let: {
            const auto& let = ast::get<ast::Let>(s);
            return assign(let.name, let.value, "Error in let statement for '{}': {}", s);
        }
        case ast::StmtKind::Assign: {
            const auto& a = ast::get<ast::Assign>(s);
            return assign(a.name, a.value, "Error in assignment to '{}': {}", s);
        }
        case ast::StmtKind::CompoundAssign: {
            const auto& c = ast::get<ast::CompoundAssign>(s);
            auto* n = node<code::CompoundAssign>();
            n->op = arithmetic_of(c.op);
            n->name = c.name;
            mention(c.name);
            // Compiled with expr and not value_of: the old value is still the left operand of the
            // operator, so a call on the right must not take it over.
            n->value = expr(c.value);
            n->run = &Run::compound_assign;
            if (fast_paths_)
                shapes::compound(*n);
            return finish(n, s);
        }
        case ast::StmtKind::Function: {
            const auto& f = ast::get<ast::Function>(s);
            auto* function = node<code::Function>();
            function->source = &f;
            function->params = f.params;
            // Noted before facts_ is switched, so the function's name counts as a mention of the
            // code around the definition and not of its own body.
            mention(f.name);
            const bool outer_in_try = in_try_;
            // A definition inside a try runs its body later, in calls of its own, where that try
            // does not protect the function's variables. Without this reset, returned calls in the
            // body would lose the right to take over locals.
            in_try_ = false;
            Facts facts;
            Facts* outer_facts = std::exchange(facts_, &facts);
            function->body = block(f.body);
            facts_ = outer_facts;
            in_try_ = outer_in_try;
            // facts_ already points to the enclosing function again at this moment. keep_facts
            // needs that, as it adds the inner names to whatever facts_ refers to.
            keep_facts(*function, facts);
            if (const code::Block& body = function->body;
                body.size != 0 && body.items[body.size - 1]->kind() == code::StmtKind::Return) {
                // result holds the value of the final return and lead the statements before it. A
                // body of three statements ending in a return has a lead of 2.
                function->result = code::get<code::Return>(body.items[body.size - 1])->value;
                function->lead = {body.items, body.size - 1};
                // A bare `return` at the end leaves no result: the body runs as written.
                if (function->result != nullptr) {
                    // The guard has to be found first, since pure_result accepts a non-empty lead
                    // only when function.guard covers it.
                    guard_clause(*function);
                    pure_result(*function, *body.items[body.size - 1]->source());
                }
            } else if (fast_paths_ && function->body.size != 0) {
                tail_statement(*function);
            }
            auto* n = node<code::Def>();
            n->run = &Run::def;
            n->name = f.name;
            n->function = function;
            n->unit = &unit_;
            return finish(n, s);
        }
        case ast::StmtKind::If: {
            const auto& i = ast::get<ast::If>(s);
            auto* n = node<code::If>();
            n->condition = expr(i.condition);
            n->run = &Run::if_<Run::NodeTest>;
            if (fast_paths_)
                shapes::if_(*n);
            n->then_body = block(i.then_body);
            // A missing else leaves else_body null, while an empty else gives a block of size 0.
            // guard_clause depends on the difference and accepts only the missing one.
            if (i.else_body) {
                auto* else_body = node<code::Block>();
                *else_body = block(*i.else_body);
                n->else_body = else_body;
            }
            return finish(n, s);
        }
        case ast::StmtKind::While: {
            const auto& w = ast::get<ast::While>(s);
            auto* n = node<code::While>();
            n->condition = expr(w.condition);
            n->run = &Run::while_<Run::NodeTest>;
            if (fast_paths_)
                shapes::while_(*n);
            n->body = block(w.body);
            return finish(n, s);
        }
        case ast::StmtKind::For: {
            const auto& f = ast::get<ast::For>(s);
            if (ast::holds<ast::Range>(f.iter) && fast_paths_) { // counted, not built
                auto* n = node<code::ForRange>();
                n->run = &Run::for_range;
                n->var = f.var;
                mention(f.var);
                // expr turns a Range tree node into a code::Range in every mode, so this get
                // matches. Without fast paths the same loop is compiled below as a For over the
                // range's value.
                n->range = code::get<code::Range>(expr(f.iter));
                n->body = block(f.body);
                return finish(n, s);
            }
            auto* n = node<code::For>();
            n->run = &Run::for_;
            n->var = f.var;
            mention(f.var);
            n->iter = expr(f.iter);
            n->body = block(f.body);
            return finish(n, s);
        }
        case ast::StmtKind::Match: {
            const auto& m = ast::get<ast::Match>(s);
            auto* n = node<code::Match>();
            n->run = &Run::match;
            n->subject = expr(m.expr);
            auto* arms = static_cast<code::Arm*>(
                unit_.arena.allocate(sizeof(code::Arm) * std::max<std::size_t>(m.arms.size(), 1)));
            for (std::size_t i = 0; i < m.arms.size(); ++i) {
                const ast::MatchArm& arm = m.arms[i];
                // A null pattern stands for the wildcard, which is how match_table recognises it.
                const code::Expr* pattern = arm.pattern.value ? expr(*arm.pattern.value) : nullptr;
                const code::Block body = block(arm.body);
                // The third field is the returned value when the arm is a single return with a
                // value, otherwise null.
                arms[i] = code::Arm{pattern, body, sole_return(body)};
            }
            n->arms = {arms, m.arms.size()};
            // Built once all the arms are filled in, because it reads their compiled patterns. A
            // null table also rules out a dispatch for the function.
            n->table = fast_paths_ ? match_table(n->arms) : nullptr;
            return finish(n, s);
        }
        case ast::StmtKind::Try: {
            const auto& t = ast::get<ast::Try>(s);
            auto* n = node<code::Try>();
            n->run = &Run::try_;
            n->catch_var = t.catch_var;
            mention(t.catch_var);
            const bool outer_in_try = in_try_;
            // If a returned call in the body fails, the catch body still runs in the same function
            // call and may read the variables. With the flag set, the Return case lets no call
            // take one over.
            in_try_ = true;
            n->body = block(t.body);
            n->result = sole_return(n->body);
            // Restored before the catch body is compiled, since this try no longer covers it. A
            // try further out still does, which is why the old value is put back and not false.
            in_try_ = outer_in_try;
            n->catch_body = block(t.catch_body);
            return finish(n, s);
        }
        case ast::StmtKind::Return: {
            const auto& r = ast::get<ast::Return>(s);
            auto* n = node<code::Return>();
            n->run = &Run::return_;
            n->value = nullptr;
            if (r.value) {
                // Outside a try, nothing in this call reads its variables after the return: a
                // returned call may take over the value of one of them.
                const auto* c = ast::get_if<ast::Call>(*r.value);
                n->value = c && !in_try_ ? call(*c, first_variable_arg(*c), true) : expr(*r.value);
            }
            return finish(n, s);
        }
        case ast::StmtKind::Break: {
            auto* n = node<code::Break>();
            n->run = &Run::break_;
            return finish(n, s);
        }
        case ast::StmtKind::Continue: {
            auto* n = node<code::Continue>();
            n->run = &Run::continue_;
            return finish(n, s);
        }
        case ast::StmtKind::Global: {
            auto* n = node<code::Global>();
            n->run = &Run::global;
            n->name = ast::get<ast::Global>(s).name;
            mention(n->name);
            return finish(n, s);
        }
        case ast::StmtKind::Use: {
            auto* n = node<code::Use>();
            n->run = &Run::use;
            // What the used code reads or writes cannot be told from the names in this body, so
            // the function is marked here just as it is for a call of a user function.
            runs_other_code();
            return finish(n, s);
        }
        case ast::StmtKind::Expr: {
            auto* n = node<code::ExprStmt>();
            n->run = &Run::expr_stmt;
            n->expr = expr(ast::get<ast::ExprStmt>(s).expr);
            return finish(n, s);
        }
        }
        return nullptr;
    }

    // Looks at the first argument alone: return f(x, y) offers x, while return f(1, x) offers
    // nothing, as does a call without arguments.
    static Symbol first_variable_arg(const ast::Call& c) {
        if (c.args.empty())
            return no_symbol;
        const auto* name = ast::get_if<ast::Identifier>(c.args[0]);
        return name ? name->name : no_symbol;
    }

    // What the body of the function being compiled mentions and whether it runs other code, for
    // code::Function; a nested definition's count for the function around it too.
    struct Facts {
        std::vector<Symbol> names;
        bool runs_other_code = false;
    };
    // facts_ is null at the top level and while an expression is compiled again, so a second
    // compile does not add its names twice.
    void mention(Symbol name) {
        if (facts_ != nullptr && name != no_symbol)
            facts_->names.push_back(name);
    }
    // Recognises a body of exactly two statements: an if without else whose only statement is a
    // return, then the final return. The guard needs a compiled test as well. A bare return inside
    // it leaves guard_value null, which pure_result then refuses.
    static void guard_clause(code::Function& function) {
        if (function.lead.size != 1 || function.lead.items[0]->kind() != code::StmtKind::If)
            return;
        const auto& guard = code::get<code::If>(*function.lead.items[0]);
        if (guard.test == nullptr || guard.else_body != nullptr || guard.then_body.size != 1 ||
            guard.then_body.items[0]->kind() != code::StmtKind::Return)
            return;
        function.guard = &guard;
        function.guard_value = code::get<code::Return>(*guard.then_body.items[0]).value;
    }
    // A body of `return value` alone, or after a guard clause of a pure value, whose value is
    // pure arithmetic once calls of user functions count as such: compiled again for that.
    void pure_result(code::Function& function, const ast::Stmt& last) {
        if (!fast_paths_ || located_ ||
            (function.lead.size != 0 &&
             (function.guard == nullptr || function.guard_value == nullptr ||
              function.guard_value->num == nullptr)))
            return;
        const code::Expr* value = function.result;
        // The first compile treats a user call as an ordinary Call, so a result containing one has
        // no num. The second compile sets pure_calls_, which makes call apply shapes::pure_call to
        // such calls. A result that was already pure is used as it is.
        if (value->num == nullptr) {
            // Nothing this compiling notes (the names mentioned, try bodies) is the enclosing
            // code's.
            Facts* outer_facts = std::exchange(facts_, nullptr);
            const bool outer_in_try = std::exchange(in_try_, false);
            pure_calls_ = true;
            value = expr(*ast::get<ast::Return>(last).value);
            // Cleared and not restored to an older value: expr reaches no statements, so this mode
            // cannot be entered twice.
            pure_calls_ = false;
            in_try_ = outer_in_try;
            facts_ = outer_facts;
        }
        if (value->num == nullptr)
            return;
        // function.result keeps the node of the first compile, while pure_value may be a different
        // node for the same expression.
        function.pure_result = true;
        function.pure_arity = static_cast<std::uint32_t>(function.params.size());
        function.pure_value = value;
        leaf_result(function, last);
    }
    // A pure result that calls no user function, compiled once more with its parameters read
    // as the call's arguments (see code::Function::leaf); none where that compiling is not pure
    // arithmetic throughout.
    void leaf_result(code::Function& function, const ast::Stmt& last) {
        Facts* outer_facts = std::exchange(facts_, nullptr);
        const bool outer_in_try = std::exchange(in_try_, false);
        // Parameters now compile to Argument nodes, and calls starts false so that it reports on
        // the expressions compiled below.
        leaf_ = {function.params, true, false};
        code::Function::Leaf leaf;
        leaf.value = expr(*ast::get<ast::Return>(last).value);
        if (function.guard != nullptr) {
            // The guard is compiled again from its tree because its existing nodes read parameters
            // as variables. then_body[0] is a return with a value: guard_clause checked the shape,
            // and pure_result refused a null guard_value.
            const auto& guard = ast::get<ast::If>(*function.guard->source());
            leaf.guard_condition = expr(guard.condition);
            leaf.guard_test = shapes::test(*leaf.guard_condition);
            leaf.guard_value = expr(*ast::get<ast::Return>(guard.then_body[0]).value);
        }
        // Read before leaf_ is reset, as the reset clears it. One flag covers the value, the
        // guard's condition and the guard's value, so a user or module call in any of them rejects
        // the leaf.
        const bool calls = leaf_.calls;
        leaf_ = {};
        in_try_ = outer_in_try;
        facts_ = outer_facts;
        if (calls || leaf.value->num == nullptr ||
            (function.guard != nullptr &&
             (leaf.guard_test == nullptr || leaf.guard_value->num == nullptr)))
            return;
        function.leaf = new (unit_.arena.allocate(sizeof(leaf))) code::Function::Leaf(leaf);
    }
    // In a leaf's value, the position of the parameter a name reads: the last of that name, whose
    // argument a call binds it to.
    std::optional<std::uint32_t> leaf_argument(Symbol name) const {
        if (!leaf_.on)
            return std::nullopt;
        // Searches backwards with the test before the decrement, so an empty parameter list ends
        // at once without the unsigned index wrapping. With parameters a, b, a the name a gives
        // position 2.
        for (std::size_t i = leaf_.params.size(); i-- > 0;)
            if (leaf_.params[i] == name)
                return static_cast<std::uint32_t>(i);
        return std::nullopt;
    }
    // Null has two causes: the block is not a single return, or the return has no value. Callers
    // cannot tell them apart and must run the block as written in both.
    static const code::Expr* sole_return(const code::Block& block) {
        if (block.size != 1 || block.items[0]->kind() != code::StmtKind::Return)
            return nullptr;
        return code::get<code::Return>(*block.items[0]).value;
    }
    // name = f(...) of a user function: computed as a pure function's result is when f and
    // the calls among its arguments are pure, before the value is made as written.
    void pure_call_value(code::Assign& n, const ast::Expr& value) {
        // Limited to a direct call of a name without a module that is no builtin. Other values
        // leave the Assign unchanged.
        const auto* c = ast::get_if<ast::Call>(value);
        if (c == nullptr || c->module != no_symbol || n.value->kind() != code::ExprKind::Call ||
            code::get<code::Call>(*n.value).builtin != nullptr)
            return;
        Facts* outer_facts = std::exchange(facts_, nullptr); // noted by the first compiling
        pure_calls_ = true;
        // A second node for the same call, made through expr and therefore without a variable to
        // take over. n.value keeps the first one, so both forms are at hand when the assignment
        // runs.
        const code::Expr* pure = expr(value);
        pure_calls_ = false;
        facts_ = outer_facts;
        if (pure->num == nullptr)
            return;
        n.pure = pure;
        n.run = &Run::assign_pure_call;
    }
    // Needs a body with at least one statement. lead is set only when the last statement is a
    // match or a try; with another ending the function stays as it was.
    void tail_statement(code::Function& function) {
        const code::Block& body = function.body;
        const code::Stmt& last = *body.items[body.size - 1];
        if (last.kind() == code::StmtKind::Match)
            function.tail_match = &code::get<code::Match>(last);
        else if (last.kind() == code::StmtKind::Try)
            function.tail_try = &code::get<code::Try>(last);
        else
            return;
        function.lead = {body.items, body.size - 1};
        if (function.tail_match != nullptr && body.size == 1 && !located_)
            dispatch(function);
    }
    // A body of one match by table, compiled again as a dispatch (see code::Function::Dispatch)
    // where its subject is pure arithmetic or a name.
    void dispatch(code::Function& function) {
        // Compiles the subject and the arms' values again in leaf mode, so that parameters are
        // read as arguments. The arms of the tree and the compiled arms share the same index, and
        // so do the results.
        const code::Match& match = *function.tail_match;
        if (match.table == nullptr)
            return;
        const auto& source = ast::get<ast::Match>(*match.source());
        Facts* outer_facts = std::exchange(facts_, nullptr);
        const bool outer_in_try = std::exchange(in_try_, false);
        leaf_ = {function.params, true, false};
        const code::Expr* subject = expr(source.expr);
        // Saved now, because the loop below clears the flag for each arm.
        const bool subject_calls = leaf_.calls;
        auto** results = static_cast<const code::Expr**>(unit_.arena.allocate(
            sizeof(code::Expr*) * std::max<std::size_t>(match.arms.size(), 1)));
        for (std::size_t i = 0; i < match.arms.size(); ++i) {
            // Null marks an arm whose value is not available this way: it has several statements,
            // a bare return, a user or module call, or a value that runs something. Such an arm
            // does not prevent the dispatch for the others.
            results[i] = nullptr;
            const ast::List<ast::Stmt>& arm = source.arms[i].body;
            if (arm.size() != 1 || arm[0].kind != ast::StmtKind::Return)
                continue;
            const ast::Expr* value = ast::get<ast::Return>(arm[0]).value;
            if (value == nullptr)
                continue;
            // Cleared for each arm, so a call in one arm does not disqualify the arms after it.
            leaf_.calls = false;
            const code::Expr* result = expr(*value);
            if (!leaf_.calls && runs_nothing(*result))
                results[i] = result;
        }
        leaf_ = {};
        in_try_ = outer_in_try;
        facts_ = outer_facts;
        if (subject_calls || !runs_nothing(*subject))
            return;
        // The last field is true for a subject that is computed as arithmetic and false for a bare
        // name, even where that name's node has a num.
        function.dispatch = new (unit_.arena.allocate(sizeof(code::Function::Dispatch)))
            code::Function::Dispatch{subject, results,
                                     subject->kind() != code::ExprKind::Argument &&
                                         subject->kind() != code::ExprKind::Variable &&
                                         subject->num != nullptr};
    }
    // A literal, a name or pure arithmetic: a value got without running anything.
    static bool runs_nothing(const code::Expr& e) {
        return e.num != nullptr || e.kind() == code::ExprKind::Constant ||
               e.kind() == code::ExprKind::Argument || e.kind() == code::ExprKind::Variable;
    }
    void runs_other_code() {
        if (facts_ != nullptr)
            facts_->runs_other_code = true;
    }
    // Names are gathered with repeats and in the order met. Sorting and unique leave each one
    // once, in ascending order: 7, 3, 7 becomes 3, 7. The list is then copied to the arena, since
    // the Facts object lives only on the stack of the Function case.
    void keep_facts(code::Function& function, Facts& facts) {
        std::sort(facts.names.begin(), facts.names.end());
        facts.names.erase(std::unique(facts.names.begin(), facts.names.end()), facts.names.end());
        auto* names = static_cast<Symbol*>(
            unit_.arena.allocate(sizeof(Symbol) * std::max<std::size_t>(facts.names.size(), 1)));
        std::copy(facts.names.begin(), facts.names.end(), names);
        function.mentions = {names, facts.names.size()};
        function.runs_other_code = facts.runs_other_code;
        // An inner function's facts are added to the enclosing one's, and that one passes them on
        // in turn, so a name used two definitions deep reaches the outermost function. At the top
        // level nobody collects them.
        if (facts_ != nullptr) {
            facts_->names.insert(facts_->names.end(), facts.names.begin(), facts.names.end());
            facts_->runs_other_code |= facts.runs_other_code;
        }
    }

    // Held by reference, so the unit must outlive the compiler. The nodes, tables and constants
    // made here all belong to it.
    code::Unit& unit_;
    const std::vector<BuiltinFn>& builtins_;
    bool located_;
    bool fast_paths_;
    bool in_try_ = false;     // inside a try body of the function being compiled
    bool pure_calls_ = false; // compiling a pure function's result: see pure_result
    struct LeafMode {
        std::span<const Symbol> params;
        bool on = false;
        bool calls = false;      // a call of anything but a core builtin was compiled
    } leaf_;                     // compiling a leaf's value: see leaf_result
    Facts* facts_ = nullptr;     // of the function being compiled; null at the top level
    ElementTaker element_taker_; // the call of the assignment being compiled that takes an element
};

} // namespace

// One step is enough, as locate wraps what stmt returns and stmt itself makes no Located node.
const code::Stmt& code::unwrap(const Stmt& stmt) {
    if (stmt.kind() == StmtKind::Located)
        return *static_cast<const Located&>(stmt).inner;
    return stmt;
}

bool fast_paths_default() {
    // The environment is read at the first call and the answer kept, so a later change of the
    // variable has no effect in this process. Only the exact value 1 turns the fast paths off; an
    // unset variable, 0 or true leaves them on.
    static const bool on = [] {
        const char* off = std::getenv("MARROW_NO_FAST_PATHS");
        return off == nullptr || std::string_view(off) != "1";
    }();
    return on;
}

std::shared_ptr<const code::Unit> Interpreter::compile(const ast::Program& program) {
    // The unit is created from the program's tree first, because the nodes compiled into it point
    // back to that tree as their source.
    auto unit = std::make_shared<code::Unit>(program.tree());
    Compiler compiler(*unit, builtins_, options_.locations, options_.fast_paths);
    unit->statements = compiler.block(program.statements());
    ensure_slots();
    return unit;
}

void Interpreter::run_statement(const code::Stmt& stmt) {
    // The function stored at compile time gets the node itself, which it needs to reach its own
    // fields. For a wrapped statement this is Run::located, with the real statement in inner.
    stmt.run(stmt, *this);
}

} // namespace marrow
