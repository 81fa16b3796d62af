#pragma once

// How long Exit waits, at most, for each one it told something: first a
// screen reader (the window stays while one listens), then the notification
// service (notices still on their way). The port is let go before either.
constexpr int ExitGraceMs = 1000;
