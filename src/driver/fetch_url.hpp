// Downloads through the external program curl: the module repository is reached only this way.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace marrow {

// The most one download may bring: far more than any module file.
inline constexpr std::size_t max_download_bytes = std::size_t{64} << 20;
// The time limits of one download: to connect, without a byte arriving, and in all. The
// environment variable MARROW_FETCH_TIMEOUT (whole seconds) lowers the total, and the other two
// with it.
inline constexpr int connect_seconds = 10;
inline constexpr int stall_seconds = 30;
inline constexpr int total_seconds = 300;

struct FetchResult {
    std::optional<std::string> body; // absent on failure
    std::string error;               // "curl is not installed" or "Failed to fetch URL: ..."
    // When a bound stopped the download, the reason ("larger than 64 MB", "timed out after 300
    // seconds"); empty otherwise.
    std::string bound;
};

// Runs `curl -s -f -L` with its time limits and the url (found through PATH, no shell, standard
// input from the null device) and returns its standard output, which must be valid UTF-8, when
// it exits with status 0. A body beyond max_download_bytes, or a child still running past the
// total time, is cut off: the child is killed and the result is a failure with its bound. So is a
// download under a requested interrupt (support/interrupt.hpp), with the bound "interrupted".
FetchResult fetch_url(const std::string& url);

} // namespace marrow
