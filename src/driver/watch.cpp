#include "driver/watch.hpp"

#include "driver/check_lint.hpp"
#include "driver/run_pipeline.hpp"
#include "lexer/lexer.hpp"
#include "modules/http/routes.hpp"
#include "parser/ast.hpp"
#include "parser/parser.hpp"
#include "support/interrupt.hpp"
#include "support/output.hpp"
#include "support/text_file.hpp"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <pthread.h>
#include <thread>
#include <vector>

namespace marrow {

namespace {

namespace fs = std::filesystem;

constexpr auto poll_interval = std::chrono::milliseconds(100);
constexpr int wake_signal = SIGUSR2;

volatile std::sig_atomic_t stop_watching = 0;

void on_wake(int) {} // its arrival alone cuts a blocked call short
void on_sigint(int) {
    stop_watching = 1;
    request_interrupt();
}

// What tells a saved file from the one before: its time and size.
struct Stamp {
    fs::file_time_type time{};
    std::uintmax_t size = 0;
    bool exists = false;
    bool operator==(const Stamp&) const = default;
};

Stamp stamp_of(const std::string& path) {
    std::error_code ec;
    Stamp s;
    s.time = fs::last_write_time(path, ec);
    if (ec)
        return {};
    s.size = fs::file_size(path, ec);
    s.exists = !ec;
    return s;
}

// The script and every script module it uses, through the modules' own `use` statements.
std::vector<std::string> watched_files(const std::string& script) {
    std::vector<std::string> files = {script};
    for (std::size_t i = 0; i < files.size() && files.size() < 256; ++i) {
        TextFile file = read_text_file(files[i]);
        if (!file.text)
            continue;
        TokenList tokens = tokenize(*file.text);
        ast::Program program = parse_program(tokens, /* debug= */ false);
        std::string folder = fs::path(script).parent_path().string();
        for (const ast::Stmt& stmt : program) {
            const auto* use = ast::get_if<ast::Use>(stmt);
            if (use == nullptr)
                continue;
            std::optional<std::string> path = module_file(use->module, folder);
            if (path && std::find(files.begin(), files.end(), *path) == files.end())
                files.push_back(*path);
        }
    }
    return files;
}

// Polls the files on a thread of its own; at the first change it stops the running script.
class Watcher {
  public:
    Watcher(std::vector<std::string> files, pthread_t script)
        : files_(std::move(files)), script_(script) {
        for (const std::string& f : files_)
            stamps_[f] = stamp_of(f);
        thread_ = std::thread([this] { poll(); });
    }
    ~Watcher() {
        done_ = true;
        thread_.join();
    }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    bool changed() const { return changed_; }
    const std::string& what() const { return what_; }

  private:
    void poll() {
        while (!done_ && !changed_) {
            std::this_thread::sleep_for(poll_interval);
            for (const std::string& f : files_) {
                if (stamp_of(f) == stamps_[f])
                    continue;
                what_ = f;
                changed_ = true;
                request_interrupt();
                pthread_kill(script_, wake_signal);
                break;
            }
        }
    }

    std::vector<std::string> files_;
    std::map<std::string, Stamp> stamps_;
    pthread_t script_;
    std::string what_;
    std::atomic<bool> changed_ = false;
    std::atomic<bool> done_ = false;
    std::thread thread_;
};

// A saved file is often written in more than one step: wait until it holds still.
void settle(const std::string& path) {
    Stamp before = stamp_of(path);
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Stamp now = stamp_of(path);
        if (now == before && now.exists)
            return;
        before = now;
    }
}

} // namespace

int watch_script(const command::Run& run) {
    struct sigaction wake {};
    wake.sa_handler = on_wake;
    sigemptyset(&wake.sa_mask);
    wake.sa_flags = 0; // no SA_RESTART
    sigaction(wake_signal, &wake, nullptr);
    stop_watching = 0;

    std::unique_ptr<ModuleState> window; // kept from one run to the next
    while (true) {
        TextFile file = read_text_file(run.file); // read once already by the driver
        Watcher watcher(watched_files(run.file), pthread_self());
        if (file.text) {
            int status =
                run_script(*file.text, run.level,
                           run.locations ? std::optional<std::string>(run.file) : std::nullopt,
                           ScriptSetting{run.script_args, run.file}, &window);
            if (status == 130 && !watcher.changed())
                return status; // Ctrl-C stopped the script
        } else {
            write_err(
                fmt::format("\x1b[31mError: Failed to read the file: {}\x1b[0m\n", file.error));
        }
        flush_out();
        // Ctrl-C while waiting for a change ends the watch too.
        struct sigaction quit {
        }, saved{};
        quit.sa_handler = on_sigint;
        sigemptyset(&quit.sa_mask);
        sigaction(SIGINT, &quit, &saved);
        while (!watcher.changed() && stop_watching == 0)
            std::this_thread::sleep_for(poll_interval);
        sigaction(SIGINT, &saved, nullptr);
        if (stop_watching != 0)
            return 130;
        settle(watcher.what());
        clear_interrupt();
        http::clear_routes(); // the pages are the process's: the next run makes its own
        write_err(
            fmt::format("\x1b[2m[watch] {} changed: running it again\x1b[0m\n", watcher.what()));
    }
}

} // namespace marrow
