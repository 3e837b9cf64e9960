// The interpreter: a tree walker over the syntax tree with value semantics and dynamic scoping.
//
// Variables use shallow binding. Every symbol owns a stack of its bindings in active calls; a
// call records the symbols it bound and pops them when it returns. A read is the top of the
// symbol's stack, else its global: O(1) whatever the call depth, and exactly the dynamic scoping
// of a list of scopes searched from the innermost outward.
//
// Errors are values. A failing operation reports its line at once and returns an Error value,
// which is passed on unchanged; the statement that receives it adds one line of context.
// return, break and continue are fields checked after every statement; nothing unwinds.
#pragma once

#include "interpreter/builtins/builtin_table.hpp"
#include "interpreter/value.hpp"
#include "modules/sdl2/graphics_context.hpp"
#include "parser/ast.hpp"
#include "support/interrupt.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace marrow {

// What a script may reach; the fuzz target switches the outside world off.
struct InterpreterOptions {
    bool files = true;
    bool http = true;
    bool sdl2 = true;
    // Statements and calls a script may run before the interpreter stops it (0: no limit).
    std::uint64_t step_budget = 0;
};

using Exports = std::vector<std::pair<Symbol, Value>>;

class Interpreter {
  public:
    explicit Interpreter(InterpreterOptions options = {});
    ~Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    // The top level of a script file: the declaration pass, then main() or the statements in
    // order until a top-level return.
    void run_program(const ast::Program& program);
    // One REPL entry: every statement in order, then the control state is emptied. Returns the
    // value of an entry that is one expression statement (null for any other entry, an error or
    // an interrupted run), for a prompt that shows it.
    Value run_entry(const ast::Program& entry);

    Value evaluate(const ast::Expr& expr);
    void execute(const ast::Stmt& stmt);
    // Runs statements in order, stopping after one that leaves a return, break or continue.
    void execute_block(const ast::List<ast::Stmt>& stmts);
    // Runs a user function; the arguments are the callee's to move from.
    Value call_function(const FunctionData& function, std::span<Value> args);
    Value binary_op(Value left, TokenKind op, Value right);

    // The innermost call binding wins, then the global: dynamic scoping.
    Value get_variable(Symbol name) const {
        const Slot* s = find_slot(name);
        if (s == nullptr)
            return Value();
        if (!s->bindings.empty())
            return s->bindings.back().value;
        return s->has_global ? s->global : Value();
    }
    bool is_defined(Symbol name) const;
    // Writes go to the globals for `global` names and at top level, else to the innermost call.
    void set_variable(Symbol name, Value value) {
        Slot& s = slot(name);
        if (s.global_name || scope_depth_ == 0) {
            set_global(s, name, std::move(value));
            return;
        }
        auto depth = static_cast<std::uint32_t>(scope_depth_);
        if (!s.bindings.empty() && s.bindings.back().depth == depth) {
            s.bindings.back().value = std::move(value);
            return;
        }
        s.bindings.push_back(Binding{depth, std::move(value)});
        scopes_[scope_depth_ - 1].push_back(name);
    }
    void declare_global(Symbol name);

    bool has_return() const { return returning_; }
    // Empties the return slot and lowers the break and continue flags.
    void clear_control_flow();

    // The globals in the order they were first written.
    Exports globals() const;

    // The window and its state, for tests that read the drawn pixels back.
    GraphicsContext& graphics() { return graphics_; }

    // Asks the running script to stop at its next statement, loop turn or call. Safe to call from
    // a signal handler; run_entry() and run_program() clear the request when they return.
    static void interrupt();

  private:
    struct Binding {
        std::uint32_t depth;
        Value value;
    };
    struct Slot {
        Value global;
        bool has_global = false;
        bool global_name = false; // declared by `global`
        std::vector<Binding> bindings;
    };

    Slot& slot(Symbol name) {
        if (name >= slots_.size()) [[unlikely]]
            grow_slots(name);
        return slots_[name];
    }
    const Slot* find_slot(Symbol name) const {
        return name < slots_.size() ? &slots_[name] : nullptr;
    }
    void grow_slots(Symbol name);
    bool module_enabled(std::string_view name) const;
    void set_global(Slot& s, Symbol name, Value value);
    Value* write_target(Symbol name);
    void release_binding(Symbol name, const Value& held);
    bool stopped() const { return returning_ || break_ || continue_ || halted_; }
    void push_scope();
    void pop_scope();
    bool stack_exhausted() const;
    Value report(std::string message);

    // eval_expr.cpp
    // evaluate() with the commonest leaves (names and integer literals) handled in line.
    Value evaluate_operand(const ast::Expr& expr);
    Value binary_step(Value left, const ast::BinaryOp& e);
    Value eval(const ast::Number& e);
    Value eval(const ast::Float& e);
    Value eval(const ast::String& e);
    Value eval(const ast::Boolean& e);
    Value eval(const ast::Identifier& e);
    Value eval(const ast::BinaryOp& e);
    Value eval(const ast::UnaryOp& e);
    Value eval(const ast::Call& e);
    Value eval(const ast::Array& e);
    Value eval(const ast::Dict& e);
    Value eval(const ast::Index& e);
    Value eval(const ast::Range& e);
    Value unary_op(TokenKind op, Value operand);
    Value index_value(Value object, const Value& index);

    // exec_stmt.cpp
    void exec(const ast::Let& s);
    void exec(const ast::Assign& s);
    void exec(const ast::CompoundAssign& s);
    void exec(const ast::Function& s);
    void exec(const ast::If& s);
    void exec(const ast::While& s);
    void exec(const ast::For& s);
    void exec(const ast::Match& s);
    void exec(const ast::Try& s);
    void exec(const ast::Return& s);
    void exec(const ast::Break& s);
    void exec(const ast::Continue& s);
    void exec(const ast::Global& s);
    void exec(const ast::Use& s);
    void exec(const ast::ExprStmt& s);
    void assign(Symbol name, const ast::Expr& value, std::string_view context);
    bool arm_matches(const Value& subject, const ast::Pattern& pattern);

    // call.cpp
    Value evaluate_call(const ast::Call& call);
    Value call_module(const ast::Call& call, std::span<Value> args);
    Value call_builtin_value(Symbol full_name, std::span<Value> args);
    Value call_builtin(BuiltinFn fn, std::span<Value> args);
    Value out_of_memory() { return report("Out of memory"); }
    // False once the script must stop (budget spent or interrupted).
    bool count_step() {
        if (options_.step_budget == 0 && !interrupt_pending())
            return !halted_;
        return count_step_slow();
    }
    static bool interrupt_pending() { return interrupt_requested(); }
    bool count_step_slow();
    // What a call that the stop cut short gives: an error value without a report, which
    // operators pass on and which no statement stores, prints or catches (they look at halted_).
    static Value abandoned() { return Value::error("Interrupted"); }
    // After a builtin that answered with an error value: when Ctrl-C is pending, the builtin was
    // cut short (a read, a server loop), so the script stops and the value is dropped. A builtin
    // that finished despite the request gives its value; the next step stops the script.
    bool halt_on_interrupt() {
        if (!interrupt_pending())
            return false;
        halted_ = true;
        return true;
    }
    // Charges work that one step does in bulk (a range, a long concatenation) to the budget
    // before it is done. False when that spends the budget: the script stops, and the work is
    // not done.
    bool charge_work(std::uint64_t units) {
        if (options_.step_budget == 0)
            return true;
        steps_ += units;
        if (steps_ <= options_.step_budget)
            return true;
        halted_ = true;
        return false;
    }

    // script_modules.cpp
    std::shared_ptr<const Exports> load_module(const std::string& name);

    InterpreterOptions options_;
    std::vector<Slot> slots_;                 // indexed by symbol
    std::vector<Symbol> global_order_;        // globals in first-write order
    std::vector<std::vector<Symbol>> scopes_; // per active call (first scope_depth_): symbols bound
    std::vector<BuiltinFn> builtins_;         // indexed by symbol; null where none
    // Evaluated arguments of the calls in progress. A call's arguments are handed over (moved
    // into bindings, or to a builtin) before anything can push more, so growing cannot
    // invalidate a span in use.
    std::vector<Value> arg_stack_;
    std::vector<const ast::BinaryOp*> spine_; // the left spines of operator chains being evaluated
    std::unordered_map<Symbol, std::shared_ptr<const Exports>> modules_; // binding name
    std::unordered_map<std::string, std::shared_ptr<const Exports>> module_cache_;
    // The built-in modules by binding name; a switched-off module has no functions.
    struct ModuleDispatch {
        Symbol binding;
        std::string_view title;
        std::vector<BuiltinFn> by_member; // indexed by the member's symbol; null where none
    };
    std::vector<ModuleDispatch> module_dispatch_;
    std::unordered_map<Symbol, BuiltinFn> builtin_values_; // "files.read" and the like
    GraphicsContext graphics_;
    Value return_value_; // the return slot: present while returning_
    bool returning_ = false;
    bool break_ = false;
    bool continue_ = false;
    bool halted_ = false;              // budget spent or interrupted: every statement list stops
    Symbol assign_target_ = no_symbol; // the variable an assignment is about to overwrite
    std::uint32_t call_depth_ = 0;
    std::size_t scope_depth_ = 0;
    const char* stack_limit_ = nullptr; // calls stop with an error below this address
    Symbol null_name_;
    Symbol main_name_;
    std::uint64_t steps_ = 0;
};

} // namespace marrow
