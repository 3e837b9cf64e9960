// The sdl2. functions for images, text, sound and the gamepad, as entries of the module's table.
//
// Handles are plain dicts a script keeps in variables and arrays: an image is
// {"image": n, "width": w, "height": h}, a font {"font": n, "size": points}, a sound
// {"sound": n}. The functions read only the number under the first key.
#pragma once

#include "interpreter/value.hpp"
#include "modules/sdl2/graphics_context.hpp"

#include <span>

namespace marrow::sdl2 {

Value load_image(std::span<Value> args, GraphicsContext& g);
Value draw_image(std::span<Value> args, GraphicsContext& g);
Value load_font(std::span<Value> args, GraphicsContext& g);
Value draw_text(std::span<Value> args, GraphicsContext& g);
Value text_size(std::span<Value> args, GraphicsContext& g);
Value load_sound(std::span<Value> args, GraphicsContext& g);
Value play_sound(std::span<Value> args, GraphicsContext& g);
Value play_music(std::span<Value> args, GraphicsContext& g);
Value pause_music(std::span<Value> args, GraphicsContext& g);
Value resume_music(std::span<Value> args, GraphicsContext& g);
Value set_music_volume(std::span<Value> args, GraphicsContext& g);
Value get_gamepad_held(std::span<Value> args, GraphicsContext& g);
Value get_gamepad_axis(std::span<Value> args, GraphicsContext& g);

} // namespace marrow::sdl2
