/*
 * Bounds a blocking call by directing a repeating timer signal at the calling thread. The
 * constructor installs a process-wide handler once, unblocks the signal for this thread, then
 * starts the timer; the destructor deletes the timer before restoring the mask. Both must run on
 * the same thread, because the signal mask belongs to it.
 */
#include "ThreadAlarm.h"

#include <cerrno>
#include <csignal>
#include <mutex>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Empty but needed: an ignored signal would not interrupt the call, and the default action would
// end the process.
void ignoreAlarm(int) { }

void installHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = ignoreAlarm;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0; // no SA_RESTART: the blocked call must return EINTR
        sigaction(ThreadAlarm::signalNumber(), &action, nullptr);
    });
}

} // namespace

// A real-time signal that neither glibc nor Qt uses.
int ThreadAlarm::signalNumber()
{
    return SIGRTMIN + 5;
}

ThreadAlarm::ThreadAlarm(std::chrono::milliseconds timeout)
    : ThreadAlarm(timeout, ::timer_create, ::timer_settime)
{
}

ThreadAlarm::ThreadAlarm(std::chrono::milliseconds timeout, const TimerCreate &create,
                         const TimerSettime &settime)
    : m_deadline(std::chrono::steady_clock::now() + timeout)
{
    installHandler();

    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, signalNumber());
    // A blocked signal would stay pending and interrupt nothing.
    pthread_sigmask(SIG_UNBLOCK, &mask, &m_savedMask);

    struct sigevent event {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = signalNumber();
    event._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
    if (create(CLOCK_MONOTONIC, &event, &m_timer) != 0) {
        m_error = errno;
        return;
    }

    // tv_nsec must stay below one second: 2250 ms becomes 2 s and 250000000 ns.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    struct itimerspec schedule {};
    schedule.it_value.tv_sec = static_cast<time_t>(seconds.count());
    schedule.it_value.tv_nsec = static_cast<long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(timeout - seconds).count());
    // An all-zero it_value would disarm the timer, so a zero timeout becomes 1 ns.
    if (schedule.it_value.tv_sec == 0 && schedule.it_value.tv_nsec == 0)
        schedule.it_value.tv_nsec = 1;
    schedule.it_interval.tv_nsec = 50 * 1000 * 1000;
    if (settime(m_timer, 0, &schedule, nullptr) != 0) {
        m_error = errno; // before timer_delete can change it
        timer_delete(m_timer);
        return;
    }
    m_armed = true;
}

ThreadAlarm::~ThreadAlarm()
{
    if (m_armed)
        timer_delete(m_timer);
    pthread_sigmask(SIG_SETMASK, &m_savedMask, nullptr);
}

// Lets the caller tell the timeout from an EINTR caused by another signal.
bool ThreadAlarm::expired() const
{
    return std::chrono::steady_clock::now() >= m_deadline;
}
