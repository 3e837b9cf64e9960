// Sanitizer builds only: dlclose does nothing, so every library stays loaded for the life of the
// process. LeakSanitizer runs at exit and names each leak by the library its frames are in; a
// library already unloaded (the GL drivers SDL opens for a window and closes when it quits) leaves
// frames of no module, which no suppression by library name can match. With every library still
// mapped, what those libraries keep is theirs and is suppressed by name like the rest, and our own
// code stays unsuppressed. Linked into the executables, not the library, and exported, so the
// calls of every library loaded later come here.
extern "C" int dlclose(void* /*handle*/) noexcept {
    return 0;
}
