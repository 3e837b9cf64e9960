#include "modules/http/routes.hpp"

#include "modules/http/request.hpp"

#include <functional>
#include <mutex>
#include <unordered_map>

namespace marrow::http {
namespace {

// Hashes a path given as either string type, so a lookup needs no copy of the request's path.
struct PathHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view path) const {
        return std::hash<std::string_view>{}(path);
    }
};

// Each page keeps its whole response, formed once: a request only copies a pointer under the lock,
// and the bytes stay alive while a slow client receives them.
struct Routes {
    std::mutex lock;
    std::unordered_map<std::string, std::shared_ptr<const std::string>, PathHash, std::equal_to<>>
        pages;
};

Routes& routes() {
    static Routes table;
    return table;
}

} // namespace

void add_route(std::string path, std::string_view content) {
    auto response = std::make_shared<const std::string>(page_response(content));
    Routes& table = routes();
    std::lock_guard guard(table.lock);
    table.pages.try_emplace(std::move(path), std::move(response));
}

void clear_routes() {
    Routes& table = routes();
    std::lock_guard guard(table.lock);
    table.pages.clear();
}

std::shared_ptr<const std::string> find_route(std::string_view path) {
    Routes& table = routes();
    std::lock_guard guard(table.lock);
    auto found = table.pages.find(path);
    return found == table.pages.end() ? nullptr : found->second;
}

} // namespace marrow::http
