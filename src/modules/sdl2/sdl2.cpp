// sdl2.cpp: the table of the sdl2. operations.
#include "modules/sdl2/sdl2.hpp"

#include <array>

namespace marrow::sdl2 {

std::span<const ModuleFunction> functions() {
    static constexpr std::array<ModuleFunction, 27> table = {{
        {"init", nullptr},
        {"create_window", nullptr},
        {"destroy_window", nullptr},
        {"set_window_title", nullptr},
        {"set_window_mode", nullptr},
        {"get_window_mode", nullptr},
        {"clear_screen", nullptr},
        {"render_present", nullptr},
        {"set_draw_color", nullptr},
        {"set_max_fps", nullptr},
        {"delta_time", nullptr},
        {"draw_point", nullptr},
        {"draw_line", nullptr},
        {"draw_rect", nullptr},
        {"fill_rect", nullptr},
        {"draw_circle", nullptr},
        {"fill_circle", nullptr},
        {"draw_triangle", nullptr},
        {"fill_triangle", nullptr},
        {"fill_polygon", nullptr},
        {"draw_polygon", nullptr},
        {"get_window_width", nullptr},
        {"get_window_height", nullptr},
        {"is_window_open", nullptr},
        {"get_input_pressed", nullptr},
        {"get_input_released", nullptr},
        {"get_input_held", nullptr},
    }};
    return table;
}

} // namespace marrow::sdl2
