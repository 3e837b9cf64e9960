// The rasterisers of circles, triangles and polygons, and the coordinate rules shared by every
// drawing call. They emit points and horizontal spans into a sink; the window's sink hands them to
// SDL, the tests' sink records them.
//
// Coordinates reach the sink clamped to -1073741824 .. 1073741823, as SDL is given them. A sink
// names the region where anything shows (the window); the rasterisers leave out what falls outside
// it and skip ahead over the rows, columns and steps that cannot reach it, so a drawing call costs
// time in proportion to the window, never to its coordinates.
#pragma once

#include <cstdint>
#include <span>

namespace marrow::sdl2 {

inline constexpr std::int32_t coord_min = -1073741824;
inline constexpr std::int32_t coord_max = 1073741823;

// The visible region, both corners included, inside the clamping range.
struct ClipRect {
    std::int32_t x0 = coord_min, y0 = coord_min, x1 = coord_max, y1 = coord_max;
};

class RasterSink {
  public:
    explicit RasterSink(ClipRect clip) : clip_(clip) {}
    virtual ~RasterSink() = default;
    virtual void point(std::int32_t x, std::int32_t y) = 0;
    // The horizontal line from (x1, y) to (x2, y), both ends included, x1 <= x2.
    virtual void span(std::int32_t x1, std::int32_t x2, std::int32_t y) = 0;
    // The filled rectangle between two corners, both included, x0 <= x1, y0 <= y1.
    virtual void box(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) = 0;
    const ClipRect& clip() const { return clip_; }

  private:
    ClipRect clip_;
};

struct PointF {
    double x, y;
};

// The low 32 bits of an integer, as a signed value (two's-complement wrap-around).
inline std::int32_t wrap32(std::int64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}
// A coordinate as SDL is given it.
inline std::int32_t clamp_coord(std::int64_t v) {
    return v < coord_min ? coord_min : v > coord_max ? coord_max : static_cast<std::int32_t>(v);
}
// A rectangle side as SDL is given it: the low 32 bits read unsigned, 0 becomes 1, and anything
// above 1073741823 (every negative input among them) becomes 1073741823.
std::int32_t clamp_size(std::int64_t v);
// Truncation toward zero saturated at the 32-bit limits; not-a-number gives 0.
std::int32_t saturating_int32(double x);

// Bresenham between two points, both ends plotted (64-bit arithmetic: no coordinate difference
// wraps).
void plot_line(RasterSink& sink, std::int64_t x0, std::int64_t y0, std::int64_t x1,
               std::int64_t y1);
// The three sides 1-2, 2-3, 3-1; shared corners are plotted twice.
void draw_triangle(RasterSink& sink, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                   std::int32_t y2, std::int32_t x3, std::int32_t y3);
// Every side of the closed outline, the points truncated to 32-bit integers.
void draw_polygon(RasterSink& sink, std::span<const PointF> points);
// Midpoint circles; a radius of 0 or less draws nothing.
void draw_circle(RasterSink& sink, std::int32_t cx, std::int32_t cy, std::int32_t r);
void fill_circle(RasterSink& sink, std::int32_t cx, std::int32_t cy, std::int32_t r);
// Even-odd fill sampled at row centres; spans from ceil(left) to floor(right).
void fill_polygon(RasterSink& sink, std::span<const PointF> points);
void fill_triangle(RasterSink& sink, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                   std::int32_t y2, std::int32_t x3, std::int32_t y3);
// An outlined or filled rectangle, sides clamped by clamp_size, corners by clamp_coord.
void draw_rect(RasterSink& sink, std::int32_t x, std::int32_t y, std::int64_t w, std::int64_t h);
void fill_rect(RasterSink& sink, std::int32_t x, std::int32_t y, std::int64_t w, std::int64_t h);

} // namespace marrow::sdl2
