// The driver: reads the command line and does what it asks. main() runs it on a large stack.
#pragma once

namespace marrow {

// Returns the process exit status; command-line errors and refused script files end the process
// with status 1 through exit_with_error.
int driver_main(int argc, char** argv);

} // namespace marrow
