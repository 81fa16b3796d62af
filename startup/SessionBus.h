#pragma once

#include <string>
#include <vector>

// The session bus at start-up: a bus that takes connections and never
// answers would hold the window back, so it is probed before Qt connects.
namespace SessionBus {

// A socket libdbus connects to for a session bus address entry: a unix
// socket, a TCP host and port (with a nonce file for nonce-tcp), or a
// program started with a socket as its standard input and output
// (unixexec).
struct BusSocket
{
    std::string name; // a file system path, a name in the abstract namespace, a host, or a program
    bool abstract = false;
    std::string port = {};      // set for TCP only
    std::string family = {};    // TCP: "ipv4", "ipv6", or empty for either
    std::string nonceFile = {}; // nonce-tcp: the file whose 16 bytes go first
    std::vector<std::string> arguments = {}; // unixexec: the program's argv, argv[0] first

    bool tcp() const { return !port.empty(); }
    bool exec() const { return !arguments.empty(); }

    bool operator==(const BusSocket &other) const
    {
        return name == other.name && abstract == other.abstract && port == other.port
            && family == other.family && nonceFile == other.nonceFile
            && arguments == other.arguments;
    }
};

// The sockets libdbus tries for a session bus address, in its order: the
// address as libdbus's own parser reads it (a key given twice counts once,
// with its first value), without the entries libdbus passes over (unix with
// both or neither of path and abstract, or with tmpdir; tcp without a port;
// nonce-tcp without a nonce file; unixexec without a path; transports it
// does not know), up to autolaunch, which is left to libdbus. None when the address does not parse: libdbus then connects to
// nothing. An empty address is libdbus's default: the socket "bus" in the
// runtime folder when it is this user's socket, otherwise autolaunch.
std::vector<BusSocket> sessionBusSockets(const std::string &addresses, const std::string &runtimeDir);

enum class BusReply {
    Answers,     // the bus said OK or REJECTED to authentication, or closed the connection
    Silent,      // connected, but no such line within the time given
    Unreachable, // nothing takes the connection: libdbus goes on to the next entry
};

// Connects to the socket (looks the host up, sends the nonce, starts the
// program, as libdbus does) and starts the D-Bus authentication, waiting at
// most timeoutMs in all, the name lookup included. Only a whole OK or
// REJECTED line (ended by CR LF, within 1 KiB of reply) is an answer: after
// any other reply libdbus waits on. A program started is killed afterwards.
BusReply probeBus(const BusSocket &socket, int timeoutMs);

// The reply of the bus libdbus would use for the address: the first socket
// that takes the connection decides, as in libdbus. timeoutMs bounds the
// whole probe. Unreachable when no socket takes it.
BusReply sessionBusReply(const std::string &addresses, const std::string &runtimeDir, int timeoutMs);

// A session bus that accepts connections and never answers would hold Qt
// (its accessibility bridge, its theme) and the desktop notices for minutes
// before the window shows. When the bus Qt would use is silent,
// DBUS_SESSION_BUS_ADDRESS is set to an address that fails at once and
// starts no bus, and one line on standard error says so.
void leaveSilentSessionBus();

// Qt's accessibility bridge registers on the accessibility bus without a
// time limit. The bus is the one AT_SPI_BUS_ADDRESS names, or else the
// address the X display's root window gives (rootWindowAddress). When it is
// silent, AT_SPI_BUS_ADDRESS is set to an address that fails at once, and
// one line on standard error says the window goes on without
// accessibility.
void leaveSilentAccessibilityBus(const std::string &rootWindowAddress);

} // namespace SessionBus
