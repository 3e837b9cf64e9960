// Downloads through the external program curl: the module repository is reached only this way.
#pragma once

#include <optional>
#include <string>

namespace marrow {

struct FetchResult {
    std::optional<std::string> body; // absent on failure
    std::string error;               // "curl is not installed" or "Failed to fetch URL: ..."
};

// Runs `curl -s -f -L url` (found through PATH, no shell, standard input from the null device)
// and returns its standard output, which must be valid UTF-8, when it exits with status 0.
FetchResult fetch_url(const std::string& url);

} // namespace marrow
