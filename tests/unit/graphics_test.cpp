// Scripts drawing into a real SDL window (the offscreen video driver with the software renderer),
// the frame read back and compared with the expected image. Each test runs in its own process.
#include "interpreter/interpreter.hpp"
#include "lexer/lexer.hpp"
#include "modules/module_table.hpp"
#include "modules/sdl2/graphics_context.hpp"
#include "modules/sdl2/sdl_window.hpp"
#include "parser/parser.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <string>
#include <vector>

namespace marrow {
namespace {

char pixel_char(std::uint32_t rgb) {
    switch (rgb) {
    case 0x000000:
        return '.';
    case 0xFFFFFF:
        return '#';
    case 0xFF0000:
        return 'R';
    case 0x00FF00:
        return 'G';
    case 0x010203:
        return 'c';
    default:
        return '?';
    }
}

// SDL unloads the EGL and GL libraries it loaded when it quits, and Mesa its DRI driver, and the
// sanitizer then cannot name the library of a leak it finds inside them, nor its suppressions
// match it. Keeping them loaded for the life of the test process lets the leaks of those
// libraries be told from ours. The driver lies in dri/ beside libEGL.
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

// Runs the script and answers the window's pixels, one text row per pixel row. The software
// renderer takes the spans straight into the window's surface; other renderers take them through
// SDL's command queue.
std::vector<std::string> run_and_read(const std::string& source,
                                      const char* renderer = "software") {
    keep_gl_libraries_loaded();
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_RENDER_DRIVER", renderer, 1);
    const TokenList tokens = tokenize(source);
    const ast::Program program = parse_program(tokens, false);
    Interpreter interp(InterpreterOptions{.modules = builtin_modules()});
    interp.run_program(program);
    const GraphicsContext& g = sdl2::graphics_of(interp.builtin_context());
    if (g.canvas == nullptr)
        return {"no window"};
    std::int32_t w = 0, h = 0;
    const std::vector<std::uint32_t> pixels = sdl2::read_pixels(g.canvas, w, h);
    std::vector<std::string> rows;
    for (std::int32_t y = 0; y < h; ++y) {
        std::string row;
        for (std::int32_t x = 0; x < w; ++x)
            row += pixel_char(pixels[static_cast<std::size_t>(y * w + x)]);
        rows.push_back(row);
    }
    return rows;
}

const char* window = "use sdl2\nsdl2.create_window(\"T\", 12, 9)\nsdl2.clear_screen()\n"
                     "sdl2.set_draw_color(255, 255, 255)\n";

struct PixelCase {
    const char* why;
    std::string script;
    std::vector<std::string> image;
};

const PixelCase pixel_cases[] = {
    {"SDL's own lines",
     "sdl2.draw_line(0, 0, 11, 0)\nsdl2.draw_line(0, 2, 5, 7)\nsdl2.draw_point(11, 8)\n",
     {"############", "............", "#...........", ".#..........", "..#.........",
      "...#........", "....#.......", ".....#......", "...........#"}},
    {"midpoint circle outline",
     "sdl2.draw_circle(5, 4, 4)\n",
     {"....###.....", "...#...#....", "..#.....#...", ".#.......#..", ".#.......#..",
      ".#.......#..", "..#.....#...", "...#...#....", "....###....."}},
    {"midpoint circle fill",
     "sdl2.fill_circle(5, 4, 3)\n",
     {"............", ".....#......", "....###.....", "...#####....", "..#######...",
      "...#####....", "....###.....", ".....#......", "............"}},
    {"triangle filled, then outlined in red",
     "sdl2.fill_triangle(1, 1, 10, 1, 1, 7)\nsdl2.set_draw_color(255, 0, 0)\n"
     "sdl2.draw_triangle(1, 1, 10, 1, 1, 7)\n",
     {"............", ".RRRRRRRRRR.", ".R######RR..", ".R#####R....", ".R###RR.....",
      ".R##R.......", ".RRR........", ".R..........", "............"}},
    {"concave polygon, even-odd at row centres",
     "sdl2.fill_polygon([[0, 0], [11, 0], [11, 8], [6, 3.5], [0, 8]])\n",
     {"############", "############", "############", "############", "#####...####",
      "####.....###", "###.......##", "#..........#", "............"}},
    {"polygon filled, then outlined; points that are no pairs are skipped",
     "sdl2.fill_polygon([[2, 1], [9, 1], \"x\", [9, 7], [2, 7]])\n"
     "sdl2.set_draw_color(255, 0, 0)\nsdl2.draw_polygon([[2, 1], [9, 1], [9, 7], [1], [2, "
     "7]])\n",
     {"............", "..RRRRRRRR..", "..R######R..", "..R######R..", "..R######R..",
      "..R######R..", "..R######R..", "..RRRRRRRR..", "............"}},
    {"rectangles: clipped at the edge, 0 by 0 is one pixel, a negative width reaches the edge",
     "sdl2.fill_rect(-5, 1, 8, 2)\nsdl2.draw_rect(10, 5, 0, 0)\nsdl2.fill_rect(8, 7, -1, 1)\n"
     "sdl2.draw_rect(4, 3, 4, 3)\n",
     {"............", "###.........", "###.........", "....####....", "....#..#....",
      "....####..#.", "............", "........####", "............"}},
    {"after clear_screen the colour is black until set again",
     "sdl2.fill_rect(0, 0, 12, 9)\nsdl2.clear_screen()\nsdl2.fill_rect(0, 0, 12, 9)\n",
     {"............", "............", "............", "............", "............",
      "............", "............", "............", "............"}},
};

TEST(Graphics, DrawnPixels) {
    for (const PixelCase& c : pixel_cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(run_and_read(window + c.script), c.image);
    }
}

TEST(Graphics, DrawnPixelsThroughTheRenderQueue) {
#ifdef __SANITIZE_ADDRESS__
    // Mesa loads and unloads its rasteriser for each GL window; the leak checker cannot name the
    // library of what it leaves, so its leaks could not be told from ours. The release run keeps
    // this test.
    GTEST_SKIP() << "the GL renderer is left to the release run";
#endif
    for (const PixelCase& c : pixel_cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(run_and_read(window + c.script, "opengl"), c.image);
    }
}

// The colour chosen before the window exists (white at first) is the one the window draws in.
TEST(Graphics, CachedColourReachesTheNewRenderer) {
    const std::vector<std::string> white = run_and_read(
        "use sdl2\nsdl2.create_window(\"T\", 4, 2)\nsdl2.set_draw_color(255, 255, 255)\n"
        "sdl2.fill_rect(0, 0, 2, 1)\n");
    // Nothing cleared the window: only the drawn pixels are known.
    ASSERT_EQ(white.size(), 2u);
    EXPECT_EQ(white[0].substr(0, 2), "##");
    const std::vector<std::string> chosen =
        run_and_read("use sdl2\nsdl2.set_draw_color(1, 2, 3)\nsdl2.create_window(\"T\", 4, 2)\n"
                     "sdl2.draw_point(3, 1)\n");
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[1][3], 'c');
}

TEST(Graphics, ShapeBuiltinsShareTheWindowWithTheModule) {
    const std::vector<std::string> image =
        run_and_read("window(12, 9)\nuse sdl2\nsdl2.create_window(\"T\", 800, 600)\nclear()\n"
                     "fill(triangle(5, 0, 10, 5, 0, 5), color(0, 255, 0))\n"
                     "draw(rect(0, 6, 12, 3), color(255, 0, 0))\n"
                     "sdl2.draw_point(5, 7)\n"
                     "draw(rect(0, 0, 1, 1), 5)\nsdl2.draw_point(6, 7)\n"
                     "fill(circle(1, 1, 3000000000), color(255, 255, 255))\n");
    EXPECT_EQ(image, (std::vector<std::string>{".....G......", "....GGG.....", "...GGGGG....",
                                               "..GGGGGGG...", ".GGGGGGGGG..", "............",
                                               "RRRRRRRRRRRR", "R....RR....R", "RRRRRRRRRRRR"}));
}

TEST(Graphics, WindowFailuresLeaveNoWindowAndAllowARetry) {
    keep_gl_libraries_loaded();
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    const TokenList tokens = tokenize("use sdl2\nsdl2.create_window(\"T\", 2147483648, 5)\n"
                                      "let first = sdl2.is_window_open()\n"
                                      "window(\"x\", 5)\nlet second = is_open()\n"
                                      "sdl2.create_window(\"T\", 30.9, 20.2)\n");
    const ast::Program program = parse_program(tokens, false);
    Interpreter interp(InterpreterOptions{.modules = builtin_modules()});
    interp.run_program(program);
    GraphicsContext& g = sdl2::graphics_of(interp.builtin_context());
    EXPECT_FALSE(interp.get_variable(intern("first")).as_bool());
    EXPECT_FALSE(interp.get_variable(intern("second")).as_bool());
    ASSERT_NE(g.canvas, nullptr);
    EXPECT_TRUE(g.is_open);
    EXPECT_EQ(sdl2::window_size(g), (std::pair<std::int32_t, std::int32_t>{30, 20}));
}

// Only one window in the process holds the event queue; a second interpreter gets none.
TEST(Graphics, OneEventQueuePerProcess) {
    keep_gl_libraries_loaded();
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    GraphicsContext first, second;
    sdl2::open_window(first, 10, 10, "a");
    sdl2::open_window(second, 10, 10, "b");
    EXPECT_TRUE(first.is_open);
    EXPECT_FALSE(second.is_open);
    EXPECT_FALSE(second.sdl_started);
}

} // namespace
} // namespace marrow
