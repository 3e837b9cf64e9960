// sdl_media_images.cpp: images: loading them (refusing huge ones from their header), their
// textures, and drawing them, turned copies straight into a software renderer's pixels.
#include "modules/sdl2/sdl_media.hpp"

#include "modules/sdl2/sdl_media_internal.hpp"
#include "modules/sdl2/sdl_window.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace marrow::sdl2 {
namespace {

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

} // namespace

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

} // namespace marrow::sdl2
