#pragma once

#include "PortLookup.h"
#include "PortOutput.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <iosfwd>
#include <set>
#include <string>

#include <signal.h>

// Writes the data register of a PC parallel port through the kernel's ppdev
// driver (/dev/parportN), so no root rights and no raw port I/O are needed:
// membership of the device's group (lp on Debian) is enough.
//
// The port is found by its base I/O address (see PortLookup), opened and claimed at the first
// write and held until this object is destroyed; from then on each write is a
// single PPWDATA. A write that fails is tried once more on a fresh open and
// claim. A failure is reported once per kind on the diagnostics stream and
// the write is skipped; the next write tries again. A failure of the last
// write (lastOut32) is always reported.
//
// It drives the one port whose base address it is given at construction; a
// write to any other address is refused and reported.
class PpdevPort : public PortOutput
{
public:
    enum class Failure {
        NoPort,
        PortElsewhere, // a port that the firmware setup can move to the address
        ImmovablePort, // ports only on PCI or PCIe cards, or with no I/O address
        UsbPrinterAdapter, // no port, a USB printer adapter
        PermissionDenied,
        Busy,
        NotParallelPort,
        DeviceError,
    };
    // Every kind, in the order above: whatever must cover each kind (its
    // texts, the documents that quote them) reads this list, so a new kind
    // goes into it too.
    static constexpr std::array<Failure, 8> failures{
        Failure::NoPort,           Failure::PortElsewhere, Failure::ImmovablePort,
        Failure::UsbPrinterAdapter, Failure::PermissionDenied, Failure::Busy,
        Failure::NotParallelPort,  Failure::DeviceError};

    // The system calls used, replaceable so that tests can produce any errno.
    // Each returns what the system call returns and sets errno likewise.
    struct System
    {
        std::function<int(const char *path)> open;
        // PPCLAIM: waits with no limit of its own while another program holds
        // the port; a signal ends the wait with EINTR.
        std::function<int(int fd)> claim;
        std::function<int(int fd, unsigned char data)> writeData;
        std::function<int(int fd)> close;
        // The timer that bounds the claim (see ThreadAlarm).
        std::function<int(clockid_t clock, sigevent *event, timer_t *timer)> timerCreate;
        std::function<int(timer_t timer, int flags, const itimerspec *value, itimerspec *old)>
            timerSettime;
    };
    static System kernel();

    struct Options
    {
        std::string procDir = "/proc/sys/dev/parport";
        std::string devDir = "/dev";
        std::string usbmiscDir = "/sys/class/usbmisc"; // where USB printer adapters are listed
        // Where the processes holding a busy port are looked for, and how long
        // that search may take: it runs on the writing thread, each time a
        // held port is reported.
        std::string processDir = "/proc";
        PortLookup::ScanBudget holderScan;
        // The first claim that finds the port held waits up to claimTimeout.
        // Until a claim succeeds again, each later one waits only up to
        // retryClaimTimeout, so a held port never stalls every change.
        std::chrono::milliseconds claimTimeout{2000};
        std::chrono::milliseconds retryClaimTimeout{250};
        std::ostream *diagnostics = nullptr; // standard error when null
        System system = kernel();
    };

    // Whoever drives the port hears through this: each failure reported on
    // the diagnostics stream, with the same message and whether the last
    // write failed; and each write that reached the port. Either may be
    // empty.
    struct Listener
    {
        std::function<void(Failure failure, const std::string &message, bool lastWrite)> failed;
        std::function<void()> written;
    };

    explicit PpdevPort(std::uint16_t portAddress);
    PpdevPort(std::uint16_t portAddress, Options options);
    ~PpdevPort() override;
    PpdevPort(const PpdevPort &) = delete;
    PpdevPort &operator=(const PpdevPort &) = delete;

    void Out32(std::uint16_t portAddress, std::uint8_t data) override;
    void lastOut32(std::uint16_t portAddress, std::uint8_t data) override;

    // Replaces the listener: a port is bound to the one owner that wrote.
    void setListener(Listener listener);

    // What a report of the failure tells a person in one line: what was not
    // done (summary), and in a few words what to do (advice). A failure of
    // the last write has its own.
    static std::string summary(Failure failure, bool lastWrite);
    static std::string advice(Failure failure, bool lastWrite);

    bool isOpen() const { return m_fd >= 0; }
    const std::string &devicePath() const { return m_devicePath; }

private:
    enum class Write { Ordinary, Last };
    void write(std::uint16_t portAddress, std::uint8_t data, Write kind);
    bool openPort(Write kind);
    bool claimPort(int fd, const std::string &path, Write kind);
    void closePort();
    std::string holderText(const std::string &path) const;
    bool willReport(Failure failure, Write kind) const;
    void report(Failure failure, std::string message, Write kind);

    const std::uint16_t m_address;
    Options m_options;
    Listener m_listener;
    int m_fd = -1;
    std::string m_devicePath;
    std::set<Failure> m_reported;
    bool m_held = false; // the last claim found the port held by another program
};
