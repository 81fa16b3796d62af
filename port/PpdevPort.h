#pragma once

#include "PortOutput.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <set>
#include <string>

// Writes the data register of a PC parallel port through the kernel's ppdev
// driver (/dev/parportN), so no root rights and no raw port I/O are needed:
// membership of the device's group (lp on Debian) is enough.
//
// The port is found by its base I/O address, opened and claimed at the first
// write and held until this object is destroyed; from then on each write is a
// single PPWDATA. A failure is reported once per kind on the diagnostics
// stream and the write is skipped; the next write tries again.
class PpdevPort : public PortOutput
{
public:
    enum class Failure {
        NoPort,
        PermissionDenied,
        Busy,
        NotParallelPort,
        DeviceError,
    };

    // The system calls used, replaceable so that tests can produce any errno.
    // Each returns what the system call returns and sets errno likewise.
    struct System
    {
        std::function<int(const char *path)> open;
        std::function<int(int fd, std::chrono::milliseconds timeout)> claim;
        std::function<int(int fd, unsigned char data)> writeData;
        std::function<int(int fd)> close;
    };
    static System kernel();

    struct Options
    {
        std::string procDir = "/proc/sys/dev/parport";
        std::string devDir = "/dev";
        std::chrono::milliseconds claimTimeout{2000};
        std::ostream *diagnostics = nullptr; // standard error when null
        // Told every failure that is reported on the diagnostics stream, with
        // the same message (the program passes it on to the desktop).
        std::function<void(Failure failure, const std::string &message)> notify;
        System system = kernel();
    };

    PpdevPort();
    explicit PpdevPort(Options options);
    ~PpdevPort() override;
    PpdevPort(const PpdevPort &) = delete;
    PpdevPort &operator=(const PpdevPort &) = delete;

    void Out32(std::uint16_t portAddress, std::uint8_t data) override;

    bool isOpen() const { return m_fd >= 0; }
    const std::string &devicePath() const { return m_devicePath; }

    // The /dev node of the port whose base address is portAddress, or an
    // empty string when no port has that address.
    static std::string findDevice(const std::string &procDir, const std::string &devDir,
                                  unsigned portAddress);

    static Failure failureForOpen(int error);
    static Failure failureForClaim(int error);

private:
    bool openPort(std::uint16_t portAddress);
    void closePort();
    void report(Failure failure, const std::string &message);

    Options m_options;
    int m_fd = -1;
    std::uint16_t m_address = 0;
    std::string m_devicePath;
    std::set<Failure> m_reported;
};
