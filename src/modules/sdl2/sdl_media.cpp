// sdl_media.cpp: images, text, sound and the gamepad on SDL2_image, SDL2_ttf and SDL2_mixer.
//
// Each library is loaded with dlopen the first time a script needs it, as SDL itself is (see
// sdl_window.cpp); their headers give the types and the signatures the functions are looked up
// with. A library that cannot be loaded makes its functions answer with an error (images, text)
// or play nothing (sound).
#include "modules/sdl2/sdl_media.hpp"

#include "modules/sdl2/sdl_window.hpp"
#include "support/dynamic_library.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>
#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace marrow::sdl2 {
namespace {

#define MARROW_API_ENTRY(name) decltype(&::name) name = nullptr;
#define MARROW_LOOK_UP(name) ok = look_up(library, a.name, #name) && ok;

struct CoreApi {
    MARROW_API_ENTRY(SDL_GetError)
    MARROW_API_ENTRY(SDL_ClearError)
    MARROW_API_ENTRY(SDL_SetHint)
    MARROW_API_ENTRY(SDL_InitSubSystem)
    MARROW_API_ENTRY(SDL_QuitSubSystem)
    MARROW_API_ENTRY(SDL_FreeSurface)
    MARROW_API_ENTRY(SDL_CreateTextureFromSurface)
    MARROW_API_ENTRY(SDL_DestroyTexture)
    MARROW_API_ENTRY(SDL_SetTextureBlendMode)
    MARROW_API_ENTRY(SDL_SetTextureAlphaMod)
    MARROW_API_ENTRY(SDL_SetTextureColorMod)
    MARROW_API_ENTRY(SDL_RenderCopyEx)
    MARROW_API_ENTRY(SDL_RWFromFile)
    MARROW_API_ENTRY(SDL_ConvertSurfaceFormat)
    MARROW_API_ENTRY(SDL_LockSurface)
    MARROW_API_ENTRY(SDL_UnlockSurface)
    MARROW_API_ENTRY(SDL_NumJoysticks)
    MARROW_API_ENTRY(SDL_IsGameController)
    MARROW_API_ENTRY(SDL_GameControllerOpen)
    MARROW_API_ENTRY(SDL_GameControllerClose)
    MARROW_API_ENTRY(SDL_GameControllerGetAttached)
    MARROW_API_ENTRY(SDL_GameControllerGetButton)
    MARROW_API_ENTRY(SDL_GameControllerGetAxis)
    MARROW_API_ENTRY(SDL_GameControllerGetButtonFromString)
    MARROW_API_ENTRY(SDL_GameControllerGetAxisFromString)
    MARROW_API_ENTRY(SDL_GameControllerUpdate)
};

struct ImageApi {
    MARROW_API_ENTRY(IMG_Init)
    MARROW_API_ENTRY(IMG_Load)
};

struct TtfApi {
    MARROW_API_ENTRY(TTF_Init)
    MARROW_API_ENTRY(TTF_Quit)
    MARROW_API_ENTRY(TTF_OpenFont)
    MARROW_API_ENTRY(TTF_CloseFont)
    MARROW_API_ENTRY(TTF_SizeUTF8)
    MARROW_API_ENTRY(TTF_FontHeight)
    MARROW_API_ENTRY(TTF_RenderUTF8_Blended)
};

struct MixApi {
    MARROW_API_ENTRY(Mix_Init)
    MARROW_API_ENTRY(Mix_OpenAudio)
    MARROW_API_ENTRY(Mix_CloseAudio)
    MARROW_API_ENTRY(Mix_AllocateChannels)
    MARROW_API_ENTRY(Mix_LoadWAV_RW)
    MARROW_API_ENTRY(Mix_FreeChunk)
    MARROW_API_ENTRY(Mix_PlayChannelTimed)
    MARROW_API_ENTRY(Mix_Volume)
    MARROW_API_ENTRY(Mix_HaltChannel)
    MARROW_API_ENTRY(Mix_LoadMUS)
    MARROW_API_ENTRY(Mix_FreeMusic)
    MARROW_API_ENTRY(Mix_PlayMusic)
    MARROW_API_ENTRY(Mix_HaltMusic)
    MARROW_API_ENTRY(Mix_PauseMusic)
    MARROW_API_ENTRY(Mix_ResumeMusic)
    MARROW_API_ENTRY(Mix_VolumeMusic)
};

const CoreApi* core() {
    static const CoreApi* loaded = []() -> const CoreApi* {
        void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return nullptr;
        static CoreApi a;
        bool ok = true;
        MARROW_LOOK_UP(SDL_GetError)
        MARROW_LOOK_UP(SDL_ClearError)
        MARROW_LOOK_UP(SDL_SetHint)
        MARROW_LOOK_UP(SDL_InitSubSystem)
        MARROW_LOOK_UP(SDL_QuitSubSystem)
        MARROW_LOOK_UP(SDL_FreeSurface)
        MARROW_LOOK_UP(SDL_CreateTextureFromSurface)
        MARROW_LOOK_UP(SDL_DestroyTexture)
        MARROW_LOOK_UP(SDL_SetTextureBlendMode)
        MARROW_LOOK_UP(SDL_SetTextureAlphaMod)
        MARROW_LOOK_UP(SDL_SetTextureColorMod)
        MARROW_LOOK_UP(SDL_RenderCopyEx)
        MARROW_LOOK_UP(SDL_RWFromFile)
        MARROW_LOOK_UP(SDL_ConvertSurfaceFormat)
        MARROW_LOOK_UP(SDL_LockSurface)
        MARROW_LOOK_UP(SDL_UnlockSurface)
        MARROW_LOOK_UP(SDL_NumJoysticks)
        MARROW_LOOK_UP(SDL_IsGameController)
        MARROW_LOOK_UP(SDL_GameControllerOpen)
        MARROW_LOOK_UP(SDL_GameControllerClose)
        MARROW_LOOK_UP(SDL_GameControllerGetAttached)
        MARROW_LOOK_UP(SDL_GameControllerGetButton)
        MARROW_LOOK_UP(SDL_GameControllerGetAxis)
        MARROW_LOOK_UP(SDL_GameControllerGetButtonFromString)
        MARROW_LOOK_UP(SDL_GameControllerGetAxisFromString)
        MARROW_LOOK_UP(SDL_GameControllerUpdate)
        return ok ? &a : nullptr;
    }();
    return loaded;
}

const ImageApi* image_api() {
    static const ImageApi* loaded = []() -> const ImageApi* {
        if (core() == nullptr)
            return nullptr;
        void* library = dlopen("libSDL2_image-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return nullptr;
        static ImageApi a;
        bool ok = true;
        MARROW_LOOK_UP(IMG_Init)
        MARROW_LOOK_UP(IMG_Load)
        if (!ok)
            return nullptr;
        a.IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
        return &a;
    }();
    return loaded;
}

const TtfApi* ttf_api() {
    static const TtfApi* loaded = []() -> const TtfApi* {
        if (core() == nullptr)
            return nullptr;
        void* library = dlopen("libSDL2_ttf-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return nullptr;
        static TtfApi a;
        bool ok = true;
        MARROW_LOOK_UP(TTF_Init)
        MARROW_LOOK_UP(TTF_Quit)
        MARROW_LOOK_UP(TTF_OpenFont)
        MARROW_LOOK_UP(TTF_CloseFont)
        MARROW_LOOK_UP(TTF_SizeUTF8)
        MARROW_LOOK_UP(TTF_FontHeight)
        MARROW_LOOK_UP(TTF_RenderUTF8_Blended)
        return ok ? &a : nullptr;
    }();
    return loaded;
}

const MixApi* mix_api() {
    static const MixApi* loaded = []() -> const MixApi* {
        if (core() == nullptr)
            return nullptr;
        void* library = dlopen("libSDL2_mixer-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return nullptr;
        static MixApi a;
        bool ok = true;
        MARROW_LOOK_UP(Mix_Init)
        MARROW_LOOK_UP(Mix_OpenAudio)
        MARROW_LOOK_UP(Mix_CloseAudio)
        MARROW_LOOK_UP(Mix_AllocateChannels)
        MARROW_LOOK_UP(Mix_LoadWAV_RW)
        MARROW_LOOK_UP(Mix_FreeChunk)
        MARROW_LOOK_UP(Mix_PlayChannelTimed)
        MARROW_LOOK_UP(Mix_Volume)
        MARROW_LOOK_UP(Mix_HaltChannel)
        MARROW_LOOK_UP(Mix_LoadMUS)
        MARROW_LOOK_UP(Mix_FreeMusic)
        MARROW_LOOK_UP(Mix_PlayMusic)
        MARROW_LOOK_UP(Mix_HaltMusic)
        MARROW_LOOK_UP(Mix_PauseMusic)
        MARROW_LOOK_UP(Mix_ResumeMusic)
        MARROW_LOOK_UP(Mix_VolumeMusic)
        return ok ? &a : nullptr;
    }();
    return loaded;
}

#undef MARROW_API_ENTRY
#undef MARROW_LOOK_UP

// SDL would turn Ctrl-C into a quit event once its event subsystem runs (the game controllers
// start it), which a script without a window never sees; as for the window, it is told not to.
int init_subsystem(Uint32 flags) {
    core()->SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return core()->SDL_InitSubSystem(flags);
}

// SDL's last error, taken and cleared.
std::string sdl_error() {
    std::string text = core()->SDL_GetError();
    core()->SDL_ClearError();
    return text.empty() ? std::string("unknown error") : text;
}

struct Image {
    std::string path;
    SDL_Surface* surface = nullptr; // what the textures are made from
    SDL_Texture* texture = nullptr;
    SdlWindow* window = nullptr; // the window whose renderer made the texture
    std::int32_t width = 0, height = 0;
    std::vector<std::uint32_t> argb; // the pixels as 0xAARRGGBB, for blit_rotated
};

struct Font {
    std::string path;
    std::int32_t size = 0;
    TTF_Font* font = nullptr;
};

struct RenderedText {
    SDL_Texture* texture = nullptr;
    std::int32_t width = 0, height = 0;
};

struct Sound {
    std::string path;
    Mix_Chunk* chunk = nullptr; // null without an audio device
};

// The first default font found, in the order of the packages that install them.
const char* default_font_path() {
    static const char* found = [] {
        for (const char* path :
             {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
              "/usr/share/fonts/TTF/DejaVuSans.ttf", "/usr/share/fonts/dejavu/DejaVuSans.ttf",
              "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
              "/usr/share/fonts/truetype/freefont/FreeSans.ttf"}) {
            if (FILE* f = std::fopen(path, "rb")) {
                std::fclose(f);
                return path;
            }
        }
        return static_cast<const char*>(nullptr);
    }();
    return found;
}

// Empty when the file can be read; otherwise why not ("No such file or directory").
std::string unreadable(const std::string& path) {
    errno = 0;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return errno != 0 ? std::strerror(errno) : "cannot be opened";
    std::fclose(f);
    return {};
}

// The width and height a PNG or JPEG file declares, read from its header; false for another
// format or a header that cannot be read (SDL2_image then decides).
bool declared_size(const std::string& path, std::int64_t& width, std::int64_t& height) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (file == nullptr)
        return false;
    unsigned char head[24];
    if (std::fread(head, 1, sizeof head, file.get()) != sizeof head)
        return false;
    auto be = [](const unsigned char* p, int n) {
        std::int64_t v = 0;
        for (int i = 0; i < n; ++i)
            v = v << 8 | p[i];
        return v;
    };
    if (std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(head + 12, "IHDR", 4) == 0) {
        width = be(head + 16, 4);
        height = be(head + 20, 4);
        return true;
    }
    if (head[0] != 0xFF || head[1] != 0xD8)
        return false;
    // JPEG: the segments up to a start of frame (SOF0 to SOF15 but DHT, JPG and DAC).
    if (std::fseek(file.get(), 2, SEEK_SET) != 0)
        return false;
    for (int segments = 0; segments < 1000; ++segments) {
        unsigned char marker[4];
        if (std::fread(marker, 1, 4, file.get()) != 4 || marker[0] != 0xFF)
            return false;
        const int kind = marker[1];
        const long length = static_cast<long>(be(marker + 2, 2));
        if (kind >= 0xC0 && kind <= 0xCF && kind != 0xC4 && kind != 0xC8 && kind != 0xCC) {
            unsigned char frame[5];
            if (std::fread(frame, 1, 5, file.get()) != 5)
                return false;
            height = be(frame + 1, 2);
            width = be(frame + 3, 2);
            return true;
        }
        if (length < 2 || std::fseek(file.get(), length - 2, SEEK_CUR) != 0)
            return false;
    }
    return false;
}

// The process has one audio device: the first Media that opens it holds it.
Media* audio_holder = nullptr;

constexpr std::size_t text_cache_limit = 1024;
constexpr std::int64_t text_cache_pixels = std::int64_t{1} << 25;

} // namespace

struct Media {
    std::vector<Image> images;
    std::map<std::string, std::int64_t, std::less<>> image_ids;
    std::vector<Font> fonts;
    std::map<std::string, std::int64_t, std::less<>> font_ids; // "size path"
    std::map<std::int32_t, TTF_Font*> default_fonts;           // by size
    bool ttf_started = false;
    std::unordered_map<std::string, RenderedText> text_cache;
    std::int64_t text_cache_area = 0;
    SdlWindow* text_window = nullptr; // whose renderer made the cached textures
    std::vector<Sound> sounds;
    std::map<std::string, std::int64_t, std::less<>> sound_ids;
    bool audio_tried = false, audio_open = false;
    Mix_Music* music = nullptr;
    bool controllers_started = false;
    SDL_GameController* controller = nullptr;
};

Media* create_media() {
    return new Media;
}

namespace {

void clear_text_cache(Media& m) {
    for (auto& [key, text] : m.text_cache)
        core()->SDL_DestroyTexture(text.texture);
    m.text_cache.clear();
    m.text_cache_area = 0;
}

} // namespace

void destroy_media(Media* media) {
    if (media == nullptr)
        return;
    Media& m = *media;
    for (Image& image : m.images) {
        if (image.texture != nullptr)
            core()->SDL_DestroyTexture(image.texture);
        if (image.surface != nullptr)
            core()->SDL_FreeSurface(image.surface);
    }
    clear_text_cache(m);
    for (Font& font : m.fonts)
        ttf_api()->TTF_CloseFont(font.font);
    for (auto& [size, font] : m.default_fonts)
        ttf_api()->TTF_CloseFont(font);
    if (m.ttf_started)
        ttf_api()->TTF_Quit();
    if (m.audio_open) {
        mix_api()->Mix_HaltChannel(-1);
        if (m.music != nullptr) {
            mix_api()->Mix_HaltMusic();
            mix_api()->Mix_FreeMusic(m.music);
        }
        for (Sound& sound : m.sounds) {
            if (sound.chunk != nullptr)
                mix_api()->Mix_FreeChunk(sound.chunk);
        }
        mix_api()->Mix_CloseAudio();
        core()->SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audio_holder = nullptr;
    }
    if (m.controller != nullptr)
        core()->SDL_GameControllerClose(m.controller);
    if (m.controllers_started)
        core()->SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    delete media;
}

// ---- images

Loaded load_image(Media& m, std::string_view path) {
    Loaded out;
    const std::string file(path.substr(0, path.find('\0')));
    if (auto known = m.image_ids.find(file); known != m.image_ids.end()) {
        const Image& image = m.images[static_cast<std::size_t>(known->second - 1)];
        out.id = known->second;
        out.width = image.width;
        out.height = image.height;
        return out;
    }
    if (image_api() == nullptr) {
        out.error = "cannot load '" + file + "': SDL2_image is not available";
        return out;
    }
    if (std::string why = unreadable(file); !why.empty()) {
        out.error = "cannot load '" + file + "': " + why;
        return out;
    }
    // A huge image is refused before it is decoded, not after its pixels were allocated.
    std::int64_t declared_w = 0, declared_h = 0;
    if (declared_size(file, declared_w, declared_h) &&
        (declared_w > max_draw_side || declared_h > max_draw_side ||
         declared_w * declared_h > max_draw_pixels)) {
        out.error = "cannot load '" + file + "': the image is larger than 8192 by 8192 pixels";
        return out;
    }
    SDL_Surface* surface = image_api()->IMG_Load(file.c_str());
    if (surface == nullptr) {
        out.error = "cannot load '" + file + "': " + sdl_error();
        return out;
    }
    if (surface->w <= 0 || surface->h <= 0 || surface->w > max_draw_side ||
        surface->h > max_draw_side ||
        std::int64_t{surface->w} * std::int64_t{surface->h} > max_draw_pixels) {
        core()->SDL_FreeSurface(surface);
        out.error = "cannot load '" + file + "': the image is larger than 8192 by 8192 pixels";
        return out;
    }
    Image image;
    if (SDL_Surface* argb =
            core()->SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0)) {
        if (!SDL_MUSTLOCK(argb) || core()->SDL_LockSurface(argb) == 0) {
            image.argb.resize(static_cast<std::size_t>(argb->w) *
                              static_cast<std::size_t>(argb->h));
            for (int y = 0; y < argb->h; ++y)
                std::memcpy(image.argb.data() + static_cast<std::ptrdiff_t>(y) * argb->w,
                            static_cast<const char*>(argb->pixels) +
                                static_cast<std::ptrdiff_t>(y) * argb->pitch,
                            static_cast<std::size_t>(argb->w) * 4);
            if (SDL_MUSTLOCK(argb))
                core()->SDL_UnlockSurface(argb);
        }
        core()->SDL_FreeSurface(argb);
    }
    core()->SDL_ClearError();
    image.path = file;
    image.surface = surface;
    image.width = surface->w;
    image.height = surface->h;
    m.images.push_back(std::move(image));
    out.id = static_cast<std::int64_t>(m.images.size());
    out.width = m.images.back().width;
    out.height = m.images.back().height;
    m.image_ids.emplace(file, out.id);
    return out;
}

bool image_size(const Media& m, std::int64_t id, std::int32_t& width, std::int32_t& height) {
    if (id < 1 || id > static_cast<std::int64_t>(m.images.size()))
        return false;
    const Image& image = m.images[static_cast<std::size_t>(id - 1)];
    width = image.width;
    height = image.height;
    return true;
}

namespace {

// A texture for the window's renderer, made from the image on its first draw.
SDL_Texture* texture_of(Image& image, SdlWindow* window) {
    if (image.texture != nullptr && image.window == window)
        return image.texture;
    if (image.surface == nullptr)
        return nullptr;
    SDL_Texture* texture = core()->SDL_CreateTextureFromSurface(renderer_of(window), image.surface);
    if (texture == nullptr)
        return nullptr;
    core()->SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    if (image.texture != nullptr)
        core()->SDL_DestroyTexture(image.texture);
    image.texture = texture;
    image.window = window;
    return texture;
}

// a * b / 255, rounded, for bytes.
std::uint32_t mul255(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t x = a * b + 128;
    return (x + (x >> 8)) >> 8;
}

// The front pixel over the back one at alpha a (0-255), both 0x..RRGGBB: two channels at once.
std::uint32_t blend(std::uint32_t back, std::uint32_t front, std::uint32_t a) {
    const std::uint32_t na = 255 - a;
    std::uint32_t rb = (front & 0xFF00FFU) * a + (back & 0xFF00FFU) * na + 0x800080U;
    std::uint32_t g = (front & 0xFF00U) * a + (back & 0xFF00U) * na + 0x8000U;
    rb = ((rb + ((rb >> 8) & 0xFF00FFU)) >> 8) & 0xFF00FFU;
    g = ((g + ((g >> 8) & 0xFF00U)) >> 8) & 0xFF00U;
    return (back & 0xFF000000U) | rb | g;
}

// Narrows [lo, hi) to the k for which 0 <= start + k * step < limit (an interval): estimated in
// floating point, then corrected by the exact test at its ends.
void narrow(std::int64_t start, std::int64_t step, std::int64_t limit, std::int64_t& lo,
            std::int64_t& hi) {
    auto inside = [&](std::int64_t k) {
        const std::int64_t p = start + k * step;
        return p >= 0 && p < limit;
    };
    if (step == 0) {
        if (start < 0 || start >= limit)
            hi = lo;
        return;
    }
    const double a = static_cast<double>(-start) / static_cast<double>(step);
    const double b = static_cast<double>(limit - 1 - start) / static_cast<double>(step);
    const double first =
        std::clamp(std::min(a, b), static_cast<double>(lo) - 1.0, static_cast<double>(hi) + 1.0);
    const double last =
        std::clamp(std::max(a, b), static_cast<double>(lo) - 1.0, static_cast<double>(hi) + 1.0);
    const std::int64_t outer_lo = lo, outer_hi = hi;
    std::int64_t l = std::max(outer_lo, static_cast<std::int64_t>(first));
    std::int64_t h = std::min(outer_hi, static_cast<std::int64_t>(last) + 1);
    while (l < h && !inside(l))
        ++l;
    while (l > outer_lo && l <= h && inside(l - 1))
        --l;
    while (h > l && !inside(h - 1))
        --h;
    while (h < outer_hi && h >= l && inside(h))
        ++h;
    if (l >= h || !inside(l)) {
        hi = lo;
        return;
    }
    lo = l;
    hi = h;
}

// One row of a turned copy: pixels lo to hi of `row`, whose texels (u, v) in 16.16 fixed point
// lie inside the cell of sw by sh texels, `stride` texels a row.
using BlitRow = void (*)(std::uint32_t*, std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                         std::int64_t, std::int64_t, const std::uint32_t*, std::int32_t,
                         std::int32_t, std::int32_t, std::uint32_t);

template <bool FlipX, bool FlipY>
void blit_row(std::uint32_t* row, std::int64_t lo, std::int64_t hi, std::int64_t u, std::int64_t v,
              std::int64_t du, std::int64_t dv, const std::uint32_t* cell, std::int32_t stride,
              std::int32_t sw, std::int32_t sh, std::uint32_t alpha) {
    for (std::int64_t k = lo; k < hi; ++k, u += du, v += dv) {
        std::int32_t tx = static_cast<std::int32_t>(u >> 16),
                     ty = static_cast<std::int32_t>(v >> 16);
        if constexpr (FlipX)
            tx = sw - 1 - tx;
        if constexpr (FlipY)
            ty = sh - 1 - ty;
        const std::uint32_t texel = cell[static_cast<std::ptrdiff_t>(ty) * stride + tx];
        if (texel < 0x01000000U)
            continue; // transparent: a sprite's transparent texels come in runs along a row
        row[k] = blend(row[k], texel, mul255(texel >> 24, alpha));
    }
}

// A turned copy of the source cell straight into the software renderer's pixels: scaled to the
// target, flipped, turned about the target's centre, nearest texel, blended as SDL blends. SDL's
// own turn builds a turned copy of the image for every draw, several times slower.
void blit_rotated(const DirectPixels& out, const Image& image, const SDL_Rect& source,
                  const SDL_Rect& target, const ImageDraw& d) {
    constexpr double pi = 3.14159265358979323846;
    const double radians = std::fmod(d.angle, 360.0) * pi / 180.0;
    const double c = std::cos(radians), s = std::sin(radians);
    const double half_w = target.w / 2.0, half_h = target.h / 2.0;
    const double cx = target.x + half_w, cy = target.y + half_h;
    const double ex = std::fabs(c) * half_w + std::fabs(s) * half_h;
    const double ey = std::fabs(s) * half_w + std::fabs(c) * half_h;
    auto within = [](double v, std::int32_t size) {
        return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(size)));
    };
    const int x0 = within(std::floor(cx - ex), out.width),
              x1 = within(std::ceil(cx + ex), out.width);
    const int y0 = within(std::floor(cy - ey), out.height);
    const int y1 = within(std::ceil(cy + ey), out.height);
    if (x0 >= x1 || y0 >= y1)
        return;
    // Source texel coordinates in 16.16 fixed point; a screen step moves them by (du, dv).
    const double kx = 65536.0 * source.w / target.w, ky = 65536.0 * source.h / target.h;
    const auto du = static_cast<std::int64_t>(std::llround(c * kx));
    const auto dv = static_cast<std::int64_t>(std::llround(-s * ky));
    const std::int64_t limit_u = std::int64_t{source.w} << 16,
                       limit_v = std::int64_t{source.h} << 16;
    const std::uint32_t* texels = image.argb.data();
    for (int y = y0; y < y1; ++y) {
        const double dy = y + 0.5 - cy, dx = x0 + 0.5 - cx;
        const auto u0 = static_cast<std::int64_t>((c * dx + s * dy + half_w) * kx + 0.5);
        const auto v0 = static_cast<std::int64_t>((-s * dx + c * dy + half_h) * ky + 0.5);
        // The pixels of the row whose texel lies inside the cell.
        std::int64_t lo = 0, hi = x1 - x0;
        narrow(u0, du, limit_u, lo, hi);
        narrow(v0, dv, limit_v, lo, hi);
        std::uint32_t* row = out.pixels + static_cast<std::ptrdiff_t>(y) * out.pitch + x0;
        if (lo >= hi)
            continue;
        const std::uint32_t* cell =
            texels + static_cast<std::ptrdiff_t>(source.y) * image.width + source.x;
        const int flips = (d.flip_x ? 1 : 0) | (d.flip_y ? 2 : 0);
        const BlitRow blit = flips == 0   ? blit_row<false, false>
                             : flips == 1 ? blit_row<true, false>
                             : flips == 2 ? blit_row<false, true>
                                          : blit_row<true, true>;
        blit(row, lo, hi, u0 + lo * du, v0 + lo * dv, du, dv, cell, image.width, source.w, source.h,
             d.alpha);
    }
}

SDL_RendererFlip flip_of(bool x, bool y) {
    return static_cast<SDL_RendererFlip>((x ? SDL_FLIP_HORIZONTAL : 0) |
                                         (y ? SDL_FLIP_VERTICAL : 0));
}

} // namespace

std::string draw_image(Media& m, SdlWindow* window, std::int64_t id, const ImageDraw& d) {
    if (id < 1 || id > static_cast<std::int64_t>(m.images.size()))
        return "not a loaded image";
    Image& image = m.images[static_cast<std::size_t>(id - 1)];
    SDL_Rect source{0, 0, image.width, image.height};
    if (!d.whole) {
        if (d.sw <= 0 || d.sh <= 0)
            return "source width and height must be positive";
        // The cell must lie inside the image: SDL would clip it, drawing it stretched.
        const std::int64_t right = std::int64_t{d.sx} + d.sw, bottom = std::int64_t{d.sy} + d.sh;
        if (d.sx < 0 || d.sy < 0 || right > image.width || bottom > image.height)
            return "source rectangle lies outside the image";
        source = {d.sx, d.sy, d.sw, d.sh};
    }
    const std::int64_t w = d.w < 0 ? source.w : d.w, h = d.h < 0 ? source.h : d.h;
    if (w > max_draw_side || h > max_draw_side || w * h > max_draw_pixels)
        return "the drawn size is larger than 8192 by 8192 pixels";
    if (window == nullptr || w == 0 || h == 0 || d.alpha == 0)
        return {};
    const SDL_Rect target{d.x, d.y, static_cast<int>(w), static_cast<int>(h)};
    // Turns other than quarter turns go straight into a software renderer's pixels.
    DirectPixels direct;
    if (std::isfinite(d.angle) && std::fmod(d.angle, 90.0) != 0.0 && !image.argb.empty() &&
        begin_direct(window, direct)) {
        blit_rotated(direct, image, source, target, d);
        end_direct(window);
        return {};
    }
    SDL_Texture* texture = texture_of(image, window);
    if (texture == nullptr) {
        core()->SDL_ClearError();
        return {}; // as for the shapes: a failed draw draws nothing
    }
    core()->SDL_SetTextureAlphaMod(texture, d.alpha);
    if (core()->SDL_RenderCopyEx(renderer_of(window), texture, &source, &target, d.angle, nullptr,
                                 flip_of(d.flip_x, d.flip_y)) != 0)
        core()->SDL_ClearError();
    return {};
}

// ---- text

namespace {

bool start_ttf(Media& m, std::string& error) {
    if (ttf_api() == nullptr) {
        error = "SDL2_ttf is not available";
        return false;
    }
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
    const std::string key = std::to_string(size) + " " + file;
    if (auto known = m.font_ids.find(key); known != m.font_ids.end()) {
        out.id = known->second;
        return out;
    }
    if (!start_ttf(m, out.error)) {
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
    const std::string line(text.substr(0, text.find('\0')));
    int w = 0, h = 0;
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

std::string draw_text(Media& m, SdlWindow* window, FontChoice choice, std::string_view text,
                      std::int32_t x, std::int32_t y, const std::uint8_t (&rgba)[4]) {
    std::string error;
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
    if (window == nullptr) {
        too_large();
        return error;
    }
    if (m.text_window != window) {
        clear_text_cache(m);
        m.text_window = window;
    }
    std::string key = choice.id > 0 ? "f" + std::to_string(choice.id) : std::to_string(choice.size);
    key += '\0';
    key += line;
    auto cached = m.text_cache.find(key);
    if (cached == m.text_cache.end()) {
        if (too_large())
            return error;
        SDL_Surface* surface =
            ttf_api()->TTF_RenderUTF8_Blended(font, line.c_str(), SDL_Color{255, 255, 255, 255});
        if (surface == nullptr) {
            core()->SDL_ClearError();
            return {}; // nothing to draw (a text of zero width)
        }
        RenderedText rendered;
        rendered.texture = core()->SDL_CreateTextureFromSurface(renderer_of(window), surface);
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
        m.text_cache_area += area;
        cached = m.text_cache.emplace(std::move(key), rendered).first;
    }
    const RenderedText& t = cached->second;
    core()->SDL_SetTextureColorMod(t.texture, rgba[0], rgba[1], rgba[2]);
    core()->SDL_SetTextureAlphaMod(t.texture, rgba[3]);
    const SDL_Rect target{x, y, t.width, t.height};
    if (core()->SDL_RenderCopyEx(renderer_of(window), t.texture, nullptr, &target, 0.0, nullptr,
                                 SDL_FLIP_NONE) != 0)
        core()->SDL_ClearError();
    return {};
}

// ---- sound

namespace {

// ALSA's library reports a missing sound card on standard error; the functions stay silent.
void silent_alsa_errors(const char*, int, const char*, int, const char*, ...) {}

void silence_alsa() {
    static const bool done = [] {
        void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (alsa == nullptr)
            return false;
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        int (*set_handler)(Handler) = nullptr;
        if (look_up(alsa, set_handler, "snd_lib_error_set_handler"))
            set_handler(silent_alsa_errors);
        return true; // the library stays loaded, for SDL to use with the handler set
    }();
    (void)done;
}

// Opens the audio device on first use; false when there is none (then every sound is silent).
bool audio(Media& m) {
    if (m.audio_tried)
        return m.audio_open;
    m.audio_tried = true;
    if (mix_api() == nullptr || audio_holder != nullptr)
        return false;
    silence_alsa();
    if (init_subsystem(SDL_INIT_AUDIO) != 0) {
        core()->SDL_ClearError();
        return false;
    }
    if (mix_api()->Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
        core()->SDL_ClearError();
        core()->SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    mix_api()->Mix_Init(MIX_INIT_OGG);
    mix_api()->Mix_AllocateChannels(32);
    m.audio_open = true;
    audio_holder = &m;
    return true;
}

int mixer_volume(double volume) {
    if (!(volume > 0.0)) // also NaN
        return 0;
    return static_cast<int>(std::lround(std::min(volume, 1.0) * MIX_MAX_VOLUME));
}

} // namespace

Loaded load_sound(Media& m, std::string_view path) {
    Loaded out;
    const std::string file(path.substr(0, path.find('\0')));
    if (auto known = m.sound_ids.find(file); known != m.sound_ids.end()) {
        out.id = known->second;
        return out;
    }
    if (std::string why = unreadable(file); !why.empty()) {
        out.error = "cannot load '" + file + "': " + why;
        return out;
    }
    Sound sound;
    sound.path = file;
    if (audio(m)) {
        SDL_RWops* in = core()->SDL_RWFromFile(file.c_str(), "rb");
        sound.chunk = in == nullptr ? nullptr : mix_api()->Mix_LoadWAV_RW(in, 1);
        if (sound.chunk == nullptr) {
            out.error = "cannot load '" + file + "': " + sdl_error();
            return out;
        }
    }
    m.sounds.push_back(std::move(sound));
    out.id = static_cast<std::int64_t>(m.sounds.size());
    m.sound_ids.emplace(file, out.id);
    return out;
}

std::string play_sound(Media& m, std::int64_t id, double volume) {
    if (id < 1 || id > static_cast<std::int64_t>(m.sounds.size()))
        return "not a loaded sound";
    Mix_Chunk* chunk = m.sounds[static_cast<std::size_t>(id - 1)].chunk;
    if (chunk == nullptr || !m.audio_open)
        return {};
    const int channel = mix_api()->Mix_PlayChannelTimed(-1, chunk, 0, -1);
    if (channel < 0) {
        core()->SDL_ClearError(); // every channel busy: this one is not heard
        return {};
    }
    mix_api()->Mix_Volume(channel, mixer_volume(volume));
    return {};
}

std::string play_music(Media& m, std::string_view path, bool loop) {
    const std::string file(path.substr(0, path.find('\0')));
    if (std::string why = unreadable(file); !why.empty())
        return "cannot load '" + file + "': " + why;
    if (!audio(m))
        return {};
    Mix_Music* music = mix_api()->Mix_LoadMUS(file.c_str());
    if (music == nullptr)
        return "cannot load '" + file + "': " + sdl_error();
    if (m.music != nullptr) {
        mix_api()->Mix_HaltMusic();
        mix_api()->Mix_FreeMusic(m.music);
    }
    m.music = music;
    if (mix_api()->Mix_PlayMusic(music, loop ? -1 : 1) != 0)
        core()->SDL_ClearError();
    return {};
}

void pause_music(Media& m) {
    if (m.audio_open)
        mix_api()->Mix_PauseMusic();
}

void resume_music(Media& m) {
    if (m.audio_open)
        mix_api()->Mix_ResumeMusic();
}

void set_music_volume(Media& m, double volume) {
    if (audio(m))
        mix_api()->Mix_VolumeMusic(mixer_volume(volume));
}

// ---- gamepad

namespace {

SDL_GameController* controller(Media& m) {
    if (core() == nullptr)
        return nullptr;
    if (!m.controllers_started) {
        m.controllers_started = true;
        if (init_subsystem(SDL_INIT_GAMECONTROLLER) != 0) {
            core()->SDL_ClearError();
            m.controllers_started = false;
            return nullptr;
        }
    }
    core()->SDL_GameControllerUpdate();
    if (m.controller != nullptr && core()->SDL_GameControllerGetAttached(m.controller))
        return m.controller;
    if (m.controller != nullptr) {
        core()->SDL_GameControllerClose(m.controller);
        m.controller = nullptr;
    }
    const int count = core()->SDL_NumJoysticks();
    for (int i = 0; i < count && m.controller == nullptr; ++i) {
        if (core()->SDL_IsGameController(i))
            m.controller = core()->SDL_GameControllerOpen(i);
    }
    if (m.controller == nullptr)
        core()->SDL_ClearError();
    else
        core()->SDL_GameControllerUpdate();
    return m.controller;
}

} // namespace

bool gamepad_button(Media& m, std::string_view name, bool& known) {
    known = false;
    if (core() == nullptr)
        return false;
    const std::string text(name.substr(0, name.find('\0')));
    const SDL_GameControllerButton button =
        core()->SDL_GameControllerGetButtonFromString(text.c_str());
    known = button != SDL_CONTROLLER_BUTTON_INVALID;
    if (!known)
        return false;
    SDL_GameController* pad = controller(m);
    return pad != nullptr && core()->SDL_GameControllerGetButton(pad, button) != 0;
}

double gamepad_axis(Media& m, std::string_view name, bool& known) {
    known = false;
    if (core() == nullptr)
        return 0.0;
    const std::string text(name.substr(0, name.find('\0')));
    const SDL_GameControllerAxis axis = core()->SDL_GameControllerGetAxisFromString(text.c_str());
    known = axis != SDL_CONTROLLER_AXIS_INVALID;
    if (!known)
        return 0.0;
    SDL_GameController* pad = controller(m);
    if (pad == nullptr)
        return 0.0;
    const Sint16 value = core()->SDL_GameControllerGetAxis(pad, axis);
    return value < 0 ? value / 32768.0 : value / 32767.0;
}

} // namespace marrow::sdl2
