// Fuzz target for the server's request handling: any bytes, as a first receive would return
// them, give a complete response (a registered page or the 404 response), with no socket, and
// the same one as a lookup of the fully decoded path (the server skips decoding plain ASCII).
#include "modules/http/request.hpp"
#include "modules/http/routes.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// A few pages whose paths need decoding to match: plain, non-ASCII, U+FFFD, a query.
bool register_pages() {
    marrow::http::add_route("/", "<h1>Hi</h1>");
    marrow::http::add_route("/\u00e9t\u00e9", "summer");
    marrow::http::add_route("/\uFFFD", "replaced");
    marrow::http::add_route("/?q=1", "query");
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool registered = register_pages();
    (void)registered;
    std::string_view received(reinterpret_cast<const char*>(data),
                              std::min(size, marrow::http::max_request_bytes));
    const auto answer = marrow::http::respond(received);
    const std::string& response = *answer;
    if (!response.starts_with("HTTP/1.1 200 OK\r\n") &&
        response != marrow::http::not_found_response)
        std::abort();
    const auto page = marrow::http::find_route(marrow::http::request_path(received));
    if (page ? answer != page : response != marrow::http::not_found_response)
        std::abort();
    return 0;
}
