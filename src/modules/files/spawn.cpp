#include "modules/files/spawn.hpp"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

extern char** environ;

namespace marrow::files {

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

SpawnSettings::SpawnSettings() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
}

SpawnSettings::~SpawnSettings() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
}

int SpawnSettings::prepare_null_output() {
    if (int err =
            posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0))
        return err;
    if (int err = posix_spawn_file_actions_adddup2(&actions_, STDOUT_FILENO, STDERR_FILENO))
        return err;
    return prepare_rest();
}

int SpawnSettings::prepare_pipes(int out_fd, int err_fd) {
    if (int err = posix_spawn_file_actions_adddup2(&actions_, out_fd, STDOUT_FILENO))
        return err;
    if (int err = posix_spawn_file_actions_adddup2(&actions_, err_fd, STDERR_FILENO))
        return err;
    return prepare_rest();
}

int SpawnSettings::prepare_rest() {
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    if (int err = posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1))
        return err;
    if (int err = posix_spawnattr_setsigdefault(&attributes_, &all))
        return err;
    if (int err = posix_spawnattr_setsigmask(&attributes_, &none))
        return err;
    return posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

int SpawnSettings::spawn(pid_t& pid, std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    return posix_spawnp(&pid, argv[0], &actions_, &attributes_, argv.data(), environ);
}

} // namespace marrow::files
