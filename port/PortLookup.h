#pragma once

#include <optional>
#include <string>
#include <vector>

// Where the kernel's parport driver shows the port with a given base I/O
// address (/proc/sys/dev/parport/parportN/base-addr and /dev/parportN), and,
// when something is in the way, what was found instead, told so that the
// user can act on it.
namespace PortLookup {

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
        NotAtAddress, // ports, none of them at the address
    };
    Outcome outcome = Outcome::NoDriver;
    std::string devicePath;
    std::vector<FoundPort> ports; // every port the driver shows, by number
};

Result lookUp(const std::string &procDir, const std::string &devDir, unsigned address);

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

// The processes this user can see (their /proc/PID/fd readable) that have
// the file at path open, other than selfPid, by pid.
std::vector<Holder> holders(const std::string &processDir, const std::string &path, long selfPid);

std::string hexAddress(unsigned long address);

} // namespace PortLookup
