// Images, text and blended colour drawn into a real SDL window (the offscreen video driver with the
// software renderer), the frame read back pixel by pixel; the gamepad through SDL's virtual
// joystick.
#include "interpreter/interpreter.hpp"
#include "lexer/lexer.hpp"
#include "modules/module_table.hpp"
#include "modules/sdl2/graphics_context.hpp"
#include "modules/sdl2/sdl_window.hpp"
#include "parser/parser.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <link.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace marrow {
namespace {

// ---- a PNG written by hand: 8-bit RGBA, no filter, stored (uncompressed) deflate blocks

std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFU;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
    }
    return ~crc;
}

void put32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xFF);
}

void chunk(std::string& png, const char* type, const std::string& data) {
    put32(png, static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type) + data;
    png += body;
    put32(png, crc32(body));
}

// rgba: width * height pixels as 0xRRGGBBAA, row by row.
std::string png_of(int width, int height, const std::vector<std::uint32_t>& rgba) {
    std::string raw;
    for (int y = 0; y < height; ++y) {
        raw += '\0';
        for (int x = 0; x < width; ++x)
            put32(raw, rgba[static_cast<std::size_t>(y * width + x)]);
    }
    std::string z = "\x78\x01";
    z += '\x01'; // the last block, stored
    const auto n = static_cast<std::uint16_t>(raw.size());
    z += static_cast<char>(n & 0xFF);
    z += static_cast<char>(n >> 8);
    z += static_cast<char>(~n & 0xFF);
    z += static_cast<char>((~n >> 8) & 0xFF);
    z += raw;
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, (b << 16) | a);
    std::string header;
    put32(header, static_cast<std::uint32_t>(width));
    put32(header, static_cast<std::uint32_t>(height));
    header += std::string("\x08\x06\x00\x00\x00", 5);
    std::string png = "\x89PNG\r\n\x1a\n";
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", "");
    return png;
}

constexpr std::uint32_t R = 0xFF0000FF, G = 0x00FF00FF, B = 0x0000FFFF, W = 0xFFFFFFFF,
                        H = 0xFFFFFF80; // white at alpha 128

// Four quadrants (red, green / blue, white) with a half-transparent corner.
const std::vector<std::uint32_t> four = {R, R, G, G, R, R, G, G, B, B, W, W, B, B, W, H};

std::string write_fixture() {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("marrow_four_" + std::to_string(getpid()) + ".png"))
                                 .string();
    std::ofstream(path, std::ios::binary) << png_of(4, 4, four);
    return path;
}

// As in graphics_test.cpp: the GL libraries and Mesa's DRI driver stay loaded, so the sanitizer
// can name the library of a leak inside them.
void keep_gl_libraries_loaded() {
    for (const char* name : {"libEGL.so.1", "libGL.so.1", "libGLESv2.so.2", "libOpenGL.so.0"})
        dlopen(name, RTLD_NOW | RTLD_NODELETE);
    void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_NOLOAD);
    link_map* map = nullptr;
    if (egl == nullptr || dlinfo(egl, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
        return;
    std::string folder = map->l_name;
    folder.erase(folder.rfind('/') + 1);
    dlopen((folder + "dri/swrast_dri.so").c_str(), RTLD_NOW | RTLD_NODELETE);
}

struct Frame {
    std::int32_t w = 0, h = 0;
    std::vector<std::uint32_t> pixels; // 0xRRGGBB
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * w + x)]; }
};

Frame run_and_read(const std::string& source, Interpreter& interp) {
    keep_gl_libraries_loaded();
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    const TokenList tokens = tokenize(source);
    const ast::Program program = parse_program(tokens, false);
    interp.run_program(program);
    Frame f;
    const GraphicsContext& g = sdl2::graphics_of(interp.builtin_context());
    if (g.canvas != nullptr)
        f.pixels = sdl2::read_pixels(g.canvas, f.w, f.h);
    return f;
}

std::string hex(std::uint32_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "%06X", v);
    return text;
}

// The frame as rows of letters: R G B W for the opaque colours, . for black, h for the white at
// alpha 128 over black (SDL gives 0x808080 or 0x7F7F7F), ? for anything else.
std::vector<std::string> letters(const Frame& f) {
    std::vector<std::string> rows;
    for (int y = 0; y < f.h; ++y) {
        std::string row;
        for (int x = 0; x < f.w; ++x) {
            switch (f.at(x, y)) {
            case 0xFF0000:
                row += 'R';
                break;
            case 0x00FF00:
                row += 'G';
                break;
            case 0x0000FF:
                row += 'B';
                break;
            case 0xFFFFFF:
                row += 'W';
                break;
            case 0x000000:
                row += '.';
                break;
            case 0x808080:
            case 0x7F7F7F:
                row += 'h';
                break;
            default:
                row += '?';
                break;
            }
        }
        rows.push_back(row);
    }
    return rows;
}

struct ImageCase {
    const char* why;
    const char* draw;
    std::vector<std::string> image;
};

TEST(Media, ImagesDrawnExactly) {
    const std::string path = write_fixture();
    const ImageCase cases[] = {
        {"as it is",
         "sdl2.draw_image(img, 1, 1)",
         {"......", ".RRGG.", ".RRGG.", ".BBWW.", ".BBWh.", "......"}},
        {"scaled",
         "sdl2.draw_image(img, 0, 0, 6, 2)",
         {"RRRGGG", "BBBWWh", "......", "......", "......", "......"}},
        {"a quarter turn clockwise about the centre",
         "sdl2.draw_image(img, 1, 1, {\"angle\": 90})",
         {"......", ".BBRR.", ".BBRR.", ".WWGG.", ".hWGG.", "......"}},
        {"mirrored",
         "sdl2.draw_image(img, 0, 0, {\"flip_x\": true, \"flip_y\": true})",
         {"hWBB..", "WWBB..", "GGRR..", "GGRR..", "......", "......"}},
        {"a sheet cell, doubled",
         "sdl2.draw_image(img, 2, 2, 4, 2, {\"source\": [1, 1, 2, 1]})",
         {"......", "......", "..RRGG", "..RRGG", "......", "......"}},
        {"alpha 0 draws nothing",
         "sdl2.draw_image(img, 0, 0, 2, 2, {\"alpha\": 0})",
         {"......", "......", "......", "......", "......", "......"}},
    };
    for (const ImageCase& c : cases) {
        Interpreter interp(InterpreterOptions{.modules = builtin_modules()});
        const Frame f =
            run_and_read("use sdl2\nsdl2.create_window(\"T\", 6, 6)\nsdl2.clear_screen()\n"
                         "let img = sdl2.load_image(\"" +
                             path + "\")\n" + c.draw + "\n",
                         interp);
        EXPECT_EQ(letters(f), c.image) << c.why;
    }
    // alpha 128 on an opaque red pixel over a white screen
    Interpreter interp(InterpreterOptions{.modules = builtin_modules()});
    const Frame f = run_and_read("use sdl2\nsdl2.create_window(\"T\", 4, 4)\n"
                                 "sdl2.clear_screen(255, 255, 255)\n"
                                 "let img = sdl2.load_image(\"" +
                                     path + "\")\nsdl2.draw_image(img, 0, 0, {\"alpha\": 128})\n",
                                 interp);
    const std::uint32_t half = f.at(0, 0);
    EXPECT_TRUE(half == 0xFF7F7F || half == 0xFF8080) << hex(half);
    std::filesystem::remove(path);
}

// Other turns: a 20 by 20 square turned 45 degrees about its centre (20, 20) is a diamond
// reaching 14 pixels from the centre along the axes, and leaves the square's corners.
TEST(Media, TurnedImageIsADiamond) {
    const std::string path = write_fixture();
    Interpreter interp(InterpreterOptions{.modules = builtin_modules()});
    const Frame f =
        run_and_read("use sdl2\nsdl2.create_window(\"T\", 40, 40)\nsdl2.clear_screen()\n"
                     "let img = sdl2.load_image(\"" +
                         path + "\")\nsdl2.draw_image(img, 10, 10, 20, 20, {\"angle\": 45})\n",
                     interp);
    std::filesystem::remove(path);
    ASSERT_EQ(f.w, 40);
    EXPECT_EQ(f.at(11, 11), 0U); // the square's corners are left
    EXPECT_EQ(f.at(28, 28), 0U);
    EXPECT_NE(f.at(20, 7), 0U); // the diamond's tips reach past the square
    EXPECT_NE(f.at(7, 20), 0U);
    EXPECT_NE(f.at(32, 20), 0U);
    EXPECT_EQ(f.at(20, 3), 0U);
    // Turned clockwise: the top left (red) quadrant now points up, the top right (green) right.
    EXPECT_EQ(f.at(20, 9), 0xFF0000U);
    EXPECT_EQ(f.at(31, 20), 0x00FF00U);
    EXPECT_EQ(f.at(20, 23), 0xFFFFFFU);
    EXPECT_EQ(f.at(20, 32), 0x808080U); // the half transparent corner, at the bottom tip
    EXPECT_EQ(f.at(9, 20), 0x0000FFU);
}

TEST(Media, BlendedColourAndClearColour) {
    Interpreter interp(InterpreterOptions{.modules = builtin_modules()});
    const Frame f = run_and_read("use sdl2\nsdl2.create_window(\"T\", 8, 2)\n"
                                 "sdl2.clear_screen(0, 0, 255)\n"
                                 "sdl2.set_draw_color(255, 0, 0, 128)\nsdl2.fill_rect(0, 0, 4, 2)\n"
                                 "sdl2.set_draw_color(0, 255, 0)\nsdl2.fill_rect(6, 0, 2, 2)\n",
                                 interp);
    ASSERT_EQ(f.w, 8);
    const std::uint32_t blended = f.at(1, 1);
    EXPECT_TRUE(blended == 0x80007F || blended == 0x7F0080 || blended == 0x800080) << hex(blended);
    EXPECT_EQ(f.at(5, 0), 0x0000FFU); // the clear colour
    EXPECT_EQ(f.at(7, 1), 0x00FF00U); // opaque again after the alpha is back at 255
}

TEST(Media, TextFillsTheAreaTextSizeGives) {
    Interpreter interp(InterpreterOptions{.modules = builtin_modules()});
    const Frame f =
        run_and_read("use sdl2\nsdl2.create_window(\"T\", 200, 60)\nsdl2.clear_screen()\n"
                     "sdl2.set_draw_color(255, 255, 255)\n"
                     "let size = sdl2.text_size(\"Hello, wörld\", 24)\n"
                     "sdl2.draw_text(\"Hello, wörld\", 10, 5, 24)\n",
                     interp);
    ASSERT_EQ(f.w, 200);
    const Value size = interp.get_variable(intern("size"));
    ASSERT_TRUE(size.is(ValueKind::Array));
    const std::int64_t w = size.as_array()[0].as_number(), h = size.as_array()[1].as_number();
    EXPECT_GT(w, 100);
    EXPECT_GE(h, 24);
    int left = f.w, right = -1, top = f.h, bottom = -1;
    for (int y = 0; y < f.h; ++y) {
        for (int x = 0; x < f.w; ++x) {
            if (f.at(x, y) != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    ASSERT_GE(right, 0) << "nothing drawn";
    // The ink lies inside the box text_size gives, and spans nearly all of its width.
    EXPECT_GE(left, 10);
    EXPECT_LT(right, 10 + w);
    EXPECT_GE(top, 5);
    EXPECT_LT(bottom, 5 + h);
    EXPECT_GT(right - left + 1, w * 9 / 10);
}

// The virtual joystick's API, looked up in the same SDL library the interpreter loads.
struct VirtualPad {
    int (*attach)(int, int, int, int) = nullptr;
    int (*set_button)(void*, int, std::uint8_t) = nullptr;
    int (*set_axis)(void*, int, std::int16_t) = nullptr;
    void* (*open)(int) = nullptr;
    int (*init)(std::uint32_t) = nullptr;
};

TEST(Media, GamepadThroughTheVirtualJoystick) {
    void* sdl = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(sdl, nullptr);
    VirtualPad pad;
    auto get = [&](auto& fn, const char* name) {
        void* symbol = dlsym(sdl, name);
        std::memcpy(&fn, &symbol, sizeof fn);
        return symbol != nullptr;
    };
    ASSERT_TRUE(get(pad.attach, "SDL_JoystickAttachVirtual") &&
                get(pad.set_button, "SDL_JoystickSetVirtualButton") &&
                get(pad.set_axis, "SDL_JoystickSetVirtualAxis") &&
                get(pad.open, "SDL_JoystickOpen") && get(pad.init, "SDL_InitSubSystem"));
    ASSERT_EQ(pad.init(0x200 | 0x2000), 0); // joystick, game controller
    // SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6 axes, 15 buttons, no hat
    const int index = pad.attach(1, 6, 15, 0);
    ASSERT_GE(index, 0);
    void* joystick = pad.open(index);
    ASSERT_NE(joystick, nullptr);
    pad.set_button(joystick, 0, 1);    // a
    pad.set_axis(joystick, 0, -32768); // leftx
    Interpreter interp(InterpreterOptions{.modules = builtin_modules()});
    run_and_read("use sdl2\nlet a = sdl2.get_gamepad_held(\"a\")\n"
                 "let b = sdl2.get_gamepad_held(\"b\")\n"
                 "let x = sdl2.get_gamepad_axis(\"leftx\")\n"
                 "let y = sdl2.get_gamepad_axis(\"lefty\")\n",
                 interp);
    EXPECT_TRUE(interp.get_variable(intern("a")).as_bool());
    EXPECT_FALSE(interp.get_variable(intern("b")).as_bool());
    EXPECT_EQ(interp.get_variable(intern("x")).as_float(), -1.0);
    EXPECT_EQ(interp.get_variable(intern("y")).as_float(), 0.0);
}

} // namespace
} // namespace marrow
