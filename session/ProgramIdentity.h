#pragma once

#include <QString>

// What the desktop knows the program by.
namespace ProgramIdentity {

// The title the platform shows for the program as a whole (task bar, task
// switcher, the icon name) and names its notifications with; the window's
// caption is its own, with a trailing blank.
inline QString title()
{
    return QStringLiteral("TAVELUN/LPT TEST");
}

// The installed desktop entry's and icon's name, and the Wayland app id.
inline QString appId()
{
    return QStringLiteral("org.tavelun.Project2");
}

} // namespace ProgramIdentity
