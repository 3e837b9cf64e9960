#include "repl/line_reader.hpp"

#include "interpreter/limits.hpp"
#include "support/dynamic_library.hpp"
#include "support/output.hpp"
#include "support/text_file.hpp"
#include "support/utf8_text.hpp"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <histedit.h>
#include <langinfo.h>
#include <optional>
#include <sys/ioctl.h>
#include <unistd.h>

namespace marrow {

namespace {

constexpr int history_size = 1000;
constexpr std::string_view indent = "    ";

// Names are ASCII letters, digits, "_" and non-ASCII letters; every byte of a multi-byte
// character counts, which is close enough for finding where the name at the cursor starts.
bool is_name_byte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
           (c >= 'A' && c <= 'Z');
}

std::string common_prefix(const std::vector<std::string>& names) {
    std::string prefix = names.front();
    for (const std::string& name : names) {
        auto [end, unused] = std::mismatch(prefix.begin(), prefix.end(), name.begin(), name.end());
        prefix.erase(end, prefix.end());
    }
    return prefix;
}

// Reads standard input as it comes: the only reader for pipes and files.
class PlainReader final : public LineReader {
  public:
    ReadResult read(std::string_view prompt) override {
        write_out(prompt);
        flush_out();
        ReadResult result;
        switch (read_line(stdin, result.text, max_string_bytes)) {
        case LineRead::line:
            if (is_valid_utf8(result.text))
                result.status = ReadStatus::Line;
            break;
        case LineRead::end:
            break;
        case LineRead::too_long: // an entry no string could hold: said, never taken for the end
            fail_process("Line too long");
        case LineRead::no_memory:
            fail_process("Out of memory");
        }
        return result;
    }
    void remember(std::string_view) override {}
    bool interactive() const override { return false; }
};

// libedit splits input into characters by LC_CTYPE. Scripts are UTF-8 whatever the user's
// locale says, so a locale with another character set is replaced while the editor lives.
class Utf8Ctype {
  public:
    Utf8Ctype() {
        const char* current = std::setlocale(LC_CTYPE, nullptr);
        saved_ = current != nullptr ? current : "C";
        if (std::setlocale(LC_CTYPE, "") == nullptr || !is_utf8())
            std::setlocale(LC_CTYPE, "C.UTF-8");
    }
    ~Utf8Ctype() { std::setlocale(LC_CTYPE, saved_.c_str()); }
    Utf8Ctype(const Utf8Ctype&) = delete;
    Utf8Ctype& operator=(const Utf8Ctype&) = delete;

  private:
    static bool is_utf8() { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; }
    std::string saved_;
};

// ~/.marrow_history, or nothing without a home folder.
std::string history_path() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0')
        return {};
    return std::string(home) + "/.marrow_history";
}

// libedit's functions, from the library loaded when the first terminal session starts: scripts
// never need it, and loading it with the executable cost a fifth of an empty script's start-up.
// Null when the library cannot be loaded; the REPL then reads its terminal plainly.
struct Libedit {
    decltype(&::history_init) history_init;
    decltype(&::history_end) history_end;
    decltype(&::history) history;
    decltype(&::el_init) el_init;
    decltype(&::el_end) el_end;
    decltype(&::el_set) el_set;
    decltype(&::el_wset) el_wset;
    decltype(&::el_get) el_get;
    decltype(&::el_source) el_source;
    decltype(&::el_resize) el_resize;
    decltype(&::el_gets) el_gets;
    decltype(&::el_line) el_line;
    decltype(&::el_insertstr) el_insertstr;

    static const Libedit* get() {
        static const std::optional<Libedit> loaded = load();
        return loaded ? &*loaded : nullptr;
    }

  private:
    static std::optional<Libedit> load() {
        void* library = dlopen("libedit.so.2", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return std::nullopt;
        Libedit lib{};
        const bool found =
            look_up(library, lib.history_init, "history_init") &&
            look_up(library, lib.history_end, "history_end") &&
            look_up(library, lib.history, "history") && look_up(library, lib.el_init, "el_init") &&
            look_up(library, lib.el_end, "el_end") && look_up(library, lib.el_set, "el_set") &&
            look_up(library, lib.el_wset, "el_wset") && look_up(library, lib.el_get, "el_get") &&
            look_up(library, lib.el_source, "el_source") &&
            look_up(library, lib.el_resize, "el_resize") &&
            look_up(library, lib.el_gets, "el_gets") && look_up(library, lib.el_line, "el_line") &&
            look_up(library, lib.el_insertstr, "el_insertstr");
        if (!found) {
            dlclose(library);
            return std::nullopt;
        }
        return lib;
    }
};

// The line editor on a terminal. History entries are whole REPL entries: a multi-line entry is
// one item, shown and edited on several rows when recalled. The file is rewritten after every
// entry, so a REPL that is killed loses nothing; failures to read or write it are ignored.
class TerminalReader final : public LineReader {
  public:
    TerminalReader(const Libedit& lib, CompletionNames names)
        : lib_(lib), names_(std::move(names)), history_path_(history_path()),
          history_(lib_.history_init()),
          editor_(history_ != nullptr ? lib_.el_init("marrow", stdin, stdout, stderr) : nullptr) {
        if (editor_ == nullptr)
            return;
        HistEvent event;
        lib_.history(history_, &event, H_SETSIZE, history_size);
        lib_.history(history_, &event, H_SETUNIQUE, 1);
        if (!history_path_.empty())
            lib_.history(history_, &event, H_LOAD, history_path_.c_str());
        lib_.el_set(editor_, EL_CLIENTDATA, this);
        lib_.el_set(editor_, EL_EDITOR, "emacs");
        lib_.el_set(editor_, EL_PROMPT, &TerminalReader::prompt_of);
        lib_.el_set(editor_, EL_HIST, lib_.history, history_);
        // The wide form keeps the two strings as given; the narrow one copies them and leaks.
        lib_.el_wset(editor_, EL_ADDFN, L"marrow-complete", L"Complete the name at the cursor",
                     &TerminalReader::on_tab);
        lib_.el_set(editor_, EL_BIND, "^I", "marrow-complete", static_cast<const char*>(nullptr));
        lib_.el_source(editor_, nullptr); // the user's ~/.editrc may rebind keys
    }
    ~TerminalReader() override {
        if (editor_ != nullptr)
            lib_.el_end(editor_);
        if (history_ != nullptr)
            lib_.history_end(history_);
    }
    TerminalReader(const TerminalReader&) = delete;
    TerminalReader& operator=(const TerminalReader&) = delete;

    bool usable() const { return editor_ != nullptr; }

    ReadResult read(std::string_view prompt) override {
        prompt_ = prompt;
        flush_out();
        lib_.el_resize(editor_); // the window may have changed size while an entry ran
        int count = 0;
        const char* line = lib_.el_gets(editor_, &count);
        const int error = errno;
        if (line == nullptr) {
            // The REPL's SIGINT handler lets the read fail with EINTR instead of restarting it.
            bool interrupted = count < 0 && error == EINTR;
            write_out(interrupted ? "^C\n" : "\n");
            flush_out();
            return {interrupted ? ReadStatus::Interrupted : ReadStatus::End, {}};
        }
        std::string_view text(line, static_cast<std::size_t>(count));
        if (text.ends_with('\n'))
            text.remove_suffix(1);
        if (!is_valid_utf8(text))
            return {};
        return {ReadStatus::Line, std::string(text)};
    }

    void remember(std::string_view entry) override {
        HistEvent event;
        const std::string text(entry);
        lib_.history(history_, &event, H_ENTER, text.c_str());
        if (!history_path_.empty())
            lib_.history(history_, &event, H_SAVE, history_path_.c_str());
    }

    bool interactive() const override { return true; }

  private:
    static TerminalReader& of(EditLine* editor) {
        void* data = nullptr;
        Libedit::get()->el_get(editor, EL_CLIENTDATA, &data);
        return *static_cast<TerminalReader*>(data);
    }

    // libedit's prompt callback takes a char* it never writes through.
    static char* prompt_of(EditLine* editor) { return of(editor).prompt_.data(); }

    static unsigned char on_tab(EditLine* editor, int) { return of(editor).complete(); }

    unsigned char complete() {
        const LineInfo* line = lib_.el_line(editor_);
        std::string_view before(line->buffer,
                                static_cast<std::size_t>(line->cursor - line->buffer));
        Completion completion = complete_name(before, names_());
        if (!completion.insert.empty())
            return lib_.el_insertstr(editor_, completion.insert.c_str()) == 0 ? CC_REFRESH
                                                                              : CC_ERROR;
        if (completion.candidates.empty())
            return CC_ERROR;
        show(completion.candidates);
        return CC_REDISPLAY;
    }

    // Lists names in columns below the line; libedit then draws the prompt and line again.
    static void show(const std::vector<std::string>& names) {
        std::size_t width = 0;
        for (const std::string& name : names)
            width = std::max(width, name.size() + 2);
        winsize size{};
        std::size_t screen = 80;
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
            screen = size.ws_col;
        const std::size_t columns = std::max<std::size_t>(1, screen / width);
        std::string text = "\n";
        for (std::size_t i = 0; i < names.size(); ++i) {
            text += names[i];
            if ((i + 1) % columns == 0 || i + 1 == names.size())
                text += '\n';
            else
                text.append(width - names[i].size(), ' ');
        }
        write_out(text);
        flush_out();
    }

    Utf8Ctype ctype_; // first: el_init reads the locale
    const Libedit& lib_;
    CompletionNames names_;
    std::string history_path_;
    std::string prompt_;
    History* history_;
    EditLine* editor_;
};

} // namespace

std::unique_ptr<LineReader> open_line_reader(CompletionNames names) {
    const Libedit* lib = nullptr;
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && (lib = Libedit::get()) != nullptr) {
        auto terminal = std::make_unique<TerminalReader>(*lib, std::move(names));
        if (terminal->usable())
            return terminal;
    }
    return std::make_unique<PlainReader>();
}

Completion complete_name(std::string_view before, const std::vector<std::string>& names) {
    if (before.find_first_not_of(" \t") == std::string_view::npos)
        return {std::string(indent), {}};
    std::size_t start = before.size();
    while (start > 0 && is_name_byte(before[start - 1]))
        --start;
    // After a dot the module's name belongs to the prefix: "files.rea" completes from the names
    // "files.read", ..., and "m." lists a module's exports.
    if (start > 0 && before[start - 1] == '.') {
        std::size_t module = start - 1;
        while (module > 0 && is_name_byte(before[module - 1]))
            --module;
        if (module == start - 1)
            return {};
        start = module;
    }
    const std::string_view prefix = before.substr(start);
    if (prefix.empty())
        return {};
    std::vector<std::string> fits;
    for (const std::string& name : names) {
        if (name.starts_with(prefix))
            fits.push_back(name);
    }
    std::sort(fits.begin(), fits.end());
    fits.erase(std::unique(fits.begin(), fits.end()), fits.end());
    if (fits.empty())
        return {};
    std::string common = common_prefix(fits);
    if (common.size() > prefix.size())
        return {common.substr(prefix.size()), {}};
    if (fits.size() == 1)
        return {}; // already whole
    return {{}, std::move(fits)};
}

} // namespace marrow
