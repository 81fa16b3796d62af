/*
 * Finds the device node of the parallel port at a wanted I/O address, and words the explanation
 * when there is none. lookUp reads the driver's proc folder, sorts the result into one outcome,
 * and notFoundMessage turns that outcome into text, so both must agree on what each outcome
 * implies. A separate search walks the process folder for programs that have a given file open,
 * within a time budget, and holderList words its result. File system errors are taken as absent
 * data, not thrown, and no state is kept between calls.
 */
#include "PortLookup.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace PortLookup {

namespace {

// Signs, spaces and the empty text are refused, so a later stoul or stol always finds a number to
// convert.
bool allDigits(const std::string &text)
{
    return !text.empty()
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// PREFIX followed by a decimal number of at most six digits ("parport0",
// "lp1"); anything else in a folder is ignored.
bool isNumberedEntry(const std::string &name, const std::string &prefix, unsigned &number)
{
    // A name equal to the bare prefix is refused too, as it has no number after it.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    const std::string digits = name.substr(prefix.size());
    // The length limit is what keeps stoul and the cast to unsigned from overflowing: the largest
    // value is 999999.
    if (digits.size() > 6 || !allDigits(digits))
        return false;
    number = static_cast<unsigned>(std::stoul(digits));
    return true;
}

// The numbers N of the entries PREFIXN in a folder, ascending and each once.
std::vector<unsigned> numberedEntries(const fs::path &folder, const std::string &prefix)
{
    std::vector<unsigned> numbers;
    std::error_code error;
    // With the error code passed in, a missing folder gives an empty list instead of an exception,
    // and a failure midway keeps the numbers read so far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        unsigned number = 0;
        if (isNumberedEntry(it->path().filename().string(), prefix, number))
            numbers.push_back(number);
    }
    std::sort(numbers.begin(), numbers.end());
    // Different names can give one number: "lp1" and "lp01" both yield 1. unique drops only
    // neighbours, so the sort has to come first.
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

// usblp's devices are lpN in the kernel's list of USB character devices and
// usb/lpN in /dev. The kernel's list is taken where it is there: a node in
// /dev may be left over or made by hand.
std::vector<std::string> usbPrinterNodes(const std::string &devDir, const std::string &usbmiscDir)
{
    std::error_code error;
    const fs::path usbDev = fs::path(devDir) / "usb";
    // The choice rests on whether the kernel's folder exists, not on what it holds: if it is there
    // without lp entries the result is empty, and /dev is not consulted.
    const bool listed = !usbmiscDir.empty() && fs::is_directory(usbmiscDir, error);
    std::vector<std::string> nodes;
    for (unsigned number : numberedEntries(listed ? fs::path(usbmiscDir) : usbDev, "lp"))
        nodes.push_back((usbDev / ("lp" + std::to_string(number))).string());
    return nodes;
}

// Whether a port could be brought to the wanted address, which decides between the outcomes
// NotAtAddress and NoneMovable and the wording for each port.
enum class Place { Movable, OnCard, NoAddress };

// A port whose address is unknown may be anywhere: it counts as movable.
Place placeOf(const FoundPort &port)
{
    if (!port.base)
        return Place::Movable;
    if (*port.base == 0)
        return Place::NoAddress;
    return *port.base >= FirstCardAddress ? Place::OnCard : Place::Movable;
}

// At most NamedPorts items, then how many more.
template <typename Item, typename Describe>
std::string listed(const std::vector<Item> &items, Describe describe)
{
    std::string text;
    const std::size_t named = std::min(items.size(), NamedPorts);
    for (std::size_t i = 0; i < named; ++i)
        text += (i > 0 ? ", " : "") + describe(items[i]);
    // Two items beyond NamedPorts end the text with " and 2 more"; at the limit or below it
    // nothing is added.
    if (items.size() > named)
        text += " and " + std::to_string(items.size() - named) + " more";
    return text;
}

std::string described(const FoundPort &port)
{
    // This test must stay ahead of the switch: placeOf counts an unknown address as Movable, and
    // the last line reads the address.
    if (!port.base)
        return port.name + " at an unknown address";
    switch (placeOf(port)) {
    case Place::NoAddress:
        return port.name + " with no I/O address (a USB adapter)";
    case Place::OnCard:
        return port.name + " at " + hexAddress(*port.base) + " (a PCI or PCIe card)";
    case Place::Movable:
        break;
    }
    return port.name + " at " + hexAddress(*port.base);
}

// A proc file is read as one is meant to be: a few dozen bytes at most,
// without waiting, and only if it is a regular file, whatever has been put in
// its place. A device is not even opened: opening some, a serial line for
// one, changes its signals. Returns the number of bytes read, or -1.
constexpr std::size_t ProcFileBytes = 64;

// The type is checked by path first, so that a device is not opened, and again on the descriptor,
// since something else may have taken the path in between. O_NONBLOCK keeps the open of a named
// pipe from waiting for a writer. The bytes come without a closing null, so callers must go by the
// returned length.
ssize_t readSmallFile(const std::string &file, char (&text)[ProcFileBytes])
{
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ssize_t length = -1;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        length = ::read(fd, text, sizeof text);
    ::close(fd);
    return length;
}

// base-addr holds the base address and the extended-register address, both
// decimal ("888\t1912"); only the first counts.
std::optional<unsigned long> readBaseAddress(const std::string &file)
{
    char text[ProcFileBytes];
    const ssize_t length = readSmallFile(file, text);
    if (length <= 0)
        return {};

    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    const char *const end = text + length;
    // For "888\t1912\n" first stops at the first 8 and last at the tab, which leaves "888", or
    // 0x378. Text of nothing but spaces leaves an empty string, which allDigits refuses below.
    const char *first = std::find_if_not(static_cast<const char *>(text), end, isSpace);
    const char *last = std::find_if(first, end, isSpace);
    // A number that runs to the end of a full buffer may go on beyond it.
    if (last == end && static_cast<std::size_t>(length) == sizeof text)
        return {};
    const std::string digits(first, last);
    if (digits.size() > 10 || !allDigits(digits))
        return {};
    return std::stoul(digits);
}

// A process may end while the search runs, so an unreadable name becomes "?" and the pid is still
// reported. The kernel ends comm with a newline, which is cut off here.
std::string processName(const fs::path &processFolder)
{
    char text[ProcFileBytes];
    const ssize_t length = readSmallFile((processFolder / "comm").string(), text);
    if (length <= 0)
        return "?";
    std::string name(text, static_cast<std::size_t>(length));
    name.erase(std::find(name.begin(), name.end(), '\n'), name.end());
    return name;
}

} // namespace

std::string hexAddress(unsigned long address)
{
    // Room enough for "0x", the 16 digits of a 64-bit value and the closing null.
    char text[24];
    std::snprintf(text, sizeof text, "0x%lx", address);
    return text;
}

// The outcome is chosen by precedence: a port at the address, then ports elsewhere, then USB
// printer adapters, and last whether the driver is loaded at all.
Result lookUp(const std::string &procDir, const std::string &devDir, unsigned address,
              const std::string &usbmiscDir)
{
    Result result;
    std::error_code error;
    result.driverLoaded = fs::is_directory(procDir, error);
    if (result.driverLoaded) {
        for (unsigned number : numberedEntries(procDir, "parport")) {
            FoundPort port{"parport" + std::to_string(number), {}};
            // An unreadable address leaves base empty. An empty optional never equals the wanted
            // address, so such a port is listed but not chosen.
            port.base = readBaseAddress((fs::path(procDir) / port.name / "base-addr").string());
            // Two ports at one address: the first by number is driven.
            if (port.base == address && result.devicePath.empty())
                result.devicePath = (fs::path(devDir) / port.name).string();
            result.ports.push_back(std::move(port));
        }
    }

    const auto movable = [](const FoundPort &port) { return placeOf(port) == Place::Movable; };
    if (!result.devicePath.empty()) {
        result.outcome = Result::Outcome::Found;
    } else if (!result.ports.empty()) {
        // One movable port is enough for NotAtAddress. A port with base 0 alone gives NoneMovable;
        // add one whose address could not be read and the outcome is NotAtAddress.
        result.outcome = std::any_of(result.ports.begin(), result.ports.end(), movable)
            ? Result::Outcome::NotAtAddress
            : Result::Outcome::NoneMovable;
    } else {
        // Adapters are looked for only when no parport entry exists, so usbPrinters stays empty in
        // the other outcomes. The driver need not be loaded for this, and the message has to allow
        // for both cases.
        result.usbPrinters = usbPrinterNodes(devDir, usbmiscDir);
        if (!result.usbPrinters.empty())
            result.outcome = Result::Outcome::UsbPrinterAdapter;
        else
            result.outcome = result.driverLoaded ? Result::Outcome::NoPorts
                                                 : Result::Outcome::NoDriver;
    }
    return result;
}

// Expects the address that was given to lookUp, as the text names it as the wanted one. Found
// yields an empty string.
std::string notFoundMessage(const Result &result, unsigned address)
{
    const std::string wanted = hexAddress(address);
    const std::string notAt = "no parallel port at I/O address " + wanted + ": found ";
    const std::string onlyThis = "this program drives only the port at " + wanted + " (LPT1)";
    const std::string boardPort = "a port on the board at " + wanted + " (LPT1) would work";
    const std::string cardRange = "a PCI or PCIe card's I/O range is assigned by the firmware"
                                  " through its BARs and cannot be moved";
    // The sentence about card ranges is added only if a card is among the ports: it would mislead
    // someone whose ports merely have no I/O address.
    const bool onCard = std::any_of(result.ports.begin(), result.ports.end(),
                                    [](const FoundPort &port) { return placeOf(port) == Place::OnCard; });
    switch (result.outcome) {
    case Result::Outcome::Found:
        break;
    case Result::Outcome::NoDriver:
        return "no parallel port: the kernel's parport driver is not loaded;"
               " load it with 'sudo modprobe parport_pc ppdev'";
    case Result::Outcome::NoPorts:
        return "no parallel port: the kernel's parport driver found none on this machine; "
            + boardPort + ", a PCI or PCIe card or a USB printer adapter would not";
    case Result::Outcome::NotAtAddress:
        return notAt + listed(result.ports, described) + "; " + onlyThis
            + ": set the card's or the firmware's port address to " + wanted
            + (onCard ? "; " + cardRange : std::string());
    case Result::Outcome::NoneMovable:
        return notAt + listed(result.ports, described) + "; "
            + (onCard ? cardRange + " to " + wanted + ", and " : std::string()) + onlyThis
            + ", so it cannot drive " + (result.ports.size() == 1 ? "it" : "them") + "; "
            + boardPort;
    case Result::Outcome::UsbPrinterAdapter: {
        const bool one = result.usbPrinters.size() == 1;
        return notAt + (one ? "a USB printer adapter (" : "USB printer adapters (")
            + listed(result.usbPrinters, [](const std::string &node) { return node; })
            + (one ? "), which cannot set the data pins freely: it only hands"
                   : "), which cannot set the data pins freely: they only hand")
            + " bytes on to a printer; " + boardPort
            + (result.driverLoaded ? std::string()
                                   : "; the kernel's parport driver is not loaded: for a port"
                                     " on the board, load it with 'sudo modprobe parport_pc ppdev'");
    }
    }
    return {};
}

// stat follows symbolic links, so the kind told is that of the target. A missing path or a
// dangling link gives an empty string.
std::string nodeKind(const std::string &path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return {};
    if (S_ISREG(info.st_mode))
        return "a regular file";
    if (S_ISDIR(info.st_mode))
        return "a folder";
    if (S_ISFIFO(info.st_mode))
        return "a named pipe";
    if (S_ISSOCK(info.st_mode))
        return "a socket";
    if (S_ISBLK(info.st_mode))
        return "a block device with major number " + std::to_string(major(info.st_rdev));
    if (S_ISCHR(info.st_mode))
        return "a character device with major number " + std::to_string(major(info.st_rdev));
    return "a file of an unknown kind";
}

// The "self" link in a proc folder names the process that reads it, numbered as that folder
// numbers it, which can differ from getpid in another pid namespace. 0 means it could not be told;
// no process folder has that number, so holders then leaves nobody out.
long ownPid(const std::string &processDir)
{
    std::error_code error;
    const std::string target = fs::read_symlink(fs::path(processDir) / "self", error).string();
    if (error || target.empty() || target.size() > 9 || !allDigits(target))
        return 0;
    return std::stol(target);
}

// Files are matched by device and inode, not by path, so a program that opened the node under
// another name is found as well.
Holders holders(const std::string &processDir, const std::string &path, long selfPid,
                const ScanBudget &budget)
{
    Holders result;
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0)
        return result;

    // Thousands of processes with thousands of descriptors each take seconds
    // to examine: the search stops at its deadline and says so.
    const auto deadline = budget.now() + budget.time;
    // Once the deadline has passed this also marks the result incomplete. The loops ask it after
    // their end tests, so a search that has just seen the last entry is not marked as cut short.
    const auto inTime = [&] {
        if (budget.now() < deadline)
            return true;
        result.complete = false;
        return false;
    };
    std::vector<long> pids;
    std::error_code error;
    for (fs::directory_iterator it(processDir, error), end;
         !error && it != end && inTime(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        // The length is tested before stol, so a long name of digits cannot overflow it.
        if (!allDigits(name) || name.size() > 9 || std::stol(name) == selfPid)
            continue;
        // Another user's descriptors cannot be listed: that process is skipped.
        std::error_code fdError;
        for (fs::directory_iterator fd(it->path() / "fd", fdError), fdEnd;
             !fdError && fd != fdEnd && inTime(); fd.increment(fdError)) {
            struct stat open {};
            // stat on a descriptor entry follows it to the open file itself, which is what gets
            // compared with the target.
            if (::stat(fd->path().c_str(), &open) == 0 && open.st_dev == target.st_dev
                && open.st_ino == target.st_ino) {
                pids.push_back(std::stol(name));
                // One match settles it, so a process with the file open several times counts once.
                break;
            }
        }
        // The deadline can pass inside the descriptor loop, which ends only that loop; this ends
        // the outer one too.
        if (!result.complete)
            break;
    }

    // Only the few that are named have their names read.
    result.count = pids.size();
    // Folder order is arbitrary, so the lowest pids are brought to the front and the rest left
    // unsorted. The minimum keeps the range valid when fewer were found.
    const std::size_t named = std::min(pids.size(), NamedHolders);
    std::partial_sort(pids.begin(), pids.begin() + static_cast<std::ptrdiff_t>(named), pids.end());
    for (std::size_t i = 0; i < named; ++i)
        result.named.push_back(
            {pids[i], processName(fs::path(processDir) / std::to_string(pids[i]))});
    return result;
}

// With nobody named the text is empty, even after a search that was cut short; a caller who needs
// that difference must look at complete.
std::string holderList(const Holders &holders)
{
    std::string text;
    for (const Holder &holder : holders.named) {
        if (!text.empty())
            text += ", ";
        text += holder.name + " (pid " + std::to_string(holder.pid) + ")";
    }
    if (text.empty())
        return text;
    // With 5 found and 3 named the list ends " and 2 more", or " and at least 2 more" if the
    // search was cut short. The subtraction relies on count being no smaller than the number
    // named, as holders ensures.
    const std::size_t others = holders.count - holders.named.size();
    if (others > 0)
        text += (holders.complete ? " and " : " and at least ") + std::to_string(others) + " more";
    else if (!holders.complete)
        text += " and possibly others";
    return text;
}

} // namespace PortLookup
