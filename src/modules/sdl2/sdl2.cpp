// sdl2.cpp: the window and frame functions of the sdl2. module, and its table of operations.
#include "modules/sdl2/sdl2.hpp"

#include "modules/sdl2/arguments.hpp"
#include "modules/sdl2/draw.hpp"
#include "modules/sdl2/media.hpp"
#include "modules/sdl2/sdl_window.hpp"
#include "support/convert.hpp"

#include <limits>
#include <string>

namespace marrow::sdl2 {

// Builds the wrong-argument-count error as a Value, so a caller hands it back with return like a
// result and no exception is involved. The function name goes first: count_error("fixed_steps", 1)
// gives "fixed_steps requires 1 arguments".
Value count_error(std::string_view function, std::size_t n) {
    return Value::error(std::string(function) + " requires " + std::to_string(n) + " arguments");
}

// The index i counts from 1, as a script author counts, while args counts from 0. A complaint
// about args[0] therefore passes 1, as set_max_fps and fixed_steps do, and reads "set_max_fps:
// argument 1 must be a number".
Value number_error(std::string_view function, std::size_t i) {
    return Value::error(std::string(function) + ": argument " + std::to_string(i) +
                        " must be a number");
}

namespace {

// Takes the BuiltinContext directly and touches no graphics state, which is why its table entry
// names it bare while the other operations go through with_graphics.
Value init(std::span<Value>, BuiltinContext&) {
    return Value::boolean(true);
}

// Checks run from the argument count to the title's type to the sizes, and open_window is reached
// only after all of them pass, so a rejected call leaves the graphics state as it was. The handle
// returned is the constant 1. destroy_window ignores its arguments and set_window_title reads only
// the second, so neither depends on its value.
Value create_window(std::span<Value> args, GraphicsContext& g) {
    if (args.size() < 3)
        return Value::error("create_window requires title, width, height");
    if (!args[0].is(ValueKind::String))
        return Value::error("create_window: title must be a string");
    // A size that integer_of cannot convert becomes 0 here and is then caught by the range check
    // below. A wrong type and a size of 0 or less thus share one message, "width and height must
    // be positive".
    const std::int64_t width = integer_of(args[1]).value_or(0);
    const std::int64_t height = integer_of(args[2]).value_or(0);
    if (width < 1 || height < 1)
        return Value::error("create_window: width and height must be positive");
    // Both sizes are at least 1 at this point, but no upper limit has been applied: open_window
    // receives the full 64-bit values.
    open_window(g, width, height, args[0].as_string());
    return Value::number(1);
}

// Only the flag changes. The canvas pointer is left alone, so code that tests canvas rather than
// is_open, such as set_window_title, still acts on the window after this call. A script loop on
// is_window_open ends because it reads this same flag.
Value destroy_window(std::span<Value>, GraphicsContext& g) {
    g.is_open = false; // the window itself stays until the interpreter ends
    return Value();
}

// The first argument, the handle, counts towards the required two but is never read. The title's
// type is checked before the canvas, so a bad title gives an Error even when there is no window.
Value set_window_title(std::span<Value> args, GraphicsContext& g) {
    if (args.size() < 2)
        return Value::error("set_window_title requires window handle and title");
    if (!args[1].is(ValueKind::String))
        return Value::error("set_window_title: title must be a string");
    // Without a canvas the new title is dropped rather than remembered, and the call still returns
    // null. set_window_mode differs: it stores its value either way.
    if (g.canvas != nullptr)
        set_title(g.canvas, args[1].as_string());
    return Value();
}

// Accepts the name in any mix of ASCII case, stores the lower-case form and applies it at once if
// a canvas exists. An unknown name returns before window_mode is written, so the previous mode
// stays in force.
Value set_window_mode(std::span<Value> args, GraphicsContext& g) {
    if (args.empty())
        return Value::error("set_window_mode requires a mode string");
    // Lower-casing ASCII letters is enough: no other character lower-cases to a text that could
    // complete one of the three names.
    std::string mode = to_text(args[0]);
    // Works on a private copy of the text, byte by byte. The range test leaves digits, underscores
    // and the bytes of multi-byte characters untouched; 'F' is 70, and 70 - 65 + 97 gives 102,
    // 'f'.
    for (char& c : mode) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    // Stays 0 for "windowed", the one accepted name with no assignment in the chain below; the
    // last branch only rejects names that are not it.
    std::uint32_t flags = 0;
    if (mode == "fullscreen")
        flags = 1;
    else if (mode == "windowed_fullscreen")
        flags = 4097;
    else if (mode != "windowed")
        return Value::error(
            "Invalid window mode. Use 'windowed', 'fullscreen', or 'windowed_fullscreen'");
    // Stored before the canvas test, so get_window_mode reports the chosen mode even when no
    // window exists yet. The text kept is the lowered one: after "FullScreen" a script reads back
    // "fullscreen".
    g.window_mode = mode;
    if (g.canvas != nullptr)
        set_fullscreen(g.canvas, flags);
    return Value();
}

Value get_window_mode(std::span<Value>, GraphicsContext& g) {
    return Value::string(g.window_mode);
}

// Asks window_size on each call instead of caching a number, so a size that changes between calls
// is seen. An empty result becomes null, which a script can tell apart from a width.
Value get_window_width(std::span<Value>, GraphicsContext& g) {
    auto size = window_size(g);
    return size ? Value::number(size->first) : Value();
}

// Shares window_size with get_window_width: first is the width and second the height, so swapping
// them here would exchange the two without any type error.
Value get_window_height(std::span<Value>, GraphicsContext& g) {
    auto size = window_size(g);
    return size ? Value::number(size->second) : Value();
}

// Reports the flag alone, not whether a canvas exists; after destroy_window it is false although
// the canvas pointer is unchanged.
Value is_window_open(std::span<Value>, GraphicsContext& g) {
    return Value::boolean(g.is_open);
}

// The script-facing wrapper around the drawing functions of the same name. The calls are written
// sdl2::clear_screen so that lookup picks the ones declared in the enclosing namespace and not
// this wrapper, which sits in the unnamed one.
Value clear_screen(std::span<Value> args, GraphicsContext& g) {
    // A call with one or two arguments takes this path as well: they are ignored and the overload
    // without a colour runs, with no error.
    if (args.size() < 3) {
        sdl2::clear_screen(g);
        return Value();
    }
    // Converts the three components together before anything is drawn, so one bad component leaves
    // the window untouched. The function name is passed along for the error text.
    auto a = numbers<3>("clear_screen", args);
    if (!a.ok())
        return a.error;
    // Keeps the low 8 bits of a component instead of clamping it to 0-255: 300 becomes 44, 256
    // becomes 0 and -1 becomes 255. The step through an unsigned type makes the wrap-around
    // explicit for negative values.
    auto low8 = [](std::int64_t v) {
        return static_cast<std::uint8_t>(static_cast<std::uint64_t>(v));
    };
    sdl2::clear_screen(g, low8(a.v[0]), low8(a.v[1]), low8(a.v[2]));
    return Value();
}

// The qualified call hands the whole frame change to present_frame. The input, mouse and timing
// queries below only read fields of the context, so a script sees new values from them only once
// those fields have been refreshed.
Value render_present(std::span<Value>, GraphicsContext& g) {
    sdl2::present_frame(g);
    return Value();
}

// Validates in two steps so that each failure has its own message: a value that is no number names
// the argument, while a number below 1 gets the range message. max_fps is written only after both
// pass, so it is never set to 0 from here.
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
    // The minimum is taken in 64 bits before the cast narrows it. 5000000000 is stored as
    // 4294967295; cast directly it would wrap to 705032704, and 4294967296 would wrap to 0.
    g.max_fps = static_cast<std::uint32_t>(std::min(*fps, largest));
    return Value();
}

// Returns the stored time without measuring anything, so repeated calls within a frame agree and
// all motion in that frame is scaled alike.
Value delta_time(std::span<Value>, GraphicsContext& g) {
    return Value::float_(g.delta_time);
}

// Common body of the three key queries, which differ only in the set searched and the message for
// a missing argument. A name that is not in the set gives false rather than an Error, so a
// misspelt key looks the same as one that is up. Unlike set_window_mode, no case folding is done
// here.
Value input_query(std::span<Value> args, const KeySet& keys, const char* missing) {
    if (args.empty())
        return Value::error(missing);
    return Value::boolean(keys.contains(to_text(args[0])));
}

// Searches the pressed set, which is separate from held: a script uses this one for actions that
// should happen once per key stroke and get_input_held for continuous ones.
Value get_input_pressed(std::span<Value> args, GraphicsContext& g) {
    return input_query(args, g.pressed, "get_input_pressed requires a key name");
}

Value get_input_released(std::span<Value> args, GraphicsContext& g) {
    return input_query(args, g.released, "get_input_released requires a key name");
}

Value get_input_held(std::span<Value> args, GraphicsContext& g) {
    return input_query(args, g.held, "get_input_held requires a key name");
}

// Reading does not clear the stored text, so two calls in the same frame return the same
// characters, and a script that appends them twice doubles the input.
Value get_text_input(std::span<Value>, GraphicsContext& g) {
    return Value::string(g.text_input);
}

Value get_mouse_x(std::span<Value>, GraphicsContext& g) {
    return Value::number(g.mouse_x);
}

Value get_mouse_y(std::span<Value>, GraphicsContext& g) {
    return Value::number(g.mouse_y);
}

// Like the text input, the value is not consumed by reading it.
Value get_mouse_wheel(std::span<Value>, GraphicsContext& g) {
    return Value::number(g.mouse_wheel);
}

// Common body of the three mouse queries. The caller chooses the mask, and this function turns the
// button name into a bit number and tests it. The names are matched exactly, so "Left" is refused
// with an Error, whereas an unknown key name in input_query gives false.
Value mouse_query(std::span<Value> args, std::uint8_t buttons, std::string_view function) {
    std::string storage;
    // A missing argument becomes an empty name, which matches no button and so ends in the same
    // Error as a wrong name; no separate count check is needed.
    const std::string name = args.empty() ? std::string() : text_of(args[0], storage);
    int bit = -1;
    if (name == "left")
        bit = 0;
    else if (name == "middle")
        bit = 1;
    else if (name == "right")
        bit = 2;
    // Must come before the shift below, since shifting by the initial -1 is undefined behaviour in
    // C++.
    if (bit < 0)
        return Value::error(std::string(function) +
                            ": button must be \"left\", \"middle\" or \"right\"");
    // The shift binds tighter than the &, so the wanted bit is moved to position 0 and then
    // isolated. With buttons equal to 5, binary 101, left and right give true and middle gives
    // false.
    return Value::boolean((buttons >> bit & 1U) != 0);
}

Value get_mouse_pressed(std::span<Value> args, GraphicsContext& g) {
    return mouse_query(args, g.mouse_pressed, "get_mouse_pressed");
}

Value get_mouse_held(std::span<Value> args, GraphicsContext& g) {
    return mouse_query(args, g.mouse_held, "get_mouse_held");
}

Value get_mouse_released(std::span<Value> args, GraphicsContext& g) {
    return mouse_query(args, g.mouse_released, "get_mouse_released");
}

// How many steps of `step` seconds the game's update runs this frame: the frame times add up,
// and each step takes its share, so the game runs at one speed whatever the frame rate. At most
// 10 a frame; time beyond that is dropped.
Value fixed_steps(std::span<Value> args, GraphicsContext& g) {
    if (args.empty())
        return count_error("fixed_steps", 1);
    // Whole numbers and floats are both accepted, so a script may pass 1 as well as 1 / 60.0.
    // Other kinds, numeric strings among them, are refused.
    double step = 0.0;
    if (args[0].is(ValueKind::Float))
        step = args[0].as_float();
    else if (args[0].is(ValueKind::Number))
        step = static_cast<double>(args[0].as_number());
    else
        return number_error("fixed_steps", 1);
    // Written as a negated comparison so that not-a-number is rejected along with zero and
    // negatives. A step of 0 would never reduce step_time and would report 10 steps every time; a
    // negative one would make it grow.
    if (!(step > 0.0))
        return Value::error("fixed_steps: the step must be greater than 0");
    std::int64_t steps = 0;
    // What is left stays in step_time for the next call. With 0.625 seconds stored and a step of
    // 0.25, two steps run and 0.125 is carried over. The store is shared by every call, so a
    // second call in the same frame finds only that remainder.
    while (g.step_time >= step && steps < 10) {
        g.step_time -= step;
        ++steps;
    }
    // Reached only at the cap, where the backlog is cut to one step at most. With 5.0 seconds
    // stored and a step of 0.25, ten steps leave 2.5, which is cut to 0.25; 2.625 seconds leave
    // 0.125, which is kept whole. Without this cut, one long pause would force many later frames
    // to run ten steps each.
    if (steps == 10)
        g.step_time = std::min(g.step_time, step);
    return Value::number(steps);
}

} // namespace

// Lists what scripts can call under sdl2., pairing each name with its function and its help texts:
// arguments, result, description and example. The error messages quoted in the descriptions repeat
// literals from the functions, so a change to one needs the same change in the other.
std::span<const ModuleFunction> functions() {
    // Static storage keeps the table alive after the return, which the returned span relies on
    // because it does not own the entries. Being constexpr, the table accepts only constant
    // expressions, so no entry can be computed at run time.
    static constexpr ModuleFunction table[] = {
        {"init",
         init,
         {"", "true", "Nothing to do (the window starts SDL); kept for scripts that call it.",
          "sdl2.init()"}},
        {"create_window",
         with_graphics<create_window>,
         {"title, width, height", "Number, or Error",
          "Opens the window and gives its handle (1); \"create_window: width and height must be "
          "positive\".",
          "let win = sdl2.create_window(\"Game\", 800, 600);"}},
        {"destroy_window",
         with_graphics<destroy_window>,
         {"window", "null", "Marks the window closed: is_window_open gives false from then on.",
          "sdl2.destroy_window(win)"}},
        {"set_window_title",
         with_graphics<set_window_title>,
         {"window, title", "null, or Error",
          "Changes the window's title; \"set_window_title: title must be a string\".",
          "sdl2.set_window_title(win, \"Level 2\")"}},
        {"set_window_mode",
         with_graphics<set_window_mode>,
         {"mode", "null, or Error",
          "\"windowed\", \"fullscreen\" or \"windowed_fullscreen\"; \"Invalid window mode. Use "
          "'windowed', 'fullscreen', or 'windowed_fullscreen'\".",
          "sdl2.set_window_mode(\"fullscreen\")"}},
        {"get_window_mode",
         with_graphics<get_window_mode>,
         {"", "String", "The mode last set (at first \"windowed\").", "sdl2.get_window_mode()"}},
        {"clear_screen",
         with_graphics<clear_screen>,
         {"[r, g, b]", "null, or Error",
          "Fills the window with the colour (black without arguments), which becomes the draw "
          "colour.",
          "sdl2.clear_screen(30, 30, 40)"}},
        {"render_present",
         with_graphics<render_present>,
         {"", "null",
          "Shows what was drawn, reads the events and keys of the frame and keeps to the "
          "frame-rate cap.",
          "sdl2.render_present()"}},
        {"set_draw_color",
         with_graphics<set_draw_color>,
         {"r, g, b [, a]", "null, or Error",
          "The colour of what is drawn next; an alpha below 255 blends it with what is there.",
          "sdl2.set_draw_color(255, 0, 0, 128)"}},
        {"set_max_fps",
         with_graphics<set_max_fps>,
         {"fps", "null, or Error",
          "Caps the frame rate render_present keeps to; \"FPS must be greater than 0\".",
          "sdl2.set_max_fps(60)"}},
        {"delta_time",
         with_graphics<delta_time>,
         {"", "Float",
          "The seconds the last frame took, for motion that does not depend on the frame rate.",
          "x = x + speed * sdl2.delta_time();"}},
        {"draw_point",
         with_graphics<draw_point>,
         {"x, y", "null, or Error",
          "One pixel in the draw colour; \"draw_point: argument N must be a number\".",
          "sdl2.draw_point(10, 20)"}},
        {"draw_line",
         with_graphics<draw_line>,
         {"x1, y1, x2, y2", "null, or Error", "A line in the draw colour.",
          "sdl2.draw_line(0, 0, 100, 50)"}},
        {"draw_rect",
         with_graphics<draw_rect>,
         {"x, y, width, height", "null, or Error", "A rectangle's outline in the draw colour.",
          "sdl2.draw_rect(10, 10, 40, 20)"}},
        {"fill_rect",
         with_graphics<fill_rect>,
         {"x, y, width, height", "null, or Error", "A filled rectangle in the draw colour.",
          "sdl2.fill_rect(10, 10, 40, 20)"}},
        {"draw_circle",
         with_graphics<draw_circle>,
         {"x, y, radius", "null, or Error", "A circle's outline in the draw colour.",
          "sdl2.draw_circle(100, 100, 30)"}},
        {"fill_circle",
         with_graphics<fill_circle>,
         {"x, y, radius", "null, or Error", "A filled circle in the draw colour.",
          "sdl2.fill_circle(100, 100, 30)"}},
        {"draw_triangle",
         with_graphics<draw_triangle>,
         {"x1, y1, x2, y2, x3, y3", "null, or Error", "A triangle's outline in the draw colour.",
          "sdl2.draw_triangle(0, 50, 25, 0, 50, 50)"}},
        {"fill_triangle",
         with_graphics<fill_triangle>,
         {"x1, y1, x2, y2, x3, y3", "null, or Error", "A filled triangle in the draw colour.",
          "sdl2.fill_triangle(0, 50, 25, 0, 50, 50)"}},
        {"fill_polygon",
         with_graphics<fill_polygon>,
         {"points", "null, or Error",
          "A filled polygon through an array of [x, y] points (at least 3); \"fill_polygon "
          "requires at least 3 points\".",
          "sdl2.fill_polygon([[0, 0], [40, 0], [20, 30]])"}},
        {"draw_polygon",
         with_graphics<draw_polygon>,
         {"points", "null, or Error",
          "The outline through an array of [x, y] points (at least 2), closed.",
          "sdl2.draw_polygon([[0, 0], [40, 0], [20, 30]])"}},
        {"get_window_width",
         with_graphics<get_window_width>,
         {"", "Number, or null", "The window's width; null without a window.",
          "let w = sdl2.get_window_width();"}},
        {"get_window_height",
         with_graphics<get_window_height>,
         {"", "Number, or null", "The window's height; null without a window.",
          "let h = sdl2.get_window_height();"}},
        {"is_window_open",
         with_graphics<is_window_open>,
         {"", "Boolean", "Whether the window is open; closing it makes this false.",
          "while sdl2.is_window_open() { sdl2.render_present(); }"}},
        {"get_input_pressed",
         with_graphics<get_input_pressed>,
         {"key", "Boolean, or Error",
          "Whether the key (a name such as \"Space\", \"A\", \"Left\") went down in the last "
          "frame.",
          "if sdl2.get_input_pressed(\"Space\") { jump(); }"}},
        {"get_input_released",
         with_graphics<get_input_released>,
         {"key", "Boolean, or Error", "Whether the key went up in the last frame.",
          "sdl2.get_input_released(\"Space\")"}},
        {"get_input_held",
         with_graphics<get_input_held>,
         {"key", "Boolean, or Error", "Whether the key is down.",
          "if sdl2.get_input_held(\"Right\") { x = x + 1; }"}},
        {"get_text_input",
         with_graphics<get_text_input>,
         {"", "String", "The characters typed in the last frame, as UTF-8 (for a name entry).",
          "name = name + sdl2.get_text_input()"}},
        {"get_mouse_x",
         with_graphics<get_mouse_x>,
         {"", "Number", "The mouse's x in the window, as of the last frame.",
          "let x = sdl2.get_mouse_x()"}},
        {"get_mouse_y",
         with_graphics<get_mouse_y>,
         {"", "Number", "The mouse's y in the window, as of the last frame.",
          "let y = sdl2.get_mouse_y()"}},
        {"get_mouse_pressed",
         with_graphics<get_mouse_pressed>,
         {"button", "Boolean",
          "Whether the button (\"left\", \"middle\", \"right\") went down in the last frame.",
          "if sdl2.get_mouse_pressed(\"left\") { shoot() }"}},
        {"get_mouse_held",
         with_graphics<get_mouse_held>,
         {"button", "Boolean", "Whether the button is down.",
          "if sdl2.get_mouse_held(\"right\") { drag() }"}},
        {"get_mouse_released",
         with_graphics<get_mouse_released>,
         {"button", "Boolean", "Whether the button went up in the last frame.",
          "if sdl2.get_mouse_released(\"left\") { drop() }"}},
        {"get_mouse_wheel",
         with_graphics<get_mouse_wheel>,
         {"", "Number", "The wheel's steps in the last frame: positive away from the user.",
          "zoom += sdl2.get_mouse_wheel()"}},
        {"fixed_steps",
         with_graphics<fixed_steps>,
         {"step", "Number",
          "How many updates of step seconds to run this frame (the frame times add up; at most "
          "10).",
          "for i in 0..sdl2.fixed_steps(1 / 60.0) { update(1 / 60.0) }"}},
        {"load_image",
         with_graphics<load_image>,
         {"path", "Dict {\"image\", \"width\", \"height\"}, or Error",
          "Loads a PNG or JPEG file; an Error names the path and the cause.",
          "let ship = sdl2.load_image(\"ship.png\")"}},
        {"draw_image",
         with_graphics<draw_image>,
         {"image, x, y [, width, height] [, options]", "null, or Error",
          "Draws the image with its top left at (x, y), scaled to width by height; options: "
          "angle (degrees about the centre), flip_x, flip_y, alpha (0-255), source ([x, y, w, "
          "h] of a sheet).",
          "sdl2.draw_image(sheet, x, y, 32, 32, {\"source\": [0, 0, 16, 16], \"angle\": 90})"}},
        {"load_font",
         with_graphics<load_font>,
         {"path, size", "Dict {\"font\", \"size\"}, or Error",
          "Loads a TrueType or OpenType font at size points, for draw_text and text_size.",
          "let big = sdl2.load_font(\"title.ttf\", 48)"}},
        {"draw_text",
         with_graphics<draw_text>,
         {"text, x, y [, size_or_font]", "null, or Error",
          "Draws UTF-8 text with its top left at (x, y) in the draw colour; the default font "
          "at size points (16) unless a font is given. Rendered texts are cached.",
          "sdl2.draw_text(\"Score: \" + score, 10, 10, 24)"}},
        {"text_size",
         with_graphics<text_size>,
         {"text [, size_or_font]", "Array [width, height], or Error",
          "The size draw_text gives the text.", "let size = sdl2.text_size(\"Paused\", 32)"}},
        {"load_sound",
         with_graphics<load_sound>,
         {"path", "Dict {\"sound\"}, or Error",
          "Loads a WAV or OGG sound; without an audio device it still gives a sound, which "
          "plays silently.",
          "let beep = sdl2.load_sound(\"beep.wav\")"}},
        {"play_sound",
         with_graphics<play_sound>,
         {"sound [, volume]", "true, or Error",
          "Plays the sound once at volume 0.0-1.0 (1.0), over any others playing.",
          "sdl2.play_sound(beep, 0.5)"}},
        {"play_music",
         with_graphics<play_music>,
         {"path [, loop]", "true, or Error",
          "Streams one music track (WAV, OGG), looping unless loop is false; replaces the one "
          "playing.",
          "sdl2.play_music(\"theme.ogg\", true)"}},
        {"pause_music",
         with_graphics<pause_music>,
         {"", "true", "Pauses the music.", "sdl2.pause_music()"}},
        {"resume_music",
         with_graphics<resume_music>,
         {"", "true", "Resumes paused music.", "sdl2.resume_music()"}},
        {"set_music_volume",
         with_graphics<set_music_volume>,
         {"volume", "true, or Error", "The music's volume, 0.0-1.0.",
          "sdl2.set_music_volume(0.3)"}},
        {"get_gamepad_held",
         with_graphics<get_gamepad_held>,
         {"button", "Boolean, or Error",
          "Whether the first game controller's button is down, by SDL's name (\"a\", \"b\", "
          "\"x\", \"y\", \"start\", \"dpup\", \"leftshoulder\"...); false with none.",
          "if sdl2.get_gamepad_held(\"a\") { jump() }"}},
        {"get_gamepad_axis",
         with_graphics<get_gamepad_axis>,
         {"axis", "Float, or Error",
          "The first game controller's axis (\"leftx\", \"lefty\", \"rightx\", \"righty\", "
          "\"triggerleft\", \"triggerright\") from -1.0 to 1.0; 0.0 with none.",
          "x += sdl2.get_gamepad_axis(\"leftx\") * speed"}},
    };
    // The array converts to a span that takes its length from the array type, so adding or
    // removing an entry needs no count to be updated.
    return table;
}

} // namespace marrow::sdl2
