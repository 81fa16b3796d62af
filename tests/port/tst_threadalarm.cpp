#include "ThreadAlarm.h"

#include <QtTest>

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds AlarmTimeout = 100ms;

struct Pipe
{
    Pipe()
    {
        if (pipe2(fds, O_CLOEXEC) != 0)
            fds[0] = fds[1] = -1;
    }
    ~Pipe()
    {
        closeWriteEnd();
        close(fds[0]);
    }
    void closeWriteEnd()
    {
        if (fds[1] >= 0)
            close(fds[1]);
        fds[1] = -1;
    }
    int fds[2];
};

// Stops and joins its thread on every way out of a test function, so that a
// failed check is reported instead of leaving a joinable thread behind
// (which would end the binary in std::terminate).
class JoiningThread
{
public:
    JoiningThread(std::function<void()> run, std::function<void()> stop)
        : m_stop(std::move(stop)), m_thread(std::move(run))
    {
    }
    ~JoiningThread() { join(); }
    void join()
    {
        if (!m_thread.joinable())
            return;
        m_stop();
        m_thread.join();
    }

private:
    std::function<void()> m_stop;
    std::thread m_thread;
};

} // namespace

class TestThreadAlarm : public QObject
{
    Q_OBJECT

private slots:
    void alarmInterruptsOnlyTheCallingThread()
    {
        Pipe mine;
        Pipe other;
        QVERIFY(mine.fds[0] >= 0 && other.fds[0] >= 0);

        ssize_t otherResult = 0;
        JoiningThread reader(
            [&] {
                char byte = 0;
                otherResult = read(other.fds[0], &byte, 1);
            },
            [&] { other.closeWriteEnd(); });

        ssize_t result = 0;
        int error = 0;
        {
            ThreadAlarm alarm(AlarmTimeout);
            QVERIFY(alarm.armed());
            char byte = 0;
            result = read(mine.fds[0], &byte, 1); // nothing is ever written: blocks
            error = errno;
            QVERIFY(alarm.expired());
        }
        QCOMPARE(result, ssize_t(-1));
        QCOMPARE(error, EINTR);

        // The other thread's read was not interrupted: it still gets its byte.
        QCOMPARE(write(other.fds[1], "x", 1), ssize_t(1));
        reader.join();
        QCOMPARE(otherResult, ssize_t(1));
    }
};

QTEST_APPLESS_MAIN(TestThreadAlarm)
#include "tst_threadalarm.moc"
