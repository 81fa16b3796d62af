#pragma once

#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>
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
struct Tree
{
    enum ProcFolder { WithProcFolder, WithoutProcFolder };

    explicit Tree(const Files &ports, ProcFolder procFolder = WithProcFolder)
    {
        QDir root(dir.path());
        if (procFolder == WithProcFolder)
            root.mkdir("proc");
        root.mkdir("dev");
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

    QTemporaryDir dir;
};

