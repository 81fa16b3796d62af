#pragma once

#include "PpdevPort.h"

#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

// The system calls of a PpdevPort as a script: each stage fails with the errno set, or
// succeeds; every call is logged. A held port makes the claim block until a
// signal ends it, as PPCLAIM does; the real timer of the claim sends it.
struct FakeSystem
{
    static constexpr int Always = -1;

    int openErrno = 0;
    int claimErrno = 0;
    bool held = false;
    int writeErrno = 0;
    int writesToFail = Always; // while writeErrno is set
    int timerCreateErrno = 0;
    int timerSettimeErrno = 0;
    QStringList calls;
    std::vector<int> written;
    std::vector<std::chrono::milliseconds> claimBounds; // of each claim, as its timer was set

    FakeSystem()
    {
        if (pipe2(heldPipe, O_CLOEXEC) != 0)
            heldPipe[0] = heldPipe[1] = -1;
    }
    ~FakeSystem()
    {
        close(heldPipe[0]);
        close(heldPipe[1]);
    }
    FakeSystem(const FakeSystem &) = delete;
    FakeSystem &operator=(const FakeSystem &) = delete;

    PpdevPort::System system()
    {
        PpdevPort::System s;
        s.open = [this](const char *path) {
            calls << QString("open %1").arg(QFileInfo(path).fileName());
            return fail(openErrno, 7);
        };
        s.claim = [this](int fd) {
            calls << QString("claim %1").arg(fd);
            if (held) {
                char byte = 0;
                return int(read(heldPipe[0], &byte, 1)); // nobody writes: -1, EINTR
            }
            return fail(claimErrno, 0);
        };
        s.writeData = [this](int fd, unsigned char data) {
            calls << QString("write %1 %2").arg(fd).arg(data);
            if (writeErrno != 0 && writesToFail != 0) {
                if (writesToFail > 0)
                    --writesToFail;
                return fail(writeErrno, 0);
            }
            written.push_back(data);
            return 0;
        };
        s.close = [this](int fd) {
            calls << QString("close %1").arg(fd);
            errno = 0; // close must not hide the errno of the failed step
            return 0;
        };
        s.timerCreate = [this](clockid_t clock, sigevent *event, timer_t *timer) {
            if (timerCreateErrno != 0)
                return fail(timerCreateErrno, 0);
            return timer_create(clock, event, timer);
        };
        s.timerSettime = [this](timer_t timer, int flags, const itimerspec *value, itimerspec *old) {
            if (timerSettimeErrno != 0)
                return fail(timerSettimeErrno, 0);
            claimBounds.push_back(firstExpiry(value));
            return timer_settime(timer, flags, value, old);
        };
        return s;
    }

    static std::chrono::milliseconds firstExpiry(const itimerspec *value)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::seconds(value->it_value.tv_sec)
            + std::chrono::nanoseconds(value->it_value.tv_nsec));
    }

    static int fail(int error, int success)
    {
        if (error == 0)
            return success;
        errno = error;
        return -1;
    }

    int heldPipe[2] = {-1, -1};
};
