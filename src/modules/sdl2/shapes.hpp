// The shape builtins: a window, its frame, and the rect, circle, triangle and color values drawn
// by draw and fill. Like every core builtin they answer unsuitable arguments with null.
#pragma once

#include "interpreter/builtins/builtin_table.hpp"
#include "modules/sdl2/graphics_context.hpp"

namespace marrow::shapes {

Value window(std::span<Value> args, GraphicsContext& g);
Value window_width(std::span<Value> args, GraphicsContext& g);
Value window_height(std::span<Value> args, GraphicsContext& g);
Value clear(std::span<Value> args, GraphicsContext& g);
Value present(std::span<Value> args, GraphicsContext& g);
Value is_open(std::span<Value> args, GraphicsContext& g);
Value rect(std::span<Value> args, BuiltinContext& context);
Value circle(std::span<Value> args, BuiltinContext& context);
Value triangle(std::span<Value> args, BuiltinContext& context);
Value color(std::span<Value> args, BuiltinContext& context);
Value fill(std::span<Value> args, GraphicsContext& g);
Value draw(std::span<Value> args, GraphicsContext& g);

// The shape builtins as the sdl2 module offers them for calls by a bare name.
std::span<const BuiltinEntry> builtins();

} // namespace marrow::shapes
