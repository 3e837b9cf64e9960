// sdl_media_text.cpp: text on SDL2_ttf: fonts (loaded and the default one), text sizes, and
// drawing text through a cache of rendered texts.
#include "modules/sdl2/sdl_media.hpp"

#include "modules/sdl2/sdl_media_internal.hpp"
#include "modules/sdl2/sdl_window.hpp"

#include <cstdio>

namespace marrow::sdl2 {
namespace {

// The first default font found, in the order of the packages that install them.
const char* default_font_path() {
    // Searched once per process, and a null result is kept too: a font installed while the script
    // runs is not noticed.
    static const char* found = [] {
        for (const char* path :
             {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
              "/usr/share/fonts/TTF/DejaVuSans.ttf", "/usr/share/fonts/dejavu/DejaVuSans.ttf",
              "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
              "/usr/share/fonts/truetype/freefont/FreeSans.ttf"}) {
            // Opening the file is the test, so a font that exists but cannot be read is skipped
            // for the next one.
            if (FILE* f = std::fopen(path, "rb")) {
                std::fclose(f);
                return path;
            }
        }
        return static_cast<const char*>(nullptr);
    }();
    return found;
}

constexpr std::size_t text_cache_limit = 1024;
// 2^25 is 33,554,432 pixels, about 128 MiB at 4 bytes each. The entry limit alone would not bound
// memory, as a single text can be very large.
constexpr std::int64_t text_cache_pixels = std::int64_t{1} << 25;

} // namespace

// The map holds bare texture pointers, so they are destroyed before it is emptied. The area goes
// back to 0 with it, or draw_text would count pixels that are gone.
void clear_text_cache(Media& m) {
    for (auto& [key, text] : m.text_cache)
        core()->SDL_DestroyTexture(text.texture);
    m.text_cache.clear();
    m.text_cache_area = 0;
}

namespace {

bool start_ttf(Media& m, std::string& error) {
    if (ttf_api() == nullptr) {
        error = "SDL2_ttf is not available";
        return false;
    }
    // Only a success is recorded, so after a failed TTF_Init the next call tries again.
    if (!m.ttf_started) {
        if (ttf_api()->TTF_Init() != 0) {
            error = sdl_error();
            return false;
        }
        m.ttf_started = true;
    }
    return true;
}

// The font chosen, or null with the error.
TTF_Font* font_of(Media& m, FontChoice choice, std::string& error) {
    // A positive id selects a loaded font and choice.size is ignored; zero or a negative id means
    // the default font at choice.size.
    if (choice.id > 0) {
        if (choice.id > static_cast<std::int64_t>(m.fonts.size())) {
            error = "not a loaded font";
            return nullptr;
        }
        return m.fonts[static_cast<std::size_t>(choice.id - 1)].font;
    }
    if (choice.size < 1 || choice.size > max_font_size) {
        error = "text size must be from 1 to 1000";
        return nullptr;
    }
    if (!start_ttf(m, error))
        return nullptr;
    // An opened TTF_Font has a fixed size here, so the default font is opened once for each size
    // used.
    if (auto known = m.default_fonts.find(choice.size); known != m.default_fonts.end())
        return known->second;
    const char* path = default_font_path();
    if (path == nullptr) {
        error = "no default font is installed (Debian's fonts-dejavu-core)";
        return nullptr;
    }
    TTF_Font* font = ttf_api()->TTF_OpenFont(path, choice.size);
    if (font == nullptr) {
        error = "cannot open the default font: " + sdl_error();
        return nullptr;
    }
    m.default_fonts.emplace(choice.size, font);
    return font;
}

} // namespace

Loaded load_font(Media& m, std::string_view path, std::int32_t size) {
    Loaded out;
    const std::string file(path.substr(0, path.find('\0')));
    if (size < 1 || size > max_font_size) {
        out.error = "font size must be from 1 to 1000";
        return out;
    }
    // The size is digits only, so the first space ends it and paths containing spaces stay
    // unambiguous: "12 my font.ttf". The same file at two sizes gets two ids.
    const std::string key = std::to_string(size) + " " + file;
    if (auto known = m.font_ids.find(key); known != m.font_ids.end()) {
        out.id = known->second;
        return out;
    }
    if (!start_ttf(m, out.error)) {
        // start_ttf has put the reason in out.error; the file name is added in front of it.
        out.error = "cannot load '" + file + "': " + out.error;
        return out;
    }
    if (std::string why = unreadable(file); !why.empty()) {
        out.error = "cannot load '" + file + "': " + why;
        return out;
    }
    TTF_Font* font = ttf_api()->TTF_OpenFont(file.c_str(), size);
    if (font == nullptr) {
        out.error = "cannot load '" + file + "': " + sdl_error();
        return out;
    }
    m.fonts.push_back({file, size, font});
    out.id = static_cast<std::int64_t>(m.fonts.size());
    m.font_ids.emplace(key, out.id);
    return out;
}

Loaded text_size(Media& m, FontChoice choice, std::string_view text) {
    Loaded out;
    TTF_Font* font = font_of(m, choice, out.error);
    if (font == nullptr)
        return out;
    // SDL2_ttf reads a C string, so the text ends at the first NUL; draw_text cuts it the same
    // way, which keeps measured and drawn sizes in step.
    const std::string line(text.substr(0, text.find('\0')));
    int w = 0, h = 0;
    // An empty text has width 0 but still the height of a line in this font.
    if (line.empty()) {
        h = ttf_api()->TTF_FontHeight(font);
    } else if (ttf_api()->TTF_SizeUTF8(font, line.c_str(), &w, &h) != 0) {
        out.error = sdl_error();
        return out;
    }
    out.width = w;
    out.height = h;
    return out;
}

// Texts are rendered once in white, cached, and tinted at each draw, so one cached texture serves
// every colour. Font, size and text errors are returned; failures in making or copying the texture
// draw nothing and return an empty string.
std::string draw_text(Media& m, SdlWindow* window, FontChoice choice, std::string_view text,
                      std::int32_t x, std::int32_t y, const std::uint8_t (&rgba)[4]) {
    std::string error;
    // Comes before the empty-text check, so a bad font id or size is reported even when there is
    // nothing to draw.
    TTF_Font* font = font_of(m, choice, error);
    if (font == nullptr)
        return error;
    const std::string line(text.substr(0, text.find('\0')));
    if (line.empty())
        return {};
    // The size is checked before rendering: SDL2_ttf would make a surface of any size.
    auto too_large = [&] {
        int w = 0, h = 0;
        if (ttf_api()->TTF_SizeUTF8(font, line.c_str(), &w, &h) != 0)
            error = sdl_error();
        else if (w > max_draw_side || h > max_draw_side ||
                 std::int64_t{w} * std::int64_t{h} > max_draw_pixels)
            error = "the text is larger than 16384 pixels a side";
        return !error.empty();
    };
    // Without a window nothing is drawn, but the text is still measured so that the same errors
    // are returned.
    if (window == nullptr) {
        too_large();
        return error;
    }
    // A texture can be used only with the renderer that made it, so changing windows drops the
    // whole cache.
    if (m.text_window != window) {
        clear_text_cache(m);
        m.text_window = window;
    }
    // The "f" keeps font ids apart from default font sizes: loaded font 12 gives "f12", the
    // default font at size 12 gives "12". The NUL after it cannot occur in line, so where the text
    // begins is unambiguous.
    std::string key = choice.id > 0 ? "f" + std::to_string(choice.id) : std::to_string(choice.size);
    key += '\0';
    key += line;
    auto cached = m.text_cache.find(key);
    if (cached == m.text_cache.end()) {
        // Needed only on a miss, since a cached text passed this check when it was rendered.
        if (too_large())
            return error;
        // White matters: colour modulation multiplies each channel, so 255 turns into exactly the
        // colour asked for.
        SDL_Surface* surface =
            ttf_api()->TTF_RenderUTF8_Blended(font, line.c_str(), SDL_Color{255, 255, 255, 255});
        if (surface == nullptr) {
            core()->SDL_ClearError();
            return {}; // nothing to draw (a text of zero width)
        }
        RenderedText rendered;
        rendered.texture = core()->SDL_CreateTextureFromSurface(renderer_of(window), surface);
        // The size is copied now because the surface is freed next, and later draws from the cache
        // need it.
        rendered.width = surface->w;
        rendered.height = surface->h;
        core()->SDL_FreeSurface(surface);
        if (rendered.texture == nullptr) {
            core()->SDL_ClearError();
            return {};
        }
        core()->SDL_SetTextureBlendMode(rendered.texture, SDL_BLENDMODE_BLEND);
        const std::int64_t area = std::int64_t{rendered.width} * rendered.height;
        // A script that draws ever new texts (a clock with milliseconds) starts the cache again
        // rather than growing it without bound.
        if (m.text_cache.size() >= text_cache_limit || m.text_cache_area + area > text_cache_pixels)
            clear_text_cache(m);
        // Added after a possible clear, so it counts the new text alone then: with 33,550,000
        // pixels cached, a 200 by 30 text (6,000) would pass the limit, and the area restarts at
        // 6,000.
        m.text_cache_area += area;
        cached = m.text_cache.emplace(std::move(key), rendered).first;
    }
    const RenderedText& t = cached->second;
    // Set at every draw, because the texture keeps the colour and alpha of whichever call used it
    // last.
    core()->SDL_SetTextureColorMod(t.texture, rgba[0], rgba[1], rgba[2]);
    core()->SDL_SetTextureAlphaMod(t.texture, rgba[3]);
    const SDL_Rect target{x, y, t.width, t.height};
    if (core()->SDL_RenderCopyEx(renderer_of(window), t.texture, nullptr, &target, 0.0, nullptr,
                                 SDL_FLIP_NONE) != 0)
        core()->SDL_ClearError();
    return {};
}

} // namespace marrow::sdl2
