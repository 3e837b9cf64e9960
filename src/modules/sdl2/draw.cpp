// draw.cpp: the sdl2. drawing functions. Every check is made and every Error value returned also
// without a window; with valid arguments and no window only set_draw_color has an effect.
#include "modules/sdl2/draw.hpp"

#include "modules/sdl2/arguments.hpp"
#include "modules/sdl2/raster.hpp"
#include "modules/sdl2/sdl_window.hpp"

#include <vector>

namespace marrow::sdl2 {
namespace {

// Keeps the lowest eight bits, so values wrap instead of saturating: 256 becomes 0, 300 becomes 44
// and -1 becomes 255.
std::uint8_t low8(std::int64_t v) {
    return static_cast<std::uint8_t>(static_cast<std::uint64_t>(v));
}

// Runs a rasteriser into the window, if there is one.
template <class Draw> Value into_window(GraphicsContext& g, Draw draw) {
    // The rasteriser runs before this returns, so callers may capture their locals by reference.
    // The result is the same empty Value with or without a window.
    if (g.canvas != nullptr) {
        WindowSink sink(g.canvas);
        draw(sink);
    }
    return Value();
}

// The usable [x, y] points of a polygon argument: elements that are not arrays of at least two
// numbers are skipped.
std::vector<PointF> read_points(const ArrayItems& items) {
    std::vector<PointF> points;
    for (const Value& item : items) {
        if (!item.is(ValueKind::Array))
            continue;
        const ArrayItems& pair = item.as_array();
        if (pair.size() < 2)
            continue;
        // Polygon points stay doubles and keep their fractions, unlike the integer arguments of
        // the other functions. Any other kind of value gives no coordinate, which drops the whole
        // point.
        auto coordinate = [](const Value& v) -> std::optional<double> {
            if (v.is(ValueKind::Float))
                return v.as_float();
            if (v.is(ValueKind::Number))
                return static_cast<double>(v.as_number());
            return std::nullopt;
        };
        std::optional<double> x = coordinate(pair[0]), y = coordinate(pair[1]);
        // Elements past the second are ignored, so [1, 2.5, 9] gives the point (1, 2.5). Order is
        // kept, so the neighbours of a skipped point become adjacent corners.
        if (x && y)
            points.push_back({*x, *y});
    }
    return points;
}

// The shared body of both polygon functions. The minimum is compared with the usable points, not
// the array's length: fill_polygon with [[0,0],[5,5],[4]] has two of the three it needs and
// returns an Error.
template <class Draw>
Value polygon(std::span<Value> args, GraphicsContext& g, std::string_view function,
              std::size_t minimum, Draw draw) {
    if (args.empty())
        return Value::error(std::string(function) + " requires an array of [x,y] points");
    if (!args[0].is(ValueKind::Array))
        return Value::error(std::string(function) + ": argument must be an array of [x,y] pairs");
    std::vector<PointF> points = read_points(args[0].as_array());
    if (points.size() < minimum)
        return Value::error(std::string(function) + " requires at least " +
                            std::to_string(minimum) + " points");
    return into_window(g, [&](RasterSink& sink) { draw(sink, points); });
}

} // namespace

// Alpha is optional and defaults to 255, fully opaque. The colour goes into the context rather
// than to a canvas, so it can be set before a window exists.
Value set_draw_color(std::span<Value> args, GraphicsContext& g) {
    auto a = numbers<3>("set_draw_color", args);
    if (!a.ok())
        return a.error;
    std::uint8_t alpha = 255;
    if (args.size() >= 4) {
        std::optional<std::int64_t> n = integer_of(args[3]);
        if (!n)
            return number_error("set_draw_color", 4);
        alpha = low8(*n);
    }
    set_color(g, low8(a.v[0]), low8(a.v[1]), low8(a.v[2]), alpha);
    return Value();
}

Value draw_point(std::span<Value> args, GraphicsContext& g) {
    auto a = numbers<2>("draw_point", args);
    if (!a.ok())
        return a.error;
    const std::int32_t x = wrap32(a.v[0]), y = wrap32(a.v[1]);
    // A point is drawn as a line that starts and ends on the same pixel.
    return into_window(g, [&](RasterSink& sink) { plot_line(sink, x, y, x, y); });
}

Value draw_line(std::span<Value> args, GraphicsContext& g) {
    auto a = numbers<4>("draw_line", args);
    if (!a.ok())
        return a.error;
    // This one passes the canvas on directly instead of going through a sink. Each coordinate is
    // wrapped to 32 bits first and clamped after that, so 4294967301 counts as 5 and is not pulled
    // to the clamp's limit.
    if (g.canvas != nullptr)
        draw_line(g.canvas, clamp_coord(wrap32(a.v[0])), clamp_coord(wrap32(a.v[1])),
                  clamp_coord(wrap32(a.v[2])), clamp_coord(wrap32(a.v[3])));
    return Value();
}

Value draw_rect(std::span<Value> args, GraphicsContext& g) {
    auto a = numbers<4>("draw_rect", args);
    if (!a.ok())
        return a.error;
    // Only the corner is wrapped to 32 bits. Width and height are passed on as the full 64-bit
    // integers, so a huge size is not cut down to a small one here.
    return into_window(g, [&](RasterSink& sink) {
        draw_rect(sink, wrap32(a.v[0]), wrap32(a.v[1]), a.v[2], a.v[3]);
    });
}

Value fill_rect(std::span<Value> args, GraphicsContext& g) {
    auto a = numbers<4>("fill_rect", args);
    if (!a.ok())
        return a.error;
    return into_window(g, [&](RasterSink& sink) {
        fill_rect(sink, wrap32(a.v[0]), wrap32(a.v[1]), a.v[2], a.v[3]);
    });
}

Value draw_circle(std::span<Value> args, GraphicsContext& g) {
    auto a = numbers<3>("draw_circle", args);
    if (!a.ok())
        return a.error;
    // The radius wraps like the centre: 4294967299 is drawn as 3. The inner call takes a sink and
    // so picks the rasteriser's overload, not this function.
    return into_window(g, [&](RasterSink& sink) {
        draw_circle(sink, wrap32(a.v[0]), wrap32(a.v[1]), wrap32(a.v[2]));
    });
}

Value fill_circle(std::span<Value> args, GraphicsContext& g) {
    auto a = numbers<3>("fill_circle", args);
    if (!a.ok())
        return a.error;
    return into_window(g, [&](RasterSink& sink) {
        fill_circle(sink, wrap32(a.v[0]), wrap32(a.v[1]), wrap32(a.v[2]));
    });
}

Value draw_triangle(std::span<Value> args, GraphicsContext& g) {
    auto a = numbers<6>("draw_triangle", args);
    if (!a.ok())
        return a.error;
    // The six numbers are three corners, each as x then y.
    return into_window(g, [&](RasterSink& sink) {
        draw_triangle(sink, wrap32(a.v[0]), wrap32(a.v[1]), wrap32(a.v[2]), wrap32(a.v[3]),
                      wrap32(a.v[4]), wrap32(a.v[5]));
    });
}

Value fill_triangle(std::span<Value> args, GraphicsContext& g) {
    auto a = numbers<6>("fill_triangle", args);
    if (!a.ok())
        return a.error;
    return into_window(g, [&](RasterSink& sink) {
        fill_triangle(sink, wrap32(a.v[0]), wrap32(a.v[1]), wrap32(a.v[2]), wrap32(a.v[3]),
                      wrap32(a.v[4]), wrap32(a.v[5]));
    });
}

Value draw_polygon(std::span<Value> args, GraphicsContext& g) {
    // Two usable points are enough for an outline, while the filled form below asks for three.
    return polygon(args, g, "draw_polygon", 2,
                   [](RasterSink& sink, const std::vector<PointF>& p) { draw_polygon(sink, p); });
}

Value fill_polygon(std::span<Value> args, GraphicsContext& g) {
    return polygon(args, g, "fill_polygon", 3,
                   [](RasterSink& sink, const std::vector<PointF>& p) { fill_polygon(sink, p); });
}

} // namespace marrow::sdl2
