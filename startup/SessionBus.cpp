#include "SessionBus.h"

#include "Environment.h"
#include "OneLine.h"
#include "ProbeProcess.h"

#include <QByteArray>
#include <QtGlobal>

#include <dbus/dbus.h>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The address up to its first autolaunch entry (libdbus would start a bus
// there). Values escape ';', so an entry starts after each one.
std::string beforeAutolaunch(const std::string &address)
{
    for (std::size_t start = 0; start < address.size();) {
        if (address.compare(start, 11, "autolaunch:") == 0)
            return address.substr(0, start);
        const std::size_t end = address.find(';', start);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return address;
}

} // namespace

namespace SessionBus {

std::string sessionBusAddress(const std::string &address, const std::string &runtimeDir)
{
    if (!address.empty())
        return address;
    const std::string path = runtimeDir + "/bus";
    struct stat status{};
    if (!runtimeDir.empty() && ::lstat(path.c_str(), &status) == 0 && status.st_uid == ::getuid()
        && S_ISSOCK(status.st_mode)) {
        char *escaped = dbus_address_escape_value(path.c_str());
        const std::string found = escaped ? "unix:path=" + std::string(escaped) : std::string();
        dbus_free(escaped);
        return found;
    }
    return {};
}

bool busSilent(const std::string &address, std::chrono::milliseconds time)
{
    const std::string tried = beforeAutolaunch(address);
    if (tried.empty())
        return false;
    // libdbus connects, signs in and says Hello, each without a time limit
    // that covers the sign-in; a byte says it got through, whatever the bus
    // said. A probe that ended without its byte got an answer of some kind
    // too.
    ProbeProcess probe([&tried](int answer) {
        DBusError error;
        dbus_error_init(&error);
        if (DBusConnection *connection = dbus_connection_open_private(tried.c_str(), &error))
            dbus_bus_register(connection, &error);
        const char byte = 1;
        if (::write(answer, &byte, 1) != 1)
            ::_exit(EXIT_FAILURE);
    });
    return !probe.answer(time, 1);
}

void leaveSilentSessionBus()
{
    const std::string address =
        sessionBusAddress(StartUp::environment("DBUS_SESSION_BUS_ADDRESS"), StartUp::environment("XDG_RUNTIME_DIR"));
    if (address.empty() || !busSilent(address, replyTime))
        return;
    // Unset, the address would send libdbus to the same socket in the
    // runtime folder, or have it start a bus for the display.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    StartUp::say("the session bus does not answer; accessibility and desktop notifications are off");
}

void leaveSilentAccessibilityBus(const std::string &rootWindowAddress)
{
    std::string address = StartUp::environment("AT_SPI_BUS_ADDRESS");
    if (address.empty())
        address = rootWindowAddress;
    // Without an address Qt asks the session bus for one: an address that
    // is empty here leaves it to that.
    if (address.empty() || !busSilent(address, replyTime))
        return;
    qputenv("AT_SPI_BUS_ADDRESS", "disabled:");
    StartUp::say("the accessibility bus does not answer; the window goes on without accessibility");
}

} // namespace SessionBus
