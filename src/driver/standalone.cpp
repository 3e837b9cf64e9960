/*
 * Makes a standalone program by appending a script to a copy of the running executable, and finds
 * such a script again at start-up. The file is laid out as executable, script, script length in 8
 * little-endian bytes, marker. Reading therefore works backwards from the end of the file, and
 * append_trailer and read_embedded_script must agree on this order. The reading logic takes its
 * bytes through a callback, so it serves an open file and a buffer in memory alike.
 */
#include "driver/standalone.hpp"

#include "driver/console.hpp"
#include "driver/script_path.hpp"
#include "support/output.hpp"
#include "support/stopwatch.hpp"
#include "support/text_file.hpp"
#include "support/utf8_text.hpp"
#include "support/write_all.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace marrow {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view build_label = "Building standalone binary...";
// Relative, so the build lands under the directory the command is run from.
constexpr std::string_view build_folder = ".marrow/build";
constexpr std::string_view temp_folder = ".marrow/build/tmp";

// Starts at the last byte, the most significant: 2C 01 followed by six zero bytes gives 0x01, then
// 0x012C, which is 300. Without the cast to unsigned char, a byte from 0x80 up could be
// sign-extended and set all the higher bits.
std::uint64_t read_le64(std::span<const char, 8> bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 8; i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

// The inverse of read_le64, lowest byte first: 300 gives 2C 01 and six zero bytes, whatever the
// machine's own byte order.
std::array<char, 8> le64_bytes(std::uint64_t value) {
    std::array<char, 8> bytes{};
    for (char& byte : bytes) {
        byte = static_cast<char>(value & 0xFF);
        value >>= 8;
    }
    return bytes;
}

// Fills the whole of out or gives false, in which case out may be partly written. One pread may
// return fewer bytes than asked for, so the loop goes on from where it stopped.
bool read_at_fd(int fd, std::uint64_t offset, std::span<char> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t got =
            ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before out was full, which counts as a failure like an error
        // does.
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Appends the script, its length and the marker to the file at path.
std::optional<std::string> append_trailer(const std::string& path, std::string_view script) {
    if (script.size() > max_embedded_script_bytes)
        return "File too large"; // a start-up would ignore the trailer and act as the interpreter
    // Without O_CREAT the copy must already exist; O_APPEND puts each write after its last byte.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    std::array<char, 8> length = le64_bytes(script.size());
    int error = write_all(fd, script);
    if (error == 0)
        error = write_all(fd, std::string_view(length.data(), length.size()));
    if (error == 0)
        error = write_all(fd, script_marker);
    // The file is closed even after a failed write, and the first error wins. A failing close
    // counts too, since the system may report a write error only then.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        return std::strerror(error);
    return std::nullopt;
}

// The steps after the progress line has started: each failure first ends that line.
class BuildProgress {
  public:
    // Opens the progress line, so exactly one call of fail or done has to follow.
    BuildProgress() { progress_start(build_label); }

    // Ends the progress line as failed; the build's failure message.
    std::string fail(std::string_view what, std::string_view error) const {
        progress_failed(build_label, seconds());
        return fmt::format("{}: {}", what, error);
    }
    void done() const { progress_done(build_label, seconds()); }

  private:
    double seconds() const { return stopwatch_.seconds(); }
    Stopwatch stopwatch_;
};

} // namespace

// Gives nothing for a file that does not end in a well-formed trailer, which callers can't tell
// from a failed read. With a 21-byte trailer, a 1000-byte file holding a 100-byte script has its
// trailer at 979 and its script at 879.
std::optional<std::string> read_embedded_script(std::uint64_t file_size, const ReadAt& read_at) {
    // Keeps the subtractions below from wrapping around, as the sizes are unsigned.
    if (file_size < trailer_bytes)
        return std::nullopt;
    std::array<char, trailer_bytes> trailer{};
    if (!read_at(file_size - trailer_bytes, trailer))
        return std::nullopt;
    if (std::string_view(trailer.data() + 8, script_marker.size()) != script_marker)
        return std::nullopt;
    std::uint64_t length = read_le64(std::span<const char, 8>(trailer.data(), 8));
    // The length comes from the file, so it is bounded before it sizes an allocation. Comparing
    // with the difference avoids the sum of length and trailer, which could overflow.
    if (length > max_embedded_script_bytes || length > file_size - trailer_bytes)
        return std::nullopt;
    std::string script(static_cast<std::size_t>(length), '\0');
    if (!read_at(file_size - trailer_bytes - length, script))
        return std::nullopt;
    if (!is_valid_utf8(script))
        return std::nullopt;
    return script;
}

std::optional<std::string> embedded_script_in(std::string_view file) {
    return read_embedded_script(file.size(), [file](std::uint64_t offset, std::span<char> out) {
        // The offset is tested first, so that the subtraction after it cannot wrap.
        if (offset > file.size() || out.size() > file.size() - offset)
            return false;
        std::memcpy(out.data(), file.data() + offset, out.size());
        return true;
    });
}

std::optional<std::string> find_embedded_script() {
    // Every start pays for this: one open, one fstat and one 21-byte read.
    int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> script;
    struct stat info {};
    // An empty file is skipped, and the size is known to be positive before it is cast to
    // unsigned.
    if (::fstat(fd, &info) == 0 && info.st_size > 0)
        script = read_embedded_script(static_cast<std::uint64_t>(info.st_size),
                                      [fd](std::uint64_t offset, std::span<char> out) {
                                          return read_at_fd(fd, offset, out);
                                      });
    ::close(fd);
    return script;
}

std::optional<std::string> build(const std::string& file, const std::string& output) {
    if (!has_script_extension(file))
        return "Only .mw files are allowed.";
    TextFile script = read_text_file(file);
    if (!script.text)
        return fmt::format("Failed to read the file: {}", script.error);

    // Created only once the script has been read, so the refusals above have no open progress line
    // to close. Each return from here on goes through fail or done.
    BuildProgress progress;
    std::error_code ec;
    fs::create_directories(temp_folder, ec);
    if (ec)
        return progress.fail("Failed to create temp directory", ec.message());
    // The link is resolved to the path of the running executable, which becomes the base of the
    // new program.
    fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return progress.fail("Failed to get current binary path", ec.message());
    const std::string temp_copy = fmt::format("{}/marrow", temp_folder);
    // Overwriting also drops a trailer that a stopped build left on the copy; otherwise the append
    // would add a second one.
    fs::copy_file(executable, temp_copy, fs::copy_options::overwrite_existing, ec);
    if (ec)
        return progress.fail("Failed to copy Marrow binary", ec.message());
    // The trailer goes onto the temporary copy, so an earlier result at the final path is
    // untouched if embedding fails.
    if (std::optional<std::string> error = append_trailer(temp_copy, *script.text))
        return progress.fail("Failed to embed script", *error);

    // The output may name folders ("dir/game"): they are made inside the build folder.
    const std::string final_path = fmt::format("{}/{}.exe", build_folder, output);
    // An output of "dir/game" gives .marrow/build/dir/game.exe, so .marrow/build/dir is made here.
    fs::create_directories(fs::path(final_path).parent_path(), ec);
    if (ec)
        return progress.fail("Failed to create build directory", ec.message());
    fs::copy_file(temp_copy, final_path, fs::copy_options::overwrite_existing, ec);
    if (!ec) // a replaced file keeps its old mode; the result must run
        fs::permissions(final_path,
                        fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::add, ec);
    if (ec)
        return progress.fail("Failed to copy final binary", ec.message());

    progress.done();
    write_out(fmt::format("Location: {}\n", final_path));
    // Only the copy and then the folder if it is empty: an earlier build named "tmp/x" lives
    // in the same folder and is not ours to delete.
    fs::remove(temp_copy, ec);
    // Removing a folder that still holds something fails; that error is ignored because the result
    // is already in place.
    fs::remove(temp_folder, ec);
    return std::nullopt;
}

} // namespace marrow
