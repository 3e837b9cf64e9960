// The names scripts ask for keys by, and the sets of them the frame loop keeps.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace marrow::sdl2 {

inline constexpr std::size_t key_name_count = 244;

// The name of a keycode (the layout's key symbol, by SDL's name for it lower-cased: "f1",
// "kp_enter", "minus"); every keycode SDL does not name is "unknown".
std::string_view key_name(std::int32_t keycode);

// A set of key names, without duplicates and without order.
class KeySet {
  public:
    void add(std::string_view name);
    void remove(std::string_view name);
    bool contains(std::string_view name) const;
    void clear() { bits_.reset(); }
    bool empty() const { return bits_.none(); }

  private:
    std::bitset<key_name_count> bits_;
};

} // namespace marrow::sdl2
