// How a module calls back into the script (an http. route's handler): a function value run by the
// interpreter that is running on this thread. The modules see this interface and nothing else of
// the interpreter.
#pragma once

#include "interpreter/value.hpp"

#include <cstdint>
#include <span>

namespace marrow {

class ScriptCaller {
  public:
    // The result of calling `function` (a user function or a builtin function value) with args;
    // an Error value for a failed call or a value that cannot be called.
    virtual Value call_script(const Value& function, std::span<Value> args) = 0;

  protected:
    ~ScriptCaller() = default;
};

// The caller of the innermost interpreter alive on this thread, or null.
ScriptCaller* current_script_caller();
// Makes caller (or nullptr) the current one; returns the one before.
ScriptCaller* set_script_caller(ScriptCaller* caller);

// How many error lines report_error has written on this thread: a module that calls back into
// the script tells by it whether the call reported an error.
std::uint64_t error_lines_written();

} // namespace marrow
