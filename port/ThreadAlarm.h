#pragma once

#include <chrono>
#include <ctime>
#include <functional>

#include <signal.h>

// Interrupts a blocking system call of the calling thread after a timeout.
//
// The kernel's PPCLAIM waits without limit while another program holds the
// port. Once the timeout has passed, a timer sends a signal whose handler was
// installed without SA_RESTART to this thread alone, so the blocked call
// returns EINTR. Other threads (the toolkit's own) never see the signal. The
// timer keeps firing every 50 ms until disarmed, so a call entered just after
// the first signal is still interrupted.
//
// When the timer cannot be created or set, the alarm is not armed and nothing
// would end a blocking call: the caller must not make one.
class ThreadAlarm
{
public:
    // The timer calls, replaceable so that tests can make them fail.
    using TimerCreate = std::function<int(clockid_t clock, sigevent *event, timer_t *timer)>;
    using TimerSettime = std::function<int(timer_t timer, int flags, const itimerspec *value,
                                           itimerspec *old)>;

    explicit ThreadAlarm(std::chrono::milliseconds timeout);
    ThreadAlarm(std::chrono::milliseconds timeout, const TimerCreate &create,
                const TimerSettime &settime);
    ~ThreadAlarm();
    ThreadAlarm(const ThreadAlarm &) = delete;
    ThreadAlarm &operator=(const ThreadAlarm &) = delete;

    bool armed() const { return m_armed; }
    // The errno of the timer call that failed when the alarm is not armed.
    int error() const { return m_error; }
    bool expired() const;

    static int signalNumber();

private:
    std::chrono::steady_clock::time_point m_deadline;
    sigset_t m_savedMask{};
    timer_t m_timer{};
    bool m_armed = false;
    int m_error = 0;
};
