// media.cpp: the sdl2. functions for images, text, sound and the gamepad. Every argument is
// checked, and every Error value returned, also without a window.
#include "modules/sdl2/media.hpp"

#include "modules/sdl2/arguments.hpp"
#include "modules/sdl2/sdl_media.hpp"
#include "modules/sdl2/sdl_window.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace marrow::sdl2 {
namespace {

// Puts the script function's name before a message from the media layer, so a message "no such
// file" from load_font reads "load_font: no such file".
Value failure(std::string_view function, const std::string& message) {
    return Value::error(std::string(function) + ": " + message);
}

// Accepts the two numeric kinds only; any other kind gives nullopt and is not converted. The
// callers decide how to report that.
std::optional<double> real_of(const Value& value) {
    if (value.is(ValueKind::Float))
        return value.as_float();
    if (value.is(ValueKind::Number))
        return static_cast<double>(value.as_number());
    return std::nullopt;
}

// The number a handle dict keeps under `key`, or a bare number.
std::optional<std::int64_t> handle_of(const Value& value, std::string_view key) {
    if (value.is(ValueKind::Number))
        return value.as_number();
    if (!value.is(ValueKind::Dict))
        return std::nullopt;
    // A dict of the wrong sort is refused here, because a font dict has no "image" entry. Other
    // entries, such as width and height, are not looked at.
    const Value* id = value.as_dict().find(key);
    if (id == nullptr || !id->is(ValueKind::Number))
        return std::nullopt;
    return id->as_number();
}

// Builds a dict with a single entry, the shape handle_of reads back under the same key.
Value handle(std::string_view key, std::int64_t id) {
    DictData d;
    d.add_new(std::string(key), Value::number(id));
    return Value::dict(std::move(d));
}

// The result is a string of its own, complete before `storage` goes out of scope, so callers may
// keep it.
std::string text_of(const Value& value) {
    std::string storage;
    return marrow::text_of(value, storage);
}

// A path argument: a string.
const std::string* path_of(std::span<Value> args) {
    // A missing argument and one of another kind both give null, and each caller answers both with
    // the same error.
    if (args.empty() || !args[0].is(ValueKind::String))
        return nullptr;
    return &args[0].as_string();
}

// Limits before narrowing: 300 becomes 255 and -5 becomes 0, where a bare cast would turn 300 into
// 44.
std::uint8_t clamp8(std::int64_t v) {
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 255));
}

// The options dict of draw_image into `d`; an error message for a key or value it does not take.
std::string read_options(const DictData& options, ImageDraw& d) {
    // Entries are applied one by one, so an error can leave `d` partly filled; draw_image gives up
    // on it in that case.
    for (const auto& [key, value] : options.entries) {
        if (key == "angle") {
            std::optional<double> angle = real_of(value);
            if (!angle)
                return "option 'angle' must be a number";
            // fmod keeps the sign and drops whole turns: 725 becomes 5 and -90 stays -90. Infinity
            // and NaN become 0, as fmod would give NaN for them.
            d.angle = std::isfinite(*angle) ? std::fmod(*angle, 360.0) : 0.0;
        } else if (key == "flip_x") {
            // Flips go by truthiness, so no value is refused here, unlike the numeric options.
            d.flip_x = is_truthy(value);
        } else if (key == "flip_y") {
            d.flip_y = is_truthy(value);
        } else if (key == "alpha") {
            std::optional<std::int64_t> alpha = integer_of(value);
            if (!alpha)
                return "option 'alpha' must be a number";
            d.alpha = clamp8(*alpha);
        } else if (key == "source") {
            if (!value.is(ValueKind::Array) || value.as_array().size() != 4)
                return "option 'source' must be [x, y, width, height]";
            // The four numbers are collected apart from `d`, so a bad element leaves the source
            // rectangle as it was.
            std::int64_t cell[4];
            for (std::size_t i = 0; i < 4; ++i) {
                std::optional<std::int64_t> n = integer_of(value.as_array()[i]);
                if (!n)
                    return "option 'source' must be [x, y, width, height]";
                cell[i] = *n;
            }
            // Limited while still 64 bits wide, ahead of the casts below, so that a huge number
            // ends at the limit and does not wrap round to an unrelated one.
            for (std::int64_t& n : cell)
                n = std::clamp<std::int64_t>(n, -max_draw_side, max_draw_side * 2);
            d.whole = false;
            d.sx = static_cast<std::int32_t>(cell[0]);
            d.sy = static_cast<std::int32_t>(cell[1]);
            d.sw = static_cast<std::int32_t>(cell[2]);
            d.sh = static_cast<std::int32_t>(cell[3]);
        } else {
            // An unknown key is an error, not skipped, so a misspelling such as "flipx" is
            // reported to the script.
            return "unknown option '" + key + "'";
        }
    }
    // An empty string means that every option was taken.
    return {};
}

// A font argument: a size in points or a font dict.
std::optional<FontChoice> font_choice(const Value& value) {
    if (value.is(ValueKind::Dict)) {
        std::optional<std::int64_t> id = handle_of(value, "font");
        // A FontChoice with id 0 stands for a plain size, so a dict holding 0 or less must be
        // refused or it would be taken for one.
        if (!id || *id < 1)
            return std::nullopt;
        return FontChoice{*id, 0};
    }
    std::optional<std::int64_t> size = integer_of(value);
    if (!size)
        return std::nullopt;
    // Out of range sizes keep a value the range check refuses.
    return FontChoice{0, static_cast<std::int32_t>(std::clamp<std::int64_t>(*size, -1, 100000))};
}

constexpr std::int32_t default_text_size = 16;

// Reads an optional volume. A missing argument gives 1.0 with `ok` true, a value that is not a
// number gives 0.0 with `ok` false, so callers must test `ok` and not the result. The range is not
// limited here.
double volume_of(std::span<Value> args, std::size_t i, bool& ok) {
    ok = true;
    if (args.size() <= i)
        return 1.0;
    std::optional<double> v = real_of(args[i]);
    ok = v.has_value();
    return v.value_or(0.0);
}

} // namespace

Value load_image(std::span<Value> args, GraphicsContext& g) {
    const std::string* path = path_of(args);
    if (path == nullptr)
        return Value::error("load_image requires a path string");
    // The Media argument selects the media layer's load_image and not this function again; the
    // other functions below call their namesakes the same way. media(g) creates the media state if
    // this is its first use.
    Loaded loaded = load_image(media(g), *path);
    if (!loaded.error.empty())
        return failure("load_image", loaded.error);
    DictData d;
    d.add_new("image", Value::number(loaded.id));
    d.add_new("width", Value::number(loaded.width));
    d.add_new("height", Value::number(loaded.height));
    return Value::dict(std::move(d));
}

Value draw_image(std::span<Value> args, GraphicsContext& g) {
    if (args.size() < 3)
        return count_error("draw_image", 3);
    std::optional<std::int64_t> id = handle_of(args[0], "image");
    if (!id)
        return Value::error("draw_image: argument 1 must be an image from load_image");
    std::span<Value> rest = args;
    ImageDraw d;
    // A dict counts as options only after at least three other arguments could fit before it. With
    // exactly three arguments, a dict in last place stands where y belongs and fails the number
    // check below.
    if (rest.back().is(ValueKind::Dict) && rest.size() > 3) {
        std::string error = read_options(rest.back().as_dict(), d);
        if (!error.empty())
            return failure("draw_image", error);
        rest = rest.first(rest.size() - 1);
    }
    // Counted without the options: image, x, y and a dict leave 3, and the form with a size leaves
    // 5. Four plain arguments, a width without a height, are refused.
    if (rest.size() != 3 && rest.size() != 5)
        return Value::error("draw_image requires image, x, y, or image, x, y, width, height");
    for (std::size_t i = 1; i < rest.size(); ++i) {
        std::optional<std::int64_t> n = integer_of(rest[i]);
        // Script arguments are numbered from 1 with the image first, so a bad y at index 2 is
        // reported as argument 3.
        if (!n)
            return number_error("draw_image", i + 1);
        // Positions are reduced to 32 bits, while width and height keep all 64 so that the sign
        // test below sees the number the script gave.
        switch (i) {
        case 1:
            d.x = wrap32(*n);
            break;
        case 2:
            d.y = wrap32(*n);
            break;
        case 3:
            d.w = *n;
            break;
        default:
            d.h = *n;
            break;
        }
    }
    // Zero passes this test. The short form skips it and leaves the size at ImageDraw's own
    // defaults.
    if (rest.size() == 5 && (d.w < 0 || d.h < 0))
        return Value::error("draw_image: width and height must not be negative");
    // The canvas is passed on even when it is null, after all arguments have been checked, so a
    // script gets the same argument errors with or without a window.
    std::string error = draw_image(media(g), g.canvas, *id, d);
    if (!error.empty())
        return failure("draw_image", error);
    return Value();
}

Value load_font(std::span<Value> args, GraphicsContext& g) {
    const std::string* path = path_of(args);
    if (path == nullptr || args.size() < 2)
        return Value::error("load_font requires a path string and a size");
    std::optional<std::int64_t> size = integer_of(args[1]);
    if (!size)
        return number_error("load_font", 2);
    // The size is limited before the cast to 32 bits; otherwise 4294967312 would wrap to 16 and
    // load a font nobody asked for.
    Loaded loaded = load_font(
        media(g), *path, static_cast<std::int32_t>(std::clamp<std::int64_t>(*size, -1, 100000)));
    if (!loaded.error.empty())
        return failure("load_font", loaded.error);
    DictData d;
    d.add_new("font", Value::number(loaded.id));
    // Records the size as the script gave it, not the limited one. It is for the script to read;
    // font_choice takes only the number under "font".
    d.add_new("size", Value::number(*size));
    return Value::dict(std::move(d));
}

Value draw_text(std::span<Value> args, GraphicsContext& g) {
    if (args.size() < 3)
        return Value::error("draw_text requires text, x, y");
    std::optional<std::int64_t> x = integer_of(args[1]), y = integer_of(args[2]);
    // Reports the first bad coordinate: argument 2 whenever x is wrong, even if y is wrong too,
    // and 3 only when x is fine.
    if (!x || !y)
        return number_error("draw_text", x ? 3 : 2);
    FontChoice font{0, default_text_size};
    if (args.size() >= 4) {
        std::optional<FontChoice> choice = font_choice(args[3]);
        if (!choice)
            return Value::error("draw_text: argument 4 must be a size or a font from load_font");
        font = *choice;
    }
    const Rgba& c = g.draw_color;
    // The colour is read at each call, so text takes whatever set_color or clear_screen stored
    // last.
    const std::uint8_t rgba[4] = {c.r, c.g, c.b, c.a};
    std::string error =
        draw_text(media(g), g.canvas, font, text_of(args[0]), wrap32(*x), wrap32(*y), rgba);
    if (!error.empty())
        return failure("draw_text", error);
    return Value();
}

// Measures without passing a canvas, so it does not depend on a window. The font argument is read
// as in draw_text, with the same default size, so both agree when it is left out.
Value text_size(std::span<Value> args, GraphicsContext& g) {
    if (args.empty())
        return Value::error("text_size requires text and a size or font");
    FontChoice font{0, default_text_size};
    if (args.size() >= 2) {
        std::optional<FontChoice> choice = font_choice(args[1]);
        if (!choice)
            return Value::error("text_size: argument 2 must be a size or a font from load_font");
        font = *choice;
    }
    Loaded size = text_size(media(g), font, text_of(args[0]));
    if (!size.error.empty())
        return failure("text_size", size.error);
    return Value::array({Value::number(size.width), Value::number(size.height)});
}

Value load_sound(std::span<Value> args, GraphicsContext& g) {
    const std::string* path = path_of(args);
    if (path == nullptr)
        return Value::error("load_sound requires a path string");
    Loaded loaded = load_sound(media(g), *path);
    if (!loaded.error.empty())
        return failure("load_sound", loaded.error);
    return handle("sound", loaded.id);
}

Value play_sound(std::span<Value> args, GraphicsContext& g) {
    if (args.empty())
        return Value::error("play_sound requires a sound from load_sound");
    std::optional<std::int64_t> id = handle_of(args[0], "sound");
    if (!id)
        return Value::error("play_sound: argument 1 must be a sound from load_sound");
    bool ok = true;
    // Volume is the optional second argument; leaving it out plays at 1.0.
    const double volume = volume_of(args, 1, ok);
    if (!ok)
        return number_error("play_sound", 2);
    std::string error = play_sound(media(g), *id, volume);
    if (!error.empty())
        return failure("play_sound", error);
    return Value::boolean(true);
}

Value play_music(std::span<Value> args, GraphicsContext& g) {
    const std::string* path = path_of(args);
    if (path == nullptr)
        return Value::error("play_music requires a path string");
    // Music loops unless a second argument is given and is falsy.
    const bool loop = args.size() < 2 || is_truthy(args[1]);
    std::string error = play_music(media(g), *path, loop);
    if (!error.empty())
        return failure("play_music", error);
    return Value::boolean(true);
}

// Arguments are ignored, and the answer is true whether or not any music has been started.
Value pause_music(std::span<Value>, GraphicsContext& g) {
    pause_music(media(g));
    return Value::boolean(true);
}

Value resume_music(std::span<Value>, GraphicsContext& g) {
    resume_music(media(g));
    return Value::boolean(true);
}

Value set_music_volume(std::span<Value> args, GraphicsContext& g) {
    // Checked first because volume_of would answer a missing argument with 1.0 and set that
    // volume.
    if (args.empty())
        return count_error("set_music_volume", 1);
    bool ok = true;
    const double volume = volume_of(args, 0, ok);
    if (!ok)
        return number_error("set_music_volume", 1);
    set_music_volume(media(g), volume);
    return Value::boolean(true);
}

Value get_gamepad_held(std::span<Value> args, GraphicsContext& g) {
    if (args.empty())
        return Value::error("get_gamepad_held requires a button name");
    const std::string name = text_of(args[0]);
    // `known` keeps two cases apart that both give false: a button that is not held, and a name
    // that is no button, which becomes an error.
    bool known = false;
    const bool held = gamepad_button(media(g), name, known);
    if (!known)
        return Value::error("get_gamepad_held: unknown button '" + name + "'");
    return Value::boolean(held);
}

Value get_gamepad_axis(std::span<Value> args, GraphicsContext& g) {
    if (args.empty())
        return Value::error("get_gamepad_axis requires an axis name");
    const std::string name = text_of(args[0]);
    bool known = false;
    const double value = gamepad_axis(media(g), name, known);
    // An axis value alone could not show a wrong name, so `known` is tested before the value is
    // returned.
    if (!known)
        return Value::error("get_gamepad_axis: unknown axis '" + name + "'");
    return Value::float_(value);
}

} // namespace marrow::sdl2
