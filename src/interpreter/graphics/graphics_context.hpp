// The per-interpreter graphics state handed to builtins and the graphics dispatcher.
#pragma once

namespace marrow {

struct GraphicsContext {};

} // namespace marrow
