// What a builtin or module operation reaches beyond its arguments: the state one interpreter
// keeps for it. The interpreter owns one context and hands it to every call; the runtime knows
// none of the modules' types, so a module keeps its state behind an opaque slot it fills itself
// (the sdl2 module's window: modules/sdl2/graphics_context.hpp, graphics_of()).
#pragma once

#include <memory>

namespace marrow {

// The base of a module's per-interpreter state: made by the module when it first needs it,
// destroyed with the interpreter.
struct ModuleState {
    virtual ~ModuleState() = default;
};

class LibraryHost; // interpreter/builtins/library_table.hpp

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
