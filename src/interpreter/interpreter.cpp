// interpreter.cpp: construction, variables and scopes, and the two top-level drivers.
#include "interpreter/interpreter.hpp"

#include "interpreter/diagnostics.hpp"
#include "interpreter/limits.hpp"
#include "support/large_stack.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace marrow {
namespace {

// The lowest address this thread's stack may grow to, plus the reserve kept for one call (half
// the stack when it is small, as the main thread's is under the fuzzer).
const char* find_stack_limit() {
    const char* low = nullptr;
    std::size_t size = 0;
    if (!current_stack(low, size))
        return nullptr;
    return low + std::min(stack_reserve_bytes, size / 2);
}

bool defines_main(const ast::Program& program, Symbol main_name) {
    for (const ast::Stmt& stmt : program) {
        if (const auto* def = ast::get_if<ast::Function>(stmt); def && def->name == main_name)
            return true;
        if (const auto* let = ast::get_if<ast::Let>(stmt); let && let->name == main_name)
            return true;
    }
    return false;
}

} // namespace

Interpreter::Interpreter(InterpreterOptions options)
    : options_(options), stack_limit_(find_stack_limit()), null_name_(intern("null")),
      main_name_(intern("main")) {
    if (options_.locations) {
        locator_ = std::make_unique<Locator>(*this);
        outer_locator_ = set_error_locator(locator_.get());
    }
    context_.windows_allowed = options_.sdl2;
    context_.host = this;
    if (options_.step_budget != 0)
        require_step_checks();
    for (const BuiltinEntry& entry : core_builtins()) {
        Symbol name = intern(entry.name);
        if (builtins_.size() <= name)
            builtins_.resize(name + 1, nullptr);
        builtins_[name] = entry.fn;
    }
    for (const LibraryEntry& entry : library_functions()) {
        Symbol name = intern(entry.name);
        if (library_.size() <= name)
            library_.resize(name + 1, nullptr);
        library_[name] = &entry;
    }
    for (const BuiltinModule& module : options_.modules) {
        for (const BuiltinEntry& entry : module.globals) {
            Symbol name = intern(entry.name);
            if (builtins_.size() <= name)
                builtins_.resize(name + 1, nullptr);
            builtins_[name] = entry.fn;
        }
        ModuleDispatch& dispatch = module_dispatch_.emplace_back();
        dispatch.binding = intern(module.name);
        dispatch.title = module.title;
        if (!module_enabled(module.name))
            continue;
        for (const ModuleFunction& function : module.functions) {
            if (function.fn == nullptr)
                continue;
            Symbol member = intern(function.name);
            if (dispatch.by_member.size() <= member)
                dispatch.by_member.resize(member + 1, nullptr);
            dispatch.by_member[member] = function.fn;
        }
    }
}

bool Interpreter::module_enabled(std::string_view name) const {
    if (name == "files")
        return options_.files;
    if (name == "http")
        return options_.http;
    if (name == "sdl2")
        return options_.sdl2;
    return true;
}

Interpreter::~Interpreter() {
    if (locator_)
        set_error_locator(outer_locator_);
}

// The top level of a script file. When the script defines main, every top-level let runs in the
// declaration pass and main runs alone. Without main the declaration pass only binds functions
// and runs `use`, and each let is evaluated once, in order, by the sequential pass.
void Interpreter::run_program(const ast::Program& program) {
    const bool with_main = defines_main(program, main_name_);
    std::shared_ptr<const code::Unit> unit = compile(program);
    enter_top_level(program);
    const code::Block& statements = unit->statements;
    for (std::size_t i = 0; i < program.size(); ++i) {
        if (flow_.halted)
            break;
        const ast::Stmt& stmt = program[i];
        if (ast::holds<ast::Let>(stmt)) {
            if (with_main) { // the declaration pass, with its own error line
                code::Assign let = code::get<code::Assign>(code::unwrap(*statements.items[i]));
                let.context = "Error in global let statement for '{}': {}";
                enter_statement(let);
                run_statement(let);
            }
        } else if (ast::holds<ast::Function>(stmt) || ast::holds<ast::Use>(stmt)) {
            if (count_step())
                run_statement(*statements.items[i]);
        }
    }
    Value main = get_variable(main_name_);
    if (with_main && main.is(ValueKind::Function)) {
        at_expr_ = nullptr; // main is called by no statement: its frame is the outermost shown
        at_stmt_ = nullptr;
        if (locator_)
            call_in_frame(main.as_function(), {});
        else
            call_function(main.as_function(), {});
    } else {
        for (const code::Stmt* stmt : statements) {
            if (count_step())
                run_statement(*stmt);
            if (flow_.returning || flow_.halted)
                break;
        }
    }
    if (locator_)
        leave_top_level();
    clear_interrupt();
}

Value Interpreter::run_entry(const ast::Program& entry) {
    Value shown;
    std::shared_ptr<const code::Unit> unit = compile(entry);
    enter_top_level(entry);
    const bool single = entry.size() == 1 && ast::holds<ast::ExprStmt>(entry[0]);
    if (single) {
        // The one expression statement of the entry, run as a statement runs, keeping its value.
        if (count_step()) {
            const auto& stmt = code::get<code::ExprStmt>(code::unwrap(*unit->statements.items[0]));
            enter_statement(stmt);
            Value v = stmt.expr->run(*stmt.expr, *this);
            if (v.is_error())
                report_error(fmt::format("Error in expression: {}", v.error_message()));
            else if (!flow_.halted)
                shown = std::move(v);
        }
    } else {
        for (const code::Stmt* stmt : unit->statements) {
            if (flow_.halted)
                break;
            if (count_step())
                run_statement(*stmt);
        }
    }
    if (locator_)
        leave_top_level();
    clear_control_flow();
    clear_interrupt();
    return shown;
}

void Interpreter::run_module(const ast::Program& program) {
    std::shared_ptr<const code::Unit> unit = compile(program);
    enter_top_level(program);
    for (const code::Stmt* stmt : unit->statements)
        if (count_step())
            run_statement(*stmt);
    if (locator_)
        leave_top_level();
}

void Interpreter::clear_control_flow() {
    flow_.returning = false;
    return_value_ = Value();
    flow_.breaking = false;
    flow_.continuing = false;
    flow_.halted = false;
    steps_ = 0;
}

bool Interpreter::count_step_slow() {
    if (flow_.halted)
        return false;
    if ((options_.step_budget != 0 && ++steps_ > options_.step_budget) || interrupt_requested()) {
        flow_.halted = true;
        return false;
    }
    return true;
}

bool Interpreter::pure_steps_allowed() const {
    if (flow_.halted || interrupt_requested())
        return false;
    return options_.step_budget == 0 || steps_ + pure_steps_ + 3 <= options_.step_budget;
}

Interpreter::SavedCells::~SavedCells() {
    for (Saved& saved : *this)
        saved.~Saved();
    ::operator delete(base_);
}

void Interpreter::SavedCells::grow() {
    const std::size_t count = static_cast<std::size_t>(top_ - base_);
    const std::size_t capacity = std::max<std::size_t>(64, 2 * count);
    auto* grown = static_cast<Saved*>(::operator new(capacity * sizeof(Saved)));
    for (std::size_t i = 0; i < count; ++i) {
        new (&grown[i]) Saved(std::move(base_[i]));
        base_[i].~Saved();
    }
    ::operator delete(base_);
    base_ = grown;
    top_ = grown + count;
    limit_ = grown + capacity;
}

Value Interpreter::report(std::string message) {
    report_error(message);
    return Value::error(std::move(message));
}

void Interpreter::grow_slots(Symbol name) {
    slots_.resize(std::max<std::size_t>(name + 1, symbol_count()));
}

// The first write of a name: its global, or a new binding in the innermost call.
void Interpreter::bind_variable(Symbol name, Value value) {
    Slot& s = slots_[name];
    if (makes_binding(s))
        bind_here(s, name, std::move(value));
    else
        set_global(s, name, std::move(value));
}

void Interpreter::set_global(Slot& s, Symbol name, Value value) {
    if (!s.has_global) {
        s.has_global = true;
        global_order_.push_back(name);
    }
    auto [cell, state] = global_cell(s, name);
    *cell = std::move(value);
    *state &= ~unbound;
}

Value* Interpreter::existing_global(Slot& s, Symbol name) {
    auto [cell, state] = global_cell(s, name);
    return (*state & unbound) == 0 ? cell : nullptr;
}

std::pair<Value*, std::uint32_t*> Interpreter::global_cell(Slot& s, Symbol name) {
    if ((s.state & depth_bits) == 0)
        return {&s.value, &s.state};
    Saved& saved = saved_[hidden_global(name)];
    return {&saved.value, &saved.state};
}

// Bindings are undone last first, so the first cell saved for a name is its global's.
std::size_t Interpreter::hidden_global(Symbol name) const {
    std::size_t i = 0;
    while (saved_[i].name != name)
        ++i;
    return i;
}

// Drops the reference a binding holds to `held` just before that binding is overwritten, so the
// operation producing the new value owns its payload alone and can grow it in place. Nothing can
// read the binding in between, so this cannot be observed.
void Interpreter::release_binding(Symbol name, const Value& held) {
    if (Value* target = write_target(name); target != nullptr && target->shares_payload_with(held))
        *target = Value();
}

// The flag goes into the cells that bindings of the name saved too, to be restored with them. A
// name once declared keeps the flag, and no binding of it is made after that: only the first
// declaration looks, and only while a binding hides the global.
void Interpreter::declare_global(Symbol name) {
    Slot& s = slot(name);
    if ((s.state & global_bit) != 0)
        return;
    s.state |= global_bit;
    if ((s.state & depth_bits) != 0)
        for (Saved& saved : saved_)
            if (saved.name == name)
                saved.state |= global_bit;
}

Exports Interpreter::globals() const {
    Exports out;
    out.reserve(global_order_.size());
    for (Symbol name : global_order_) {
        const Slot& s = slots_[name];
        out.emplace_back(name,
                         (s.state & depth_bits) == 0 ? s.value : saved_[hidden_global(name)].value);
    }
    return out;
}

} // namespace marrow
