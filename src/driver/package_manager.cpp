#include "driver/package_manager.hpp"

#include "driver/console.hpp"
#include "driver/fetch_url.hpp"
#include "driver/module_manifest.hpp"
#include "driver/module_name.hpp"
#include "interpreter/module_folder.hpp"
#include "support/interrupt.hpp"
#include "support/output.hpp"
#include "support/stopwatch.hpp"
#include "support/utf8_text.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace marrow {

namespace fs = std::filesystem;

namespace {

// The default module repository: a raw-file host. MARROW_REPOSITORY overrides it.
constexpr std::string_view default_repository_base =
    "https://raw.githubusercontent.com/marrow-lang/modules/main";

constexpr std::string_view format_message =
    "Module format must be 'author/module' or 'author.module'";
constexpr std::string_view metadata_label = "Fetching module metadata...";
constexpr std::string_view download_label = "Downloading module files...";
constexpr std::string_view remove_label = "Removing module files...";
constexpr std::string_view upgrade_label = "Upgrading module...";

constexpr std::string_view dim = "\x1b[2m";
constexpr std::string_view green = "\x1b[32m";
constexpr std::string_view yellow = "\x1b[33m";
constexpr std::string_view reset = "\x1b[0m";

using Message = std::optional<std::string>;

// The folder that holds the modules folder; temporary folders go here, never into the modules
// folder, where a leftover would be listed and loaded.
std::string marrow_folder() {
    return fs::path(modules_folder).parent_path().string();
}

bool exists_at(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Writes text to path, replacing a file there; the system's description of a failure.
Message write_file(const std::string& path, std::string_view text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        return std::strerror(errno);
    Message error;
    while (!text.empty() && !error) {
        ssize_t put = ::write(fd, text.data(), text.size());
        if (put < 0 && errno != EINTR)
            error = std::strerror(errno);
        else if (put > 0)
            text.remove_prefix(static_cast<std::size_t>(put));
    }
    if (::close(fd) != 0 && !error)
        error = std::strerror(errno);
    return error;
}

// The file mode creation mask, which the system gives only by setting it.
mode_t process_umask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// A new empty folder directly under .marrow/, removed with its contents unless released.
class TempFolder {
  public:
    explicit TempFolder(std::string_view kind) {
        std::string pattern = fmt::format("{}/{}-XXXXXX", marrow_folder(), kind);
        if (::mkdtemp(pattern.data()) != nullptr)
            path_ = std::move(pattern);
        else
            error_ = std::strerror(errno);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    TempFolder(TempFolder&& other) noexcept
        : path_(std::exchange(other.path_, {})), error_(std::move(other.error_)) {}
    ~TempFolder() {
        std::error_code ignored;
        if (!path_.empty())
            fs::remove_all(path_, ignored);
    }

    bool ok() const { return !path_.empty(); }
    // Keeps the folder: it has been moved away, or holds what must not be lost.
    void release() { path_.clear(); }
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }

  private:
    std::string path_;
    std::string error_;
};

std::string module_address(const ModuleName& name, std::string_view file) {
    return fmt::format("{}/modules/{}/{}/{}", repository_base(), name.author, name.module, file);
}

struct Fetched {
    std::optional<TempFolder> folder; // every file of the module, when all arrived
    std::string message;
};

// The message of a failed download: the fetch's own message is not shown, but a bound that
// stopped it is.
std::string download_failure(std::string_view file, const FetchResult& fetched) {
    if (fetched.bound.empty())
        return fmt::format("Failed to download file '{}'", escape_controls(file));
    return fmt::format("Failed to download file '{}': {}", escape_controls(file), fetched.bound);
}

// The progress line that is open, so that a failure anywhere can close it.
struct OpenProgress {
    std::string_view label;
    Stopwatch timer;

    void start(std::string_view new_label) {
        label = new_label;
        timer = Stopwatch();
        progress_start(label);
    }
    void done() {
        progress_done(label, timer.seconds());
        label = {};
    }
    void failed() {
        if (!label.empty())
            progress_failed(label, timer.seconds());
        label = {};
    }
};

// Fetches module.yaml and every file it lists into a temporary folder, with the progress lines.
Fetched fetch_module_files(const ModuleName& name, OpenProgress& progress) {
    progress.start(metadata_label);
    FetchResult metadata = fetch_url(module_address(name, "module.yaml"));
    if (!metadata.body) {
        progress.failed();
        if (!metadata.bound.empty())
            return {std::nullopt, download_failure("module.yaml", metadata)};
        return {std::nullopt, fmt::format("Module '{}' not found in repository", name.display())};
    }
    progress.done();

    std::vector<std::string> files = read_file_list(*metadata.body);
    TempFolder staging("incoming");
    if (!staging.ok())
        return {std::nullopt,
                fmt::format("Failed to create module directory: {}", staging.error())};
    if (Message error = write_file(staging.path() + "/module.yaml", *metadata.body))
        return {std::nullopt, fmt::format("Failed to write module.yaml: {}", *error)};

    progress.start(download_label);
    auto failed = [&](std::string message) {
        progress.failed();
        return Fetched{std::nullopt, std::move(message)};
    };
    for (const std::string& file : files) {
        FetchResult body;
        if (is_safe_relative_path(file)) // a path that could leave the module folder is refused
            body = fetch_url(module_address(name, file));
        if (!body.body)
            return failed(download_failure(file, body));
        const fs::path staged = fs::path(staging.path()) / file;
        std::error_code ec;
        fs::create_directories(staged.parent_path(), ec);
        if (ec)
            return failed(fmt::format("Failed to create directory: {}", ec.message()));
        if (Message error = write_file(staged.string(), *body.body))
            return failed(fmt::format("Failed to write file {}/{}: {}", name.folder(),
                                      escape_controls(file), *error));
    }
    // mkdtemp made the folder for this account alone; the module folder it becomes is made like
    // any other folder, with the process umask.
    if (::chmod(staging.path().c_str(), 0777 & ~process_umask()) != 0)
        return failed(fmt::format("Failed to create module directory: {}", std::strerror(errno)));
    progress.done();
    return {std::move(staging), {}};
}

// Ctrl-C while a module is fetched stops the download and its child, so that the temporary folder
// is removed; the process then ends as SIGINT ends it (end_if_interrupted).
class FetchInterrupts {
  public:
    FetchInterrupts() {
        clear_interrupt();
        struct sigaction action {};
        action.sa_handler = [](int) { request_interrupt(); };
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &saved_);
    }
    ~FetchInterrupts() { ::sigaction(SIGINT, &saved_, nullptr); }
    FetchInterrupts(const FetchInterrupts&) = delete;
    FetchInterrupts& operator=(const FetchInterrupts&) = delete;

  private:
    struct sigaction saved_ {};
};

// After a failed fetch that Ctrl-C caused: nothing is left behind by now.
void end_if_interrupted() {
    if (!interrupt_requested())
        return;
    flush_out();
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
}

// Memory that runs out on the way (a body as large as allowed, under a tight limit) fails the
// fetch like anything else: the unwinding removes the temporary folder.
Fetched fetch_module(const ModuleName& name) {
    Fetched fetched = [&] {
        FetchInterrupts interrupts;
        OpenProgress progress;
        try {
            return fetch_module_files(name, progress);
        } catch (const std::bad_alloc&) {
            progress.failed();
            return Fetched{std::nullopt, "Out of memory"};
        }
    }();
    if (!fetched.folder)
        end_if_interrupted();
    return fetched;
}

// Renames a folder. When the modules folder lies on another file system than .marrow/ (a
// symbolic link to a shared disk), a rename cannot cross over: the folder is copied instead, and
// a partial copy is removed again.
void move_folder(const fs::path& from, const fs::path& to, std::error_code& ec) {
    fs::rename(from, to, ec);
    if (ec != std::errc::cross_device_link)
        return;
    if (exists_at(to.string())) { // a copy would merge into it, and a failed one delete it
        ec = std::make_error_code(std::errc::file_exists);
        return;
    }
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    std::error_code ignored;
    fs::remove_all(ec ? to : from, ignored);
}

// Moves a fetched module to its folder, making the author's folder when needed.
Message move_into_place(TempFolder& fetched, const ModuleName& name) {
    std::error_code ec;
    fs::create_directories(fs::path(name.folder()).parent_path(), ec);
    if (!ec)
        move_folder(fetched.path(), name.folder(), ec);
    if (ec)
        return fmt::format("Failed to create module directory: {}", ec.message());
    fetched.release();
    return std::nullopt;
}

void import_hint(const ModuleName& name) {
    write_out(fmt::format("\n{}Import it in your code with:{}\n  use `{}`;\n", dim, reset,
                          name.display()));
}

// The sub-folders of path whose names are valid Unicode, sorted by their bytes; a symbolic link
// is not a folder, and an entry that cannot be examined is skipped. Nothing (and the error) when
// the folder cannot be read.
std::optional<std::vector<std::string>> sub_folders(const std::string& path, std::string& error) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view entry_name = entry->d_name;
        if (entry_name == "." || entry_name == "..")
            continue;
        struct stat info {};
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode) && is_valid_utf8(entry_name))
            names.emplace_back(entry_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end()); // std::string compares as unsigned bytes
    return names;
}

void no_modules_line() {
    write_out(fmt::format("{}No modules installed yet.{}\n", dim, reset));
}

} // namespace

std::string repository_base() {
    const char* chosen = std::getenv("MARROW_REPOSITORY");
    std::string_view base =
        chosen != nullptr && *chosen != '\0' ? std::string_view(chosen) : default_repository_base;
    while (base.ends_with('/'))
        base.remove_suffix(1);
    return std::string(base);
}

std::optional<std::string> install(std::string_view typed) {
    std::optional<ModuleName> name = split_module_name(typed);
    if (!name)
        return std::string(format_message);
    std::error_code ec;
    fs::create_directories(modules_folder, ec);
    if (ec)
        return fmt::format("Failed to create modules directory: {}", ec.message());
    if (exists_at(name->folder()))
        return fmt::format("Module '{}' is already installed", name->display());

    Fetched fetched = fetch_module(*name);
    if (!fetched.folder)
        return fetched.message;
    if (Message error = move_into_place(*fetched.folder, *name))
        return error;
    import_hint(*name);
    return std::nullopt;
}

// The installed module that `typed` names, or (in `refusal`) why the command cannot touch it.
std::optional<ModuleName> installed_module(std::string_view typed, std::string& refusal) {
    std::optional<ModuleName> name = split_module_name(typed);
    if (!name)
        refusal = format_message;
    else if (!exists_at(name->folder()))
        refusal = fmt::format("Module '{}' is not installed", name->display());
    else
        return name;
    return std::nullopt;
}

std::optional<std::string> upgrade(std::string_view typed) {
    std::string refusal;
    std::optional<ModuleName> name = installed_module(typed, refusal);
    if (!name)
        return refusal;

    Stopwatch timer;
    progress_start(upgrade_label);
    auto failed = [&](std::string message) -> Message {
        progress_failed(upgrade_label, timer.seconds());
        return message;
    };
    // The installed copy stays until the new one is complete.
    Fetched fetched = fetch_module(*name);
    if (!fetched.folder)
        return failed(fmt::format("Upgrade failed: {}", fetched.message));
    TempFolder outgoing("outgoing");
    if (!outgoing.ok())
        return failed(fmt::format("Failed to remove existing module: {}", outgoing.error()));
    const std::string old_copy = outgoing.path() + "/old";
    std::error_code ec;
    move_folder(name->folder(), old_copy, ec);
    if (ec)
        return failed(fmt::format("Failed to remove existing module: {}", ec.message()));
    if (Message error = move_into_place(*fetched.folder, *name)) {
        move_folder(old_copy, name->folder(), ec);
        if (ec)
            outgoing.release(); // the old copy stays where it is rather than being lost
        return failed(fmt::format("Upgrade failed: {}", *error));
    }
    import_hint(*name);
    progress_done(fmt::format("Upgrading module '{}'", name->display()), timer.seconds());
    return std::nullopt;
}

std::optional<std::string> uninstall(std::string_view typed) {
    std::string refusal;
    std::optional<ModuleName> name = installed_module(typed, refusal);
    if (!name)
        return refusal;

    Stopwatch timer;
    progress_start(remove_label);
    std::error_code ec;
    fs::remove_all(name->folder(), ec);
    if (ec) {
        progress_failed(remove_label, timer.seconds());
        return fmt::format("Failed to uninstall module: {}", ec.message());
    }
    progress_done(remove_label, timer.seconds()); // the author's folder stays
    return std::nullopt;
}

std::optional<std::string> list_modules() {
    const std::string root(modules_folder);
    struct stat info {};
    if (::stat(root.c_str(), &info) != 0 && errno == ENOENT) {
        no_modules_line();
        return std::nullopt;
    }
    std::string error;
    std::optional<std::vector<std::string>> authors = sub_folders(root, error);
    if (!authors)
        return fmt::format("Failed to read modules directory: {}", error);
    if (authors->empty()) {
        no_modules_line();
        return std::nullopt;
    }

    std::string out = "Installed modules:\n\n";
    std::size_t count = 0;
    for (const std::string& author : *authors) {
        std::optional<std::vector<std::string>> modules =
            sub_folders(fmt::format("{}/{}", root, author), error);
        if (!modules || modules->empty())
            continue;
        out += fmt::format("  {}{}{}\n", yellow, escape_controls(author), reset);
        for (std::size_t i = 0; i < modules->size(); ++i) {
            std::string_view branch = i + 1 == modules->size() ? "└─" : "├─";
            out += fmt::format("    {} {}{}{}\n", branch, green, escape_controls((*modules)[i]),
                               reset);
        }
        out += "\n";
        count += modules->size();
    }
    out += fmt::format("{}Total: {} module(s){}\n", dim, count, reset);
    write_out(out);
    return std::nullopt;
}

} // namespace marrow
