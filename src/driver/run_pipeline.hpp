// The run pipeline: one script from text to the end of its execution. Under -d and -D it reports
// its stages and their timings on standard error as [MARROW] lines.
#pragma once

#include "driver/command_line.hpp"
#include "interpreter/builtins/builtin_context.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marrow {

// Tokenizes, parses and runs the script in a fresh interpreter. Script errors are reported by
// the interpreter and never end the pipeline early. Gives the exit status: 0, 130 when Ctrl-C
// stopped the script (what it printed is still written out), or 1 with the red error line when
// the text nests too deeply to run as written. locations_name: with a name (the
// script's path), error lines are followed by where the error arose, the script's places shown
// under that name (--locations).
// What a run tells the script about where it runs: its arguments (args()) and the path of its
// file, whose folder `use` also looks in (empty for a script without a file).
struct ScriptSetting {
    std::vector<std::string> arguments;
    std::string path;
};

//
// kept: when given, the run starts with the window state it holds (a window left open by the run
// before) and leaves its own there if its window is still open (--watch).
// The status is exit()'s when the script ended by it.
int run_script(std::string_view source_text, DebugLevel level,
               std::optional<std::string> locations_name = std::nullopt,
               const ScriptSetting& setting = {}, std::unique_ptr<ModuleState>* kept = nullptr);

} // namespace marrow
