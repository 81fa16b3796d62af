#include "SessionBus.h"

#include "Deadline.h"
#include "Environment.h"

#include <QByteArray>

#include <dbus/dbus.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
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

struct AddressList
{
    addrinfo *found = nullptr;
    int error = EAI_FAIL;
    ~AddressList()
    {
        if (found)
            ::freeaddrinfo(found);
    }
};

// The host's addresses with libdbus's hints, looked up on a thread of its
// own: a name server that does not answer holds getaddrinfo for its own
// time limits, seconds, and libdbus would ask again. Null when the deadline
// passes first; the lookup is then left to end on its own.
std::shared_ptr<AddressList> lookUp(const BusSocket &socket, Clock::time_point deadline)
{
    struct Lookup
    {
        std::mutex mutex;
        std::condition_variable finished;
        std::shared_ptr<AddressList> result;
    };
    const auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, host = socket.name, port = socket.port, family = socket.family] {
        addrinfo hints{};
        hints.ai_family = family == "ipv4" ? AF_INET : family == "ipv6" ? AF_INET6 : AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        hints.ai_flags = AI_ADDRCONFIG;
        auto result = std::make_shared<AddressList>();
        result->error = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &result->found);
        const std::lock_guard<std::mutex> lock(lookup->mutex);
        lookup->result = std::move(result);
        lookup->finished.notify_one();
    }).detach();
    std::unique_lock<std::mutex> lock(lookup->mutex);
    lookup->finished.wait_until(lock, deadline, [&lookup] { return lookup->result != nullptr; });
    return lookup->result;
}

// A connection to the first of the host's addresses that takes one, in
// getaddrinfo's order with libdbus's hints, or -1 with what the probe makes
// of it: Unreachable when the name is unknown or every address refuses,
// Silent when the deadline passes while looking up or connecting.
int connectTcp(const BusSocket &socket, Clock::time_point deadline, BusReply *failure)
{
    *failure = BusReply::Unreachable;
    const std::shared_ptr<AddressList> addresses = lookUp(socket, deadline);
    if (!addresses) {
        *failure = BusReply::Silent;
        return -1;
    }
    if (addresses->error != 0)
        return -1;
    const addrinfo *found = addresses->found;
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
    return connected;
}

// nonce-tcp: the 16 bytes of the nonce file go first, as libdbus sends
// them; false when the file has no such nonce (libdbus then fails the
// entry) or the bus does not take them before the deadline.
bool sendNonce(int fd, const std::string &nonceFile, Clock::time_point deadline, BusReply *failure)
{
    constexpr std::size_t NonceBytes = 16;
    char nonce[NonceBytes];
    std::ifstream file(nonceFile, std::ios::binary);
    if (!file.read(nonce, NonceBytes)) {
        *failure = BusReply::Unreachable;
        return false;
    }
    std::size_t sent = 0;
    while (sent < NonceBytes) {
        const ssize_t written = ::send(fd, nonce + sent, NonceBytes - sent, MSG_NOSIGNAL);
        if (written > 0) {
            sent += std::size_t(written);
        } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
            *failure = BusReply::Answers; // the bus went away: nothing waits for it
            return false;
        } else if (!await(fd, POLLOUT, deadline)) {
            *failure = BusReply::Silent;
            return false;
        }
    }
    return true;
}

// unixexec: the program, started as libdbus starts it, with one end of a
// socket pair as its standard input and output; -1 when it cannot start.
int startProgram(const BusSocket &socket, pid_t *child)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    std::vector<char *> argv;
    for (const std::string &argument : socket.arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    const int spawned = ::posix_spawnp(child, socket.name.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0) {
        ::close(ends[0]);
        return -1;
    }
    const int flags = ::fcntl(ends[0], F_GETFL);
    if (flags < 0 || ::fcntl(ends[0], F_SETFL, flags | O_NONBLOCK) != 0) {
        ::close(ends[0]);
        ::kill(*child, SIGKILL);
        ::waitpid(*child, nullptr, 0);
        return -1;
    }
    return ends[0];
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
    pid_t child = -1;
    const int fd = socket.exec() ? startProgram(socket, &child)
        : socket.tcp()           ? connectTcp(socket, deadline, &failure)
                                 : connectUnix(socket, &failure);
    if (fd < 0)
        return failure;
    BusReply reply = failure;
    if (socket.nonceFile.empty() || sendNonce(fd, socket.nonceFile, deadline, &reply))
        reply = authenticate(fd, deadline);
    ::close(fd);
    if (child > 0) {
        // Qt starts its own when the bus answers.
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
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
        } else if (method == "nonce-tcp") {
            const char *host = value(entry, "host");
            const char *port = value(entry, "port");
            const char *family = value(entry, "family");
            const char *nonceFile = value(entry, "noncefile");
            const std::string familyName = family ? family : "";
            if (!port || !nonceFile || (family && familyName != "ipv4" && familyName != "ipv6"))
                continue;
            sockets.push_back({host ? host : "localhost", false, port, familyName, nonceFile});
        } else if (method == "unixexec") {
            const char *path = value(entry, "path");
            if (!path)
                continue;
            // argv0 defaults to the path; argv1, argv2 ... up to the first
            // missing one.
            const char *first = value(entry, "argv0");
            std::vector<std::string> arguments{first ? first : path};
            for (int n = 1;; ++n) {
                const char *argument = value(entry, ("argv" + std::to_string(n)).c_str());
                if (!argument)
                    break;
                arguments.push_back(argument);
            }
            sockets.push_back({path, false, {}, {}, {}, arguments});
        } else if (method == "autolaunch") {
            // A bus launched for the display: left to libdbus.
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

// A bus answers authentication within milliseconds.
constexpr int replyTimeoutMs = 500;

void leaveSilentSessionBus()
{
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

void leaveSilentAccessibilityBus(const std::string &rootWindowAddress)
{
    std::string address = environment("AT_SPI_BUS_ADDRESS");
    if (address.empty())
        address = rootWindowAddress;
    // Without an address Qt asks the session bus for one: an address that
    // is empty here leaves it to that.
    if (address.empty() || sessionBusReply(address, {}, replyTimeoutMs) != BusReply::Silent)
        return;
    qputenv("AT_SPI_BUS_ADDRESS", "disabled:");
    std::fputs("Project2: the accessibility bus does not answer; the window goes on without "
               "accessibility\n",
               stderr);
}

} // namespace SessionBus
