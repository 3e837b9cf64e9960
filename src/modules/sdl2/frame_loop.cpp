// frame_loop.cpp: clearing, presenting, the frame cap and the key sets.
#include "modules/sdl2/graphics_context.hpp"
#include "modules/sdl2/sdl_window.hpp"
#include "support/interrupt.hpp"
#include "support/output.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>

namespace marrow::sdl2 {
namespace {

using Clock = GraphicsContext::Clock;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// One sleep until `deadline`, resumed after a signal unless the script is asked to stop.
void sleep_until(Clock::time_point deadline) {
    // The deadline is split into whole seconds and the rest, as timespec wants it: 12345678901 ns
    // becomes tv_sec 12 and tv_nsec 345678901. Because it is absolute, the same `at` serves again
    // when a signal cuts the sleep short, and the wait does not grow.
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
    timespec at{};
    at.tv_sec = static_cast<time_t>(ns / 1000000000);
    at.tv_nsec = static_cast<long>(ns % 1000000000);
    // steady_clock is CLOCK_MONOTONIC on this platform.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        if (interrupt_requested())
            return;
    }
}

// Applies one polled event to the state. A key that goes down and up between two polls ends in
// both `pressed` and `released` but not in `held`, so a script can still notice the short tap.
void handle(GraphicsContext& g, const InputEvent& event) {
    switch (event.kind) {
    case InputEvent::Quit:
        g.is_open = false;
        break;
    case InputEvent::KeyDown:
        // Auto-repeat must not look like a new press. Keycode 0 is dropped, while other keycodes
        // missing from the name table go in under the shared name "unknown".
        if (event.keycode != 0 && !event.repeat) {
            g.pressed.add(key_name(event.keycode));
            g.held.add(key_name(event.keycode));
        }
        break;
    case InputEvent::KeyUp:
        if (event.keycode != 0) {
            g.released.add(key_name(event.keycode));
            g.held.remove(key_name(event.keycode));
        }
        break;
    case InputEvent::MouseMove:
        g.mouse_x = event.x;
        g.mouse_y = event.y;
        break;
    case InputEvent::MouseDown:
    case InputEvent::MouseUp:
        g.mouse_x = event.x;
        g.mouse_y = event.y;
        // Buttons 1 to 3 map to bits 0 to 2, so button 3 gives 1 << 2 = 4; other buttons only move
        // the position.
        if (event.keycode >= 1 && event.keycode <= 3) {
            const auto bit = static_cast<std::uint8_t>(1U << (event.keycode - 1));
            if (event.kind == InputEvent::MouseDown) {
                g.mouse_pressed |= bit;
                g.mouse_held |= bit;
            } else {
                g.mouse_released |= bit;
                g.mouse_held &= static_cast<std::uint8_t>(~bit);
            }
        }
        break;
    case InputEvent::Wheel:
        g.mouse_wheel += event.keycode;
        break;
    case InputEvent::Text:
        if (g.text_input.size() < 4096) // a frame's typing, not a paste of a book
            g.text_input += event.text;
        break;
    case InputEvent::Other:
        break;
    }
}

} // namespace

void clear_screen(GraphicsContext& g, std::uint8_t r, std::uint8_t g_, std::uint8_t b) {
    if (g.canvas == nullptr)
        return;
    clear(g.canvas, r, g_, b);
    // set_color compares with this value, so asking for the same opaque colour right after a clear
    // returns early.
    g.draw_color = {r, g_, b, 255};
}

void present_frame(GraphicsContext& g) {
    if (g.canvas != nullptr)
        present(g.canvas);
    Clock::duration elapsed = Clock::now() - g.last_frame;
    g.delta_time = seconds(elapsed);
    if (g.max_fps && *g.max_fps > 0) {
        // A cap of 60 gives 1e9 / 60, rounded to 16666667 ns.
        const auto target = std::chrono::nanoseconds(
            static_cast<std::int64_t>(std::nearbyint(1.0 / static_cast<double>(*g.max_fps) * 1e9)));
        if (elapsed < target) {
            flush_out(); // what the frame printed shows before the wait
            sleep_until(g.last_frame + target);
            g.delta_time = seconds(Clock::now() - g.last_frame);
        }
    }
    // Read from the clock, not set to last_frame + target, so a late frame is not made up for by
    // shorter ones after it.
    g.last_frame = Clock::now();
    // A second at most: after a long stall the game catches up that far, not without end.
    g.step_time = std::min(g.step_time + g.delta_time, 1.0);
    // One frame's input is emptied just before the poll refills it; `held` and mouse_held stay, as
    // only down and up events change them.
    g.pressed.clear();
    g.released.clear();
    g.mouse_pressed = g.mouse_released = 0;
    g.mouse_wheel = 0;
    g.text_input.clear();
    if (g.event_pump && g.canvas != nullptr) {
        for (const InputEvent& event : poll_events(g.canvas))
            handle(g, event);
    }
}

} // namespace marrow::sdl2
