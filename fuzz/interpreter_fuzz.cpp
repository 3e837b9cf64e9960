// Fuzz target for the interpreter core: any valid UTF-8 text is lexed, parsed and run under a
// step budget and a memory budget, with the sdl2 module and standard input switched off. The
// files and http modules are off too, unless MARROW_FUZZ_MODULES=1 is set: then they are on,
// and every input is stopped after a few seconds as by Ctrl-C (a server loop would otherwise run
// until the fuzzer's time-out). Scripts can then write, delete and start what the process may,
// so the target refuses to switch them on as root: run it through fuzz/run_sandboxed.sh (an
// unprivileged user in a folder of its own, without a network). Run with -close_fd_mask=3:
// scripts print a lot.
#include "interpreter/builtins/builtin_table.hpp"
#include "interpreter/builtins/library_table.hpp"
#include "interpreter/interpreter.hpp"
#include "lexer/lexer.hpp"
#include "modules/module_table.hpp"
#include "parser/parser.hpp"
#include "support/interrupt.hpp"
#include "support/large_stack.hpp"
#include "support/memory_budget.hpp"
#include "support/utf8_text.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::uint64_t step_budget = 20000;
// Enough for the deepest recursion the budget allows; the interpreter's own stack check stops
// calls before the end of it.
constexpr std::size_t fuzz_stack_bytes = std::size_t{1} << 30;
// Well below the fuzzer's own memory limit: a script that grows without bound ends in "Out of
// memory" as it would for a user, not in the fuzzer's out-of-memory report.
constexpr std::size_t fuzz_memory_budget = std::size_t{1} << 30;
// How long one input may run with the modules on before it is interrupted.
constexpr auto module_run_limit = std::chrono::seconds(1);

bool modules_on = false;

// Interrupts the script if it still runs when the limit passes.
class Watchdog {
  public:
    Watchdog()
        : thread_([this] {
              std::unique_lock lock(mutex_);
              if (!wake_.wait_for(lock, module_run_limit, [this] { return done_; }))
                  marrow::request_interrupt();
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
        marrow::clear_interrupt();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

int run(std::string_view text) {
    marrow::TokenList tokens = marrow::tokenize(text);
    marrow::ast::Program program = marrow::parse_program(tokens, false);
    marrow::InterpreterOptions options;
    options.modules = marrow::builtin_modules();
    options.files = modules_on;
    options.http = modules_on;
    options.sdl2 = false;
    options.step_budget = step_budget;
    marrow::Interpreter interpreter(options);
    interpreter.run_program(program);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* modules = std::getenv("MARROW_FUZZ_MODULES");
    modules_on = modules != nullptr && std::strcmp(modules, "1") == 0;
    if (modules_on && geteuid() == 0) {
        std::fputs("MARROW_FUZZ_MODULES=1 lets scripts change files: not as root (use "
                   "fuzz/run_sandboxed.sh)\n",
                   stderr);
        std::exit(2);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!marrow::is_valid_utf8(text))
        return 0;
    marrow::set_console_input_enabled(false);
    marrow::set_waiting_enabled(false);
    marrow::set_memory_budget(fuzz_memory_budget);
    return marrow::run_on_large_stack(fuzz_stack_bytes, [text] {
        if (!modules_on)
            return run(text);
        const Watchdog watchdog;
        return run(text);
    });
}
