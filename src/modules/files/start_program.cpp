// start_program.cpp: files.start runs a program and waits for it.
//
// No shell is involved: each script argument becomes exactly one program argument, so an argument
// such as "; rm -rf x" is text for the program, never a command. The program inherits standard
// input; its standard output and error go to the null device, which keeps its output off the
// console and means a chatty program can never block on a pipe nobody reads.
#include "modules/files/operations.hpp"
#include "support/output.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace marrow::files {
namespace {

// The program's arguments (args is not empty): the command, then each script argument's text form,
// an array's elements spread one level (an array inside it is one argument, its text form).
std::vector<std::string> program_arguments(std::span<Value> args) {
    std::vector<std::string> words{to_text(args[0])};
    for (const Value& arg : args.subspan(1)) {
        if (arg.is(ValueKind::Array)) {
            for (const Value& item : arg.as_array())
                words.push_back(to_text(item));
        } else {
            words.push_back(to_text(arg));
        }
    }
    return words;
}

// The spawn settings, released on every way out.
class SpawnSettings {
  public:
    SpawnSettings() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    // Output and error to the null device, no descriptor of ours beyond the three standard
    // ones, every signal at its default (the interpreter ignores SIGPIPE, and an ignored signal
    // stays ignored across exec) and none blocked. 0 or the errno.
    int prepare() {
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        if (int err = posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null",
                                                       O_WRONLY, 0))
            return err;
        if (int err = posix_spawn_file_actions_adddup2(&actions_, STDOUT_FILENO, STDERR_FILENO))
            return err;
        if (int err = posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1))
            return err;
        if (int err = posix_spawnattr_setsigdefault(&attributes_, &all))
            return err;
        if (int err = posix_spawnattr_setsigmask(&attributes_, &none))
            return err;
        return posix_spawnattr_setflags(&attributes_,
                                        POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }

    // Starts the program, looked up on PATH when the name has no slash. 0 or the errno.
    int spawn(pid_t& pid, std::vector<std::string>& words) {
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        return posix_spawnp(&pid, argv[0], &actions_, &attributes_, argv.data(), environ);
    }

  private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

} // namespace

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
    if (int err = settings.prepare())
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
