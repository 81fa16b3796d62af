#pragma once

#include <chrono>
#include <string>

// The buses at start-up: a bus that takes connections and never answers
// would hold Qt (its accessibility bridge, its theme) and the desktop
// notices for minutes before the window shows, so each is asked first.
namespace SessionBus {

// The address libdbus connects to for the session bus: the one given, or
// without one the runtime folder's socket "bus" when it is this user's
// socket. Empty when libdbus would start a bus of its own (autolaunch),
// which is left to it.
std::string sessionBusAddress(const std::string &address, const std::string &runtimeDir);

// Whether the bus at the address is silent: libdbus's own connection to it
// (entries in libdbus's order, up to an autolaunch entry, which would start
// a bus) does not get through the sign-in and the Hello call within the
// time. A bus that refuses, rejects, fails or closes is not silent, nor is
// an address libdbus cannot read. The connection is made in a ProbeProcess:
// a program a unixexec entry starts, and its children, end with the probe,
// and the program is never inside libdbus before Qt. The probes can go when
// libdbus bounds the sign-in (1.14 and 1.16 do not) and Qt's bus connection
// and bridge use a time limit.
bool busSilent(const std::string &address, std::chrono::milliseconds time);

// A bus answers within milliseconds.
constexpr std::chrono::milliseconds replyTime{500};

// When the session bus is silent, DBUS_SESSION_BUS_ADDRESS is set to an
// address that fails at once and starts no bus, and one line on standard
// error says so.
void leaveSilentSessionBus();

// Qt's accessibility bridge registers on the accessibility bus without a
// time limit. The bus is the one AT_SPI_BUS_ADDRESS names, or else the
// address the X display's root window gives (rootWindowAddress). When it is
// silent, AT_SPI_BUS_ADDRESS is set to an address that fails at once, and
// one line on standard error says the window goes on without
// accessibility.
void leaveSilentAccessibilityBus(const std::string &rootWindowAddress);

} // namespace SessionBus
