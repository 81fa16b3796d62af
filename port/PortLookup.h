#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Where the kernel's parport driver shows the port with a given base I/O
// address (/proc/sys/dev/parport/parportN/base-addr and /dev/parportN), and,
// when something is in the way, what was found instead, told so that the
// user can act on it: ports at other addresses, and USB printer adapters
// (usblp's /dev/usb/lpN, listed by the kernel in /sys/class/usbmisc).
namespace PortLookup {

// A port at this address or above is on a PCI or PCIe card: the firmware
// assigns its I/O range through the card's BARs, and it cannot be moved to a
// board port's address. Below it lie the board's (and ISA cards')
// addresses, 0x278, 0x378 and 0x3bc, which the firmware setup can change. A
// port with base address 0 has no I/O range at all (USB adapters that
// register with the parport driver).
constexpr unsigned long FirstCardAddress = 0x400;

// Ports and adapters named in a line; the others are counted.
constexpr std::size_t NamedPorts = 8;

struct FoundPort
{
    std::string name; // parportN
    std::optional<unsigned long> base; // unknown when base-addr cannot be read
};

struct Result
{
    enum class Outcome {
        Found, // devicePath is the node of the port
        NoDriver, // no proc folder: the parport driver is not loaded
        NoPorts, // the driver found no parallel port
        NotAtAddress, // ports, none of them at the address, one at least movable to it
        NoneMovable, // ports, each on a card or without an I/O address
        UsbPrinterAdapter, // no parport port, but USB printer adapters
    };
    Outcome outcome = Outcome::NoDriver;
    std::string devicePath;
    std::vector<FoundPort> ports; // every port the driver shows, by number
    std::vector<std::string> usbPrinters; // the node of each USB printer adapter, by number
    bool driverLoaded = false; // the proc folder is there
};

// usbmiscDir is where the kernel lists its USB character devices
// (/sys/class/usbmisc); where it is missing, devDir/usb is looked at
// instead. USB printer adapters are looked for only when no port is found.
Result lookUp(const std::string &procDir, const std::string &devDir, unsigned address,
              const std::string &usbmiscDir);

// What the user is told when the lookup found no port at the address.
std::string notFoundMessage(const Result &result, unsigned address);

// What stands at a port's node when ppdev does not accept it: "a regular
// file", "a character device with major number 4" ... ; empty when the path
// cannot be examined.
std::string nodeKind(const std::string &path);

// ppdev's character devices carry this major number.
constexpr unsigned PpdevMajor = 99;

struct Holder
{
    long pid = 0;
    std::string name;
};

// How long a search for the holders of a file may take, by the clock given
// (a test's own clock makes it run out at a chosen entry). The clock is read
// before each process folder and each descriptor examined.
struct ScanBudget
{
    std::chrono::milliseconds time{200};
    std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
};

// The holders named in a message; the others are counted.
constexpr std::size_t NamedHolders = 3;

struct Holders
{
    std::vector<Holder> named; // the NamedHolders lowest pids found, by pid
    std::size_t count = 0; // every holder found
    bool complete = true; // false: the budget ran out before every process was examined
};

// This process's pid as the process folder names it (its "self" link; in a
// PID namespace that is not getpid()); 0 where the folder has no such link.
long ownPid(const std::string &processDir);

// The processes this user can see (their /proc/PID/fd readable) that have
// the file at path open, other than selfPid, as far as the budget allows.
Holders holders(const std::string &processDir, const std::string &path, long selfPid,
                const ScanBudget &budget = {});

// The holders as the user is told them: "Project2 (pid 4242)", at most
// NamedHolders names and then a count ("and 1997 more"). What a search cut
// short did not see is admitted ("and possibly others", "and at least 1997
// more"). Empty when none was found.
std::string holderList(const Holders &holders);

std::string hexAddress(unsigned long address);

} // namespace PortLookup
