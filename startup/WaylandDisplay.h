#pragma once

#include <chrono>
#include <string>

// The Wayland display Qt would use, asked through the client library before
// the application object exists.
namespace WaylandDisplay {

// The socket path of the display Qt would use: WAYLAND_DISPLAY, or
// wayland-0, in XDG_RUNTIME_DIR unless it is a path. Empty, with the reason
// in problem, when there is none.
std::string socketPath(std::string *problem);

// Why Qt could not open a window on the compositor, or an empty text when
// it could: the socket cannot be connected to, the compositor does not
// answer within the time (a full listen queue, a compositor that reads
// nothing, stops reading once its outputs are bound, or says something that
// does not parse), or it offers no wl_compositor to make a surface with.
std::string problem(std::chrono::milliseconds time);

} // namespace WaylandDisplay
