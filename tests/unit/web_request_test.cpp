// The web server's pure parts: request heads, percent-decoding, forms, chunked bodies as they
// arrive, static paths, HTTP dates.
#include "modules/http/static_files.hpp"
#include "modules/http/web_request.hpp"

#include <gtest/gtest.h>

namespace marrow::http {
namespace {

TEST(WebRequest, ChunkedBodyAcrossAnySplit) {
    // Two chunks of 3 and 2 bytes, with an extension after the first size and a trailer field at
    // the end. NEXT stands for bytes that follow on the same connection and must not be consumed.
    const std::string_view wire = "3;x=1\r\nabc\r\n2\r\nde\r\n0\r\nTrailer: t\r\n\r\nNEXT";
    // The last split falls right before NEXT, where the first feed already has the complete body.
    for (std::size_t split = 0; split <= wire.size() - 4; ++split) {
        SCOPED_TRACE(split);
        ChunkedBody body(100);
        std::string in(wire.substr(0, split));
        std::size_t used = 0;
        ChunkedBody::State state = body.feed(in, used);
        // feed reports in used how much it took. The caller drops that part and offers the
        // remainder again with the new bytes in front of nothing lost, so a size line cut in two
        // is seen whole.
        in.erase(0, used);
        in += wire.substr(split);
        // Feeding again is right only while more is wanted; after Done, in already starts with the
        // bytes that follow.
        if (state == ChunkedBody::State::More) {
            state = body.feed(in, used);
            in.erase(0, used);
        }
        ASSERT_EQ(state, ChunkedBody::State::Done);
        EXPECT_EQ(body.body(), "abcde");
        EXPECT_EQ(in, "NEXT");
    }
}

TEST(WebRequest, ChunkedBodyRefusals) {
    // Sizes are hexadecimal: b is 11, over the limit of 10, and is refused from the size line
    // alone. Twenty f digits need 80 bits and count as malformed, not as too large. XY stands
    // where the line break after the data belongs.
    const std::pair<std::string_view, ChunkedBody::State> cases[] = {
        {"zz\r\n", ChunkedBody::State::Bad},
        {"3\r\nabcXY", ChunkedBody::State::Bad},
        {"\r\n", ChunkedBody::State::Bad},
        {"b\r\n", ChunkedBody::State::TooLarge},
        {"ffffffffffffffffffff\r\n", ChunkedBody::State::Bad},
    };
    for (const auto& [wire, want] : cases) {
        SCOPED_TRACE(wire);
        ChunkedBody body(10);
        std::size_t used = 0;
        EXPECT_EQ(body.feed(wire, used), want);
    }
}

TEST(WebRequest, Heads) {
    std::optional<RequestHead> head =
        parse_request_head("GET /a?b=1 HTTP/1.1\r\nHost: x\r\nX-Long:  v v \r\nConnection: close");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->method, "GET");
    EXPECT_EQ(head->target, "/a?b=1");
    EXPECT_EQ(*head->field("x-long"), "v v");
    EXPECT_FALSE(head->keep_alive());
    // HTTP/1.1 keeps the connection unless told to close it; HTTP/1.0 closes it unless asked to
    // keep it.
    EXPECT_TRUE(parse_request_head("GET / HTTP/1.1")->keep_alive());
    EXPECT_FALSE(parse_request_head("GET / HTTP/1.0")->keep_alive());
    EXPECT_TRUE(parse_request_head("GET / HTTP/1.0\r\nConnection: Keep-Alive")->keep_alive());
    for (std::string_view bad :
         {"GET /", "GET  / HTTP/1.1", "GET / HTTP/2", "G(T / HTTP/1.1",
          "GET / HTTP/1.1\r\nno colon", "GET / HTTP/1.1\r\n folded: x", "GET / HTTP/1.1 extra"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_request_head(bad));
    }
}

TEST(WebRequest, DecodingAndForms) {
    // The flag turns plus signs into spaces, as forms need. Broken escapes such as %zz and a
    // cut-off %4 stay as written, and an escaped plus stays a plus even in a form.
    EXPECT_EQ(percent_decode("a%20b+c%2F%zz%4", false), "a b+c/%zz%4");
    EXPECT_EQ(percent_decode("a+b%2B", true), "a b+");
    // Pairs are split before they are decoded, so %26 ends up as a value and not as a separator.
    // The last a wins, the empty pair is skipped and c without an equals sign gets an empty value.
    const Fields form = parse_form("a=1&b=x+y&&c&a=2&%C3%A9=%26");
    const Fields want = {{"a", "2"}, {"b", "x y"}, {"c", ""}, {"é", "&"}};
    EXPECT_EQ(form, want);
}

TEST(WebRequest, HttpDates) {
    EXPECT_EQ(http_date(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(parse_http_date("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
    // Only the fixed-length form is accepted: the older form with a full day name fails, as does
    // an unknown month.
    EXPECT_FALSE(parse_http_date("Sunday, 06-Nov-94 08:49:37 GMT"));
    EXPECT_FALSE(parse_http_date("Sun, 06 Nox 1994 08:49:37 GMT"));
}

TEST(WebRequest, ContentTypes) {
    EXPECT_EQ(content_type_for("a/b.HTML"), "text/html; charset=utf-8");
    EXPECT_EQ(content_type_for("x.png"), "image/png");
    // The dot belongs to the folder, so the file has no extension and gets the general type.
    EXPECT_EQ(content_type_for("dir.d/file"), "application/octet-stream");
}

} // namespace
} // namespace marrow::http
