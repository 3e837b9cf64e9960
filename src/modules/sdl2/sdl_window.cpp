// sdl_window.cpp: the only file that includes SDL.
//
// The SDL library is loaded when the first window is made, not when the interpreter starts: it
// pulls in some forty libraries (X11, Wayland, sound), whose loading would more than double the
// start-up time of every script, most of which never open a window. Its header gives the types,
// the constants and the signatures the functions are looked up with.
#include "modules/sdl2/sdl_window.hpp"

#include "support/dynamic_library.hpp"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <string>

namespace marrow::sdl2 {
namespace {

struct Api {
    decltype(&::SDL_SetHint) SDL_SetHint;
    decltype(&::SDL_Init) SDL_Init;
    decltype(&::SDL_InitSubSystem) SDL_InitSubSystem;
    decltype(&::SDL_QuitSubSystem) SDL_QuitSubSystem;
    decltype(&::SDL_Quit) SDL_Quit;
    decltype(&::SDL_ClearError) SDL_ClearError;
    decltype(&::SDL_CreateWindow) SDL_CreateWindow;
    decltype(&::SDL_DestroyWindow) SDL_DestroyWindow;
    decltype(&::SDL_GetWindowPixelFormat) SDL_GetWindowPixelFormat;
    decltype(&::SDL_SetWindowTitle) SDL_SetWindowTitle;
    decltype(&::SDL_SetWindowFullscreen) SDL_SetWindowFullscreen;
    decltype(&::SDL_GetWindowSize) SDL_GetWindowSize;
    decltype(&::SDL_CreateRenderer) SDL_CreateRenderer;
    decltype(&::SDL_DestroyRenderer) SDL_DestroyRenderer;
    decltype(&::SDL_GetRendererOutputSize) SDL_GetRendererOutputSize;
    decltype(&::SDL_SetRenderDrawColor) SDL_SetRenderDrawColor;
    decltype(&::SDL_RenderClear) SDL_RenderClear;
    decltype(&::SDL_RenderPresent) SDL_RenderPresent;
    decltype(&::SDL_RenderDrawPoints) SDL_RenderDrawPoints;
    decltype(&::SDL_RenderFillRects) SDL_RenderFillRects;
    decltype(&::SDL_RenderDrawLine) SDL_RenderDrawLine;
    decltype(&::SDL_RenderReadPixels) SDL_RenderReadPixels;
    decltype(&::SDL_PollEvent) SDL_PollEvent;
    decltype(&::SDL_GetRendererInfo) SDL_GetRendererInfo;
    decltype(&::SDL_GetWindowSurface) SDL_GetWindowSurface;
    decltype(&::SDL_RenderFlush) SDL_RenderFlush;
    decltype(&::SDL_GetRenderDrawColor) SDL_GetRenderDrawColor;
    decltype(&::SDL_MapRGBA) SDL_MapRGBA;
    decltype(&::SDL_LockSurface) SDL_LockSurface;
    decltype(&::SDL_UnlockSurface) SDL_UnlockSurface;
    decltype(&::SDL_SetRenderDrawBlendMode) SDL_SetRenderDrawBlendMode;
};

// The loaded library's functions; null when it cannot be loaded. Loaded once, kept for the life
// of the process.
const Api* api() {
    static const Api* loaded = []() -> const Api* {
        void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return nullptr;
        static Api a;
        bool ok = look_up(library, a.SDL_SetHint, "SDL_SetHint") &&
                  look_up(library, a.SDL_Init, "SDL_Init") &&
                  look_up(library, a.SDL_InitSubSystem, "SDL_InitSubSystem") &&
                  look_up(library, a.SDL_QuitSubSystem, "SDL_QuitSubSystem") &&
                  look_up(library, a.SDL_Quit, "SDL_Quit") &&
                  look_up(library, a.SDL_ClearError, "SDL_ClearError") &&
                  look_up(library, a.SDL_CreateWindow, "SDL_CreateWindow") &&
                  look_up(library, a.SDL_DestroyWindow, "SDL_DestroyWindow") &&
                  look_up(library, a.SDL_GetWindowPixelFormat, "SDL_GetWindowPixelFormat") &&
                  look_up(library, a.SDL_SetWindowTitle, "SDL_SetWindowTitle") &&
                  look_up(library, a.SDL_SetWindowFullscreen, "SDL_SetWindowFullscreen") &&
                  look_up(library, a.SDL_GetWindowSize, "SDL_GetWindowSize") &&
                  look_up(library, a.SDL_CreateRenderer, "SDL_CreateRenderer") &&
                  look_up(library, a.SDL_DestroyRenderer, "SDL_DestroyRenderer") &&
                  look_up(library, a.SDL_GetRendererOutputSize, "SDL_GetRendererOutputSize") &&
                  look_up(library, a.SDL_SetRenderDrawColor, "SDL_SetRenderDrawColor") &&
                  look_up(library, a.SDL_RenderClear, "SDL_RenderClear") &&
                  look_up(library, a.SDL_RenderPresent, "SDL_RenderPresent") &&
                  look_up(library, a.SDL_RenderDrawPoints, "SDL_RenderDrawPoints") &&
                  look_up(library, a.SDL_RenderFillRects, "SDL_RenderFillRects") &&
                  look_up(library, a.SDL_RenderDrawLine, "SDL_RenderDrawLine") &&
                  look_up(library, a.SDL_RenderReadPixels, "SDL_RenderReadPixels") &&
                  look_up(library, a.SDL_PollEvent, "SDL_PollEvent") &&
                  look_up(library, a.SDL_GetRendererInfo, "SDL_GetRendererInfo") &&
                  look_up(library, a.SDL_GetWindowSurface, "SDL_GetWindowSurface") &&
                  look_up(library, a.SDL_RenderFlush, "SDL_RenderFlush") &&
                  look_up(library, a.SDL_GetRenderDrawColor, "SDL_GetRenderDrawColor") &&
                  look_up(library, a.SDL_MapRGBA, "SDL_MapRGBA") &&
                  look_up(library, a.SDL_LockSurface, "SDL_LockSurface") &&
                  look_up(library, a.SDL_UnlockSurface, "SDL_UnlockSurface") &&
                  look_up(library, a.SDL_SetRenderDrawBlendMode, "SDL_SetRenderDrawBlendMode");
        return ok ? &a : nullptr;
    }();
    return loaded;
}

} // namespace

struct SdlWindow {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::uint32_t pixel_format = 0;
    bool software = false;         // SDL's software renderer, drawing into the window's surface
    bool opaque = true;            // the drawing colour's alpha is 255: no blending
    std::vector<SDL_Point> points; // gathered by WindowSink
    std::vector<SDL_Rect> rects;
    // Per output row, the last span gathered on it in this batch (valid where the stamp is the
    // batch's): a span overlapping or touching it is merged into it.
    std::vector<std::uint32_t> row_rect, row_stamp;
    std::uint32_t stamp = 1;
};

namespace {

// SDL's event queue is one per process: the window holding it, if any.
SdlWindow* queue_holder = nullptr;
int live_windows = 0;

void release(SdlWindow* w, bool video, bool events) {
    if (w->renderer != nullptr)
        api()->SDL_DestroyRenderer(w->renderer);
    if (w->window != nullptr)
        api()->SDL_DestroyWindow(w->window);
    if (events)
        api()->SDL_QuitSubSystem(SDL_INIT_EVENTS);
    if (video)
        api()->SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (live_windows == 0)
        api()->SDL_Quit();
    delete w;
}

} // namespace

SdlWindow* create_sdl_window(std::string_view title, std::int64_t width, std::int64_t height,
                             const std::uint8_t (&color)[3]) {
    const std::int32_t w = wrap32(width), h = wrap32(height);
    if (w < 0 || h < 0 || title.find('\0') != std::string_view::npos)
        return nullptr;
    if (api() == nullptr)
        return nullptr; // no SDL library on this system: no window, as for any other failure
    // SDL would turn Ctrl-C into a quit event, which a loop that never asks is_window_open
    // would never see.
    api()->SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    auto* made = new SdlWindow;
    if (api()->SDL_Init(0) != 0 || api()->SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        release(made, false, false);
        return nullptr;
    }
    const std::string title_text(title);
    made->window = api()->SDL_CreateWindow(title_text.c_str(), SDL_WINDOWPOS_UNDEFINED,
                                           SDL_WINDOWPOS_UNDEFINED, w, h, 0);
    if (made->window != nullptr)
        made->renderer = api()->SDL_CreateRenderer(made->window, -1, 0);
    if (made->renderer == nullptr) {
        release(made, true, false);
        return nullptr;
    }
    made->pixel_format = api()->SDL_GetWindowPixelFormat(made->window);
    SDL_RendererInfo info;
    made->software = api()->SDL_GetRendererInfo(made->renderer, &info) == 0 &&
                     std::string_view(info.name) == "software";
    if (queue_holder != nullptr || api()->SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) {
        release(made, true, false);
        return nullptr;
    }
    queue_holder = made;
    ++live_windows;
    // A new renderer draws in black; the context's colour may be another one already.
    api()->SDL_SetRenderDrawColor(made->renderer, color[0], color[1], color[2], 255);
    return made;
}

void destroy_sdl_window(SdlWindow* window) {
    if (window == nullptr)
        return;
    if (queue_holder == window)
        queue_holder = nullptr;
    --live_windows;
    release(window, true, true);
}

void set_title(SdlWindow* window, std::string_view title) {
    const std::string text(title.substr(0, title.find('\0')));
    api()->SDL_SetWindowTitle(window->window, text.c_str());
}

void set_fullscreen(SdlWindow* window, std::uint32_t flags) {
    if (api()->SDL_SetWindowFullscreen(window->window, flags) != 0)
        api()->SDL_ClearError();
}

std::pair<std::int32_t, std::int32_t> window_size(SdlWindow* window) {
    int w = 0, h = 0;
    api()->SDL_GetWindowSize(window->window, &w, &h);
    return {w, h};
}

void set_draw_color(SdlWindow* window, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                    std::uint8_t a) {
    api()->SDL_SetRenderDrawColor(window->renderer, r, g, b, a);
    if ((a == 255) != window->opaque) {
        window->opaque = a == 255;
        api()->SDL_SetRenderDrawBlendMode(window->renderer, window->opaque ? SDL_BLENDMODE_NONE
                                                                           : SDL_BLENDMODE_BLEND);
    }
}

void clear(SdlWindow* window, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    set_draw_color(window, r, g, b, 255);
    api()->SDL_RenderClear(window->renderer);
}

SDL_Renderer* renderer_of(SdlWindow* window) {
    return window->renderer;
}

void present(SdlWindow* window) {
    api()->SDL_RenderPresent(window->renderer);
}

std::vector<InputEvent> poll_events(SdlWindow*) {
    std::vector<InputEvent> events;
    auto add = [&](InputEvent::Kind kind, std::int32_t code, bool repeat = false,
                   std::int32_t x = 0, std::int32_t y = 0, const char* text = "") {
        events.push_back({kind, code, repeat, x, y, text});
    };
    SDL_Event event;
    while (api()->SDL_PollEvent(&event) != 0) {
        switch (event.type) {
        case SDL_QUIT:
            add(InputEvent::Quit, 0);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            add(event.type == SDL_KEYDOWN ? InputEvent::KeyDown : InputEvent::KeyUp,
                event.key.keysym.sym, event.key.repeat != 0);
            break;
        case SDL_MOUSEMOTION:
            add(InputEvent::MouseMove, 0, false, event.motion.x, event.motion.y);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            add(event.type == SDL_MOUSEBUTTONDOWN ? InputEvent::MouseDown : InputEvent::MouseUp,
                event.button.button, false, event.button.x, event.button.y);
            break;
        case SDL_MOUSEWHEEL:
            add(InputEvent::Wheel,
                event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y);
            break;
        case SDL_TEXTINPUT:
            event.text.text[sizeof event.text.text - 1] = '\0';
            add(InputEvent::Text, 0, false, 0, 0, event.text.text);
            break;
        default:
            break;
        }
    }
    return events;
}

namespace {

ClipRect output_clip(SdlWindow* window) {
    int w = 0, h = 0;
    if (api()->SDL_GetRendererOutputSize(window->renderer, &w, &h) != 0 || w <= 0 || h <= 0)
        return {0, 0, -1, -1}; // nothing shows
    return {0, 0, std::min(w, int{coord_max}) - 1, std::min(h, int{coord_max}) - 1};
}

} // namespace

WindowSink::WindowSink(SdlWindow* window) : RasterSink(output_clip(window)), window_(window) {}

WindowSink::~WindowSink() {
    flush();
}

void WindowSink::point(std::int32_t x, std::int32_t y) {
    window_->points.push_back({x, y});
}

// Filled circles draw most rows several times, always centred on the same column: merging
// overlapping spans of one row before they reach SDL fills the same pixels once.
void WindowSink::span(std::int32_t x1, std::int32_t x2, std::int32_t y) {
    SdlWindow& w = *window_;
    const auto row = static_cast<std::size_t>(y); // clipped to the output: 0 <= y < height
    if (row >= w.row_stamp.size()) {
        w.row_stamp.resize(row + 1, 0);
        w.row_rect.resize(row + 1, 0);
    }
    if (w.row_stamp[row] == w.stamp) {
        SDL_Rect& r = w.rects[w.row_rect[row]];
        if (x1 <= r.x + r.w && x2 >= r.x - 1) {
            const std::int32_t right = std::max(x2, r.x + r.w - 1);
            r.x = std::min(x1, r.x);
            r.w = right - r.x + 1;
            return;
        }
    }
    w.row_stamp[row] = w.stamp;
    w.row_rect[row] = static_cast<std::uint32_t>(w.rects.size());
    w.rects.push_back({x1, y, x2 - x1 + 1, 1});
}

void WindowSink::box(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    window_->rects.push_back({x0, y0, x1 - x0 + 1, y1 - y0 + 1});
}

namespace {

// The software renderer of a window draws into the window's surface, one pixel format with 4
// bytes per pixel in practice. Its own fill goes through a command queue and, for rows wider
// than 16 pixels, non-temporal stores that are slow for the short rows of small shapes; writing
// the same pixels straight into the surface, after the queue has run, is several times faster.
// False when the surface is not one this can write.
bool fill_surface_directly(SdlWindow& w) {
    SDL_Surface* surface = api()->SDL_GetWindowSurface(w.window);
    if (surface == nullptr || surface->format->BytesPerPixel != 4)
        return false;
    if (api()->SDL_RenderFlush(w.renderer) != 0)
        return false;
    Uint8 r = 0, g = 0, b = 0, a = 0;
    api()->SDL_GetRenderDrawColor(w.renderer, &r, &g, &b, &a);
    const std::uint32_t pixel = api()->SDL_MapRGBA(surface->format, r, g, b, a);
    if (SDL_MUSTLOCK(surface) && api()->SDL_LockSurface(surface) != 0)
        return false;
    auto* pixels = static_cast<std::uint8_t*>(surface->pixels);
    auto row = [&](int y) {
        return reinterpret_cast<std::uint32_t*>(pixels +
                                                static_cast<std::ptrdiff_t>(y) * surface->pitch);
    };
    for (const SDL_Point& p : w.points) {
        if (p.x >= 0 && p.x < surface->w && p.y >= 0 && p.y < surface->h)
            row(p.y)[p.x] = pixel;
    }
    for (const SDL_Rect& rect : w.rects) {
        const int left = std::max(rect.x, 0), right = std::min(rect.x + rect.w, surface->w);
        const int top = std::max(rect.y, 0), bottom = std::min(rect.y + rect.h, surface->h);
        for (int y = top; y < bottom && left < right; ++y)
            std::fill(row(y) + left, row(y) + right, pixel);
    }
    if (SDL_MUSTLOCK(surface))
        api()->SDL_UnlockSurface(surface);
    return true;
}

} // namespace

void WindowSink::flush() {
    if (window_->software && window_->opaque &&
        (!window_->points.empty() || !window_->rects.empty()) && fill_surface_directly(*window_)) {
        window_->points.clear();
        window_->rects.clear();
    }
    // A failed drawing call is ignored: its error text is dropped and drawing goes on.
    if (!window_->points.empty() &&
        api()->SDL_RenderDrawPoints(window_->renderer, window_->points.data(),
                                    static_cast<int>(window_->points.size())) != 0)
        api()->SDL_ClearError();
    if (!window_->rects.empty() &&
        api()->SDL_RenderFillRects(window_->renderer, window_->rects.data(),
                                   static_cast<int>(window_->rects.size())) != 0)
        api()->SDL_ClearError();
    window_->points.clear();
    window_->rects.clear();
    if (++window_->stamp == 0) { // after 2^32 batches: forget every stamp rather than misread one
        std::fill(window_->row_stamp.begin(), window_->row_stamp.end(), 0);
        window_->stamp = 1;
    }
}

bool begin_direct(SdlWindow* window, DirectPixels& out) {
    if (!window->software)
        return false;
    SDL_Surface* surface = api()->SDL_GetWindowSurface(window->window);
    if (surface == nullptr || surface->format->BytesPerPixel != 4 ||
        surface->format->Rmask != 0xFF0000 || surface->format->Gmask != 0xFF00 ||
        surface->format->Bmask != 0xFF || surface->pitch % 4 != 0)
        return false;
    if (api()->SDL_RenderFlush(window->renderer) != 0)
        return false;
    if (SDL_MUSTLOCK(surface) && api()->SDL_LockSurface(surface) != 0)
        return false;
    out.pixels = static_cast<std::uint32_t*>(surface->pixels);
    out.pitch = surface->pitch / 4;
    out.width = surface->w;
    out.height = surface->h;
    return true;
}

void end_direct(SdlWindow* window) {
    SDL_Surface* surface = api()->SDL_GetWindowSurface(window->window);
    if (surface != nullptr && SDL_MUSTLOCK(surface))
        api()->SDL_UnlockSurface(surface);
}

void draw_line(SdlWindow* window, std::int32_t x1, std::int32_t y1, std::int32_t x2,
               std::int32_t y2) {
    if (api()->SDL_RenderDrawLine(window->renderer, x1, y1, x2, y2) != 0)
        api()->SDL_ClearError();
}

std::vector<std::uint32_t> read_pixels(SdlWindow* window, std::int32_t& width,
                                       std::int32_t& height) {
    int w = 0, h = 0;
    if (api()->SDL_GetRendererOutputSize(window->renderer, &w, &h) != 0 || w <= 0 || h <= 0)
        return {};
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    if (api()->SDL_RenderReadPixels(window->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888,
                                    pixels.data(), w * 4) != 0)
        return {};
    for (std::uint32_t& p : pixels)
        p &= 0xFFFFFF;
    width = w;
    height = h;
    return pixels;
}

} // namespace marrow::sdl2
