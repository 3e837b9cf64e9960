// sdl_media_gamepad.cpp: the gamepad: the first game controller attached, its buttons and axes.
#include "modules/sdl2/sdl_media.hpp"

#include "modules/sdl2/sdl_media_internal.hpp"

#include <string>

namespace marrow::sdl2 {

namespace {

// Reads buttons and axes by name from the first game controller that opens, kept in the Media
// between calls. Both readers check the name first, then come here, which starts the subsystem on
// first use, keeps an attached pad and replaces a detached one. A null result reads as button up
// or axis 0.
SDL_GameController* controller(Media& m) {
    if (core() == nullptr)
        return nullptr;
    if (!m.controllers_started) {
        m.controllers_started = true;
        if (init_subsystem(SDL_INIT_GAMECONTROLLER) != 0) {
            core()->SDL_ClearError();
            // Lets the next call try again, and spares destroy_media from stopping a subsystem
            // that never started.
            m.controllers_started = false;
            return nullptr;
        }
    }
    // Refreshes SDL's view of the pads before attachment and state are asked for.
    core()->SDL_GameControllerUpdate();
    if (m.controller != nullptr && core()->SDL_GameControllerGetAttached(m.controller))
        return m.controller;
    if (m.controller != nullptr) {
        core()->SDL_GameControllerClose(m.controller);
        m.controller = nullptr;
    }
    const int count = core()->SDL_NumJoysticks();
    for (int i = 0; i < count && m.controller == nullptr; ++i) {
        if (core()->SDL_IsGameController(i))
            m.controller = core()->SDL_GameControllerOpen(i);
    }
    if (m.controller == nullptr)
        core()->SDL_ClearError();
    else
        core()->SDL_GameControllerUpdate();
    return m.controller;
}

} // namespace

bool gamepad_button(Media& m, std::string_view name, bool& known) {
    known = false;
    if (core() == nullptr)
        return false;
    const std::string text(name.substr(0, name.find('\0')));
    const SDL_GameControllerButton button =
        core()->SDL_GameControllerGetButtonFromString(text.c_str());
    // Settled by the name alone, so a valid name without a pad gives known true and false as the
    // answer.
    known = button != SDL_CONTROLLER_BUTTON_INVALID;
    if (!known)
        return false;
    SDL_GameController* pad = controller(m);
    return pad != nullptr && core()->SDL_GameControllerGetButton(pad, button) != 0;
}

double gamepad_axis(Media& m, std::string_view name, bool& known) {
    known = false;
    if (core() == nullptr)
        return 0.0;
    const std::string text(name.substr(0, name.find('\0')));
    const SDL_GameControllerAxis axis = core()->SDL_GameControllerGetAxisFromString(text.c_str());
    known = axis != SDL_CONTROLLER_AXIS_INVALID;
    if (!known)
        return 0.0;
    SDL_GameController* pad = controller(m);
    if (pad == nullptr)
        return 0.0;
    const Sint16 value = core()->SDL_GameControllerGetAxis(pad, axis);
    // The range is uneven, so each side has its own divisor: -32768 gives -1.0 and 32767 gives
    // 1.0.
    return value < 0 ? value / 32768.0 : value / 32767.0;
}

} // namespace marrow::sdl2
