#include "SessionBus.h"

#include <QByteArray>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// A D-Bus address value with its %XX escapes decoded; false when an escape
// is malformed.
bool unescapeBusValue(const std::string &value, std::string *decoded)
{
    decoded->clear();
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            decoded->push_back(value[i]);
            continue;
        }
        if (i + 2 >= value.size() || !std::isxdigit(static_cast<unsigned char>(value[i + 1]))
            || !std::isxdigit(static_cast<unsigned char>(value[i + 2])))
            return false;
        decoded->push_back(char(std::stoi(value.substr(i + 1, 2), nullptr, 16)));
        i += 2;
    }
    return true;
}

// The unix socket one address entry names, or nothing for an entry of
// another kind or one that does not parse.
std::optional<SessionBus::BusSocket> unixBusSocket(const std::string &entry, const std::string &runtimeDir)
{
    const std::size_t colon = entry.find(':');
    if (colon == std::string::npos || entry.compare(0, colon, "unix") != 0)
        return std::nullopt;
    std::optional<SessionBus::BusSocket> socket;
    for (const std::string &pair : split(entry.substr(colon + 1), ',')) {
        const std::size_t equals = pair.find('=');
        std::string value;
        if (equals == std::string::npos || !unescapeBusValue(pair.substr(equals + 1), &value))
            return std::nullopt;
        const std::string key = pair.substr(0, equals);
        if (key == "path" && !value.empty())
            socket = SessionBus::BusSocket{value, false};
        else if (key == "abstract" && !value.empty())
            socket = SessionBus::BusSocket{value, true};
        else if (key == "runtime" && value == "yes" && !runtimeDir.empty())
            socket = SessionBus::BusSocket{runtimeDir + "/bus", false};
        else if (key != "guid")
            return std::nullopt; // tmpdir and dir are for servers only
    }
    return socket;
}

using Clock = std::chrono::steady_clock;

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

// Waits for the events until the deadline; false when it passes first.
bool await(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, int(left.count()));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

// Reads what the bus replies until a line ends authentication (Answers),
// the bus closes the connection (Answers: nothing waits for it), or the
// deadline or the length bound is reached first (Silent). Lines end in CR LF,
// as the D-Bus authentication protocol and libdbus have them.
SessionBus::BusReply awaitAnswer(int fd, Clock::time_point deadline)
{
    using SessionBus::BusReply;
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

} // namespace

namespace SessionBus {

std::vector<BusSocket> sessionBusSockets(const std::string &addresses, const std::string &runtimeDir)
{
    std::vector<BusSocket> sockets;
    if (addresses.empty()) {
        if (!runtimeDir.empty())
            sockets.push_back({runtimeDir + "/bus", false});
        return sockets;
    }
    for (const std::string &entry : split(addresses, ';')) {
        if (entry.empty())
            continue;
        const std::optional<BusSocket> socket = unixBusSocket(entry, runtimeDir);
        if (!socket)
            break;
        sockets.push_back(*socket);
    }
    return sockets;
}

BusReply probeBus(const BusSocket &socket, int timeoutMs)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An abstract name starts with a zero byte and is not terminated.
    const std::size_t offset = socket.abstract ? 1 : 0;
    if (socket.name.size() + offset >= sizeof address.sun_path)
        return BusReply::Unreachable;
    std::memcpy(address.sun_path + offset, socket.name.data(), socket.name.size());
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + socket.name.size()
                                       + (socket.abstract ? 0 : 1));

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return BusReply::Unreachable;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) != 0) {
        // A unix socket connects at once or not at all. EAGAIN: the
        // listener's backlog is full, nobody takes connections in (a
        // stopped bus, for one).
        const BusReply reply = errno == EAGAIN ? BusReply::Silent : BusReply::Unreachable;
        ::close(fd);
        return reply;
    }

    // The credentials byte, then EXTERNAL authentication as this user: a
    // bus answers OK or REJECTED at once.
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
        if (written > 0) {
            sent += std::size_t(written);
        } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
            ::close(fd);
            return BusReply::Answers; // the bus went away: nothing waits for it
        } else if (!await(fd, POLLOUT, deadline)) {
            ::close(fd);
            return BusReply::Silent;
        }
    }
    const BusReply reply = awaitAnswer(fd, deadline);
    ::close(fd);
    return reply;
}

void leaveSilentSessionBus()
{
    // A bus answers authentication within milliseconds.
    constexpr int replyTimeoutMs = 500;
    for (const BusSocket &socket :
         sessionBusSockets(environment("DBUS_SESSION_BUS_ADDRESS"), environment("XDG_RUNTIME_DIR"))) {
        const BusReply reply = probeBus(socket, replyTimeoutMs);
        if (reply == BusReply::Answers)
            return;
        if (reply == BusReply::Silent) {
            // Unset, the address would send libdbus to the same socket in
            // the runtime folder, or have it start a bus for the display.
            qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
            std::fputs("Project2: the session bus does not answer; accessibility and desktop "
                       "notifications are off\n",
                       stderr);
            return;
        }
    }
}

} // namespace SessionBus
