// The per-interpreter graphics state behind the sdl2. module and the shape builtins: at most one
// window, the key sets, the frame timing and cap, and the drawing colour. Nothing here needs SDL;
// the window itself lives behind sdl_window.hpp.
#pragma once

#include "interpreter/builtins/builtin_context.hpp"
#include "interpreter/value.hpp"
#include "modules/sdl2/key_names.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace marrow {

namespace sdl2 {
struct SdlWindow;
struct Media;
} // namespace sdl2

struct Rgba {
    std::uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

struct GraphicsContext final : ModuleState {
    using Clock = std::chrono::steady_clock;

    GraphicsContext();
    ~GraphicsContext() override; // closes the window, on the thread that destroys the context
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    std::string window_mode = "windowed";
    std::optional<std::uint32_t> max_fps;
    Clock::time_point last_frame;
    sdl2::SdlWindow* canvas = nullptr; // owned; null while there is no window
    sdl2::KeySet pressed, released, held;
    // The mouse: its position in the window, its buttons (bit 0 left, 1 middle, 2 right) as the
    // key sets keep keys, the wheel's steps and the characters typed in the last frame.
    std::int32_t mouse_x = 0, mouse_y = 0;
    std::uint8_t mouse_pressed = 0, mouse_released = 0, mouse_held = 0;
    std::int64_t mouse_wheel = 0;
    std::string text_input;
    sdl2::Media* media = nullptr; // owned; made by the first image, font, sound or gamepad call
    bool event_pump = false;      // holds the process's one event queue
    double delta_time = 0.0;
    double step_time = 0.0; // frame time not yet taken by fixed_steps
    Rgba draw_color{255, 255, 255, 255};
    bool sdl_started = false;
    bool is_open = false;
    // Off when the sdl2 module is switched off: no window is ever made.
    bool windows_allowed = true;
};

namespace sdl2 {

// The interpreter's graphics state, made on first use (with the context's windows_allowed).
GraphicsContext& graphics_of(BuiltinContext& context);

// A table row for an operation that works on the graphics state.
template <Value (*Fn)(std::span<Value>, GraphicsContext&)>
Value with_graphics(std::span<Value> args, BuiltinContext& context) {
    return Fn(args, graphics_of(context));
}

// Makes the one window unless a window creation has completed before; any failure leaves no
// window and lets a later call try again.
void open_window(GraphicsContext& g, std::int64_t width, std::int64_t height,
                 std::string_view title);
// Black or the colour given, and the cached colour with it.
void clear_screen(GraphicsContext& g, std::uint8_t r = 0, std::uint8_t g_ = 0, std::uint8_t b = 0);
// Presents, measures the frame, sleeps to the cap, then polls the events into the key sets.
void present_frame(GraphicsContext& g);
// The drawing colour, handed to the renderer only when it changes.
void set_color(GraphicsContext& g, std::uint8_t r, std::uint8_t g_, std::uint8_t b,
               std::uint8_t a = 255);
// The images, fonts and sounds, made on first use.
sdl2::Media& media(GraphicsContext& g);
// The window's size in screen coordinates; nullopt without a window.
std::optional<std::pair<std::int32_t, std::int32_t>> window_size(const GraphicsContext& g);

} // namespace sdl2
} // namespace marrow
