#pragma once

#include <chrono>
#include <ctime>

#include <signal.h>


// Interrupts a blocking system call of the calling thread after a timeout.
//
// The kernel's PPCLAIM waits without limit while another program holds the
// port. Once the timeout has passed, a timer sends a signal whose handler was
// installed without SA_RESTART to this thread alone, so the blocked call
// returns EINTR. Other threads (the toolkit's own) never see the signal. The
// timer keeps firing every 50 ms until disarmed, so a call entered just after
// the first signal is still interrupted.
class ThreadAlarm
{
public:
    explicit ThreadAlarm(std::chrono::milliseconds timeout);
    ~ThreadAlarm();
    ThreadAlarm(const ThreadAlarm &) = delete;
    ThreadAlarm &operator=(const ThreadAlarm &) = delete;

    bool armed() const { return m_armed; }
    bool expired() const;

    static int signalNumber();

private:
    std::chrono::steady_clock::time_point m_deadline;
    sigset_t m_savedMask{};
    timer_t m_timer{};
    bool m_armed = false;
};
