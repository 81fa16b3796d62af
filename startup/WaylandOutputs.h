#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// The Wayland display Qt would use, asked through the client library before
// the application object exists.
namespace WaylandOutputs {

// A scale no output has; such a value is taken as 1.
constexpr int largestScale = 8;

// The scale an output announces, as the program takes it: 1 for a value
// outside 1..largestScale.
int saneScale(int announced);

// The socket path of the display Qt would use: WAYLAND_DISPLAY, or
// wayland-0, in XDG_RUNTIME_DIR unless it is a path. Empty, with the reason
// in problem, when there is none.
std::string socketPath(std::string *problem);

// Connects, binds every wl_output and waits for their scales, in the order
// the compositor announces them (Qt's order of screens). Each write and read
// shares one deadline, timeout from now: a compositor that does not answer
// in time (or whose listen queue is full) is one that cannot be reached.
// Nothing, with the reason in problem, when it cannot be asked or offers no
// wl_compositor (no surface could be made on it).
std::optional<std::vector<int>> scales(std::chrono::milliseconds timeout, std::string *problem);

} // namespace WaylandOutputs
