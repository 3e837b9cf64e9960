// Functions of a shared library loaded with dlopen, for the libraries only some runs need (SDL2
// for a window, libedit for the REPL on a terminal, ICU for Unicode properties).
#pragma once

#include <cstring>
#include <dlfcn.h>

namespace marrow {

// Sets fn to the library's function of that name; false, and fn null, when it has none.
template <class Fn> bool look_up(void* library, Fn& fn, const char* name) {
    void* symbol = dlsym(library, name);
    std::memcpy(&fn, &symbol, sizeof fn); // an object pointer to a function pointer
    return symbol != nullptr;
}

} // namespace marrow
