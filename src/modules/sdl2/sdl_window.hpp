// The one window with its renderer, on SDL. This header carries no SDL types, so everything else in
// the graphics module builds and tests without SDL's headers; sdl_window.cpp is the only file that
// includes SDL.
//
// SDL is started by the first window and stopped with the last one; every call comes from the
// thread of the interpreter that owns the window.
#pragma once

#include "modules/sdl2/raster.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct SDL_Renderer;

namespace marrow::sdl2 {

struct SdlWindow;

struct InputEvent {
    enum Kind { Quit, KeyDown, KeyUp, MouseMove, MouseDown, MouseUp, Wheel, Text, Other } kind;
    std::int32_t keycode; // the key; the mouse button (1 left, 2 middle, 3 right); the wheel's y
    bool repeat;
    std::int32_t x = 0, y = 0; // where the mouse is, for the mouse events
    std::string text;          // the characters typed, for Text
};

// Starts SDL's video and event subsystems and makes a window with a renderer whose drawing colour
// is `color` (r, g, b, 255). Null, with everything made on the way released again, on any failure,
// also when another window in the process holds the event queue.
SdlWindow* create_sdl_window(std::string_view title, std::int64_t width, std::int64_t height,
                             const std::uint8_t (&color)[3]);
// Destroys the renderer and the window and releases the subsystems.
void destroy_sdl_window(SdlWindow* window);

void set_title(SdlWindow* window, std::string_view title);
// flags: 0 windowed, 1 fullscreen, 4097 fullscreen at the desktop's size; a failure is ignored.
void set_fullscreen(SdlWindow* window, std::uint32_t flags);
std::pair<std::int32_t, std::int32_t> window_size(SdlWindow* window);
// An alpha below 255 blends what is drawn with what is there; 255 draws opaque, as SDL's default.
void set_draw_color(SdlWindow* window, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                    std::uint8_t a = 255);
// The whole output in that colour, which becomes the drawing colour.
void clear(SdlWindow* window, std::uint8_t r = 0, std::uint8_t g = 0, std::uint8_t b = 0);
// The window's renderer, for the images and texts of sdl_media_images.cpp and sdl_media_text.cpp.
SDL_Renderer* renderer_of(SdlWindow* window);

// The software renderer's output as pixels 0x..RRGGBB, `pitch` pixels a row, to write into
// directly once SDL's queued drawing has run. False when the window has no such output (another
// renderer, another pixel format); otherwise end_direct() after writing.
struct DirectPixels {
    std::uint32_t* pixels = nullptr;
    std::int32_t pitch = 0, width = 0, height = 0;
};
bool begin_direct(SdlWindow* window, DirectPixels& out);
void end_direct(SdlWindow* window);
void present(SdlWindow* window);
// Every pending event in order.
std::vector<InputEvent> poll_events(SdlWindow* window);

// A sink drawing into the renderer in the current colour, clipped to the renderer's output. It
// gathers points, spans and boxes and hands them to SDL in batches when it is flushed or
// destroyed: the same pixels as one SDL call each, at a fraction of the cost.
class WindowSink : public RasterSink {
  public:
    explicit WindowSink(SdlWindow* window);
    ~WindowSink() override;
    WindowSink(const WindowSink&) = delete;
    WindowSink& operator=(const WindowSink&) = delete;
    void point(std::int32_t x, std::int32_t y) override;
    void span(std::int32_t x1, std::int32_t x2, std::int32_t y) override;
    void box(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) override;
    void flush();

  private:
    SdlWindow* window_;
};

// SDL's own line between two clamped points.
void draw_line(SdlWindow* window, std::int32_t x1, std::int32_t y1, std::int32_t x2,
               std::int32_t y2);

// For tests: the renderer's pixels as 0xRRGGBB, row by row; empty on failure.
std::vector<std::uint32_t> read_pixels(SdlWindow* window, std::int32_t& width,
                                       std::int32_t& height);

} // namespace marrow::sdl2
