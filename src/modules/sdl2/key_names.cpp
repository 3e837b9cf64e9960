/*
 * Turns keycodes into key names and keeps sets of those names as bits. Both directions go through
 * one fixed list: a keycode is turned into a position by arithmetic, a name is found by a linear
 * search, and that position is also the name's bit in a KeySet. The list's order and the
 * arithmetic must therefore change together.
 */
#include "modules/sdl2/key_names.hpp"

#include <array>

namespace marrow::sdl2 {
namespace {

// Keycodes as SDL numbers them: printable keys are their characters, the others carry bit 30.
constexpr std::int32_t scancode_key = 1 << 30;

// Positions matter: digits start at 5, letters at 15, arrows at 41 and modifiers at 45, with
// "unknown" last. A list shorter than key_name_count still compiles and leaves empty names at the
// end.
constexpr std::array<std::string_view, key_name_count> names = {
    "backspace", "tab",    "return", "escape", "space",  "0",     "1",      "2",    "3",
    "4",         "5",      "6",      "7",      "8",      "9",     "a",      "b",    "c",
    "d",         "e",      "f",      "g",      "h",      "i",     "j",      "k",    "l",
    "m",         "n",      "o",      "p",      "q",      "r",     "s",      "t",    "u",
    "v",         "w",      "x",      "y",      "z",      "right", "left",   "down", "up",
    "lctrl",     "lshift", "lalt",   "rctrl",  "rshift", "ralt",  "unknown"};
constexpr std::size_t unknown = key_name_count - 1;

std::size_t index_of_keycode(std::int32_t keycode) {
    switch (keycode) {
    case 8:
        return 0;
    case 9:
        return 1;
    case 13:
        return 2;
    case 27:
        return 3;
    case 32:
        return 4;
    default:
        break;
    }
    if (keycode >= '0' && keycode <= '9')
        return 5 + static_cast<std::size_t>(keycode - '0');
    if (keycode >= 'a' && keycode <= 'z')
        return 15 + static_cast<std::size_t>(keycode - 'a');
    if (keycode >= scancode_key + 79 && keycode <= scancode_key + 82) // right, left, down, up
        return 41 + static_cast<std::size_t>(keycode - scancode_key - 79);
    // Offset 229 gives 45 + 5 - 1 = 49, "rshift": the 1 closes the gap left by 227.
    if (keycode >= scancode_key + 224 && keycode <= scancode_key + 230 &&
        keycode != scancode_key + 227) // the left and right control, shift and alt; not gui
        return 45 + static_cast<std::size_t>(keycode - scancode_key - 224) -
               (keycode > scancode_key + 227 ? 1 : 0);
    return unknown;
}

std::optional<std::size_t> index_of_name(std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name)
            return i;
    }
    return std::nullopt;
}

} // namespace

std::string_view key_name(std::int32_t keycode) {
    return names[index_of_keycode(keycode)];
}

// A name outside the list is dropped silently; unlisted keycodes share the one bit of "unknown".
void KeySet::add(std::string_view name) {
    if (auto i = index_of_name(name))
        bits_.set(*i);
}

void KeySet::remove(std::string_view name) {
    if (auto i = index_of_name(name))
        bits_.reset(*i);
}

bool KeySet::contains(std::string_view name) const {
    auto i = index_of_name(name);
    return i && bits_.test(*i);
}

} // namespace marrow::sdl2
