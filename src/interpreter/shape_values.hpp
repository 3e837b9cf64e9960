// The four shape records built by the shape builtins and drawn by the graphics module.
#pragma once

#include <cstdint>

namespace marrow {

struct Rect {
    std::int32_t x, y;
    std::uint32_t w, h;
};
struct Color {
    std::uint8_t r, g, b;
};
struct Circle {
    std::int32_t x, y;
    std::uint32_t radius;
};
struct Triangle {
    std::int32_t x1, y1, x2, y2, x3, y3;
};

} // namespace marrow
