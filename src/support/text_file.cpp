#include "support/text_file.hpp"

#include "support/memory_budget.hpp"
#include "support/utf8_text.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace marrow {
namespace {

constexpr std::size_t first_chunk = std::size_t{1} << 16;

// Bytes read so far, in a block grown with realloc: a large block grows by remapping its pages
// rather than copying them, and no page is touched before a read fills it. (A std::string would
// zero-fill every page first and at least double its capacity on each growth, reaching twice the
// limit.)
class ReadBuffer {
  public:
    ReadBuffer() = default;
    ~ReadBuffer() {
        std::free(data_);
        refund_memory(capacity_);
    }
    ReadBuffer(const ReadBuffer&) = delete;
    ReadBuffer& operator=(const ReadBuffer&) = delete;

    char* free_space() { return data_ + used_; }
    std::size_t free_bytes() const { return capacity_ - used_; }
    std::size_t used() const { return used_; }
    std::size_t capacity() const { return capacity_; }
    void add_used(std::size_t count) { used_ += count; }
    std::string_view bytes() const { return {data_, used_}; }

    // The block is not taken through operator new, so it takes its share of the memory budget
    // itself; past the budget it fails as realloc does.
    bool grow_to(std::size_t capacity) {
        if (!charge_memory(capacity - capacity_)) {
            errno = ENOMEM;
            return false;
        }
        void* grown = std::realloc(data_, capacity);
        if (grown == nullptr) {
            refund_memory(capacity - capacity_);
            return false;
        }
        data_ = static_cast<char*>(grown);
        capacity_ = capacity;
        return true;
    }

  private:
    char* data_ = nullptr;
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
};

// Reads fd to its end; false with errno set on failure. The buffer grows by doubling but never
// past max_bytes + 1, the one byte that tells a file of exactly max_bytes from a longer one.
bool read_all(int fd, std::size_t max_bytes, std::size_t size_hint, ReadBuffer& buffer) {
    const std::size_t cap_limit = max_bytes + 1;
    if (!buffer.grow_to(std::min(cap_limit, std::max(first_chunk, size_hint + 1))))
        return false; // realloc has set ENOMEM
    for (;;) {
        if (buffer.free_bytes() == 0) {
            if (buffer.capacity() == cap_limit) {
                errno = EFBIG;
                return false;
            }
            if (!buffer.grow_to(std::min(cap_limit, buffer.capacity() * 2)))
                return false;
        }
        ssize_t got = ::read(fd, buffer.free_space(), buffer.free_bytes());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false; // reading a folder fails here: "Is a directory"
        if (got == 0)
            return true;
        buffer.add_used(static_cast<std::size_t>(got));
    }
}

} // namespace

TextFile read_text_file(const std::string& path, std::size_t max_bytes) {
    TextFile result;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.error = std::strerror(errno);
        return result;
    }
    std::size_t size_hint = 0;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        size_hint = static_cast<std::size_t>(info.st_size);
        if (S_ISREG(info.st_mode) && size_hint > max_bytes) { // fail before reading any of it
            ::close(fd);
            result.error = std::strerror(EFBIG);
            return result;
        }
    }
    ReadBuffer buffer;
    if (!read_all(fd, max_bytes, size_hint, buffer)) {
        result.error = std::strerror(errno);
        ::close(fd);
        return result;
    }
    ::close(fd);
    if (!is_valid_utf8(buffer.bytes())) {
        result.error = "stream did not contain valid UTF-8";
        return result;
    }
    result.text = std::string(buffer.bytes());
    return result;
}

LineRead read_line(std::FILE* in, std::string& line, std::size_t max_bytes) {
    line.clear();
    std::array<char, std::size_t{1} << 16> chunk{};
    std::size_t used = 0;
    LineRead result = LineRead::line;
    ::flockfile(in);
    try {
        for (;;) {
            int c = ::getc_unlocked(in);
            if (c == EOF) {
                if (line.empty() && used == 0)
                    result = LineRead::end;
                break;
            }
            if (c == '\n')
                break;
            if (line.size() + used == max_bytes) {
                ::ungetc(c, in);
                result = LineRead::too_long;
                break;
            }
            chunk[used++] = static_cast<char>(c);
            if (used == chunk.size()) {
                line.append(chunk.data(), used);
                used = 0;
            }
        }
        line.append(chunk.data(), used);
    } catch (const std::bad_alloc&) {
        result = LineRead::no_memory;
    }
    ::funlockfile(in);
    return result;
}

} // namespace marrow
