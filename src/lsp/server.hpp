// marrow lsp: a language server over standard input and output. Diagnostics come from check on
// every change, formatting from fmt; completion, hover and go-to-definition from the tables of
// builtins, library functions and module operations (the same rows as the reference) and from
// what the document and the modules it uses define. Any message the server cannot read is
// answered with the protocol's error and the session goes on.
#pragma once

namespace marrow {

// Serves one client on the descriptors until it sends exit or the input ends. Returns the exit
// status: 0 after a shutdown request, else 1.
int run_language_server(int in_fd, int out_fd);

} // namespace marrow
