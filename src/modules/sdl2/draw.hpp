// The sdl2. drawing functions, as entries of the module's table.
#pragma once

#include "interpreter/value.hpp"
#include "modules/sdl2/graphics_context.hpp"

#include <span>

namespace marrow::sdl2 {

// Takes three numbers and keeps the low eight bits of each; the colour outlives the call and
// applies to later drawing.
Value set_draw_color(std::span<Value> args, GraphicsContext& g);
Value draw_point(std::span<Value> args, GraphicsContext& g);
Value draw_line(std::span<Value> args, GraphicsContext& g);
Value draw_rect(std::span<Value> args, GraphicsContext& g);
Value fill_rect(std::span<Value> args, GraphicsContext& g);
Value draw_circle(std::span<Value> args, GraphicsContext& g);
Value fill_circle(std::span<Value> args, GraphicsContext& g);
Value draw_triangle(std::span<Value> args, GraphicsContext& g);
Value fill_triangle(std::span<Value> args, GraphicsContext& g);
// Takes one array of [x, y] pairs instead of separate numbers; malformed pairs are skipped, and
// two usable ones must remain.
Value draw_polygon(std::span<Value> args, GraphicsContext& g);
// Like draw_polygon, but three usable pairs must remain.
Value fill_polygon(std::span<Value> args, GraphicsContext& g);

} // namespace marrow::sdl2
