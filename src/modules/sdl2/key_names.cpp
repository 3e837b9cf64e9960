/*
 * Translates between SDL keycodes, key names and positions in one constant table, and keeps sets
 * of keys as bits at those positions. A keycode is found by binary search in the table itself, a
 * name by binary search in a second array that lists the table's positions in name order. The
 * frame loop turns an event's keycode into a name with key_name and gives that name to a KeySet,
 * which turns it back into a position to set or clear its bit. Both searches depend on their
 * order, so a new key must go in at its place by keycode, with key_name_count raised to match.
 */
#include "modules/sdl2/key_names.hpp"

#include <algorithm>
#include <array>

namespace marrow::sdl2 {
namespace {

// One row of the table. The row's position, not its keycode, is what the name order and the KeySet
// bits refer to.
struct KeyEntry {
    std::int32_t keycode;
    // A view of a string literal, so names handed out by key_name stay valid for the whole run.
    std::string_view name;
};

// Keycodes as SDL numbers them: printable keys are their characters, the others carry bit 30.
constexpr std::int32_t k = 1 << 30;

// Every key SDL names, by SDL's own name lower-cased ("f1", "kp_enter", "lctrl", "minus"), in
// keycode order.
constexpr std::array<KeyEntry, key_name_count> keys = {{
    {0, "unknown"},
    {8, "backspace"},
    {9, "tab"},
    {13, "return"},
    {27, "escape"},
    {32, "space"},
    {33, "exclaim"},
    {34, "quotedbl"},
    {35, "hash"},
    {36, "dollar"},
    {37, "percent"},
    {38, "ampersand"},
    {39, "quote"},
    {40, "leftparen"},
    {41, "rightparen"},
    {42, "asterisk"},
    {43, "plus"},
    {44, "comma"},
    {45, "minus"},
    {46, "period"},
    {47, "slash"},
    {48, "0"},
    {49, "1"},
    {50, "2"},
    {51, "3"},
    {52, "4"},
    {53, "5"},
    {54, "6"},
    {55, "7"},
    {56, "8"},
    {57, "9"},
    {58, "colon"},
    {59, "semicolon"},
    {60, "less"},
    {61, "equals"},
    {62, "greater"},
    {63, "question"},
    {64, "at"},
    {91, "leftbracket"},
    {92, "backslash"},
    {93, "rightbracket"},
    {94, "caret"},
    {95, "underscore"},
    {96, "backquote"},
    {97, "a"},
    {98, "b"},
    {99, "c"},
    {100, "d"},
    {101, "e"},
    {102, "f"},
    {103, "g"},
    {104, "h"},
    {105, "i"},
    {106, "j"},
    {107, "k"},
    {108, "l"},
    {109, "m"},
    {110, "n"},
    {111, "o"},
    {112, "p"},
    {113, "q"},
    {114, "r"},
    {115, "s"},
    {116, "t"},
    {117, "u"},
    {118, "v"},
    {119, "w"},
    {120, "x"},
    {121, "y"},
    {122, "z"},
    {127, "delete"},
    {k + 57, "capslock"},
    {k + 58, "f1"},
    {k + 59, "f2"},
    {k + 60, "f3"},
    {k + 61, "f4"},
    {k + 62, "f5"},
    {k + 63, "f6"},
    {k + 64, "f7"},
    {k + 65, "f8"},
    {k + 66, "f9"},
    {k + 67, "f10"},
    {k + 68, "f11"},
    {k + 69, "f12"},
    {k + 70, "printscreen"},
    {k + 71, "scrolllock"},
    {k + 72, "pause"},
    {k + 73, "insert"},
    {k + 74, "home"},
    {k + 75, "pageup"},
    {k + 77, "end"},
    {k + 78, "pagedown"},
    {k + 79, "right"},
    {k + 80, "left"},
    {k + 81, "down"},
    {k + 82, "up"},
    {k + 83, "numlockclear"},
    {k + 84, "kp_divide"},
    {k + 85, "kp_multiply"},
    {k + 86, "kp_minus"},
    {k + 87, "kp_plus"},
    {k + 88, "kp_enter"},
    {k + 89, "kp_1"},
    {k + 90, "kp_2"},
    {k + 91, "kp_3"},
    {k + 92, "kp_4"},
    {k + 93, "kp_5"},
    {k + 94, "kp_6"},
    {k + 95, "kp_7"},
    {k + 96, "kp_8"},
    {k + 97, "kp_9"},
    {k + 98, "kp_0"},
    {k + 99, "kp_period"},
    {k + 101, "application"},
    {k + 102, "power"},
    {k + 103, "kp_equals"},
    {k + 104, "f13"},
    {k + 105, "f14"},
    {k + 106, "f15"},
    {k + 107, "f16"},
    {k + 108, "f17"},
    {k + 109, "f18"},
    {k + 110, "f19"},
    {k + 111, "f20"},
    {k + 112, "f21"},
    {k + 113, "f22"},
    {k + 114, "f23"},
    {k + 115, "f24"},
    {k + 116, "execute"},
    {k + 117, "help"},
    {k + 118, "menu"},
    {k + 119, "select"},
    {k + 120, "stop"},
    {k + 121, "again"},
    {k + 122, "undo"},
    {k + 123, "cut"},
    {k + 124, "copy"},
    {k + 125, "paste"},
    {k + 126, "find"},
    {k + 127, "mute"},
    {k + 128, "volumeup"},
    {k + 129, "volumedown"},
    {k + 133, "kp_comma"},
    {k + 134, "kp_equalsas400"},
    {k + 153, "alterase"},
    {k + 154, "sysreq"},
    {k + 155, "cancel"},
    {k + 156, "clear"},
    {k + 157, "prior"},
    {k + 158, "return2"},
    {k + 159, "separator"},
    {k + 160, "out"},
    {k + 161, "oper"},
    {k + 162, "clearagain"},
    {k + 163, "crsel"},
    {k + 164, "exsel"},
    {k + 176, "kp_00"},
    {k + 177, "kp_000"},
    {k + 178, "thousandsseparator"},
    {k + 179, "decimalseparator"},
    {k + 180, "currencyunit"},
    {k + 181, "currencysubunit"},
    {k + 182, "kp_leftparen"},
    {k + 183, "kp_rightparen"},
    {k + 184, "kp_leftbrace"},
    {k + 185, "kp_rightbrace"},
    {k + 186, "kp_tab"},
    {k + 187, "kp_backspace"},
    {k + 188, "kp_a"},
    {k + 189, "kp_b"},
    {k + 190, "kp_c"},
    {k + 191, "kp_d"},
    {k + 192, "kp_e"},
    {k + 193, "kp_f"},
    {k + 194, "kp_xor"},
    {k + 195, "kp_power"},
    {k + 196, "kp_percent"},
    {k + 197, "kp_less"},
    {k + 198, "kp_greater"},
    {k + 199, "kp_ampersand"},
    {k + 200, "kp_dblampersand"},
    {k + 201, "kp_verticalbar"},
    {k + 202, "kp_dblverticalbar"},
    {k + 203, "kp_colon"},
    {k + 204, "kp_hash"},
    {k + 205, "kp_space"},
    {k + 206, "kp_at"},
    {k + 207, "kp_exclam"},
    {k + 208, "kp_memstore"},
    {k + 209, "kp_memrecall"},
    {k + 210, "kp_memclear"},
    {k + 211, "kp_memadd"},
    {k + 212, "kp_memsubtract"},
    {k + 213, "kp_memmultiply"},
    {k + 214, "kp_memdivide"},
    {k + 215, "kp_plusminus"},
    {k + 216, "kp_clear"},
    {k + 217, "kp_clearentry"},
    {k + 218, "kp_binary"},
    {k + 219, "kp_octal"},
    {k + 220, "kp_decimal"},
    {k + 221, "kp_hexadecimal"},
    {k + 224, "lctrl"},
    {k + 225, "lshift"},
    {k + 226, "lalt"},
    {k + 227, "lgui"},
    {k + 228, "rctrl"},
    {k + 229, "rshift"},
    {k + 230, "ralt"},
    {k + 231, "rgui"},
    {k + 257, "mode"},
    {k + 258, "audionext"},
    {k + 259, "audioprev"},
    {k + 260, "audiostop"},
    {k + 261, "audioplay"},
    {k + 262, "audiomute"},
    {k + 263, "mediaselect"},
    {k + 264, "www"},
    {k + 265, "mail"},
    {k + 266, "calculator"},
    {k + 267, "computer"},
    {k + 268, "ac_search"},
    {k + 269, "ac_home"},
    {k + 270, "ac_back"},
    {k + 271, "ac_forward"},
    {k + 272, "ac_stop"},
    {k + 273, "ac_refresh"},
    {k + 274, "ac_bookmarks"},
    {k + 275, "brightnessdown"},
    {k + 276, "brightnessup"},
    {k + 277, "displayswitch"},
    {k + 278, "kbdillumtoggle"},
    {k + 279, "kbdillumdown"},
    {k + 280, "kbdillumup"},
    {k + 281, "eject"},
    {k + 282, "sleep"},
    {k + 283, "app1"},
    {k + 284, "app2"},
    {k + 285, "audiorewind"},
    {k + 286, "audiofastforward"},
    {k + 287, "softleft"},
    {k + 288, "softright"},
    {k + 289, "call"},
    {k + 290, "endcall"},
}};
// index_of_keycode answers 0 for a keycode it does not find, so row 0 has to be the "unknown" row.
static_assert(keys[0].name == "unknown");

// Finds the row of a keycode, falling back to row 0, so the result can index `keys` without a
// check.
std::size_t index_of_keycode(std::int32_t keycode) {
    auto at =
        std::lower_bound(keys.begin(), keys.end(), keycode,
                         [](const KeyEntry& e, std::int32_t code) { return e.keycode < code; });
    // lower_bound gives the first row not below the keycode, which need not be a match: 65 has no
    // row, the search stops at 91, and the answer is 0. A keycode above the last row ends at
    // keys.end(), which must be tested before it is read.
    if (at == keys.end() || at->keycode != keycode)
        return 0; // "unknown"
    return static_cast<std::size_t>(at - keys.begin());
}

// The indices of the keys in name order, for looking a name up.
const std::array<std::uint8_t, key_name_count>& by_name() {
    // Sorted once, on the first lookup of a name, and shared by all later ones; the language makes
    // the initialisation of a local static happen once even with several threads.
    static const std::array<std::uint8_t, key_name_count> order = [] {
        std::array<std::uint8_t, key_name_count> o{};
        // Starts from the positions 0 to 243 in table order. They fit a uint8_t as long as the
        // table has no more than 256 rows.
        for (std::size_t i = 0; i < o.size(); ++i)
            o[i] = static_cast<std::uint8_t>(i);
        // Only the positions move; `keys` keeps its keycode order. The name "0" sorts first and
        // sits in row 21, so order[0] becomes 21.
        std::sort(o.begin(), o.end(),
                  [](std::uint8_t a, std::uint8_t b) { return keys[a].name < keys[b].name; });
        return o;
    }();
    return order;
}

// Finds the row of a name, or nullopt when no key has it. The comparison is exact, so "Escape"
// does not match "escape".
std::optional<std::size_t> index_of_name(std::string_view name) {
    const auto& order = by_name();
    // The search runs over positions but compares the names behind them, using the same ordering
    // as the sort in by_name.
    auto at = std::lower_bound(order.begin(), order.end(), name,
                               [](std::uint8_t i, std::string_view n) { return keys[i].name < n; });
    if (at == order.end() || keys[*at].name != name)
        return std::nullopt;
    // `at` points into the name order; the value stored there is the row in `keys`.
    return *at;
}

} // namespace

// Gives a name for every keycode. All keycodes without a row share "unknown", and so they also
// share one bit in a KeySet.
std::string_view key_name(std::int32_t keycode) {
    return keys[index_of_keycode(keycode)].name;
}

// A name that no key has is ignored, and adding a name twice leaves the same single bit set.
void KeySet::add(std::string_view name) {
    if (auto i = index_of_name(name))
        bits_.set(*i);
}

// Removing a name that is absent from the set, or from the table, changes nothing.
void KeySet::remove(std::string_view name) {
    if (auto i = index_of_name(name))
        bits_.reset(*i);
}

bool KeySet::contains(std::string_view name) const {
    auto i = index_of_name(name);
    // The test for a found name comes first, since without one there is no bit to look at; a
    // misspelt name therefore reads as a key that is not in the set.
    return i && bits_.test(*i);
}

} // namespace marrow::sdl2
