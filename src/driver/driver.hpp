// The driver: reads the command line and does what it asks. main() runs it on a large stack.
#pragma once

namespace marrow {

// Returns the process exit status. Every command returns its failure's message (or, for a
// script run, its status), and only this function writes the message and answers status 1.
int driver_main(int argc, char** argv);

} // namespace marrow
