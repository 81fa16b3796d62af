#pragma once

#include <string>
#include <vector>

// Qt's failure path: where Qt would abort because no platform starts, the
// program says why in its one line and ends with status 1 (Qt 6.4 and 6.8
// abort). Can go when Qt ends such a start with an exit status.
namespace StartUp {

// The reason for the one line when Qt could not start its platform, from
// the messages Qt wrote while trying ("category: text" each) and its fatal
// message: the display it could not open, the platform plugin it could not
// find or load (naming the Debian package to install), or else the first
// line of the fatal message.
std::string qtPlatformProblem(const std::vector<std::string> &messages, const std::string &fatal);

// While it exists, Qt's messages are held back, from whichever thread Qt
// writes them. Qt's fatal message when no platform can start becomes the
// line "Project2: cannot open a window: ..." and status 1, where Qt would
// abort; so does an exit while it exists, with the message held last, and
// Qt's Wayland thread's last words when the compositor drops the
// connection (Qt then ends the process without exit handlers). The
// messages held are passed on at finish() or when it goes, but for Qt's
// words on the plugins it passed over on its way to the one that started.
// From then on each text Qt writes goes on once, and Qt 6.4's lines on
// each AT-SPI GetBoundedRanges call not at all, to the handler installed
// before.
// Made before the application object, finished once the window is shown.
class QtPlatformStart
{
public:
    QtPlatformStart();
    ~QtPlatformStart();
    // Once the application object exists: a platform that started without
    // a screen is a failure as well.
    void requireScreen();
    // The start is over: Qt's messages go their own way again.
    void finish();
    QtPlatformStart(const QtPlatformStart &) = delete;
    QtPlatformStart &operator=(const QtPlatformStart &) = delete;
};

} // namespace StartUp
