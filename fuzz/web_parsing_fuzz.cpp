// Fuzz target for what the web server and the client read from peers: request heads, chunked
// request bodies fed in two pieces, the framing of responses fed byte by byte, and JSON text.
// Nothing may crash, read out of bounds or claim more bytes than it was given.
#include "modules/http/json.hpp"
#include "modules/http/response.hpp"
#include "modules/http/web_request.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace marrow::http;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (std::optional<RequestHead> head = parse_request_head(bytes))
        (void)head->keep_alive();
    (void)parse_form(bytes);
    // A chunked body split at a point the input chooses.
    const std::size_t split = size == 0 ? 0 : data[0] % (size + 1);
    ChunkedBody body(1 << 16);
    std::string in(bytes.substr(0, split));
    std::size_t used = 0;
    ChunkedBody::State state = body.feed(in, used);
    if (used > in.size())
        std::abort();
    in.erase(0, used);
    if (state == ChunkedBody::State::More) {
        in += bytes.substr(split);
        body.feed(in, used);
        if (used > in.size())
            std::abort();
    }
    ResponseFrame frame(size > 0 && data[0] & 1);
    for (std::size_t fed = 1; fed <= size && size < 4096; ++fed) {
        const std::optional<std::size_t> end = frame.complete(bytes.substr(0, fed));
        if (end && *end > fed)
            std::abort();
        if (end || !frame.error().empty())
            break;
    }
    (void)parse_response(bytes, false);
    (void)to_json(parse_json(bytes));
    return 0;
}
