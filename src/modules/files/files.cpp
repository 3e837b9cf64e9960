// files.cpp: the table of the files. operations.
#include "modules/files/files.hpp"

#include "modules/files/operations.hpp"

#include <array>

namespace marrow::files {

std::span<const ModuleFunction> functions() {
    static constexpr std::array<ModuleFunction, 12> table = {{
        {"read",
         read,
         {"path", "String, or Error",
          "The whole file as text; \"Failed to read file 'PATH': REASON\" when it cannot be read "
          "or is not UTF-8.",
          "let text = files.read(\"notes.txt\");"}},
        {"write",
         write,
         {"path, content", "null, or Error",
          "Creates or truncates the file and writes the text form of content; \"Failed to write "
          "file 'PATH': REASON\".",
          "files.write(\"out.txt\", \"hello\\n\");"}},
        {"append",
         append,
         {"path, content", "null, or Error",
          "Writes the text form of content at the end of the file, creating it when missing; "
          "\"Failed to open file ...\" or \"Failed to append to file ...\".",
          "files.append(\"log.txt\", \"started\\n\");"}},
        {"delete",
         delete_,
         {"path", "null, or Error", "Removes the file; \"Failed to delete file 'PATH': REASON\".",
          "files.delete(\"old.txt\");"}},
        {"exists",
         exists,
         {"path", "Boolean, or Error", "Whether a file or folder is there.",
          "if files.exists(\"config.json\") { print(\"found\"); }"}},
        {"create_folder",
         create_folder,
         {"path", "null, or Error",
          "Creates the folder and any missing parents (an existing one is fine); \"Failed to "
          "create folder 'PATH': REASON\".",
          "files.create_folder(\"out/images\");"}},
        {"delete_folder",
         delete_folder,
         {"path, recursive", "null, or Error",
          "Removes the folder, which must be empty unless recursive is truthy; \"Failed to "
          "delete folder 'PATH': REASON\".",
          "files.delete_folder(\"out\", true);"}},
        {"list",
         list,
         {"path", "Array, or Error",
          "The names of the folder's entries (not sorted); \"Failed to list folder 'PATH': "
          "REASON\".",
          "for name in files.list(\".\") { print(name); }"}},
        {"is_file",
         is_file,
         {"path", "Boolean, or Error", "Whether the path is a file (links followed).",
          "files.is_file(\"notes.txt\")"}},
        {"is_folder",
         is_folder,
         {"path", "Boolean, or Error", "Whether the path is a folder (links followed).",
          "files.is_folder(\"out\")"}},
        {"start",
         start,
         {"command, args...", "Number, or Error",
          "Runs a program without a shell (each argument one program argument, an array's "
          "elements spread), its output discarded, and gives its exit status; \"Failed to "
          "start 'COMMAND': REASON\".",
          "let status = files.start(\"convert\", [\"in.png\", \"out.jpg\"]);"}},
        {"run",
         run,
         {"command, args...", "Dict, or Error",
          "Runs a program like start and gives {\"status\": n, \"out\": text, \"err\": text} "
          "with everything it wrote (invalid UTF-8 replaced); Ctrl-C stops the program too.",
          "let r = files.run(\"git\", \"status\", \"--short\"); print(r[\"out\"]);"}},
    }};
    return table;
}

} // namespace marrow::files
