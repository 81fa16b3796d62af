#pragma once

#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The window as the program shows it on a screen of a given density:
// render_window, a program of its own whose offscreen screen has that
// density. PROJECT2_RENDER_WINDOW, its path, is defined by the target of
// each test that includes this.

// Long enough for a loaded machine to start a Qt program and render.
constexpr int renderTimeoutMs = 60000;

// In Format_RGB32, the format the tests compare pixels in; a null image when
// render_window fails or does not end within renderTimeoutMs.
inline QImage renderedAt(int dotsPerInch)
{
    QTemporaryDir directory;
    const QString file = directory.filePath("window.png");
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(PROJECT2_RENDER_WINDOW), {QString::number(dotsPerInch), file});
    if (!process.waitForFinished(renderTimeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return {};
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}
