#include "PpdevPort.h"

#include "ThreadAlarm.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string hexAddress(unsigned address)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", address);
    return text;
}

std::string errorText(int error)
{
    return std::strerror(error);
}

// "parportN" with N a decimal number; anything else in the folder is ignored.
bool isPortEntry(const std::string &name, unsigned &number)
{
    static const std::string prefix = "parport";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    const std::string digits = name.substr(prefix.size());
    if (digits.size() > 6 || !std::all_of(digits.begin(), digits.end(),
                                          [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    number = static_cast<unsigned>(std::stoul(digits));
    return true;
}

// base-addr holds the base address and the extended-register address, both
// decimal ("888\t1912"); only the first counts. The file is read as a proc
// file is meant to be: a few dozen bytes at most, without waiting, and only if
// it is a regular file, whatever has been put in its place. A device is not
// even opened: opening some, a serial line for one, changes its signals.
constexpr std::size_t BaseAddressBytes = 64;

bool readBaseAddress(const std::string &file, unsigned long &address)
{
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[BaseAddressBytes];
    ssize_t length = -1;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        length = ::read(fd, text, sizeof text);
    ::close(fd);
    if (length <= 0)
        return false;

    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    const char *const end = text + length;
    const char *first = std::find_if_not(static_cast<const char *>(text), end, isSpace);
    const char *last = std::find_if(first, end, isSpace);
    // A number that runs to the end of a full buffer may go on beyond it.
    if (last == end && static_cast<std::size_t>(length) == sizeof text)
        return false;
    if (first == last || last - first > 10
        || !std::all_of(first, last, [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    address = std::stoul(std::string(first, last));
    return true;
}

PpdevPort::Failure failureForOpen(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return PpdevPort::Failure::PermissionDenied;
    case ENOENT:
    case ENXIO:
    case ENODEV:
        return PpdevPort::Failure::NoPort;
    case EBUSY:
        return PpdevPort::Failure::Busy;
    default:
        return PpdevPort::Failure::DeviceError;
    }
}

PpdevPort::Failure failureForClaim(int error)
{
    switch (error) {
    case EINTR:
    case EBUSY:
        return PpdevPort::Failure::Busy;
    case ENOTTY:
    case EINVAL:
        return PpdevPort::Failure::NotParallelPort;
    case ENXIO:
    case ENODEV:
        return PpdevPort::Failure::NoPort;
    default:
        return PpdevPort::Failure::DeviceError;
    }
}

std::string milliseconds(std::chrono::milliseconds duration)
{
    return std::to_string(duration.count()) + " ms";
}

} // namespace

PpdevPort::System PpdevPort::kernel()
{
    System system;
    system.open = [](const char *path) { return ::open(path, O_RDWR | O_CLOEXEC); };
    system.claim = [](int fd) { return ioctl(fd, PPCLAIM); };
    system.writeData = [](int fd, unsigned char data) { return ioctl(fd, PPWDATA, &data); };
    system.close = [](int fd) { return ::close(fd); };
    system.timerCreate = ::timer_create;
    system.timerSettime = ::timer_settime;
    return system;
}

PpdevPort::PpdevPort() : PpdevPort(Options{}) { }

PpdevPort::PpdevPort(Options options) : m_options(std::move(options)) { }

// Closing releases the claim; the data lines keep their last value.
PpdevPort::~PpdevPort()
{
    closePort();
}

std::string PpdevPort::findDevice(const std::string &procDir, const std::string &devDir,
                                  unsigned portAddress)
{
    namespace fs = std::filesystem;
    std::error_code error;
    std::vector<unsigned> numbers;
    for (fs::directory_iterator it(procDir, error), end; !error && it != end; it.increment(error)) {
        unsigned number = 0;
        if (isPortEntry(it->path().filename().string(), number))
            numbers.push_back(number);
    }
    std::sort(numbers.begin(), numbers.end());

    for (unsigned number : numbers) {
        const std::string name = "parport" + std::to_string(number);
        unsigned long base = 0;
        if (readBaseAddress((fs::path(procDir) / name / "base-addr").string(), base) && base == portAddress)
            return (fs::path(devDir) / name).string();
    }
    return {};
}

void PpdevPort::Out32(std::uint16_t portAddress, std::uint8_t data)
{
    if (m_fd >= 0 && portAddress != m_address)
        closePort();
    write(portAddress, data);
    m_finalWrite = false;
}

void PpdevPort::announceFinalWrite()
{
    m_finalWrite = true;
}

// A write can fail on a port that is still there, for instance after its node
// went away and came back: the second try uses a fresh open and claim.
void PpdevPort::write(std::uint16_t portAddress, std::uint8_t data)
{
    int error = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (m_fd < 0 && !openPort(portAddress))
            return;
        if (m_options.system.writeData(m_fd, data) == 0)
            return;
        error = errno;
        closePort();
    }
    report(Failure::DeviceError,
           "writing to " + m_devicePath + " failed, also on a fresh open: " + errorText(error));
}

// The port is looked up here, once per open, never on a write to an open port.
bool PpdevPort::openPort(std::uint16_t portAddress)
{
    const std::string address = hexAddress(portAddress);
    const std::string path = findDevice(m_options.procDir, m_options.devDir, portAddress);
    if (path.empty()) {
        report(Failure::NoPort,
               "no parallel port at I/O address " + address
                   + " (no parport driver loaded, or no such port); load it with"
                     " 'modprobe parport_pc ppdev'");
        return false;
    }

    const int fd = m_options.system.open(path.c_str());
    if (fd < 0) {
        const int error = errno;
        const Failure failure = failureForOpen(error);
        std::string message = "cannot open " + path + " (I/O address " + address
            + "): " + errorText(error);
        if (failure == Failure::PermissionDenied)
            message += "; join group lp ('sudo adduser $USER lp') and log in again";
        else if (failure == Failure::NoPort)
            message += "; load the ppdev driver ('modprobe ppdev')";
        report(failure, message);
        return false;
    }

    if (!claimPort(fd, path))
        return false;
    m_fd = fd;
    m_address = portAddress;
    m_devicePath = path;
    return true;
}

// PPCLAIM waits without limit while another program holds the port, so a
// thread alarm bounds the wait; without one it is not made at all. The first
// claim that finds the port held waits the full time, later ones only the
// short time until a claim succeeds again. Closes fd when the claim fails.
bool PpdevPort::claimPort(int fd, const std::string &path)
{
    const std::chrono::milliseconds timeout =
        m_held ? m_options.retryClaimTimeout : m_options.claimTimeout;
    int error = 0;
    {
        const ThreadAlarm alarm(timeout, m_options.system.timerCreate,
                                m_options.system.timerSettime);
        if (!alarm.armed()) {
            const int timerError = alarm.error();
            m_options.system.close(fd);
            report(Failure::Busy,
                   path + " was not claimed: it may be held by another program, and without a"
                          " timer (" + errorText(timerError) + ") the wait could not be bounded");
            return false;
        }
        for (;;) {
            if (m_options.system.claim(fd) == 0) {
                m_held = false;
                return true;
            }
            error = errno;
            if (error != EINTR || alarm.expired())
                break; // EINTR past the deadline: another program holds the port
        }
    }
    m_options.system.close(fd);

    const Failure failure = failureForClaim(error);
    std::string message;
    switch (failure) {
    case Failure::Busy:
        m_held = true;
        message = path + " is held by another program (while it is, each change waits at most "
            + milliseconds(m_options.retryClaimTimeout) + " for it)";
        break;
    case Failure::NotParallelPort:
        message = path + " is not a parallel-port device (" + errorText(error) + ")";
        break;
    default:
        message = "cannot claim " + path + ": " + errorText(error);
        break;
    }
    report(failure, message);
    return false;
}

void PpdevPort::closePort()
{
    if (m_fd < 0)
        return;
    m_options.system.close(m_fd);
    m_fd = -1;
}

// Once per kind, except for the last write: the user must learn that the pins
// were left as they were.
void PpdevPort::report(Failure failure, std::string message)
{
    const bool first = m_reported.insert(failure).second;
    if (m_finalWrite)
        message += "; Exit's 0 was not written: the data pins were not driven low";
    else if (first)
        message += "; the value is shown but not written";
    else
        return;
    std::ostream &out = m_options.diagnostics ? *m_options.diagnostics : std::cerr;
    out << "parallel port: " << message << std::endl;
    if (m_options.notify)
        m_options.notify(failure, message);
}
