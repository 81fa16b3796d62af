/*
 * Carries a byte write down to a ppdev ioctl: write opens the port through openPort when no
 * descriptor is held, openPort asks PortLookup for the node, and claimPort takes the port under a
 * time limit. The open descriptor, the record of failure kinds already reported and the flag for a
 * held port live in the object and shape later writes. No lock guards them, so calls on one object
 * must not overlap. Errno values are sorted into Failure kinds by small functions at the top, and
 * the fixed texts for a person are chosen from those kinds at the end.
 */
#include "PpdevPort.h"

#include "PortLookup.h"
#include "ThreadAlarm.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <utility>

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The text is copied into a string at once, since a later strerror call may overwrite its buffer.
std::string errorText(int error)
{
    return std::strerror(error);
}

// Sorts the errno of a failed open. ENOENT counts as NoPort here, though openPort words its
// message separately.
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

// Sorts the errno of a failed claim. EINTR means Busy because claimPort's loop ends with it only
// once the alarm has expired. ENOTTY and EINVAL come from a node that does not know PPCLAIM; a
// regular file, for instance, answers ENOTTY.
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

// Found is listed only to complete the switch, as openPort calls this for the other outcomes. With
// no default label, a compiler can warn when a new outcome is not handled.
PpdevPort::Failure failureForLookup(PortLookup::Result::Outcome outcome)
{
    switch (outcome) {
    case PortLookup::Result::Outcome::NotAtAddress:
        return PpdevPort::Failure::PortElsewhere;
    case PortLookup::Result::Outcome::NoneMovable:
        return PpdevPort::Failure::ImmovablePort;
    case PortLookup::Result::Outcome::UsbPrinterAdapter:
        return PpdevPort::Failure::UsbPrinterAdapter;
    case PortLookup::Result::Outcome::Found:
    case PortLookup::Result::Outcome::NoDriver:
    case PortLookup::Result::Outcome::NoPorts:
        break;
    }
    return PpdevPort::Failure::NoPort;
}

std::string milliseconds(std::chrono::milliseconds duration)
{
    return std::to_string(duration.count()) + " ms";
}

} // namespace

PpdevPort::System PpdevPort::kernel()
{
    System system;
    // O_CLOEXEC keeps the descriptor out of programs this process starts; an inherited copy would
    // keep the device open after closePort.
    system.open = [](const char *path) { return ::open(path, O_RDWR | O_CLOEXEC); };
    system.claim = [](int fd) { return ioctl(fd, PPCLAIM); };
    // PPWDATA takes a pointer to the byte, here the lambda's own parameter, which lives until
    // ioctl returns.
    system.writeData = [](int fd, unsigned char data) { return ioctl(fd, PPWDATA, &data); };
    system.close = [](int fd) { return ::close(fd); };
    system.timerCreate = ::timer_create;
    system.timerSettime = ::timer_settime;
    return system;
}

PpdevPort::PpdevPort(std::uint16_t portAddress) : PpdevPort(portAddress, Options{}) { }

// Only stores its arguments. Nothing is looked up or opened yet, so a missing port shows at the
// first write.
PpdevPort::PpdevPort(std::uint16_t portAddress, Options options)
    : m_address(portAddress), m_options(std::move(options))
{
}

// Closing releases the claim; the data lines keep their last value.
PpdevPort::~PpdevPort()
{
    closePort();
}

void PpdevPort::Out32(std::uint16_t portAddress, std::uint8_t data)
{
    write(portAddress, data, Write::Ordinary);
}

void PpdevPort::lastOut32(std::uint16_t portAddress, std::uint8_t data)
{
    write(portAddress, data, Write::Last);
}

// A write can fail on a port that is still there, for instance after its node
// went away and came back: the second try uses a fresh open and claim.
void PpdevPort::write(std::uint16_t portAddress, std::uint8_t data, Write kind)
{
    // Checked before anything is opened, so a refused write leaves the descriptor and the claim as
    // they are.
    if (portAddress != m_address) {
        report(Failure::NoPort,
               "no write to I/O address " + PortLookup::hexAddress(portAddress)
                   + ": this program drives only the port at "
                   + PortLookup::hexAddress(m_address),
               kind);
        return;
    }
    int error = 0;
    // If a write on a held descriptor fails, closePort resets m_fd and the second pass opens
    // afresh. If the port was not open at the start, both passes open it. A failed openPort ends
    // the write at once, because the failure has already been dealt with there.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (m_fd < 0 && !openPort(kind))
            return;
        if (m_options.system.writeData(m_fd, data) == 0) {
            if (m_listener.written)
                m_listener.written();
            return;
        }
        // Saved before closePort, whose close may change errno.
        error = errno;
        closePort();
    }
    // closePort leaves m_devicePath set, so the message can still name the node.
    report(Failure::DeviceError,
           "writing to " + m_devicePath + " failed, also on a fresh open: " + errorText(error),
           kind);
}

// The port is looked up here, once per open, never on a write to an open port.
bool PpdevPort::openPort(Write kind)
{
    const PortLookup::Result lookup = PortLookup::lookUp(m_options.procDir, m_options.devDir,
                                                         m_address, m_options.usbmiscDir);
    if (lookup.outcome != PortLookup::Result::Outcome::Found) {
        report(failureForLookup(lookup.outcome), PortLookup::notFoundMessage(lookup, m_address),
               kind);
        return false;
    }
    const std::string &path = lookup.devicePath;

    const int fd = m_options.system.open(path.c_str());
    if (fd < 0) {
        // Saved first, as the calls that build the message may change errno.
        const int error = errno;
        const Failure failure = failureForOpen(error);
        std::string message;
        // The lookup found the port in the driver's proc folder, so a missing node here points to
        // ppdev rather than to the port.
        if (error == ENOENT) {
            message = path + " is missing, so the ppdev driver is not loaded: load it with"
                             " 'sudo modprobe ppdev'";
        } else {
            message = "cannot open " + path + " (I/O address "
                + PortLookup::hexAddress(m_address) + "): " + errorText(error);
            if (failure == Failure::PermissionDenied)
                message += "; join group lp ('sudo adduser $USER lp') and log in again";
            else if (failure == Failure::NoPort)
                message += "; the ppdev driver is not loaded: load it with 'sudo modprobe ppdev'";
        }
        report(failure, message, kind);
        return false;
    }

    // On failure claimPort has already closed fd; closing it again here could hit a descriptor
    // reused elsewhere. m_fd is set only after the claim, so a value of 0 or more means open and
    // claimed.
    if (!claimPort(fd, path, kind))
        return false;
    m_fd = fd;
    m_devicePath = path;
    return true;
}

// PPCLAIM waits without limit while another program holds the port, so a
// thread alarm bounds the wait; without one it is not made at all. The first
// claim that finds the port held waits the full time, later ones only the
// short time until a claim succeeds again. Closes fd when the claim fails.
bool PpdevPort::claimPort(int fd, const std::string &path, Write kind)
{
    // With the default options a first claim on a held port waits up to 2000 ms and sets m_held;
    // the next change then waits up to 250 ms. A successful claim clears m_held and brings back
    // the 2000 ms.
    const std::chrono::milliseconds timeout =
        m_held ? m_options.retryClaimTimeout : m_options.claimTimeout;
    int error = 0;
    {
        // The inner block ends the alarm's life before the descriptor is closed and the holders
        // are searched for, so it covers only the claim.
        const ThreadAlarm alarm(timeout, m_options.system.timerCreate,
                                m_options.system.timerSettime);
        // Without a timer PPCLAIM could block forever, so the claim is given up before it starts.
        // m_held stays unchanged, since nothing was learned about a holder.
        if (!alarm.armed()) {
            const int timerError = alarm.error();
            m_options.system.close(fd);
            report(Failure::Busy,
                   path + " was not claimed: it may be held by another program, and without a"
                          " timer (" + errorText(timerError) + ") the wait could not be bounded",
                   kind);
            return false;
        }
        for (;;) {
            if (m_options.system.claim(fd) == 0) {
                m_held = false;
                return true;
            }
            error = errno;
            // Another signal may interrupt the claim early: EINTR at 300 ms of 2000 goes round
            // again under the same alarm, while EINTR after expiry leaves the loop. Other errors
            // end it at once.
            if (error != EINTR || alarm.expired())
                break; // EINTR past the deadline: another program holds the port
        }
    }
    m_options.system.close(fd);

    const Failure failure = failureForClaim(error);
    // Set before the early return below, so that failures which are not reported shorten the next
    // wait too.
    if (failure == Failure::Busy)
        m_held = true;
    // Asked before the message is built, because searching for holders takes up to 200 ms by
    // default and would otherwise delay each blocked change for a text that report drops.
    if (!willReport(failure, kind))
        return false;
    std::string message;
    switch (failure) {
    case Failure::Busy:
        message = path + " is held by " + holderText(path)
            + "; while it is, each change waits at most "
            + milliseconds(m_options.retryClaimTimeout) + " for it";
        break;
    case Failure::NotParallelPort: {
        const std::string kindOfNode = PortLookup::nodeKind(path);
        message = path + " is not a ppdev device"
            + (kindOfNode.empty() ? std::string() : " but " + kindOfNode) + " ("
            + errorText(error) + "); ppdev's nodes are character devices with major number "
            + std::to_string(PortLookup::PpdevMajor) + ": a udev rule or a hand-made node is wrong";
        break;
    }
    default:
        message = "cannot claim " + path + ": " + errorText(error);
        break;
    }
    report(failure, message, kind);
    return false;
}

// Only processes of this user show what they hold; the printer driver and
// other users' programs do not.
std::string PpdevPort::holderText(const std::string &path) const
{
    // The result completes "is held by" in claimPort's message. This process is left out by its
    // pid, and an empty list gives the general wording.
    const std::string found = PortLookup::holderList(PortLookup::holders(
        m_options.processDir, path, PortLookup::ownPid(m_options.processDir), m_options.holderScan));
    return found.empty() ? "another program, or by the printer driver (lp)" : found;
}

void PpdevPort::closePort()
{
    // May be called repeatedly: after a failed write the destructor finds -1 and does nothing, so
    // a descriptor number is not closed twice.
    if (m_fd < 0)
        return;
    m_options.system.close(m_fd);
    m_fd = -1;
}

// Once per kind, except for the last write: the user must learn that the pins
// were left as they were.
bool PpdevPort::willReport(Failure failure, Write kind) const
{
    return kind == Write::Last || m_reported.count(failure) == 0;
}

void PpdevPort::report(Failure failure, std::string message, Write kind)
{
    // Checked here as well, since apart from claimPort's last report the callers do not ask first.
    // Three ordinary Busy failures give one line; a Busy failure of the last write then gives
    // another.
    if (!willReport(failure, kind))
        return;
    m_reported.insert(failure);
    if (kind == Write::Last)
        message = "Exit's 0 was not written, the data pins were not driven low: " + message;
    else
        message += "; the value is shown but not written";
    std::ostream &out = m_options.diagnostics ? *m_options.diagnostics : std::cerr;
    out << "parallel port: " << message << std::endl;
    // Runs on the writing thread, after the kind is recorded. The message includes the wording
    // added above but not the "parallel port: " prefix.
    if (m_listener.failed)
        m_listener.failed(failure, message, kind == Write::Last);
}

void PpdevPort::setListener(Listener listener)
{
    m_listener = std::move(listener);
}

namespace {

// What a person is told of a failure: what was not done, and what to do. The
// line itself names the cause and the exact command; where the remedy
// depends on what was found, the advice says where the line is.
struct FailureText
{
    // Both members point to string literals, which outlive the struct, so it can be returned by
    // value.
    const char *summary;
    const char *advice;
};

FailureText failureText(PpdevPort::Failure failure, bool lastWrite)
{
    // The last write is decided first, so its text is the same for every kind of failure.
    if (lastWrite)
        return {"Pins not driven low: Exit could not write 0",
                "Fix the cause the notification names, start the program again and press Exit"};
    switch (failure) {
    case PpdevPort::Failure::NoPort:
        return {"Pins not set: no parallel port found",
                "The notification says what was found and what to do"};
    case PpdevPort::Failure::PortElsewhere:
        return {"Pins not set: the parallel port is not at 0x378",
                "Set the port's address to 0x378 (LPT1) in the firmware setup"};
    case PpdevPort::Failure::ImmovablePort:
        return {"Pins not set: this program cannot drive the parallel port found",
                "Only a port on the board at 0x378 works; a card's address cannot be moved"};
    case PpdevPort::Failure::UsbPrinterAdapter:
        return {"Pins not set: a USB printer adapter cannot set the pins",
                "Only a port on the board at 0x378 works"};
    case PpdevPort::Failure::PermissionDenied:
        return {"Pins not set: no permission to use the parallel port",
                "Join group lp, then log out and in again"};
    case PpdevPort::Failure::Busy:
        return {"Pins not set: the parallel port is held by another program",
                "End the program that holds it; the next change tries again"};
    case PpdevPort::Failure::NotParallelPort:
        return {"Pins not set: the port device is not a parallel port",
                "A udev rule or a hand-made device node is wrong"};
    // DeviceError leaves the switch for the general text below, which also covers a value outside
    // the enumeration.
    case PpdevPort::Failure::DeviceError:
        break;
    }
    return {"Pins not set: the parallel port failed", "The next change tries again"};
}

} // namespace

// Static, so a listener can turn the kind and flag it receives into text without a port object.
// Busy with lastWrite false gives "Pins not set: the parallel port is held by another program".
std::string PpdevPort::summary(Failure failure, bool lastWrite)
{
    return failureText(failure, lastWrite).summary;
}

std::string PpdevPort::advice(Failure failure, bool lastWrite)
{
    return failureText(failure, lastWrite).advice;
}
