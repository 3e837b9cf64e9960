// Fuzz target for module.yaml file lists and module names: any bytes are read as a module.yaml
// and as a typed module name. Listed paths are never empty; names that split are safe paths.
#include "driver/module_manifest.hpp"
#include "driver/module_name.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> files = marrow::read_file_list(text);
    if (files.empty())
        std::abort();
    for (const std::string& file : files) {
        if (file.empty() || file.find('\n') != std::string::npos ||
            (file != "index.mw" && text.find(file) == std::string_view::npos))
            std::abort();
        marrow::is_safe_relative_path(file);
    }
    if (std::optional<marrow::ModuleName> name = marrow::split_module_name(text)) {
        if (!marrow::is_safe_relative_path(name->author) ||
            !marrow::is_safe_relative_path(name->module) ||
            name->author.size() + name->module.size() + 1 != text.size())
            std::abort();
    }
    return 0;
}
