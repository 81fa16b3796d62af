#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

// The X display named by DISPLAY, asked through one xcb connection before the
// application object exists.
namespace StartUp {

// What the program needs to know of the default screen.
struct X11Screen
{
    int depth = 0;           // bits per pixel of the root window
    bool argbVisual = false; // a 32-bit TrueColor visual (8 bits each of red, green, blue)
    std::string accessibilityBus; // the root window's AT_SPI_BUS, where Qt finds the bus
};

// The screen of the given number in an X setup reply (the bytes the server
// sent, from the reply's 8-byte header on). Every count and length the reply
// holds is checked against its size before it is followed; nothing when one
// runs past it, or the screen does not exist. Can go when libxcb checks the
// counts against the reply's length.
std::optional<X11Screen> setupScreen(const unsigned char *reply, std::size_t size, int screenNumber);

// An X server answers a connection within milliseconds; one that has not
// answered in this time is taken as unreachable.
constexpr std::chrono::milliseconds x11AnswerTime{2000};

// Why no window can open on the display named by DISPLAY (not set, no
// answer within x11AnswerTime, a setup reply that does not hold together, a
// screen of fewer than 15 bits per pixel), or an empty text when one can;
// then screen holds what the check found. The accessibility bus's address
// is asked on the same connection, within the same time, in a ProbeProcess
// (xcb_connect has no time limit). The connection of a display that will
// do stays open until closeX11Check: an X server with no other client (one
// started by xinit, a test's Xvfb) resets when its last client leaves, and
// Qt's connection would come in between. The held connection stays as long
// as the display is checked before Qt.
std::string x11DisplayProblem(X11Screen *screen);

// Qt's own connection is open: the check's goes.
void closeX11Check();

} // namespace StartUp
