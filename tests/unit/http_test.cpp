// The http. module's pure parts: what the server answers to the bytes of a first receive, how the
// client splits a URL and words its request, the JSON text; and the client's size limit against
// a real endless peer on loopback.
#include "modules/http/client.hpp"
#include "modules/http/json.hpp"
#include "modules/http/request.hpp"
#include "modules/http/response.hpp"
#include "modules/http/routes.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cmath>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace marrow::http {
namespace {

// Checks the HTTP pieces mostly as functions from text to text, so that almost no test needs a
// network. On the server side, path_cases serves twice: request_path must extract the path, and
// respond must then reach the page registered under it. On the client side, the tests follow a
// request in order: split_url yields a Target, request_text words it, ResponseFrame finds where
// the answer ends and parse_response takes it apart. Only the size limit test opens a socket,
// against EndlessPeer's thread. The JSON tests run parse_json and to_json against each other and
// then to_json alone on values that JSON text cannot produce.
struct PathCase {
    const char* why;
    std::string_view received;
    std::string_view path;
};

// The path is the second word of the request, and "/" stands in when there is none: "GET\x1c/f" is
// a single word because \x1c does not split. Bad UTF-8 is replaced, not refused, and the number of
// U+FFFD matters: the cut \xe2\x82 gives one, the overlong \xc0\xaf gives two. The NUL row passes
// its length, 9, because a string_view made from a plain literal would stop at the NUL.
const PathCase path_cases[] = {
    {"a request line", "GET /a HTTP/1.1\r\nHost: x\r\n\r\n", "/a"},
    {"nothing received", "", "/"},
    {"one word", "GET", "/"},
    {"only white space", " \t\r\n", "/"},
    {"leading white space and runs", "\r\n  GET \t /b  c", "/b"},
    {"the query stays", "GET /?x=1#f HTTP/1.1", "/?x=1#f"},
    {"no-break space and ideographic space split", "GET\u00a0/c\u3000HTTP", "/c"},
    {"next line (U+0085) splits", "GET\u0085/d", "/d"},
    {"vertical tab and form feed split", "GET\v/e\f", "/e"},
    {"information separators do not split", "GET\x1c/f", "/"},
    {"a stray byte is one U+FFFD", "GET /\xff\xfe x", "/\uFFFD\uFFFD"},
    {"a cut character is one U+FFFD", "GET /\xe2\x82", "/\uFFFD"},
    {"an overlong form is U+FFFD per byte", "GET /\xc0\xaf", "/\uFFFD\uFFFD"},
    {"a surrogate is U+FFFD per byte after its lead", "GET /\xed\xa0\x80", "/\uFFFD\uFFFD\uFFFD"},
    {"an invalid method does not shift the path", "\xff\xff /g", "/g"},
    {"a NUL stays in the path", std::string_view("GET /\0h x", 9), std::string_view("/\0h", 3)},
};

TEST(HttpServer, RequestPath) {
    for (const PathCase& c : path_cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(request_path(c.received), c.path);
    }
}

// The server reads plain ASCII requests without decoding them: it finds the same pages.
TEST(HttpServer, ResponsesFollowTheDecodedPath) {
    for (const PathCase& c : path_cases) {
        SCOPED_TRACE(c.why);
        // Several rows share the path "/", so this adds a route that exists already. The row's own
        // text is therefore not always the page found, and the check below compares with what
        // find_route returns.
        add_route(std::string(c.path), c.why);
        const auto page = find_route(c.path);
        ASSERT_NE(page, nullptr);
        // Compares the pointers, not the texts, so respond must hand out the very page held by the
        // table and not an equal copy.
        EXPECT_EQ(respond(c.received), page);
    }
}

TEST(HttpServer, Responses) {
    add_route("/unit", "<b>ü</b>");
    // A second route for the same path changes nothing: the first page is still the one served
    // below.
    add_route("/unit", "later");
    // The length counts bytes: 3 for the opening tag, 2 for the ü in UTF-8 and 4 for the closing
    // tag make 9.
    EXPECT_EQ(*respond("GET /unit HTTP/1.1\r\n\r\n"),
              "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 9\r\n\r\n<b>ü</b>");
    // Paths match exactly, so the trailing slash makes this another path than "/unit".
    const std::string& missing = *respond("GET /unit/ HTTP/1.1\r\n\r\n");
    EXPECT_EQ(missing, not_found_response);
    EXPECT_EQ(missing.size(), 80u);
}

struct UrlCase {
    const char* why;
    std::string_view url;
    std::string_view host;
    std::uint16_t port;
    std::string_view path;
};

const UrlCase url_cases[] = {
    {"scheme, host, port, path", "http://a:8080/x", "a", 8080, "/x"},
    {"only a host", "example", "example", 80, "/"},
    {"white space trimmed", "\u3000 http://h/p \n", "h", 80, "/p"},
    {"a leading plus", "h:+81/", "h", 81, "/"},
    {"leading zeros", "h:0081", "h", 81, "/"},
    {"the largest port", "h:65535", "h", 65535, "/"},
    {"too large", "h:65536/", "h", 80, "/"},
    {"not a number", "h:abc", "h", 80, "/"},
    {"signed", "h:-1", "h", 80, "/"},
    {"two plus signs", "h:++1", "h", 80, "/"},
    {"empty", "h:/q", "h", 80, "/q"},
    {"trailing text", "h:80x", "h", 80, "/"},
    {"the first colon splits", "h:1:2/", "h", 80, "/"},
    {"a colon in the path is the path's", "h/a:b", "h", 80, "/a:b"},
    {"the scheme is case-sensitive", "HTTP://h/", "HTTP", 80, "//h/"},
    {"https on 443", "https://h/s", "h", 443, "/s"},
    {"https on its own port", "https://h:8443", "h", 8443, "/"},
    {"https with a bad port", "https://h:x/", "h", 443, "/"},
};

TEST(HttpClient, SplitUrl) {
    for (const UrlCase& c : url_cases) {
        SCOPED_TRACE(c.why);
        SplitUrl split = split_url(c.url);
        ASSERT_TRUE(split.target.has_value()) << split.error;
        EXPECT_EQ(split.target->host, c.host);
        EXPECT_EQ(split.target->port, c.port);
        EXPECT_EQ(split.target->path, c.path);
    }
}

TEST(HttpClient, RefusedUrls) {
    // White space at the ends is trimmed, as in the table above, but inside the URL it is refused.
    // The path is copied into the request line, where a space would split it and a CR LF would
    // start a header line of its own.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"http://h/a\r\nX: 1", "URL must not contain spaces or control characters"},
        {"http://h/a b", "URL must not contain spaces or control characters"},
        {"h\t/", "URL must not contain spaces or control characters"},
        {std::string_view("h/\0", 3), "URL must not contain spaces or control characters"},
        {"h/\x7f", "URL must not contain spaces or control characters"},
    };
    for (const auto& [url, message] : cases) {
        SCOPED_TRACE(url);
        SplitUrl split = split_url(url);
        EXPECT_FALSE(split.target.has_value());
        EXPECT_EQ(split.error, message);
    }
}

TEST(HttpClient, RequestText) {
    Target target{"a", 8080, false, "/x"};
    EXPECT_EQ(request_text("GET", target, ""),
              "GET /x HTTP/1.1\r\nHost: a\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    // Content-Length counts bytes, so the single character é is announced as 2.
    EXPECT_EQ(request_text("POST", target, "é"),
              "POST /x HTTP/1.1\r\nHost: a\r\nConnection: close\r\nContent-Length: 2\r\n\r\né");
}

// A loopback peer that answers every connection with bytes without end.
class EndlessPeer {
  public:
    // Socket, bind and listen are all done before the thread starts. A client may therefore
    // connect as soon as the constructor returns: the connection waits in the backlog until accept
    // takes it.
    EndlessPeer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in address is still zero, which makes bind pick a free one; getsockname then
        // writes the chosen port back into address.
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 1);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            // One connection is accepted and the thread ends with it, so a peer serves a single
            // request.
            int fd = ::accept(listener_, nullptr, nullptr);
            std::string chunk(65536, 'a');
            // The loop ends when send fails, which happens once the client has closed its side.
            // MSG_NOSIGNAL turns that into an error return; without it the SIGPIPE would kill the
            // test process.
            while (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
            }
            ::close(fd);
        });
    }
    ~EndlessPeer() {
        // The thread reads listener_ through this, so it must be finished before the descriptor is
        // closed and the object goes away. The join waits for accept and then for send to fail: a
        // client has to connect, and hang up, before the peer is destroyed.
        thread_.join();
        ::close(listener_);
    }
    std::uint16_t port() const { return port_; }

  private:
    int listener_;
    std::uint16_t port_;
    std::thread thread_;
};

TEST(HttpClient, EndlessAnswerStopsAtTheLimit) {
    EndlessPeer peer;
    // The limit is 1 MiB, passed explicitly to keep the transfer short. The peer never closes
    // first, so this call returns only because the client gives up at the limit.
    Value result = http_request("http://127.0.0.1:" + std::to_string(peer.port()) + "/", "GET", "",
                                std::size_t{1} << 20);
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error_message(), "Failed to read response: Response too large");
}

struct FrameCase {
    const char* why;
    std::string_view bytes; // a complete response followed by what must not be read
    std::size_t length;     // where the response ends; 0: it runs until the close
    bool head = false;
};

const FrameCase frame_cases[] = {
    {"content length", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcEXTRA", 41},
    {"no body for 204", "HTTP/1.1 204 No Content\r\nContent-Length: 3\r\n\r\nabc", 46},
    {"no body for HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", 38, true},
    {"chunked with extension and trailer",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n0\r\nT: 1\r\n\r\nEXTRA",
     70},
    {"interim response first",
     "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\ncontent-length: 1\r\n\r\nxEXTRA", 64},
    {"until the close", "HTTP/1.0 200 OK\r\n\r\nabc", 0},
    {"not HTTP", "hello\r\n\r\nworld", 0},
};

// Fed byte by byte, as the worst split of a real connection would deliver it.
TEST(HttpResponse, FrameEndsWhereTheFramingSays) {
    for (const FrameCase& c : frame_cases) {
        SCOPED_TRACE(c.why);
        ResponseFrame frame(c.head);
        std::optional<std::size_t> end;
        std::size_t fed = 0;
        // Each call passes the whole prefix received so far, one byte longer than before, and not
        // just the new byte.
        while (!end && fed < c.bytes.size())
            end = frame.complete(c.bytes.substr(0, ++fed));
        // An unset end can mean "more bytes needed" or "broken", and error() tells the two apart.
        // The rows that run until the close must stay in the first state.
        EXPECT_TRUE(frame.error().empty());
        EXPECT_EQ(end.value_or(0), c.length);
        if (end) {
            EXPECT_EQ(fed, c.length); // nothing read past the end
        }
    }
}

TEST(HttpResponse, BrokenFramingIsAnError) {
    // In order: a length with trailing text, two lengths that disagree, a chunk size that is not
    // hexadecimal, and a chunk of size 1 whose data "a" is followed by "b" where its CR LF
    // belongs.
    for (std::string_view bytes : {
             "HTTP/1.1 200 OK\r\nContent-Length: 3x\r\n\r\n",
             "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n",
             "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
             "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nabc\r\n",
         }) {
        SCOPED_TRACE(bytes);
        ResponseFrame frame(false);
        EXPECT_FALSE(frame.complete(bytes));
        EXPECT_FALSE(frame.error().empty());
    }
}

// The interim 100 is skipped, so the status is that of the second response. The chunks "ab" and
// "c" are joined, header names come out in lower case in the order received, and the blanks around
// a value are cut.
TEST(HttpResponse, PartsWithoutChunkedFraming) {
    std::optional<ParsedResponse> parsed =
        parse_response("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\nTransfer-Encoding: "
                       "chunked\r\nX-A:  b \r\n\r\n2\r\nab\r\n1\r\nc\r\n0\r\n\r\n",
                       false);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->status, 404);
    EXPECT_EQ(parsed->body, "abc");
    ASSERT_EQ(parsed->headers.size(), 2u);
    EXPECT_EQ(parsed->headers[1], (std::pair<std::string, std::string>{"x-a", "b"}));
}

// Each document read, then written back by to_json: the canonical text.
TEST(HttpJson, ParseRoundTrips) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"( {"z": 1, "a": {"y": [], "b": {}}, "z": 2} )", R"({"z":2,"a":{"y":[],"b":{}}})"},
        {"[true, false, null]", "[true,false,null]"},
        {"[0, -7, 9223372036854775807, -9223372036854775808]",
         "[0,-7,9223372036854775807,-9223372036854775808]"},
        {"[9223372036854775808, -1e21]", "[9223372036854776000,-1000000000000000000000]"},
        {"[2.5, -1.25e-3, 1E2]", "[2.5,-0.00125,100]"},
        {R"(["\"\\\/\b\f\n\r\t", "\u00e9\u2713", "\ud83d\ude00", "\u0000"])",
         R"(["\"\\/\b\f\n\r\t","é✓","😀","\u0000"])"},
        {R"("é")", R"("é")"},
        {"7", "7"},
    };
    for (const auto& [text, canonical] : cases) {
        SCOPED_TRACE(text);
        const Value value = parse_json(text);
        ASSERT_FALSE(value.is_error()) << value.error_message();
        EXPECT_EQ(to_json(value), canonical);
        EXPECT_EQ(to_json(parse_json(to_json(value))), canonical);
    }
    // The largest 64-bit signed integer is still a Number; one more no longer fits and becomes a
    // Float, which is why it is written above with rounded last digits.
    EXPECT_TRUE(parse_json("[9223372036854775808]").as_array()[0].is(ValueKind::Float));
    EXPECT_TRUE(parse_json("[9223372036854775807]").as_array()[0].is(ValueKind::Number));
}

TEST(HttpJson, InvalidDocumentsNameThePlace) {
    // Columns count from 1 and name the place where reading could not go on, which may lie past
    // the cause. The lone surrogate is reported at column 8, the quote where a second escape
    // should have begun, and "tru" at column 10, where its "e" is missing. The number too large
    // for a double is reported at its last digit.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", "line 1, column 1"},
        {"[1,\n 2,,]", "line 2, column 4"},
        {R"({"a" 1})", "line 1, column 6"},
        {"[1] x", "line 1, column 5"},
        {R"("\ud800")", "line 1, column 8"},
        {R"("\x")", "line 1, column 3"},
        {"\"a\nb\"", "line 1, column 3"},
        {"[01]", "line 1, column 3"},
        {"\"\xff\"", "line 1, column 2"},
        {R"({"a": tru})", "line 1, column 10"},
        {"[1e400]", "line 1, column 6"},
    };
    for (const auto& [text, place] : cases) {
        SCOPED_TRACE(text);
        const Value value = parse_json(text);
        ASSERT_TRUE(value.is_error());
        EXPECT_TRUE(value.error_message().starts_with(fmt::format("Invalid JSON at {}: ", place)))
            << value.error_message();
    }
}

TEST(HttpJson, NestingIsBounded) {
    // Nesting of exactly max_json_depth is still accepted.
    const std::string fine = std::string(max_json_depth, '[') + std::string(max_json_depth, ']');
    EXPECT_FALSE(parse_json(fine).is_error());
    const std::string deep(10'000'000, '[');
    const Value refused = parse_json("\n" + deep);
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error_message(),
              "Invalid JSON at line 2, column 1001: nesting deeper than 1000 levels");
}

// Gives depth + 1 arrays, since the innermost empty one is there before the loop: a depth of 2 is
// written as [[[]]].
Value nested_array(std::size_t depth) {
    Value value = Value::array({});
    for (std::size_t i = 0; i < depth; ++i)
        value = Value::array({value});
    return value;
}

TEST(HttpJson, Texts) {
    DictData dict;
    dict.set("a\"b", Value::number(-3));
    dict.set("c", Value::array({Value::float_(0.5), Value::float_(2.0)}));
    // The string row passes its length, 13 bytes with é counting as two, to carry the NUL along.
    // NaN and the infinities have no JSON form and become null, as do kinds such as rectangles and
    // errors. A float with a whole value is written without a fraction, so 2.0 gives 2.
    const std::pair<Value, std::string_view> cases[] = {
        {Value::array({Value::number(1), Value::float_(2.5), Value::string("a"),
                       Value::boolean(true), Value::null()}),
         R"([1,2.5,"a",true,null])"},
        {Value::dict(dict), R"({"a\"b":-3,"c":[0.5,2]})"},
        {Value::string(std::string("\"\\\n\r\t\b\f\x01\x1f\0/é", 13)),
         R"("\"\\\n\r\t\b\f\u0001\u001f\u0000/é")"},
        {Value::float_(NAN), "null"},
        {Value::float_(INFINITY), "null"},
        {Value::float_(-INFINITY), "null"},
        {Value::float_(1e21), "1000000000000000000000"},
        {Value::rect({0, 0, 1, 1}), "null"},
        {Value::error("x"), "null"},
    };
    for (const auto& [value, json] : cases) {
        SCOPED_TRACE(json);
        EXPECT_EQ(to_json(value), json);
    }
}

TEST(HttpJson, DeepNestingNeedsNoStack) {
    const std::size_t depth = 300000; // far past what recursion on an 8 MB stack survives
    // The nested value is a temporary freed at the end of this statement, so releasing it has to
    // survive the same depth as writing it.
    std::string json = to_json(nested_array(depth));
    EXPECT_EQ(json.size(), 2 * (depth + 1));
    // The opening brackets fill positions 0 to depth, so the four characters from depth - 1 are
    // the last two opening and the first two closing ones.
    EXPECT_EQ(json.substr(depth - 1, 4), "[[]]");
}

} // namespace
} // namespace marrow::http
