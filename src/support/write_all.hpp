// Writing a whole buffer to a file descriptor with write(2).
#pragma once

#include <string_view>

namespace marrow {

// Writes all of text, no buffer, no allocation: goes on after short writes, retries what a signal
// interrupted and waits when the descriptor was left non-blocking by whoever opened it. Returns 0
// or the errno of the failure (EIO for a write that took nothing).
int write_all(int fd, std::string_view text) noexcept;

} // namespace marrow
