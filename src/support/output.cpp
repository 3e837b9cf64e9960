#include "support/output.hpp"

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace marrow {

void init_console() {
    std::signal(SIGPIPE, SIG_IGN); // a closed pipe becomes a failed write, never a killed process
    if (!isatty(STDOUT_FILENO))
        std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
}

void write_out(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void flush_out() { std::fflush(stdout); }

void write_err(std::string_view text) {
    std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
}

} // namespace marrow
