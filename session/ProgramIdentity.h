#pragma once

#include <QString>

// What the desktop knows the program by: the title of the program as a whole
// (task bar, task switcher, icon name, the notifications' sender; the window's
// caption is its own, with a trailing blank), and the app id (the installed
// desktop entry's and icon's name, the Wayland app id).
namespace ProgramIdentity {
inline QString title() { return QStringLiteral("TAVELUN/LPT TEST"); }
inline QString appId() { return QStringLiteral("org.tavelun.Project2"); }
} // namespace ProgramIdentity
