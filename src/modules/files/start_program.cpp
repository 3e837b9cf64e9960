// start_program.cpp: files.start runs a program (without a shell, spawn.hpp) and waits for it.
//
// The program inherits standard input; its standard output and error go to the null device,
// which keeps its output off the console and means a chatty program can never block on a pipe
// nobody reads.
#include "modules/files/operations.hpp"
#include "modules/files/spawn.hpp"
#include "support/output.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace marrow::files {

Value start(std::span<Value> args, BuiltinContext&) {
    if (args.empty())
        return Value::error("start requires a command/file path and optional arguments");
    std::vector<std::string> words = program_arguments(args);
    const std::string command = words.front();
    for (const std::string& word : words) {
        if (!reaches_system_whole(word))
            return system_failure("Failed to start", command, EINVAL);
    }
    SpawnSettings settings;
    if (int err = settings.prepare_null_output())
        return system_failure("Failed to start", command, err);
    flush_out(); // what the script printed comes before anything the program does
    pid_t pid = 0;
    if (int err = settings.spawn(pid, words))
        return system_failure("Failed to start", command, err);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) // a signal handler (Ctrl-C in the REPL) interrupts the wait
            return Value::error(
                fmt::format("Failed to wait for process: {}", std::strerror(errno)));
    }
    if (WIFSIGNALED(status))
        return Value::number(128 + WTERMSIG(status));
    return Value::number(WEXITSTATUS(status));
}

} // namespace marrow::files
