// Starting a program without a shell, shared by files.start and files.run: each script argument
// becomes exactly one program argument, so an argument such as "; rm -rf x" is text for the
// program, never a command.
#pragma once

#include "interpreter/value.hpp"

#include <span>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <vector>

namespace marrow::files {

// The program's arguments (args is not empty): the command, then each script argument's text
// form, an array's elements spread one level (an array inside it is one argument, its text form).
std::vector<std::string> program_arguments(std::span<Value> args);

// The spawn settings, released on every way out. The program inherits standard input; it keeps
// no descriptor of ours beyond the three standard ones, every signal at its default (the
// interpreter ignores SIGPIPE, and an ignored signal stays ignored across exec) and none blocked.
class SpawnSettings {
  public:
    SpawnSettings();
    ~SpawnSettings();
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    // Output and error to the null device. 0 or the errno.
    int prepare_null_output();
    // Output and error to the write ends of two pipes. 0 or the errno.
    int prepare_pipes(int out_fd, int err_fd);

    // Starts the program, looked up on PATH when the name has no slash. 0 or the errno.
    int spawn(pid_t& pid, std::vector<std::string>& words);

  private:
    int prepare_rest();

    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

} // namespace marrow::files
