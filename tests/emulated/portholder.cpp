// Another program that uses the parallel port: claims /dev/parport0, tells
// the guest's /init so, and keeps the port until /init asks it to let go. It
// writes nothing itself, so every data write in the trace is the program
// under test's.
//
// Exits 0 only if every step of its own worked.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// It and /init hand over through marker files in /tmp, which busybox makes
// easy to watch.
bool touch(const char *path)
{
    const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    return close(fd) == 0;
}

bool waitForFile(const char *path, std::chrono::seconds limit)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + limit;
    struct stat info {};
    while (stat(path, &info) != 0) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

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
    if (!touch("/tmp/held"))
        return fail("create /tmp/held");

    if (!waitForFile("/tmp/release", std::chrono::seconds(120))) {
        std::fprintf(stderr, "portholder: never asked to release the port\n");
        return 1;
    }
    // close() rather than PPRELEASE: a PPRELEASE would wait behind any
    // PPCLAIM still blocked in the driver.
    if (close(fd) != 0)
        return fail("close");
    return 0;
}
