// The HTTP server behind http.serve.
#pragma once

#include "interpreter/value.hpp"

#include <cstdint>

namespace marrow {
class LibraryHost;
}

namespace marrow::http {

// Writes the two console lines, binds 127.0.0.1:port and answers every connection from the routes
// table until an interrupt is requested (Ctrl-C in the REPL); then closes every socket and gives
// null. Gives the Error value "Failed to bind to port: ..." when the port cannot be had. Port 0
// lets the system choose; the listening line names the port it chose.
// Handlers of routes run through host (null: no routes can run, each answers 500).
Value serve(std::uint16_t port, LibraryHost* host);

} // namespace marrow::http
