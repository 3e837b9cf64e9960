// sdl_media.cpp: loading SDL2_image, SDL2_ttf and SDL2_mixer, and making and freeing a Media.
//
// Each library is loaded with dlopen the first time a script needs it, as SDL itself is (see
// sdl_window.cpp); their headers give the types and the signatures the functions are looked up
// with. A library that cannot be loaded makes its functions answer with an error (images, text)
// or play nothing (sound). Images, text, sound and the gamepad are in the sdl_media_*.cpp files.
#include "modules/sdl2/sdl_media.hpp"

#include "modules/sdl2/sdl_media_internal.hpp"
#include "support/dynamic_library.hpp"

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace marrow::sdl2 {

// Fills one static table of function pointers per SDL library, and makes and frees the Media that
// gathers what scripts load through them. The image, text and mixer loaders first need core(), and
// a loader gives a table only when every name was found, so callers test one pointer rather than
// each function. init_subsystem, sdl_error and destroy_media call through the tables unchecked, so
// they rely on an earlier successful load.
#define MARROW_LOOK_UP(name) ok = look_up(library, a.name, #name) && ok;

const CoreApi* load_core() {
    void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return nullptr;
    // Static, so the returned pointer outlives the call; the library is never closed, which keeps
    // the addresses in the table usable.
    static CoreApi a;
    // look_up stands before `&& ok` in the macro, so each name is still tried after one has
    // failed.
    bool ok = true;
    MARROW_LOOK_UP(SDL_GetError)
    MARROW_LOOK_UP(SDL_ClearError)
    MARROW_LOOK_UP(SDL_SetHint)
    MARROW_LOOK_UP(SDL_InitSubSystem)
    MARROW_LOOK_UP(SDL_QuitSubSystem)
    MARROW_LOOK_UP(SDL_FreeSurface)
    MARROW_LOOK_UP(SDL_CreateTextureFromSurface)
    MARROW_LOOK_UP(SDL_DestroyTexture)
    MARROW_LOOK_UP(SDL_SetTextureBlendMode)
    MARROW_LOOK_UP(SDL_SetTextureAlphaMod)
    MARROW_LOOK_UP(SDL_SetTextureColorMod)
    MARROW_LOOK_UP(SDL_RenderCopyEx)
    MARROW_LOOK_UP(SDL_RWFromFile)
    MARROW_LOOK_UP(SDL_ConvertSurfaceFormat)
    MARROW_LOOK_UP(SDL_LockSurface)
    MARROW_LOOK_UP(SDL_UnlockSurface)
    MARROW_LOOK_UP(SDL_NumJoysticks)
    MARROW_LOOK_UP(SDL_IsGameController)
    MARROW_LOOK_UP(SDL_GameControllerOpen)
    MARROW_LOOK_UP(SDL_GameControllerClose)
    MARROW_LOOK_UP(SDL_GameControllerGetAttached)
    MARROW_LOOK_UP(SDL_GameControllerGetButton)
    MARROW_LOOK_UP(SDL_GameControllerGetAxis)
    MARROW_LOOK_UP(SDL_GameControllerGetButtonFromString)
    MARROW_LOOK_UP(SDL_GameControllerGetAxisFromString)
    MARROW_LOOK_UP(SDL_GameControllerUpdate)
    return ok ? &a : nullptr;
}

const ImageApi* load_image_api() {
    if (core() == nullptr)
        return nullptr;
    void* library = dlopen("libSDL2_image-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return nullptr;
    static ImageApi a;
    bool ok = true;
    MARROW_LOOK_UP(IMG_Init)
    MARROW_LOOK_UP(IMG_Load)
    if (!ok)
        return nullptr;
    // Called through the table, so it must follow the check of ok. Its result does not decide
    // whether the table is returned.
    a.IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
    return &a;
}

// Only finds the functions. TTF_Init is not run here: ttf_started in each Media records whether
// destroy_media owes a TTF_Quit.
const TtfApi* load_ttf_api() {
    if (core() == nullptr)
        return nullptr;
    void* library = dlopen("libSDL2_ttf-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return nullptr;
    static TtfApi a;
    bool ok = true;
    MARROW_LOOK_UP(TTF_Init)
    MARROW_LOOK_UP(TTF_Quit)
    MARROW_LOOK_UP(TTF_OpenFont)
    MARROW_LOOK_UP(TTF_CloseFont)
    MARROW_LOOK_UP(TTF_SizeUTF8)
    MARROW_LOOK_UP(TTF_FontHeight)
    MARROW_LOOK_UP(TTF_RenderUTF8_Blended)
    return ok ? &a : nullptr;
}

// Opens no audio device; audio_open in the Media tells destroy_media whether there is one to
// close.
const MixApi* load_mix_api() {
    if (core() == nullptr)
        return nullptr;
    void* library = dlopen("libSDL2_mixer-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return nullptr;
    static MixApi a;
    bool ok = true;
    MARROW_LOOK_UP(Mix_Init)
    MARROW_LOOK_UP(Mix_OpenAudio)
    MARROW_LOOK_UP(Mix_CloseAudio)
    MARROW_LOOK_UP(Mix_AllocateChannels)
    MARROW_LOOK_UP(Mix_LoadWAV_RW)
    MARROW_LOOK_UP(Mix_FreeChunk)
    MARROW_LOOK_UP(Mix_PlayChannelTimed)
    MARROW_LOOK_UP(Mix_Volume)
    MARROW_LOOK_UP(Mix_HaltChannel)
    MARROW_LOOK_UP(Mix_LoadMUS)
    MARROW_LOOK_UP(Mix_FreeMusic)
    MARROW_LOOK_UP(Mix_PlayMusic)
    MARROW_LOOK_UP(Mix_HaltMusic)
    MARROW_LOOK_UP(Mix_PauseMusic)
    MARROW_LOOK_UP(Mix_ResumeMusic)
    MARROW_LOOK_UP(Mix_VolumeMusic)
    return ok ? &a : nullptr;
}

#undef MARROW_LOOK_UP

// The hint must be set before the subsystem starts, or SDL may install its own handlers for SIGINT
// and SIGTERM. Gives 0 on success; SDL counts starts, so each success needs one SDL_QuitSubSystem.
int init_subsystem(Uint32 flags) {
    core()->SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return core()->SDL_InitSubSystem(flags);
}

std::string sdl_error() {
    // Copied before the clear, because SDL_GetError returns SDL's own buffer. Clearing keeps this
    // message from being reported for a later failure.
    std::string text = core()->SDL_GetError();
    core()->SDL_ClearError();
    return text.empty() ? std::string("unknown error") : text;
}

// Gives an empty text when the file opens, otherwise the system's reason. Only opening is tested,
// not the contents.
std::string unreadable(const std::string& path) {
    // Reset so that a value left by an earlier call is not taken for this failure.
    errno = 0;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return errno != 0 ? std::strerror(errno) : "cannot be opened";
    std::fclose(f);
    return {};
}

// One for the whole process, not per Media; destroy_media resets it when it closes the audio, so
// it does not keep pointing at a deleted Media.
Media* audio_holder = nullptr;

Media* create_media() {
    return new Media;
}

void destroy_media(Media* media) {
    if (media == nullptr)
        return;
    Media& m = *media;
    for (Image& image : m.images) {
        // Null for an image that was never drawn, as the texture is made on first use.
        if (image.texture != nullptr)
            core()->SDL_DestroyTexture(image.texture);
        if (image.surface != nullptr)
            core()->SDL_FreeSurface(image.surface);
    }
    clear_text_cache(m);
    for (Font& font : m.fonts)
        ttf_api()->TTF_CloseFont(font.font);
    for (auto& [size, font] : m.default_fonts)
        ttf_api()->TTF_CloseFont(font);
    // Comes after both font loops, since fonts must be closed while SDL2_ttf is still running.
    if (m.ttf_started)
        ttf_api()->TTF_Quit();
    if (m.audio_open) {
        // Channel -1 means all channels: nothing may still be playing a chunk when it is freed
        // below.
        mix_api()->Mix_HaltChannel(-1);
        if (m.music != nullptr) {
            mix_api()->Mix_HaltMusic();
            mix_api()->Mix_FreeMusic(m.music);
        }
        for (Sound& sound : m.sounds) {
            if (sound.chunk != nullptr)
                mix_api()->Mix_FreeChunk(sound.chunk);
        }
        mix_api()->Mix_CloseAudio();
        // Gives back the audio subsystem only after the mixer has closed its device.
        core()->SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audio_holder = nullptr;
    }
    // The controller is closed before its subsystem is stopped.
    if (m.controller != nullptr)
        core()->SDL_GameControllerClose(m.controller);
    if (m.controllers_started)
        core()->SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    delete media;
}

} // namespace marrow::sdl2
