// sdl_media_internal.hpp: what the sdl_media*.cpp files share: the companion libraries' functions
// (loaded on first use) and the Media state.
#pragma once

#include "modules/sdl2/sdl_media.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace marrow::sdl2 {

#define MARROW_API_ENTRY(name) decltype(&::name) name = nullptr;

struct CoreApi {
    MARROW_API_ENTRY(SDL_GetError)
    MARROW_API_ENTRY(SDL_ClearError)
    MARROW_API_ENTRY(SDL_SetHint)
    MARROW_API_ENTRY(SDL_InitSubSystem)
    MARROW_API_ENTRY(SDL_QuitSubSystem)
    MARROW_API_ENTRY(SDL_FreeSurface)
    MARROW_API_ENTRY(SDL_CreateTextureFromSurface)
    MARROW_API_ENTRY(SDL_DestroyTexture)
    MARROW_API_ENTRY(SDL_SetTextureBlendMode)
    MARROW_API_ENTRY(SDL_SetTextureAlphaMod)
    MARROW_API_ENTRY(SDL_SetTextureColorMod)
    MARROW_API_ENTRY(SDL_RenderCopyEx)
    MARROW_API_ENTRY(SDL_RWFromFile)
    MARROW_API_ENTRY(SDL_ConvertSurfaceFormat)
    MARROW_API_ENTRY(SDL_LockSurface)
    MARROW_API_ENTRY(SDL_UnlockSurface)
    MARROW_API_ENTRY(SDL_NumJoysticks)
    MARROW_API_ENTRY(SDL_IsGameController)
    MARROW_API_ENTRY(SDL_GameControllerOpen)
    MARROW_API_ENTRY(SDL_GameControllerClose)
    MARROW_API_ENTRY(SDL_GameControllerGetAttached)
    MARROW_API_ENTRY(SDL_GameControllerGetButton)
    MARROW_API_ENTRY(SDL_GameControllerGetAxis)
    MARROW_API_ENTRY(SDL_GameControllerGetButtonFromString)
    MARROW_API_ENTRY(SDL_GameControllerGetAxisFromString)
    MARROW_API_ENTRY(SDL_GameControllerUpdate)
};

struct ImageApi {
    MARROW_API_ENTRY(IMG_Init)
    MARROW_API_ENTRY(IMG_Load)
};

struct TtfApi {
    MARROW_API_ENTRY(TTF_Init)
    MARROW_API_ENTRY(TTF_Quit)
    MARROW_API_ENTRY(TTF_OpenFont)
    MARROW_API_ENTRY(TTF_CloseFont)
    MARROW_API_ENTRY(TTF_SizeUTF8)
    MARROW_API_ENTRY(TTF_FontHeight)
    MARROW_API_ENTRY(TTF_RenderUTF8_Blended)
};

struct MixApi {
    MARROW_API_ENTRY(Mix_Init)
    MARROW_API_ENTRY(Mix_OpenAudio)
    MARROW_API_ENTRY(Mix_CloseAudio)
    MARROW_API_ENTRY(Mix_AllocateChannels)
    MARROW_API_ENTRY(Mix_LoadWAV_RW)
    MARROW_API_ENTRY(Mix_FreeChunk)
    MARROW_API_ENTRY(Mix_PlayChannelTimed)
    MARROW_API_ENTRY(Mix_Volume)
    MARROW_API_ENTRY(Mix_HaltChannel)
    MARROW_API_ENTRY(Mix_LoadMUS)
    MARROW_API_ENTRY(Mix_FreeMusic)
    MARROW_API_ENTRY(Mix_PlayMusic)
    MARROW_API_ENTRY(Mix_HaltMusic)
    MARROW_API_ENTRY(Mix_PauseMusic)
    MARROW_API_ENTRY(Mix_ResumeMusic)
    MARROW_API_ENTRY(Mix_VolumeMusic)
};

#undef MARROW_API_ENTRY

// Each library's functions, looked up once (sdl_media.cpp); null when it cannot be loaded. The
// companion libraries need SDL itself as well.
const CoreApi* load_core();
const ImageApi* load_image_api();
const TtfApi* load_ttf_api();
const MixApi* load_mix_api();

inline const CoreApi* core() {
    static const CoreApi* const loaded = load_core();
    return loaded;
}

inline const ImageApi* image_api() {
    static const ImageApi* const loaded = load_image_api();
    return loaded;
}

inline const TtfApi* ttf_api() {
    static const TtfApi* const loaded = load_ttf_api();
    return loaded;
}

inline const MixApi* mix_api() {
    static const MixApi* const loaded = load_mix_api();
    return loaded;
}

// SDL would turn Ctrl-C into a quit event once its event subsystem runs (the game controllers
// start it), which a script without a window never sees; as for the window, it is told not to.
int init_subsystem(Uint32 flags);

// SDL's last error, taken and cleared.
std::string sdl_error();

// Empty when the file can be read; otherwise why not ("No such file or directory").
std::string unreadable(const std::string& path);

struct Image {
    std::string path;
    SDL_Surface* surface = nullptr; // what the textures are made from
    SDL_Texture* texture = nullptr;
    SdlWindow* window = nullptr; // the window whose renderer made the texture
    std::int32_t width = 0, height = 0;
    std::vector<std::uint32_t> argb; // the pixels as 0xAARRGGBB, for blit_rotated
};

struct Font {
    std::string path;
    std::int32_t size = 0;
    TTF_Font* font = nullptr;
};

struct RenderedText {
    SDL_Texture* texture = nullptr;
    std::int32_t width = 0, height = 0;
};

struct Sound {
    std::string path;
    Mix_Chunk* chunk = nullptr; // null without an audio device
};

// The process has one audio device: the first Media that opens it holds it.
extern Media* audio_holder;

struct Media {
    std::vector<Image> images;
    std::map<std::string, std::int64_t, std::less<>> image_ids;
    std::vector<Font> fonts;
    std::map<std::string, std::int64_t, std::less<>> font_ids; // "size path"
    std::map<std::int32_t, TTF_Font*> default_fonts;           // by size
    bool ttf_started = false;
    std::unordered_map<std::string, RenderedText> text_cache;
    std::int64_t text_cache_area = 0;
    SdlWindow* text_window = nullptr; // whose renderer made the cached textures
    std::vector<Sound> sounds;
    std::map<std::string, std::int64_t, std::less<>> sound_ids;
    bool audio_tried = false, audio_open = false;
    Mix_Music* music = nullptr;
    bool controllers_started = false;
    SDL_GameController* controller = nullptr;
};

// Destroys the rendered texts' textures (sdl_media_text.cpp).
void clear_text_cache(Media& m);

} // namespace marrow::sdl2
