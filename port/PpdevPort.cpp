#include "PpdevPort.h"

#include "ThreadAlarm.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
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
// decimal ("888\t1912"); only the first counts.
bool readBaseAddress(const std::filesystem::path &file, unsigned long &address)
{
    std::ifstream in(file);
    std::string first;
    if (!(in >> first) || first.size() > 10)
        return false;
    if (!std::all_of(first.begin(), first.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    address = std::stoul(first);
    return true;
}

int claimWithin(int fd, std::chrono::milliseconds timeout)
{
    ThreadAlarm alarm(timeout);
    for (;;) {
        if (ioctl(fd, PPCLAIM) == 0)
            return 0;
        if (errno != EINTR || alarm.expired())
            return -1; // EINTR past the deadline: another program holds the port
    }
}

} // namespace

PpdevPort::System PpdevPort::kernel()
{
    System system;
    system.open = [](const char *path) { return ::open(path, O_RDWR | O_CLOEXEC); };
    system.claim = claimWithin;
    system.writeData = [](int fd, unsigned char data) { return ioctl(fd, PPWDATA, &data); };
    system.close = [](int fd) { return ::close(fd); };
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
        if (readBaseAddress(fs::path(procDir) / name / "base-addr", base) && base == portAddress)
            return (fs::path(devDir) / name).string();
    }
    return {};
}

PpdevPort::Failure PpdevPort::failureForOpen(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return Failure::PermissionDenied;
    case ENOENT:
    case ENXIO:
    case ENODEV:
        return Failure::NoPort;
    case EBUSY:
        return Failure::Busy;
    default:
        return Failure::DeviceError;
    }
}

PpdevPort::Failure PpdevPort::failureForClaim(int error)
{
    switch (error) {
    case EINTR:
    case EBUSY:
        return Failure::Busy;
    case ENOTTY:
    case EINVAL:
        return Failure::NotParallelPort;
    case ENXIO:
    case ENODEV:
        return Failure::NoPort;
    default:
        return Failure::DeviceError;
    }
}

void PpdevPort::Out32(std::uint16_t portAddress, std::uint8_t data)
{
    if (m_fd >= 0 && portAddress != m_address)
        closePort();
    if (m_fd < 0 && !openPort(portAddress))
        return;

    if (m_options.system.writeData(m_fd, data) != 0) {
        const int error = errno;
        report(Failure::DeviceError,
               "writing to " + m_devicePath + " failed: " + errorText(error)
                   + "; the value is shown but not written");
        closePort(); // the next write opens the port afresh
    }
}

bool PpdevPort::openPort(std::uint16_t portAddress)
{
    const std::string address = hexAddress(portAddress);
    const std::string path = findDevice(m_options.procDir, m_options.devDir, portAddress);
    if (path.empty()) {
        report(Failure::NoPort,
               "no parallel port at I/O address " + address
                   + " (no parport driver loaded, or no such port); load it with"
                     " 'modprobe parport_pc ppdev'. The value is shown but not written");
        return false;
    }

    const int fd = m_options.system.open(path.c_str());
    if (fd < 0) {
        const int error = errno;
        const Failure failure = failureForOpen(error);
        std::string message = "cannot open " + path + " (I/O address " + address
            + "): " + errorText(error) + "; ";
        switch (failure) {
        case Failure::PermissionDenied:
            message += "join group lp ('sudo adduser $USER lp') and log in again";
            break;
        case Failure::NoPort:
            message += "load the ppdev driver ('modprobe ppdev')";
            break;
        default:
            message += "the value is shown but not written";
            break;
        }
        report(failure, message);
        return false;
    }

    if (m_options.system.claim(fd, m_options.claimTimeout) != 0) {
        const int error = errno; // before close() can change it
        m_options.system.close(fd);
        const Failure failure = failureForClaim(error);
        std::string message;
        switch (failure) {
        case Failure::Busy:
            message = path + " is held by another program; the write was skipped and is"
                             " tried again at the next change";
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

    m_fd = fd;
    m_address = portAddress;
    m_devicePath = path;
    return true;
}

void PpdevPort::closePort()
{
    if (m_fd < 0)
        return;
    m_options.system.close(m_fd);
    m_fd = -1;
}

void PpdevPort::report(Failure failure, const std::string &message)
{
    if (!m_reported.insert(failure).second)
        return;
    std::ostream &out = m_options.diagnostics ? *m_options.diagnostics : std::cerr;
    out << "parallel port: " << message << std::endl;
    if (m_options.notify)
        m_options.notify(failure, message);
}
