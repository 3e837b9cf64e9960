// sdl_media_sound.cpp: sound and music on SDL2_mixer: the audio device, opened on first use,
// sounds and the one music.
#include "modules/sdl2/sdl_media.hpp"

#include "modules/sdl2/sdl_media_internal.hpp"
#include "support/dynamic_library.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>

namespace marrow::sdl2 {

namespace {

// ALSA's library reports a missing sound card on standard error; the functions stay silent.
void silent_alsa_errors(const char*, int, const char*, int, const char*, ...) {}

// The static initializer runs this once per process, however many Media open audio. A missing ALSA
// library or setter is no error: the messages simply stay as they are.
void silence_alsa() {
    static const bool done = [] {
        void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (alsa == nullptr)
            return false;
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        int (*set_handler)(Handler) = nullptr;
        if (look_up(alsa, set_handler, "snd_lib_error_set_handler"))
            set_handler(silent_alsa_errors);
        return true; // the library stays loaded, for SDL to use with the handler set
    }();
    (void)done;
}

// Opens the audio device on first use; false when there is none (then every sound is silent).
bool audio(Media& m) {
    if (m.audio_tried)
        return m.audio_open;
    // Set before the attempt, so a failure is remembered as well: later calls return audio_open at
    // once instead of trying the device for each sound.
    m.audio_tried = true;
    if (mix_api() == nullptr || audio_holder != nullptr)
        return false;
    // Must come before the device is opened, since that is when ALSA would print.
    silence_alsa();
    if (init_subsystem(SDL_INIT_AUDIO) != 0) {
        core()->SDL_ClearError();
        return false;
    }
    if (mix_api()->Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
        core()->SDL_ClearError();
        // Balances the init_subsystem above, as SDL counts subsystem starts.
        core()->SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    mix_api()->Mix_Init(MIX_INIT_OGG);
    // Up to 32 sounds can be heard at once; play_sound drops one more.
    mix_api()->Mix_AllocateChannels(32);
    m.audio_open = true;
    audio_holder = &m;
    return true;
}

// Maps 0.0..1.0 to the mixer's 0..128: 0.5 gives 64, 0.3 gives 38 (from 38.4), 2.0 is capped at
// 128. Negatives must become 0, because SDL2_mixer takes a negative volume as a query and changes
// nothing.
int mixer_volume(double volume) {
    if (!(volume > 0.0)) // also NaN
        return 0;
    return static_cast<int>(std::lround(std::min(volume, 1.0) * MIX_MAX_VOLUME));
}

} // namespace

Loaded load_sound(Media& m, std::string_view path) {
    Loaded out;
    const std::string file(path.substr(0, path.find('\0')));
    if (auto known = m.sound_ids.find(file); known != m.sound_ids.end()) {
        out.id = known->second;
        return out;
    }
    // Checked before the audio device, so a missing file is an error even on a machine without
    // sound.
    if (std::string why = unreadable(file); !why.empty()) {
        out.error = "cannot load '" + file + "': " + why;
        return out;
    }
    Sound sound;
    sound.path = file;
    // Without a device the sound still gets an id, with a null chunk that play_sound passes over.
    if (audio(m)) {
        SDL_RWops* in = core()->SDL_RWFromFile(file.c_str(), "rb");
        // The 1 makes the mixer close the stream, also when loading fails.
        sound.chunk = in == nullptr ? nullptr : mix_api()->Mix_LoadWAV_RW(in, 1);
        if (sound.chunk == nullptr) {
            out.error = "cannot load '" + file + "': " + sdl_error();
            return out;
        }
    }
    m.sounds.push_back(std::move(sound));
    // Ids start at 1: the first sound is id 1 at index 0.
    out.id = static_cast<std::int64_t>(m.sounds.size());
    m.sound_ids.emplace(file, out.id);
    return out;
}

std::string play_sound(Media& m, std::int64_t id, double volume) {
    if (id < 1 || id > static_cast<std::int64_t>(m.sounds.size()))
        return "not a loaded sound";
    Mix_Chunk* chunk = m.sounds[static_cast<std::size_t>(id - 1)].chunk;
    if (chunk == nullptr || !m.audio_open)
        return {};
    const int channel = mix_api()->Mix_PlayChannelTimed(-1, chunk, 0, -1);
    if (channel < 0) {
        core()->SDL_ClearError(); // every channel busy: this one is not heard
        return {};
    }
    // Volume belongs to the channel, which keeps the last sound's setting, so it is set for each
    // play.
    mix_api()->Mix_Volume(channel, mixer_volume(volume));
    return {};
}

std::string play_music(Media& m, std::string_view path, bool loop) {
    const std::string file(path.substr(0, path.find('\0')));
    if (std::string why = unreadable(file); !why.empty())
        return "cannot load '" + file + "': " + why;
    if (!audio(m))
        return {};
    // The new music is loaded before the old is released, so a failed load leaves the old one
    // playing.
    Mix_Music* music = mix_api()->Mix_LoadMUS(file.c_str());
    if (music == nullptr)
        return "cannot load '" + file + "': " + sdl_error();
    if (m.music != nullptr) {
        mix_api()->Mix_HaltMusic();
        mix_api()->Mix_FreeMusic(m.music);
    }
    m.music = music;
    if (mix_api()->Mix_PlayMusic(music, loop ? -1 : 1) != 0)
        core()->SDL_ClearError();
    return {};
}

void pause_music(Media& m) {
    if (m.audio_open)
        mix_api()->Mix_PauseMusic();
}

void resume_music(Media& m) {
    if (m.audio_open)
        mix_api()->Mix_ResumeMusic();
}

void set_music_volume(Media& m, double volume) {
    // Opens the device if needed, so a volume set before the first play_music is kept for it.
    if (audio(m))
        mix_api()->Mix_VolumeMusic(mixer_volume(volume));
}

} // namespace marrow::sdl2
