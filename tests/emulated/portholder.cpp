// Another program that uses the parallel port: claims /dev/parport0 and
// writes to it, keeps it until the program under test has given up waiting
// for it, writes once more and lets go by closing it.
//
// Exits 0 only if every step of its own worked.

#include "GuestFiles.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Bytes no step of the program under test composes, and not 0xff, which an
// empty register reads.
constexpr unsigned char WhileHeld = 0x5a;
constexpr unsigned char BeforeRelease = 0x3c;

int fail(const char *what)
{
    std::fprintf(stderr, "portholder: %s: %s\n", what, std::strerror(errno));
    return 1;
}

} // namespace

int main()
{
    const int fd = open("/dev/parport0", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return fail("open /dev/parport0");
    if (ioctl(fd, PPCLAIM) != 0)
        return fail("PPCLAIM");
    unsigned char data = WhileHeld;
    if (ioctl(fd, PPWDATA, &data) != 0)
        return fail("PPWDATA while held");
    if (!touch("/tmp/held"))
        return fail("create /tmp/held");

    if (!waitForFile("/tmp/gave-up", std::chrono::seconds(20))) {
        std::fprintf(stderr, "portholder: the program under test never gave up\n");
        return 1;
    }
    data = BeforeRelease;
    if (ioctl(fd, PPWDATA, &data) != 0)
        return fail("PPWDATA before release");

    // close() rather than PPRELEASE: a PPRELEASE would wait behind any
    // PPCLAIM still blocked in the driver.
    if (close(fd) != 0)
        return fail("close");
    if (!touch("/tmp/released"))
        return fail("create /tmp/released");
    return 0;
}
