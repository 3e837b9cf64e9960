// Images, text, sound and the gamepad, on SDL's companion libraries (SDL2_image, SDL2_ttf,
// SDL2_mixer). Like SDL itself each library is loaded the first time a script needs it, so
// scripts that use none of them start as fast as before. This header carries no SDL types;
// the sdl_*.cpp files (sdl_window.cpp, sdl_media.cpp and the sdl_media_*.cpp files it shares
// sdl_media_internal.hpp with) are the only ones that include SDL.
//
// Everything loaded lives as long as the Media that loaded it (the interpreter's graphics
// context): scripts hold numbers that name it, and the same path loaded again gives the same
// number, so a script that loads in its frame loop does not grow without bound.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace marrow::sdl2 {

struct SdlWindow;
struct Media;

Media* create_media();
// Frees every texture, font and sound and closes the audio device and the gamepad; before the
// window is destroyed.
void destroy_media(Media* media);

// What a load gives: a number (1 or more) with the size of an image, or an error message.
struct Loaded {
    std::int64_t id = 0;
    std::int32_t width = 0, height = 0;
    std::string error;
};

// The largest area one image or text draw may cover (8192 x 8192), and the longest side.
inline constexpr std::int64_t max_draw_pixels = std::int64_t{1} << 26;
inline constexpr std::int64_t max_draw_side = 16384;

Loaded load_image(Media& media, std::string_view path);
// The size of a loaded image; false for a number that names none.
bool image_size(const Media& media, std::int64_t image, std::int32_t& width, std::int32_t& height);

struct ImageDraw {
    std::int32_t x = 0, y = 0;
    std::int64_t w = -1, h = -1; // -1: the size of the image or of the source cell
    double angle = 0.0;          // degrees clockwise, about the centre of the drawn rectangle
    bool flip_x = false, flip_y = false;
    std::uint8_t alpha = 255;
    bool whole = true; // false: the source cell below
    std::int32_t sx = 0, sy = 0, sw = 0, sh = 0;
};
// Draws into the window (nothing without one); an empty text on success.
std::string draw_image(Media& media, SdlWindow* window, std::int64_t image, const ImageDraw& d);

// A font: a loaded one (id > 0) or the default font at `size` points (id 0).
struct FontChoice {
    std::int64_t id = 0;
    std::int32_t size = 0;
};
inline constexpr std::int32_t max_font_size = 1000;

Loaded load_font(Media& media, std::string_view path, std::int32_t size);
// The width and height of the text's line (the font's height for empty text), or an error.
Loaded text_size(Media& media, FontChoice font, std::string_view text);
// The text with its top left at (x, y) in the colour; rendered text is cached, so the same text
// in the same font costs one copy per frame.
std::string draw_text(Media& media, SdlWindow* window, FontChoice font, std::string_view text,
                      std::int32_t x, std::int32_t y, const std::uint8_t (&rgba)[4]);

// Sound: without an audio device every call succeeds and plays nothing. Volumes are 0.0 - 1.0.
Loaded load_sound(Media& media, std::string_view path);
std::string play_sound(Media& media, std::int64_t sound, double volume);
std::string play_music(Media& media, std::string_view path, bool loop);
void pause_music(Media& media);
void resume_music(Media& media);
void set_music_volume(Media& media, double volume);

// The first connected game controller, by SDL's button and axis names ("a", "dpup", "leftx").
// `known` is false for a name SDL does not have; without a controller every button is up and
// every axis at 0.
bool gamepad_button(Media& media, std::string_view name, bool& known);
double gamepad_axis(Media& media, std::string_view name, bool& known);

} // namespace marrow::sdl2
