// sdl2.cpp: the window and frame functions of the sdl2. module, and its table of operations.
#include "modules/sdl2/sdl2.hpp"

#include "modules/sdl2/arguments.hpp"
#include "modules/sdl2/draw.hpp"
#include "modules/sdl2/sdl_window.hpp"
#include "support/convert.hpp"

#include <array>
#include <limits>
#include <string>

namespace marrow::sdl2 {

Value count_error(std::string_view function, std::size_t n) {
    return Value::error(std::string(function) + " requires " + std::to_string(n) + " arguments");
}

Value number_error(std::string_view function, std::size_t i) {
    return Value::error(std::string(function) + ": argument " + std::to_string(i) +
                        " must be a number");
}

namespace {

Value init(std::span<Value>, BuiltinContext&) {
    return Value::boolean(true);
}

Value create_window(std::span<Value> args, GraphicsContext& g) {
    if (args.size() < 3)
        return Value::error("create_window requires title, width, height");
    if (!args[0].is(ValueKind::String))
        return Value::error("create_window: title must be a string");
    const std::int64_t width = integer_of(args[1]).value_or(0);
    const std::int64_t height = integer_of(args[2]).value_or(0);
    if (width < 1 || height < 1)
        return Value::error("create_window: width and height must be positive");
    open_window(g, width, height, args[0].as_string());
    return Value::number(1);
}

Value destroy_window(std::span<Value>, GraphicsContext& g) {
    g.is_open = false; // the window itself stays until the interpreter ends
    return Value();
}

Value set_window_title(std::span<Value> args, GraphicsContext& g) {
    if (args.size() < 2)
        return Value::error("set_window_title requires window handle and title");
    if (!args[1].is(ValueKind::String))
        return Value::error("set_window_title: title must be a string");
    if (g.canvas != nullptr)
        set_title(g.canvas, args[1].as_string());
    return Value();
}

Value set_window_mode(std::span<Value> args, GraphicsContext& g) {
    if (args.empty())
        return Value::error("set_window_mode requires a mode string");
    // Lower-casing ASCII letters is enough: no other character lower-cases to a text that could
    // complete one of the three names.
    std::string mode = to_text(args[0]);
    for (char& c : mode) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    std::uint32_t flags = 0;
    if (mode == "fullscreen")
        flags = 1;
    else if (mode == "windowed_fullscreen")
        flags = 4097;
    else if (mode != "windowed")
        return Value::error(
            "Invalid window mode. Use 'windowed', 'fullscreen', or 'windowed_fullscreen'");
    g.window_mode = mode;
    if (g.canvas != nullptr)
        set_fullscreen(g.canvas, flags);
    return Value();
}

Value get_window_mode(std::span<Value>, GraphicsContext& g) {
    return Value::string(g.window_mode);
}

Value get_window_width(std::span<Value>, GraphicsContext& g) {
    auto size = window_size(g);
    return size ? Value::number(size->first) : Value();
}

Value get_window_height(std::span<Value>, GraphicsContext& g) {
    auto size = window_size(g);
    return size ? Value::number(size->second) : Value();
}

Value is_window_open(std::span<Value>, GraphicsContext& g) {
    return Value::boolean(g.is_open);
}

Value clear_screen(std::span<Value>, GraphicsContext& g) {
    sdl2::clear_screen(g);
    return Value();
}

Value render_present(std::span<Value>, GraphicsContext& g) {
    sdl2::present_frame(g);
    return Value();
}

Value set_max_fps(std::span<Value> args, GraphicsContext& g) {
    if (args.empty())
        return Value::error("set_max_fps requires 1 argument");
    std::optional<std::int64_t> fps = integer_of(args[0]);
    if (!fps)
        return number_error("set_max_fps", 1);
    if (*fps < 1)
        return Value::error("FPS must be greater than 0");
    // A cap beyond 32 bits would wrap to a small or zero one: it means "as fast as possible".
    constexpr std::int64_t largest = std::numeric_limits<std::uint32_t>::max();
    g.max_fps = static_cast<std::uint32_t>(std::min(*fps, largest));
    return Value();
}

Value delta_time(std::span<Value>, GraphicsContext& g) {
    return Value::float_(g.delta_time);
}

Value input_query(std::span<Value> args, const KeySet& keys, const char* missing) {
    if (args.empty())
        return Value::error(missing);
    return Value::boolean(keys.contains(to_text(args[0])));
}

Value get_input_pressed(std::span<Value> args, GraphicsContext& g) {
    return input_query(args, g.pressed, "get_input_pressed requires a key name");
}

Value get_input_released(std::span<Value> args, GraphicsContext& g) {
    return input_query(args, g.released, "get_input_released requires a key name");
}

Value get_input_held(std::span<Value> args, GraphicsContext& g) {
    return input_query(args, g.held, "get_input_held requires a key name");
}

} // namespace

std::span<const ModuleFunction> functions() {
    static constexpr std::array<ModuleFunction, 27> table = {{
        {"init", init},
        {"create_window", with_graphics<create_window>},
        {"destroy_window", with_graphics<destroy_window>},
        {"set_window_title", with_graphics<set_window_title>},
        {"set_window_mode", with_graphics<set_window_mode>},
        {"get_window_mode", with_graphics<get_window_mode>},
        {"clear_screen", with_graphics<clear_screen>},
        {"render_present", with_graphics<render_present>},
        {"set_draw_color", with_graphics<set_draw_color>},
        {"set_max_fps", with_graphics<set_max_fps>},
        {"delta_time", with_graphics<delta_time>},
        {"draw_point", with_graphics<draw_point>},
        {"draw_line", with_graphics<draw_line>},
        {"draw_rect", with_graphics<draw_rect>},
        {"fill_rect", with_graphics<fill_rect>},
        {"draw_circle", with_graphics<draw_circle>},
        {"fill_circle", with_graphics<fill_circle>},
        {"draw_triangle", with_graphics<draw_triangle>},
        {"fill_triangle", with_graphics<fill_triangle>},
        {"fill_polygon", with_graphics<fill_polygon>},
        {"draw_polygon", with_graphics<draw_polygon>},
        {"get_window_width", with_graphics<get_window_width>},
        {"get_window_height", with_graphics<get_window_height>},
        {"is_window_open", with_graphics<is_window_open>},
        {"get_input_pressed", with_graphics<get_input_pressed>},
        {"get_input_released", with_graphics<get_input_released>},
        {"get_input_held", with_graphics<get_input_held>},
    }};
    return table;
}

} // namespace marrow::sdl2
