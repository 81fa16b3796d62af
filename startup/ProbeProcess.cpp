/*
 * Runs a question in a forked child and collects its answer through a pipe. The constructor forks,
 * answer reads until end of file or until the budget is spent, and the destructor kills and reaps
 * the child. End of file marks a complete answer, so the parent closes its own copy of the write
 * end.
 */
#include "ProbeProcess.h"

#include "Deadline.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

ProbeProcess::ProbeProcess(const std::function<void(int answer)> &ask)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return;
    const pid_t parent = ::getpid();
    m_child = ::fork();
    if (m_child == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A parent that died before prctl took effect sends no signal; the changed parent id
        // reveals that case.
        if (::getppid() != parent)
            ::_exit(EXIT_FAILURE);
        ::close(ends[0]);
        // The libraries' words on what they tried (a bus program not found,
        // for one) are the probe's affair, not the program's line.
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0 || ::dup2(null, STDERR_FILENO) < 0)
            ::_exit(EXIT_FAILURE);
        ask(ends[1]);
        ::_exit(EXIT_SUCCESS);
    }
    ::close(ends[1]);
    if (m_child < 0) {
        ::close(ends[0]);
        return;
    }
    ::setpgid(m_child, m_child); // as the probe does: whichever runs first
    m_answer = ends[0];
}

ProbeProcess::~ProbeProcess()
{
    if (m_answer >= 0)
        ::close(m_answer);
    // The negative id signals the whole group; waitpid then reaps the child, leaving no zombie.
    if (m_child > 0) {
        ::kill(-m_child, SIGKILL);
        ::waitpid(m_child, nullptr, 0);
    }
}

std::optional<std::string> ProbeProcess::answer(std::chrono::milliseconds time, std::size_t most)
{
    if (m_answer < 0)
        return std::nullopt;
    Deadline::Budget budget(time);
    std::string received;
    for (;;) {
        if (!Deadline::await(m_answer, POLLIN, budget))
            return std::nullopt;
        char buffer[512];
        const ssize_t got = ::read(m_answer, buffer, sizeof buffer);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
            return received;
        // Bytes past the limit are still read and dropped, so a talkative probe cannot block on a
        // full pipe and end of file is still reached.
        if (got > 0 && received.size() < most)
            received.append(buffer, std::min(std::size_t(got), most - received.size()));
    }
}

// Closing the pipe completes the answer while the process lives on.
void ProbeProcess::keep(int answer)
{
    ::close(answer);
    for (;;)
        ::pause();
}
