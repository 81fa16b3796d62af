#include "SessionBus.h"

#include "Deadline.h"
#include "Environment.h"

#include <QByteArray>

#include <dbus/dbus.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using SessionBus::BusReply;
using SessionBus::BusSocket;

using StartUp::environment;

// libdbus refuses longer unix socket names (_DBUS_MAX_SUN_PATH_LENGTH),
// counting the zero byte that starts an abstract name.
constexpr std::size_t MaxSocketName = 99;

using Deadline::Clock;
using Deadline::await;

// A bus answers authentication with one short line; more than this is not
// an answer.
constexpr std::size_t MaxReplyBytes = 1024;

// Whether a line a bus sent ends libdbus's wait in authentication: the
// command OK or REJECTED (the line up to its first blank), in a line of
// ASCII without zero bytes. libdbus answers any other line and waits on.
bool endsAuthentication(const std::string &line)
{
    for (const char c : line) {
        if (c == '\0' || static_cast<unsigned char>(c) > 0x7f)
            return false;
    }
    const std::string command = line.substr(0, line.find_first_of(" \t"));
    return command == "OK" || command == "REJECTED";
}


// Reads what the bus replies until a line ends authentication (Answers),
// the bus closes the connection (Answers: nothing waits for it), or the
// deadline or the length bound is reached first (Silent). Lines end in CR LF,
// as the D-Bus authentication protocol and libdbus have them.
BusReply awaitAnswer(int fd, Clock::time_point deadline)
{
    std::string received;
    std::size_t total = 0;
    while (total < MaxReplyBytes) {
        if (!await(fd, POLLIN, deadline))
            return BusReply::Silent;
        char buffer[256];
        const ssize_t got = ::recv(fd, buffer, std::min(sizeof buffer, MaxReplyBytes - total), 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            return BusReply::Answers;
        if (got < 0)
            continue;
        total += std::size_t(got);
        received.append(buffer, std::size_t(got));
        for (std::size_t end; (end = received.find("\r\n")) != std::string::npos;) {
            if (endsAuthentication(received.substr(0, end)))
                return BusReply::Answers;
            received.erase(0, end + 2);
        }
    }
    return BusReply::Silent;
}

// A connection to the unix socket, or -1 with what the probe makes of it.
int connectUnix(const BusSocket &socket, BusReply *failure)
{
    *failure = BusReply::Unreachable;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An abstract name starts with a zero byte and is not terminated.
    const std::size_t offset = socket.abstract ? 1 : 0;
    if (socket.name.size() + offset > MaxSocketName)
        return -1;
    std::memcpy(address.sun_path + offset, socket.name.data(), socket.name.size());
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + socket.name.size()
                                  + (socket.abstract ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0)
        return fd;
    // A unix socket connects at once or not at all. EAGAIN: the listener's
    // backlog is full, nobody takes connections in (a stopped bus, for one).
    if (errno == EAGAIN)
        *failure = BusReply::Silent;
    ::close(fd);
    return -1;
}

// A connection to the first of the host's addresses that takes one, in
// getaddrinfo's order with libdbus's hints, or -1 with what the probe makes
// of it: Unreachable when every address refuses, Silent when the deadline
// passes while connecting. The name lookup is the resolver's, bounded by its
// own time limits, as in libdbus.
int connectTcp(const BusSocket &socket, Clock::time_point deadline, BusReply *failure)
{
    *failure = BusReply::Unreachable;
    addrinfo hints{};
    hints.ai_family = socket.family == "ipv4" ? AF_INET : socket.family == "ipv6" ? AF_INET6 : AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo *found = nullptr;
    if (::getaddrinfo(socket.name.c_str(), socket.port.c_str(), &hints, &found) != 0)
        return -1;
    int connected = -1;
    for (const addrinfo *address = found; address && connected < 0; address = address->ai_next) {
        const int fd = ::socket(address->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            continue;
        int error = 0;
        socklen_t length = sizeof error;
        if (::connect(fd, address->ai_addr, address->ai_addrlen) == 0) {
            connected = fd;
        } else if (errno != EINPROGRESS) {
            ::close(fd);
        } else if (!await(fd, POLLOUT, deadline)) {
            ::close(fd);
            *failure = BusReply::Silent;
            break;
        } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
            connected = fd;
        } else {
            ::close(fd);
        }
    }
    ::freeaddrinfo(found);
    return connected;
}

// The credentials byte, then EXTERNAL authentication as this user, as
// libdbus starts; a bus answers OK or REJECTED at once.
BusReply authenticate(int fd, Clock::time_point deadline)
{
    static const char hexDigits[] = "0123456789abcdef";
    std::string uid;
    for (const char digit : std::to_string(::geteuid())) {
        uid += hexDigits[static_cast<unsigned char>(digit) >> 4];
        uid += hexDigits[static_cast<unsigned char>(digit) & 0xf];
    }
    const std::string request = std::string(1, '\0') + "AUTH EXTERNAL " + uid + "\r\n";
    std::size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t written = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (written > 0)
            sent += std::size_t(written);
        else if (written < 0 && errno != EAGAIN && errno != EINTR)
            return BusReply::Answers; // the bus went away: nothing waits for it
        else if (!await(fd, POLLOUT, deadline))
            return BusReply::Silent;
    }
    return awaitAnswer(fd, deadline);
}

BusReply probeUntil(const BusSocket &socket, Clock::time_point deadline)
{
    BusReply failure = BusReply::Unreachable;
    const int fd = socket.tcp() ? connectTcp(socket, deadline, &failure) : connectUnix(socket, &failure);
    if (fd < 0)
        return failure;
    const BusReply reply = authenticate(fd, deadline);
    ::close(fd);
    return reply;
}

// A value of the address entry, or null when the entry has no such key;
// libdbus takes the first of a key given twice.
const char *value(DBusAddressEntry *entry, const char *key)
{
    return dbus_address_entry_get_value(entry, key);
}

} // namespace

namespace SessionBus {

std::vector<BusSocket> sessionBusSockets(const std::string &addresses, const std::string &runtimeDir)
{
    std::vector<BusSocket> sockets;
    if (addresses.empty()) {
        // libdbus's default: the runtime folder's "bus" when it is this
        // user's socket, otherwise autolaunch, which is left to libdbus.
        const std::string path = runtimeDir + "/bus";
        struct stat status{};
        if (!runtimeDir.empty() && ::lstat(path.c_str(), &status) == 0 && status.st_uid == ::getuid()
            && S_ISSOCK(status.st_mode))
            sockets.push_back({path, false});
        return sockets;
    }
    DBusError error;
    dbus_error_init(&error);
    DBusAddressEntry **entries = nullptr;
    int count = 0;
    if (!dbus_parse_address(addresses.c_str(), &entries, &count, &error)) {
        dbus_error_free(&error); // libdbus connects to nothing
        return sockets;
    }
    // libdbus tries the entries in order and passes over one it cannot use
    // (_dbus_transport_open's unix, tcp and autolaunch openers).
    for (int i = 0; i < count; ++i) {
        DBusAddressEntry *entry = entries[i];
        const std::string method = dbus_address_entry_get_method(entry);
        if (method == "unix") {
            const char *path = value(entry, "path");
            const char *abstract = value(entry, "abstract");
            // tmpdir is for servers; dir and runtime are ignored by clients.
            if (value(entry, "tmpdir") || !path == !abstract)
                continue;
            sockets.push_back(path ? BusSocket{path, false} : BusSocket{abstract, true});
        } else if (method == "tcp") {
            const char *host = value(entry, "host");
            const char *port = value(entry, "port");
            const char *family = value(entry, "family");
            const std::string familyName = family ? family : "";
            if (value(entry, "noncefile") || !port
                || (family && familyName != "ipv4" && familyName != "ipv6"))
                continue;
            sockets.push_back({host ? host : "localhost", false, port, familyName});
        } else if (method == "nonce-tcp" || method == "unixexec" || method == "autolaunch") {
            // A nonce file, a program started or a bus launched: connections
            // the probe does not make, left to libdbus.
            break;
        }
        // libdbus knows no other transport and goes on to the next entry.
    }
    dbus_address_entries_free(entries);
    return sockets;
}

BusReply probeBus(const BusSocket &socket, int timeoutMs)
{
    return probeUntil(socket, Clock::now() + std::chrono::milliseconds(timeoutMs));
}

BusReply sessionBusReply(const std::string &addresses, const std::string &runtimeDir, int timeoutMs)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (const BusSocket &socket : sessionBusSockets(addresses, runtimeDir)) {
        const BusReply reply = probeUntil(socket, deadline);
        if (reply != BusReply::Unreachable)
            return reply;
    }
    return BusReply::Unreachable;
}

void leaveSilentSessionBus()
{
    // A bus answers authentication within milliseconds.
    constexpr int replyTimeoutMs = 500;
    if (sessionBusReply(environment("DBUS_SESSION_BUS_ADDRESS"), environment("XDG_RUNTIME_DIR"), replyTimeoutMs)
        != BusReply::Silent)
        return;
    // Unset, the address would send libdbus to the same socket in the
    // runtime folder, or have it start a bus for the display.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    std::fputs("Project2: the session bus does not answer; accessibility and desktop "
               "notifications are off\n",
               stderr);
}

} // namespace SessionBus
