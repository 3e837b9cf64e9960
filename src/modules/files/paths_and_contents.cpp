// paths_and_contents.cpp: reading, writing, appending and deleting files, and the tests on paths.
#include "interpreter/limits.hpp"
#include "modules/files/operations.hpp"
#include "support/text_file.hpp"
#include "support/utf8_text.hpp"
#include "support/write_all.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace marrow::files {
namespace {

// Opens path with flags, writes text and closes; on failure the error value names open_action
// when the file could not be opened, write_action otherwise. A failed close counts as a failed
// write: some file systems report lost data only there.
Value write_file(const std::string& path, std::string_view text, int flags,
                 std::string_view open_action, std::string_view write_action) {
    if (!reaches_system_whole(path))
        return system_failure(open_action, path, EINVAL);
    int fd = ::open(path.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return system_failure(open_action, path, errno);
    if (const int err = write_all(fd, text); err != 0) {
        ::close(fd);
        return system_failure(write_action, path, err);
    }
    if (::close(fd) != 0 && errno != EINTR)
        return system_failure(write_action, path, errno);
    return Value();
}

// stat() of the path (links followed); false for a path the system cannot report on.
bool stat_path(const Value& arg, struct stat& info) {
    std::string storage;
    const std::string& path = text_of(arg, storage);
    return reaches_system_whole(path) && ::stat(path.c_str(), &info) == 0;
}

} // namespace

Value read(std::span<Value> args, BuiltinContext&) {
    if (args.empty())
        return Value::error("read requires a filepath");
    std::string storage;
    const std::string& path = text_of(args[0], storage);
    if (!reaches_system_whole(path))
        return system_failure("Failed to read file", path, EINVAL);
    TextFile file = read_text_file(path, max_string_bytes);
    if (!file.text)
        return Value::error(
            fmt::format("Failed to read file '{}': {}", escape_controls(path), file.error));
    return Value::string(std::move(*file.text));
}

Value write(std::span<Value> args, BuiltinContext&) {
    if (args.size() < 2)
        return Value::error("write requires a filepath and content");
    std::string path_storage, content_storage;
    return write_file(text_of(args[0], path_storage), text_of(args[1], content_storage), O_TRUNC,
                      "Failed to write file", "Failed to write file");
}

Value append(std::span<Value> args, BuiltinContext&) {
    if (args.size() < 2)
        return Value::error("append requires a filepath and content");
    std::string path_storage, content_storage;
    return write_file(text_of(args[0], path_storage), text_of(args[1], content_storage), O_APPEND,
                      "Failed to open file", "Failed to append to file");
}

// unlink, not remove(): `files.delete` never removes a folder, even an empty one.
Value delete_(std::span<Value> args, BuiltinContext&) {
    if (args.empty())
        return Value::error("delete requires a filepath");
    std::string storage;
    const std::string& path = text_of(args[0], storage);
    if (!reaches_system_whole(path))
        return system_failure("Failed to delete file", path, EINVAL);
    if (::unlink(path.c_str()) != 0)
        return system_failure("Failed to delete file", path, errno);
    return Value();
}

Value exists(std::span<Value> args, BuiltinContext&) {
    if (args.empty())
        return Value::error("exists requires a path");
    struct stat info {};
    return Value::boolean(stat_path(args[0], info));
}

Value is_file(std::span<Value> args, BuiltinContext&) {
    if (args.empty())
        return Value::error("is_file requires a path");
    struct stat info {};
    return Value::boolean(stat_path(args[0], info) && S_ISREG(info.st_mode));
}

Value is_folder(std::span<Value> args, BuiltinContext&) {
    if (args.empty())
        return Value::error("is_folder requires a path");
    struct stat info {};
    return Value::boolean(stat_path(args[0], info) && S_ISDIR(info.st_mode));
}

} // namespace marrow::files
