#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <sys/types.h>

// A question to a peer that may never answer (an X server, a bus), asked in
// a process of its own: the program waits for the answer within its time
// and is never inside a library that waits without limit. The probe runs in
// a process group of its own, killed whole when the probe goes: whatever it
// started (a program a bus address names, and its children) ends with it,
// and it ends with the program however the program ends.
class ProbeProcess
{
public:
    // Forks; the probe's process runs ask with the write end of the answer's
    // pipe, and ends when ask returns, unless ask keeps it (it then waits
    // to be killed, holding what it opened).
    explicit ProbeProcess(const std::function<void(int answer)> &ask);
    ~ProbeProcess();

    // What ask wrote, up to `most` bytes, once it has closed its end (or
    // ended); nothing when the time, counted while the program runs, is
    // spent first, or the probe could not start.
    std::optional<std::string> answer(std::chrono::milliseconds time, std::size_t most);

    // For ask: the probe's process stays as it is, and what it opened stays
    // open, until the program kills it.
    [[noreturn]] static void keep(int answer);

    ProbeProcess(const ProbeProcess &) = delete;
    ProbeProcess &operator=(const ProbeProcess &) = delete;

private:
    pid_t m_child = -1;
    int m_answer = -1;
};
