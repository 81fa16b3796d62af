// Runs a command-line tool to the end and keeps what it printed.
#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

struct ToolRun
{
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    bool ok() const { return finished && exitCode == 0; }
    QByteArray report() const { return "exit code " + QByteArray::number(exitCode) + "\n" + out + err; }
};

// A tool missing from PATH is reported as such: the test packages provide it.
inline QString findTool(const QString &name)
{
    return QStandardPaths::findExecutable(name);
}

inline ToolRun runTool(const QString &program, const QStringList &arguments,
                       int timeoutMs = 180000)
{
    QProcess process;
    process.start(program, arguments);
    ToolRun run;
    if (!process.waitForStarted(timeoutMs) || !process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.err = program.toLocal8Bit() + ": " + process.errorString().toLocal8Bit();
        return run;
    }
    run.finished = process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}
