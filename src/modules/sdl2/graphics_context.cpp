// graphics_context.cpp: the context's lifetime, the window's creation and the drawing colour.
#include "modules/sdl2/graphics_context.hpp"

#include "modules/sdl2/sdl_media.hpp"
#include "modules/sdl2/sdl_window.hpp"

namespace marrow {

GraphicsContext::GraphicsContext() : last_frame(Clock::now()) {}

GraphicsContext::~GraphicsContext() {
    sdl2::destroy_media(media); // its textures belong to the window's renderer
    sdl2::destroy_sdl_window(canvas);
}

namespace sdl2 {

GraphicsContext& graphics_of(BuiltinContext& context) {
    if (context.graphics == nullptr) {
        // windows_allowed is copied only at this point, so a later change in the builtin context
        // does not reach an existing graphics state.
        auto graphics = std::make_unique<GraphicsContext>();
        graphics->windows_allowed = context.windows_allowed;
        context.graphics = std::move(graphics);
    }
    return static_cast<GraphicsContext&>(*context.graphics);
}

void open_window(GraphicsContext& g, std::int64_t width, std::int64_t height,
                 std::string_view title) {
    // sdl_started stays true after a quit event has cleared is_open, so a closed game does not get
    // a second window from a later call.
    if (g.sdl_started || !g.windows_allowed)
        return;
    const std::uint8_t color[3] = {g.draw_color.r, g.draw_color.g, g.draw_color.b};
    SdlWindow* window = create_sdl_window(title, width, height, color);
    if (window == nullptr)
        return; // silent: the script sees is_open false, and a later call tries again
    g.sdl_started = true;
    g.canvas = window;
    g.event_pump = true;
    g.is_open = true;
    // Restarts the frame clock, or the first delta_time would include the time spent before and
    // during the window's creation.
    g.last_frame = GraphicsContext::Clock::now();
    g.delta_time = 0.0;
    // Creation takes only red, green and blue, so a colour with alpha set before the window
    // existed is handed over here.
    if (g.draw_color.a != 255)
        set_draw_color(window, g.draw_color.r, g.draw_color.g, g.draw_color.b, g.draw_color.a);
}

void set_color(GraphicsContext& g, std::uint8_t r, std::uint8_t g_, std::uint8_t b,
               std::uint8_t a) {
    const Rgba color{r, g_, b, a};
    if (color == g.draw_color)
        return;
    // Without a window the colour is only remembered; open_window passes it on later.
    if (g.canvas != nullptr)
        set_draw_color(g.canvas, r, g_, b, a);
    g.draw_color = color;
}

Media& media(GraphicsContext& g) {
    if (g.media == nullptr)
        g.media = create_media();
    return *g.media;
}

std::optional<std::pair<std::int32_t, std::int32_t>> window_size(const GraphicsContext& g) {
    if (g.canvas == nullptr)
        return std::nullopt;
    return window_size(g.canvas);
}

} // namespace sdl2
} // namespace marrow
