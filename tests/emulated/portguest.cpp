// Runs inside the emulated PC: drives the real controller and the real ppdev
// port output through the steps that the window's handlers make, and prints
// what the value display shows after each step with the step's duration.
//
//   portguest [--user UID:GID[:GROUP]] SEQUENCE
//
// What reaches the data register is checked from outside the machine.

#include "DataPortController.h"
#include "DataPortView.h"
#include "GuestFiles.h"
#include "PpdevPort.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Files shared with the program that holds the port in the "busy" sequence.
const char *const GaveUpFile = "/tmp/gave-up";
const char *const ReleasedFile = "/tmp/released";

class GuestView : public DataPortView
{
public:
    void setValueText(const std::string &text) override { shown = text; }
    bool hardwareEnabled() const override { return enabled; }

    bool enabled = false;
    std::string shown;
};

// The window: pin boxes, the enable box and Exit, as their handlers act.
class Window
{
public:
    Window() : controller(view, port) { controller.initialise(); }

    void pin(int connectorPin, bool checked)
    {
        step("pin" + std::to_string(connectorPin) + (checked ? "-on" : "-off"), [&] {
            controller.setPinLevel(connectorPin - 2, checked);
            controller.OutputValue(controller.ComposeValue());
        });
    }

    void exit()
    {
        step("exit", [&] {
            controller.clearAllPins();
            controller.OutputValue(controller.ComposeValue());
        });
    }

    // Ticking the enable box has no handler: it only changes what the next
    // output reads.
    void enable(bool on) { view.enabled = on; }

private:
    void step(const std::string &name, const std::function<void()> &action)
    {
        const Clock::time_point start = Clock::now();
        action();
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        std::printf("step %s shown %s ms %lld\n", name.c_str(), view.shown.c_str(),
                    static_cast<long long>(ms));
        std::fflush(stdout);
    }

    GuestView view;
    PpdevPort port;
    DataPortController controller;
};

// "UID:GID" or "UID:GID:GROUP" with numbers only: the guest has no user database.
bool becomeUser(const std::string &identity)
{
    unsigned uid = 0, gid = 0, group = 0;
    const int fields = std::sscanf(identity.c_str(), "%u:%u:%u", &uid, &gid, &group);
    if (fields < 2)
        return false;
    std::vector<gid_t> groups;
    if (fields == 3)
        groups.push_back(group);
    return setgroups(groups.size(), groups.data()) == 0 && setgid(gid) == 0 && setuid(uid) == 0;
}

int run(const std::string &sequence)
{
    Window window;
    if (sequence == "enabled-pins") {
        window.enable(true);
        window.pin(2, true);
        window.pin(9, true);
        window.pin(2, false);
        window.exit();
    } else if (sequence == "changes-while-disabled") {
        window.pin(3, true);
        window.pin(5, true);
        window.enable(true);
        window.pin(8, true);
        window.enable(false);
        window.pin(8, false);
        window.exit();
    } else if (sequence == "busy") {
        // Another program holds the port: this write gives up; once the
        // holder has let go, the next one carries the whole byte.
        window.enable(true);
        window.pin(2, true);
        if (!touch(GaveUpFile) || !waitForFile(ReleasedFile, std::chrono::seconds(20))) {
            std::fprintf(stderr, "portguest: the holder did not release the port\n");
            return 3;
        }
        window.pin(7, true);
        window.exit();
    } else {
        std::fprintf(stderr, "portguest: unknown sequence %s\n", sequence.c_str());
        return 2;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "--user") {
        if (!becomeUser(args[1])) {
            std::fprintf(stderr, "portguest: cannot become %s: %s\n", args[1].c_str(),
                         std::strerror(errno));
            return 2;
        }
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: portguest [--user UID:GID[:GROUP]] SEQUENCE\n");
        return 2;
    }
    return run(args[0]);
}
