#pragma once

#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <string>

#include <sys/stat.h>

// parport entry -> base-addr contents, or what stands in its place (see Tree)
using Files = QMap<QString, QString>;

// A proc tree and a device folder on disk. A base-addr entry holds its text,
// or names what stands in its place: "@fifo", "@folder", "@link:TARGET",
// "@huge:TEXT" (TEXT, then zero bytes up to 1 GiB, sparse), and "@not-a-folder"
// makes parportN itself a file. Without a proc folder the tree stands for a
// machine whose parport driver is not loaded.
//
// USB devices: "lp0" is listed by the kernel (usbmisc()/lp0) and has its node
// (dev()/usb/lp0); "node:lp0" has only the node, "listed:hiddev0" only the
// kernel's entry; "@listing" makes the kernel's list without an entry. Without
// any of those usbmisc() does not exist, as on a kernel without USB.
struct Tree
{
    enum ProcFolder { WithProcFolder, WithoutProcFolder };

    explicit Tree(const Files &ports, ProcFolder procFolder = WithProcFolder,
                  const QStringList &usbDevices = {})
    {
        QDir root(dir.path());
        if (procFolder == WithProcFolder)
            root.mkdir("proc");
        root.mkdir("dev");
        for (const QString &device : usbDevices) {
            const bool listed = !device.startsWith("node:");
            const bool node = !device.startsWith("listed:") && device != "@listing";
            const QString name = device.mid(device.indexOf(':') + 1);
            if (listed)
                root.mkpath("sys/class/usbmisc");
            if (listed && device != "@listing")
                root.mkpath("sys/class/usbmisc/" + name);
            if (node) {
                root.mkpath("dev/usb");
                QFile(root.filePath("dev/usb/" + name)).open(QIODevice::WriteOnly);
            }
        }
        for (auto it = ports.begin(); it != ports.end(); ++it) {
            const QString entry = root.filePath("proc/" + it.key());
            const QString file = entry + "/base-addr";
            const QString content = it.value();
            if (content == "@not-a-folder") {
                QFile(entry).open(QIODevice::WriteOnly);
                continue;
            }
            root.mkpath(entry);
            if (content == "@fifo") {
                mkfifo(QFile::encodeName(file).constData(), 0644);
            } else if (content == "@folder") {
                root.mkpath(file);
            } else if (content.startsWith("@link:")) {
                QFile::link(content.mid(6), file);
            } else {
                const bool huge = content.startsWith("@huge:");
                QFile out(file);
                out.open(QIODevice::WriteOnly);
                out.write((huge ? content.mid(6) : content).toUtf8());
                if (huge)
                    out.resize(qint64(1) << 30);
            }
        }
    }
    std::string proc() const { return (dir.path() + "/proc").toStdString(); }
    std::string dev() const { return (dir.path() + "/dev").toStdString(); }
    std::string usbmisc() const { return (dir.path() + "/sys/class/usbmisc").toStdString(); }

    QTemporaryDir dir;
};

// A process folder laid out as /proc is where the holders of a file are
// looked for: PID/comm holds the name, PID/fd/N is a link to what descriptor
// N has open. Each holder, from pid 1000 on, holds /dev/null as descriptors 0
// to otherFiles - 1 and the file at heldPath after them. Folders that are not
// pids, and a process with no fd folder (another user's), stand beside them,
// as they do in /proc. The holders are links to one process folder: thousands
// of them are made and removed in a moment.
struct ProcessTree
{
    ProcessTree(const QString &heldPath, int holderCount, int otherFiles = 1)
    {
        QDir root(dir.path());
        root.mkpath("1"); // not this user's: no fd folder to read
        QFile init(root.filePath("1/comm"));
        if (init.open(QIODevice::WriteOnly))
            init.write("init\n");
        root.mkpath("self/fd");
        root.mkpath("sys");
        root.mkpath("holder/fd");
        QFile comm(root.filePath("holder/comm"));
        if (comm.open(QIODevice::WriteOnly))
            comm.write("holder\n");
        for (int fd = 0; fd < otherFiles; ++fd)
            QFile::link("/dev/null", root.filePath("holder/fd/" + QString::number(fd)));
        QFile::link(heldPath, root.filePath("holder/fd/" + QString::number(otherFiles)));
        for (long pid = 1000; pid < 1000 + holderCount; ++pid)
            QFile::link(root.filePath("holder"), root.filePath(QString::number(pid)));
    }
    std::string path() const { return dir.path().toStdString(); }

    QTemporaryDir dir;
};
