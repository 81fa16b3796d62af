#pragma once

#include <string>
#include <vector>

// The session bus at start-up: a bus that takes connections and never
// answers would hold the window back, so it is probed before Qt connects.
namespace SessionBus {

// A unix socket a session bus address names.
struct BusSocket
{
    std::string name; // a file system path, or the name in the abstract namespace
    bool abstract = false;

    bool operator==(const BusSocket &other) const
    {
        return name == other.name && abstract == other.abstract;
    }
};

// The unix sockets libdbus would try for a session bus address list, in its
// order, up to the first entry of another kind (tcp, autolaunch, an address
// that does not parse), which is left to libdbus. An empty address is
// libdbus's default: the socket "bus" in the runtime folder.
std::vector<BusSocket> sessionBusSockets(const std::string &addresses, const std::string &runtimeDir);

enum class BusReply {
    Answers,     // the bus said OK or REJECTED to authentication, or closed the connection
    Silent,      // connected, but no such line within the time given
    Unreachable, // nothing to connect to: libdbus goes on to the next address
};

// Connects to the socket and starts the D-Bus authentication, waiting at
// most timeoutMs in all. Only a whole OK or REJECTED line (ended by CR LF,
// within 1 KiB of reply) is an answer: after any other reply libdbus waits
// on.
BusReply probeBus(const BusSocket &socket, int timeoutMs);

// A session bus that accepts connections and never answers would hold Qt
// (its accessibility bridge, its theme) and the desktop notices for minutes
// before the window shows. When the bus Qt would use is silent,
// DBUS_SESSION_BUS_ADDRESS is set to an address that fails at once and
// starts no bus, and one line on standard error says so.
void leaveSilentSessionBus();

} // namespace SessionBus
