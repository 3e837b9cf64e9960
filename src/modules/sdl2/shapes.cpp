// shapes.cpp: the shape builtins. They share the window, the drawing colour and the frame state
// with the sdl2. functions, so both styles mix in one script.
#include "modules/sdl2/shapes.hpp"

#include "interpreter/builtins/arguments.hpp"
#include "modules/sdl2/raster.hpp"
#include "modules/sdl2/sdl_window.hpp"
#include "support/convert.hpp"

#include <array>
#include <optional>

namespace marrow::shapes {
namespace {

// The first N arguments as integers; nullopt when one is missing or not a number.
template <std::size_t N> std::optional<std::array<std::int64_t, N>> numbers(std::span<Value> args) {
    // Extra arguments are ignored. Checking the size first keeps every args[i] below inside the
    // span.
    if (args.size() < N)
        return std::nullopt;
    std::array<std::int64_t, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        // One argument that is not a number discards the whole result, so a caller never sees a
        // partly filled array.
        std::optional<std::int64_t> n = integer_of(args[i]);
        if (!n)
            return std::nullopt;
        out[i] = *n;
    }
    return out;
}

std::int32_t low32(std::int64_t v) {
    return sdl2::wrap32(v);
}
// Keeps the value modulo 2^32: -1 becomes 4294967295 and 4294967296 becomes 0. Nothing is clamped
// or refused.
std::uint32_t low32u(std::int64_t v) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v));
}
// Keeps the value modulo 256 instead of clamping it: 255 stays 255, 256 becomes 0, 300 becomes 44
// and -1 becomes 255.
std::uint8_t low8(std::int64_t v) {
    return static_cast<std::uint8_t>(static_cast<std::uint64_t>(v));
}

// The shape must be a triangle, a circle or a rect, which draw_shape checks beforehand: whatever
// is not one of the first two is read as a rect. The colour is not passed in, since the sink draws
// in the window's current one.
void render(sdl2::RasterSink& sink, const Value& shape, bool filled) {
    if (shape.is(ValueKind::Triangle)) {
        const Triangle& t = shape.as_triangle();
        if (filled)
            sdl2::fill_triangle(sink, t.x1, t.y1, t.x2, t.y2, t.x3, t.y3);
        else
            sdl2::draw_triangle(sink, t.x1, t.y1, t.x2, t.y2, t.x3, t.y3);
    } else if (shape.is(ValueKind::Circle)) {
        const Circle& c = shape.as_circle();
        // The cast undoes the wrapping done by circle(): a script's radius of -1 is stored as
        // 4294967295 and arrives here as -1 again.
        const auto r = static_cast<std::int32_t>(c.radius); // 2^31 and more read as negative
        if (filled)
            sdl2::fill_circle(sink, c.x, c.y, r);
        else
            sdl2::draw_circle(sink, c.x, c.y, r);
    } else {
        const Rect& r = shape.as_rect();
        if (filled)
            sdl2::fill_rect(sink, r.x, r.y, r.w, r.h);
        else
            sdl2::draw_rect(sink, r.x, r.y, r.w, r.h);
    }
}

// The common path of fill and draw. Both arguments are checked before any state changes, so a
// refused call leaves the drawing colour as it was. The answer is null whether or not something
// was drawn.
Value draw_shape(std::span<Value> args, GraphicsContext& g, bool filled) {
    if (args.size() < 2 || !args[1].is(ValueKind::Color))
        return Value();
    const Value& shape = args[0];
    // Needed before render(), whose last branch takes the shape for a rect without asking.
    if (!shape.is(ValueKind::Rect) && !shape.is(ValueKind::Circle) &&
        !shape.is(ValueKind::Triangle))
        return Value();
    const Color c = args[1].as_color();
    // Must come before render(), as the sink uses the current colour. It also happens without a
    // canvas, and the colour is not put back afterwards, so a later clear() fills with it.
    sdl2::set_color(g, c.r, c.g, c.b);
    if (g.canvas != nullptr) {
        // The sink gathers its output and hands it to SDL when destroyed at the end of this block,
        // so the shape is queued before any later clear or present.
        sdl2::WindowSink sink(g.canvas);
        render(sink, shape, filled);
    }
    return Value();
}

} // namespace

Value window(std::span<Value> args, GraphicsContext& g) {
    // Both sizes go on as full 64-bit values, without the narrowing that shapes get. With an
    // unsuitable argument no window is opened, and the answer is null either way.
    if (auto a = numbers<2>(args))
        sdl2::open_window(g, (*a)[0], (*a)[1], "Marrow");
    return Value();
}

Value window_width(std::span<Value>, GraphicsContext& g) {
    auto size = sdl2::window_size(g);
    return size ? Value::number(size->first) : Value();
}

Value window_height(std::span<Value>, GraphicsContext& g) {
    auto size = sdl2::window_size(g);
    return size ? Value::number(size->second) : Value();
}

Value clear(std::span<Value>, GraphicsContext& g) {
    sdl2::clear_screen(g);
    return Value();
}

Value present(std::span<Value>, GraphicsContext& g) {
    sdl2::present_frame(g);
    return Value();
}

Value is_open(std::span<Value>, GraphicsContext& g) {
    // Only reads the flag and handles no events itself, so a loop waiting for the window to close
    // must also call something that does, such as present().
    return Value::boolean(g.is_open);
}

Value rect(std::span<Value> args, BuiltinContext&) {
    auto a = numbers<4>(args);
    if (!a)
        return Value();
    // Positions keep their sign, while sizes wrap to unsigned: a width of -1 is stored as
    // 4294967295.
    return Value::rect(Rect{low32((*a)[0]), low32((*a)[1]), low32u((*a)[2]), low32u((*a)[3])});
}

Value circle(std::span<Value> args, BuiltinContext&) {
    auto a = numbers<3>(args);
    if (!a)
        return Value();
    return Value::circle(Circle{low32((*a)[0]), low32((*a)[1]), low32u((*a)[2])});
}

Value triangle(std::span<Value> args, BuiltinContext&) {
    auto a = numbers<6>(args);
    if (!a)
        return Value();
    const auto& v = *a;
    return Value::triangle(
        Triangle{low32(v[0]), low32(v[1]), low32(v[2]), low32(v[3]), low32(v[4]), low32(v[5])});
}

Value color(std::span<Value> args, BuiltinContext&) {
    auto a = numbers<3>(args);
    if (!a)
        return Value();
    return Value::color(Color{low8((*a)[0]), low8((*a)[1]), low8((*a)[2])});
}

Value fill(std::span<Value> args, GraphicsContext& g) {
    return draw_shape(args, g, true);
}

Value draw(std::span<Value> args, GraphicsContext& g) {
    return draw_shape(args, g, false);
}

std::span<const BuiltinEntry> builtins() {
    // Functions that need the window go through with_graphics, which supplies their
    // GraphicsContext. The four that only build values are entered directly and work without a
    // window.
    static constexpr BuiltinEntry table[] = {
        {"window",
         sdl2::with_graphics<window>,
         {"width, height", "null", "Opens the window, titled Marrow.", "window(640, 480)"}},
        {"window_width",
         sdl2::with_graphics<window_width>,
         {"", "Number, or null", "The window's width; null without a window.",
          "let w = window_width();"}},
        {"window_height",
         sdl2::with_graphics<window_height>,
         {"", "Number, or null", "The window's height; null without a window.",
          "let h = window_height();"}},
        {"clear",
         sdl2::with_graphics<clear>,
         {"", "null", "Fills the window with the draw colour.", "clear()"}},
        {"present",
         sdl2::with_graphics<present>,
         {"", "null", "Shows what was drawn and ends the frame (events, timing).", "present()"}},
        {"is_open",
         sdl2::with_graphics<is_open>,
         {"", "Boolean", "Whether the window is open (closing it makes this false).",
          "while is_open() { present(); }"}},
        {"rect",
         rect,
         {"x, y, width, height", "Rect, or null", "A rectangle shape for draw and fill.",
          "let box = rect(10, 10, 50, 20);"}},
        {"circle",
         circle,
         {"x, y, radius", "Circle, or null", "A circle shape for draw and fill.",
          "let ball = circle(100, 100, 8);"}},
        {"triangle",
         triangle,
         {"x1, y1, x2, y2, x3, y3", "Triangle, or null", "A triangle shape for draw and fill.",
          "let ship = triangle(0, 10, 5, 0, 10, 10);"}},
        {"color",
         color,
         {"r, g, b", "Color, or null", "A colour from three components (0 to 255).",
          "let red = color(255, 0, 0);"}},
        {"fill",
         sdl2::with_graphics<fill>,
         {"shape, color", "null", "Draws the shape filled with the colour.",
          "fill(rect(0, 0, 10, 10), color(0, 0, 255))"}},
        {"draw",
         sdl2::with_graphics<draw>,
         {"shape, color", "null", "Draws the shape's outline in the colour.",
          "draw(circle(50, 50, 20), color(255, 255, 255))"}},
    };
    // The returned span refers to the table itself, which has to be static to outlive this call.
    return table;
}

} // namespace marrow::shapes
