// What a builtin or module operation reaches beyond its arguments: the state one interpreter
// keeps for it. The interpreter owns one context and hands it to every call; the runtime knows
// none of the modules' types, so a module keeps its state behind an opaque slot it fills itself
// (the sdl2 module's window: modules/sdl2/graphics_context.hpp, graphics_of()).
#pragma once

#include "interpreter/value.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace marrow {

// The base of a module's per-interpreter state: made by the module when it first needs it,
// destroyed with the interpreter.
struct ModuleState {
    virtual ~ModuleState() = default;
};

// What a library function, or a module that calls back into the script (an http. route),
// may ask of the interpreter that runs it.
class LibraryHost {
  public:
    // Calls a function value (a user function or a builtin function value) with arguments that
    // are the callee's to move from. An error value when the call fails or the script must stop.
    virtual Value call_value(const Value& function, std::span<Value> args) = 0;
    // The script's own command-line arguments.
    virtual std::span<const std::string> script_arguments() const = 0;
    // Ends the script: output is flushed and the process ends with the status once the
    // interpreter has stopped.
    virtual void request_exit(int status) = 0;
    // Charges work done in bulk (a long text built) to the step budget, as `+` does; false
    // when that spends it: the function then gives up and the script stops.
    virtual bool charge_work(std::uint64_t units) = 0;

  protected:
    ~LibraryHost() = default;
};

struct BuiltinContext {
    BuiltinContext() = default;
    BuiltinContext(const BuiltinContext&) = delete;
    BuiltinContext& operator=(const BuiltinContext&) = delete;

    // The sdl2 module's window and frame state; null until a graphics call first needs it.
    std::unique_ptr<ModuleState> graphics;
    // Off when the sdl2 module is switched off: no window is ever made.
    bool windows_allowed = true;
    // The interpreter that runs the call, for an operation that calls back into the script.
    LibraryHost* host = nullptr;
};

} // namespace marrow
