// Fuzz target for the embedded-script trailer: any bytes are read as the end of an executable.
// A script found must be valid UTF-8, within the limit, and exactly the bytes before the trailer.
#include "driver/standalone.hpp"
#include "support/utf8_text.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view file(reinterpret_cast<const char*>(data), size);
    std::optional<std::string> script = marrow::embedded_script_in(file);
    if (!script)
        return 0;
    const std::size_t end = size - marrow::trailer_bytes;
    if (!file.ends_with(marrow::script_marker) || script->size() > end ||
        script->size() > marrow::max_embedded_script_bytes || !marrow::is_valid_utf8(*script) ||
        file.substr(end - script->size(), script->size()) != *script)
        std::abort();
    return 0;
}
