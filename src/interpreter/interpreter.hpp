// The interpreter: runs the compiled form of the syntax tree (code.hpp), with value semantics and
// dynamic scoping.
//
// Variables use shallow binding. Every symbol owns a cell holding what a read of it sees: the
// binding of the innermost active call that bound it, else its global. A call that binds a name
// saves the cell's old contents and restores them when it returns. A read is one cell: O(1)
// whatever the call depth, and exactly the dynamic scoping of a list of scopes searched from the
// innermost outward.
//
// Errors are values. A failing operation reports its line at once and returns an Error value,
// which is passed on unchanged; the statement that receives it adds one line of context.
// return, break and continue are fields checked after every statement; nothing unwinds.
#pragma once

#include "interpreter/builtins/builtin_table.hpp"
#include "interpreter/builtins/library_table.hpp"
#include "interpreter/code.hpp"
#include "interpreter/diagnostics.hpp"
#include "interpreter/value.hpp"
#include "parser/ast.hpp"
#include "support/interrupt.hpp"
#include "support/memory_budget.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace marrow {

class SourceMap;

// True unless the environment has MARROW_NO_FAST_PATHS=1 (read once).
bool fast_paths_default();

// What a script may reach; the fuzz target switches the outside world off.
struct InterpreterOptions {
    // The built-in modules scripts may `use` and call (the tools pass builtin_modules() from
    // modules/module_table.hpp); the switches below turn single ones off.
    std::span<const BuiltinModule> modules = {};
    bool files = true;
    bool http = true;
    bool sdl2 = true;
    // Statements and calls a script may run before the interpreter stops it (0: no limit).
    std::uint64_t step_budget = 0;
    // Error lines are followed by where the error arose and the calls above it (--locations);
    // trees parsed with a SourceMap give the places.
    bool locations = false;
    // Nodes take the fast paths chosen for the shapes of their operands; off, every node runs
    // the general path, with the same results (for the tests that compare the two).
    bool fast_paths = fast_paths_default();
};

using Exports = std::vector<std::pair<Symbol, Value>>;

class Interpreter : private LibraryHost {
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

    // A script module's top level: every statement in order, each counted as a step.
    void run_module(const ast::Program& program);

    // Runs a user function; the arguments are the callee's to move from.
    Value call_function(const FunctionData& function, std::span<Value> args);
    Value binary_op(Value left, TokenKind op, Value right);

    // The rule for reading a variable: the innermost call binding wins, then the global (dynamic
    // scoping). Null when the name has neither.
    const Value* read_variable(Symbol name) const {
        if (name >= slots_.size()) [[unlikely]]
            return nullptr;
        return read_known(name);
    }
    // The variable's value, null when it is not defined.
    [[gnu::always_inline]] Value get_variable(Symbol name) const {
        const Value* v = read_variable(name);
        return v != nullptr ? *v : Value();
    }
    void declare_global(Symbol name);

    // Empties the return slot and lowers the break and continue flags.
    void clear_control_flow();

    // The globals in the order they were first written.
    Exports globals() const;
    // The modules bound by `use`, by binding name, with their exports (for completion).
    const std::unordered_map<Symbol, std::shared_ptr<const Exports>>& bound_modules() const {
        return modules_;
    }

    // What builtins reach: the window and its state, for tests that read the drawn pixels back.
    BuiltinContext& builtin_context() { return context_; }

    // What args() gives the script: the arguments after `--`, or all of a built executable's.
    void set_script_arguments(std::vector<std::string> arguments) {
        script_arguments_ = std::move(arguments);
    }
    // The script file's path: `use` looks for modules in its folder too (empty: no file).
    void set_script_path(std::string path) { script_path_ = std::move(path); }
    // The status exit() asked for, once the script has stopped by it.
    std::optional<int> exit_status() const { return exit_status_; }

  private:
    // The functions that run compiled nodes (run_expr.hpp, run_pure.hpp, run_stmt.hpp).
    friend struct ExprRun;
    friend struct PureRun;
    friend struct StmtRun;

    // A name's cell. `state` is the depth of the call whose binding `value` is (0: the global),
    // with two flags above it: `unbound` (nothing to read: no binding and no global; `value` is
    // null then) and `global_bit` (declared by `global`, never cleared; set in the saved cells of
    // the name too). A binding of the running call that can be overwritten in place is exactly
    // state == scope_depth_.
    static constexpr std::uint32_t unbound = 1U << 30;
    static constexpr std::uint32_t global_bit = 1U << 31;
    static constexpr std::uint32_t depth_bits = unbound - 1;
    // 32 bytes, a power of two: finding a name's slot is a shift.
    struct alignas(32) Slot {
        Value value;
        std::uint32_t state = unbound;
        bool has_global = false; // written as a global once: it has its place in global_order_
    };
    // A cell as it was before a call bound its name, restored when the call returns.
    struct Saved {
        Saved(Symbol n, std::uint32_t s, Value&& v) noexcept
            : name(n), state(s), value(std::move(v)) {}
        Symbol name;
        std::uint32_t state;
        Value value;
    };
    // The saved cells of every active call, the innermost call's last: a stack of its own rather
    // than a vector, because every binding pushes and every return pops, and a pop here leaves
    // the moved-from value as it is instead of destroying it.
    class SavedCells {
      public:
        // Where a call's saved cells start, as an offset that stays valid when the stack grows.
        using Mark = std::size_t;

        SavedCells() = default;
        SavedCells(const SavedCells&) = delete;
        SavedCells& operator=(const SavedCells&) = delete;
        ~SavedCells();

        [[gnu::always_inline]] void push(Symbol name, std::uint32_t state, Value&& value) {
            if (top_ == limit_) [[unlikely]]
                grow();
            new (top_) Saved(name, state, std::move(value));
            ++top_;
        }
        Mark mark() const {
            return static_cast<Mark>(reinterpret_cast<const char*>(top_) -
                                     reinterpret_cast<const char*>(base_));
        }
        Saved* at(Mark mark) {
            return reinterpret_cast<Saved*>(reinterpret_cast<char*>(base_) + mark);
        }
        Saved* begin() { return base_; }
        Saved* end() { return top_; }
        const Saved* begin() const { return base_; }
        const Saved* end() const { return top_; }
        Saved& operator[](std::size_t i) { return base_[i]; }
        const Saved& operator[](std::size_t i) const { return base_[i]; }
        // Lowers the top to `top`, whose entries' values were moved out (null: nothing to drop).
        void drop_moved(Saved* top) { top_ = top; }

      private:
        void grow();
        Saved* base_ = nullptr;
        Saved* top_ = nullptr;
        Saved* limit_ = nullptr;
    };

    // Every symbol interned so far gets its slot. Run after each compile and each import (a
    // module's functions hold the names of its own compile), so that every name compiled code
    // holds has its slot and the code reads and writes it without a range test.
    void ensure_slots() {
        if (slots_.size() < symbol_count())
            slots_.resize(symbol_count());
    }
    // read_variable for a name of compiled code.
    [[gnu::always_inline]] const Value* read_known(Symbol name) const {
        const Slot& s = slots_[name];
        return (s.state & unbound) == 0 ? &s.value : nullptr;
    }
    // Writes go to the globals for `global` names and at top level, else to the innermost call.
    // A binding that is there already is overwritten in place; bind_variable makes a new one.
    // For names of compiled code, like write_target.
    [[gnu::always_inline]] void set_variable(Symbol name, Value value) {
        Slot& s = slots_[name];
        if (s.state == scope_depth_) [[likely]]
            s.value = std::move(value);
        else if (makes_binding(s))
            bind_here(s, name, std::move(value));
        else
            set_global(s, name, std::move(value));
    }
    // Whether a write that finds no binding of the running call makes one: in a call, for a name
    // not declared global. Otherwise it goes to the global.
    bool makes_binding(const Slot& s) const {
        return (s.state & global_bit) == 0 && scope_depth_ != 0;
    }
    Slot& slot(Symbol name) {
        if (name >= slots_.size()) [[unlikely]]
            grow_slots(name);
        return slots_[name];
    }
    void grow_slots(Symbol name);
    bool module_enabled(std::string_view name) const;
    void bind_variable(Symbol name, Value value); // a write that write_target found no value for
    // Makes a binding of the running call in the name's cell, saving what the cell held.
    void bind_here(Slot& s, Symbol name, Value&& value) {
        saved_.push(name, s.state, std::move(s.value));
        new (&s.value) Value(std::move(value)); // s.value was just moved from: nothing to drop
        s.state = scope_depth_;
    }
    void set_global(Slot& s, Symbol name, Value value);
    // The value of the running call's own binding of the name (at top level: the global), if it
    // has one: what both a read and a write of the name reach. For names of compiled code.
    [[gnu::always_inline]] Value* bound_here(Symbol name) {
        Slot& s = slots_[name];
        return s.state == scope_depth_ ? &s.value : nullptr;
    }
    // The value set_variable(name, ...) would overwrite, if there is one. For names of compiled
    // code (see ensure_slots).
    [[gnu::always_inline]] Value* write_target(Symbol name) {
        Slot& s = slots_[name];
        if (s.state == scope_depth_) [[likely]]
            return &s.value;
        if (makes_binding(s))
            return nullptr;
        return existing_global(s, name);
    }
    // The global a write goes to, if the name has one.
    Value* existing_global(Slot& s, Symbol name);
    // The cell of a name's global: the slot itself, or, while a call's binding hides the global,
    // the cell that the first of those bindings saved.
    std::pair<Value*, std::uint32_t*> global_cell(Slot& s, Symbol name);
    // The position in saved_ of the cell holding the global of a name a binding hides.
    std::size_t hidden_global(Symbol name) const;
    void release_binding(Symbol name, const Value& held);
    // Any of the four flags, in one load: it runs after every statement.
    bool stopped() const {
        static_assert(sizeof(Flow) == sizeof(std::uint32_t));
        std::uint32_t any = 0;
        std::memcpy(&any, &flow_, sizeof any);
        return any != 0;
    }
    // After a turn of a loop's body: a return, a break or a halt ends the loop (a `continue`
    // only ended the turn, and is cleared here). One load, like stopped(), and no store unless
    // a `continue` ran: a byte stored into the flags just before the next statement's one load
    // of all four would stall that load.
    bool ends_loop() {
        constexpr std::uint32_t continuing = std::bit_cast<std::uint32_t>(Flow{.continuing = true});
        std::uint32_t any = 0;
        std::memcpy(&any, &flow_, sizeof any);
        if ((any & ~continuing) != 0)
            return true;
        if (any != 0) [[unlikely]]
            flow_.continuing = false;
        return false;
    }
    // Drops the bindings made since saved_ was at `mark`: the end of a call.
    [[gnu::always_inline]] void unbind_to(SavedCells::Mark mark) {
        Saved* const stop = saved_.at(mark);
        for (Saved* top = saved_.end(); top != stop;) {
            Saved& saved = *--top;
            Slot& s = slots_[saved.name];
            Value binding = std::move(s.value); // dropped at the end of the turn
            new (&s.value) Value(std::move(saved.value));
            s.state = saved.state;
            saved_.drop_moved(top);
        }
    }
    // Below the stack limit (none: a null limit, which no address is below).
    [[gnu::always_inline]] bool stack_exhausted() const {
        char probe = 0;
        return reinterpret_cast<std::uintptr_t>(&probe) <
               reinterpret_cast<std::uintptr_t>(stack_limit_);
    }
    Value report(std::string message);

    // compile.cpp
    std::shared_ptr<const code::Unit> compile(const ast::Program& program);
    void run_statement(const code::Stmt& stmt);
    // Runs statements in order, stopping after one that leaves a return, break or continue, or
    // once the script must stop. Every statement counts one step.
    // run_stmt.cpp: the arm a match statement runs (null: none).
    const code::Arm* match_arm(const code::Match& node);

    [[gnu::always_inline]] void run_block(const code::Block& block) {
        for (const code::Stmt* s : block) {
            if (!count_step())
                return;
            s->run(*s, *this);
            if (stopped())
                return;
        }
    }

    // run_expr.cpp and operators.cpp
    // What reading an unbound name gives: null for `null` (the language has no null keyword),
    // else the reported error.
    Value undefined_variable(Symbol name);
    // object[index], or m.x: the export x of the module bound as m.
    Value index_or_export(Value object, const Value& index, const ast::Index& source);
    bool names_module_export(const ast::Expr& source) const;
    Value index_value(const Value& object, const Value& index);
    Value unary_op(TokenKind op, Value operand);
    Value number_op(std::int64_t a, TokenKind op, std::int64_t b);
    Value float_op(double a, TokenKind op, double b, bool both_float);
    Value string_op(Value left, TokenKind op, const Value& right);
    Value boolean_op(bool a, TokenKind op, bool b);

    // script_modules.cpp
    void exec(const ast::Use& s);

    // call.cpp
    template <bool Located> Value run_call(const code::Call& call);
    template <bool Located> Value dispatch_call(const code::Call& call, std::span<Value> args);
    template <bool Located> Value run_user_call(const code::Call& call);
    // A call of a name whose library function looks at error values (is_error): see call.cpp.
    template <bool Located> Value run_error_call(const code::Call& call);
    template <std::size_t N, bool Located, bool Builtin>
    Value run_call_fixed(const code::Call& call);
    Value push_arguments(const code::Call& call);
    template <bool Located, std::size_t Extent>
    Value call_named(const code::Call& call, std::span<Value, Extent> args,
                     std::size_t* live = nullptr);
    Value call_in_full(const code::Call& call, std::span<Value> args, std::size_t* live);
    void restore(Slot& s, Value::Bits held, std::uint32_t state);
    template <std::size_t Extent>
    code::Num pure_call(const FunctionData& function, const Value* args);
    Value call_dispatch(const code::Call& call, std::span<Value> args, std::size_t* live);
    bool dispatch_call(const FunctionData& function, std::span<const Value> args, Value& result,
                       std::uint32_t& steps);
    Value call_named_other(const code::Call& call, const Value* found, std::span<Value> args);
    template <bool Located, std::size_t Extent>
    Value call_user(const code::Call& call, const FunctionData& function,
                    std::span<Value, Extent> args, std::size_t* live = nullptr);
    template <std::size_t Extent>
    Value run_function(const FunctionData& function, std::span<Value, Extent> args,
                       std::size_t* live = nullptr);
    Value run_body(const code::Function& body);
    Value run_tail(const code::Function& body);
    Value take_return();
    template <std::size_t Extent>
    Value run_at_home(const FunctionData& function, std::span<Value, Extent> args);
    template <std::size_t Extent>
    void bind_parameters(std::span<const Symbol> params, std::span<Value, Extent> args);
    Value call_module(const code::Call& call, std::span<Value> args);
    Value call_method(const code::Call& call, const Value& receiver, std::span<Value> rest);
    Value call_home(const code::Call& call, const Value& own, std::span<Value> args);
    // call_function in a frame of its own, for error locations.
    Value call_in_frame(const FunctionData& function, std::span<Value> args);
    // Drops the binding's hold on arg's payload before a call that takes it over (see
    // code::Call::takes), so the callee can grow it in place.
    void release_for_call(const code::Call& call, const Value& arg);
    [[gnu::noinline]] void release_element(const code::Call& call, const Value& arg);
    [[gnu::noinline]] void hand_over(const code::Call& call, const FunctionData& function,
                                     const Value& taken);
    Value call_builtin_value(Symbol full_name, std::span<Value> args);
    BuiltinFn module_operation(Symbol full_name) const;
    Value call_builtin(BuiltinFn fn, std::span<Value> args);
    // The library function of the call's name, if there is one: the last place a call looks.
    const LibraryEntry* library_entry(Symbol name) const {
        return name < library_.size() ? library_[name] : nullptr;
    }
    Value call_library(const code::Call& call, const LibraryEntry& entry, std::span<Value> args);
    // LibraryHost
    Value call_value(const Value& function, std::span<Value> args) override;
    std::span<const std::string> script_arguments() const override { return script_arguments_; }
    void request_exit(int status) override;
    // The report itself may not be refused by the memory budget it tells of.
    Value out_of_memory() {
        const MemoryBudgetExemption reporting;
        return report("Out of memory");
    }
    // False once the script must stop (budget spent or interrupted). A script is halted only
    // while an interrupt is pending or under a step budget, so the common step is one load.
    [[gnu::always_inline]] bool count_step() {
        if (!step_checks_needed()) [[likely]]
            return true;
        return count_step_slow();
    }
    [[gnu::always_inline]] bool count_steps(std::uint32_t count) {
        if (!step_checks_needed()) [[likely]]
            return true;
        for (std::uint32_t i = 0; i < count; ++i)
            if (!count_step())
                return false;
        return true;
    }
    static bool interrupt_pending() { return interrupt_requested(); }
    bool count_step_slow();
    // Whether a pure computation may go on: nothing stops the script, and the steps it has
    // taken (pure_steps_) and those of one more call still fit the step budget.
    bool pure_steps_allowed() const;
    // What a call that the stop cut short gives: an error value without a report, which
    // operators pass on and which no statement stores, prints or catches (they look at
    // flow_.halted).
    static Value abandoned() { return Value::error("Interrupted"); }
    // After a builtin that answered with an error value: when Ctrl-C is pending, the builtin was
    // cut short (a read, a server loop), so the script stops and the value is dropped. A builtin
    // that finished despite the request gives its value; the next step stops the script.
    bool halt_on_interrupt() {
        if (!interrupt_pending())
            return false;
        flow_.halted = true;
        return true;
    }
    // Charges work that one step does in bulk (a range, a long concatenation) to the budget
    // before it is done. False when that spends the budget: the script stops, and the work is
    // not done.
    bool charge_work(std::uint64_t units) override {
        if (options_.step_budget == 0)
            return true;
        steps_ += units;
        if (steps_ <= options_.step_budget)
            return true;
        flow_.halted = true;
        return false;
    }

    // script_modules.cpp
    std::shared_ptr<const Exports> load_module(const std::string& name);

    // locations.cpp: with locations on, what report_error needs to say where. A frame is the top
    // level or one active user-function call.
    struct Frame {
        const SourceMap* source;      // of the tree the frame's statements come from; may be null
        Symbol function;              // no_symbol for the top level
        const ast::Expr* call_site;   // in the frame below
        const ast::Stmt* caller_stmt; // in the frame below
    };
    class Locator final : public ErrorLocator {
      public:
        explicit Locator(const Interpreter& interp) : interp_(interp) {}
        std::string locations() const override { return interp_.locations(); }

      private:
        const Interpreter& interp_;
    };
    std::string locations() const;
    // The program whose statements run next at the top level; leave_top_level() when it is done.
    void enter_top_level(const ast::Program& program);
    void leave_top_level();
    void push_frame(const FunctionData& function);
    void pop_frame();
    // The statement that runs now; its expressions have not failed yet.
    void enter_statement(const code::Stmt& stmt) {
        at_stmt_ = stmt.source();
        at_expr_ = nullptr;
    }

    InterpreterOptions options_;
    std::vector<Slot> slots_;          // indexed by symbol
    std::vector<Symbol> global_order_; // globals in first-write order
    SavedCells saved_;                 // the cells each active call's bindings hid, in order
    std::vector<BuiltinFn> builtins_;  // indexed by symbol; null where none
    std::vector<const LibraryEntry*> library_; // indexed by symbol; null where none
    std::vector<std::string> script_arguments_;
    std::string script_path_;
    std::optional<int> exit_status_;
    // Evaluated arguments of the calls in progress. A call's arguments are handed over (moved
    // into bindings, or to a builtin) before anything can push more, so growing cannot
    // invalidate a span in use.
    std::vector<Value> arg_stack_;
    // Where an error arises, for --locations: the expression whose operation is about to run,
    // set only on the paths that can report (no cost where nothing fails), and, with locations
    // on, the statement that runs (code::Located). Read only with locations on.
    const ast::Expr* at_expr_ = nullptr;
    const ast::Stmt* at_stmt_ = nullptr;
    std::vector<Frame> frames_;        // with locations on: the top level, then each active call
    std::unique_ptr<Locator> locator_; // with locations on
    ErrorLocator* outer_locator_ = nullptr; // the locator before this interpreter's
    std::unordered_map<Symbol, std::shared_ptr<const Exports>> modules_; // binding name
    // By symbol: whether the name is bound to a module, so that the in-place element reads ask
    // about their own name only and a script's `use` lines cost the other names nothing.
    std::vector<std::uint8_t> module_names_; // empty until a module is bound
    bool names_module(Symbol name) const {
        return !module_names_.empty() && name < module_names_.size() && module_names_[name] != 0;
    }
    std::unordered_map<std::string, std::shared_ptr<const Exports>> module_cache_;
    // The exports of modules that the loaded modules imported: functions they exported may
    // have their home there (FunctionData::home).
    std::vector<std::shared_ptr<const Exports>> kept_modules_;
    const Exports* home_ = nullptr; // the home of the running function, if it has one
    // The home's value of a name the scopes and globals lack, if the running function has one.
    const Value* from_home(Symbol name) const;
    // The built-in modules by binding name; a switched-off module has no functions.
    struct ModuleDispatch {
        Symbol binding;
        std::string_view title;
        std::vector<BuiltinFn> by_member; // indexed by the member's symbol; null where none
    };
    std::vector<ModuleDispatch> module_dispatch_;
    std::unordered_map<Symbol, BuiltinFn> builtin_values_; // "files.read" and the like, once used
    BuiltinContext context_;
    // Why the statements that run now stop early; all false while they go on.
    struct Flow {
        bool returning = false;
        bool breaking = false;
        bool continuing = false;
        bool halted = false; // budget spent or interrupted: every statement list stops
    };
    Value return_value_; // the return slot: present while flow_.returning
    Flow flow_;
    std::uint32_t scope_depth_ = 0; // active user-function calls
    std::uint32_t pure_steps_ = 0;  // the steps of the pure call being computed
    // Calls at this depth or deeper run in full (call_in_full).
    std::uint32_t pure_off_from_ = UINT32_MAX;
    // The arguments of the leaf being computed (pure_call), which its Argument nodes read. Only
    // a leaf's value reads it, and a leaf calls no function, so it needs no saving.
    const Value* leaf_args_ = nullptr;
    const char* stack_limit_ = nullptr; // calls stop with an error below this address
    Symbol null_name_;
    Symbol main_name_;
    std::uint64_t steps_ = 0;
};

} // namespace marrow
