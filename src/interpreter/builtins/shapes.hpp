// The shape builtins: a window, its frame, and the rect, circle, triangle and color values drawn
// by draw and fill. Like every core builtin they answer unsuitable arguments with null.
#pragma once

#include "interpreter/builtins/builtin_table.hpp"

namespace marrow::shapes {

Value window(std::span<Value> args, GraphicsContext& g);
Value window_width(std::span<Value> args, GraphicsContext& g);
Value window_height(std::span<Value> args, GraphicsContext& g);
Value clear(std::span<Value> args, GraphicsContext& g);
Value present(std::span<Value> args, GraphicsContext& g);
Value is_open(std::span<Value> args, GraphicsContext& g);
Value rect(std::span<Value> args, GraphicsContext& g);
Value circle(std::span<Value> args, GraphicsContext& g);
Value triangle(std::span<Value> args, GraphicsContext& g);
Value color(std::span<Value> args, GraphicsContext& g);
Value fill(std::span<Value> args, GraphicsContext& g);
Value draw(std::span<Value> args, GraphicsContext& g);

} // namespace marrow::shapes
