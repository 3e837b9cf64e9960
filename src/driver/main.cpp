// The executable: everything but this function lives in the library, so the tests link exactly
// the code that ships.
#include "driver/driver.hpp"
#include "support/large_stack.hpp"
#include "support/output.hpp"

int main(int argc, char** argv) {
    marrow::init_console();
    // Deep recursion in a script must meet the interpreter's depth limit, not the end of the
    // stack.
    return marrow::run_on_large_stack(marrow::large_stack_bytes,
                                      [argc, argv] { return marrow::driver_main(argc, argv); });
}
