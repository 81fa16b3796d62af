#pragma once

#include <string>

// What the program does before its application object exists: the process
// is made safe to write diagnostics from, and a window is known to be
// possible before Qt, which would abort, is asked for one.
namespace StartUp {

// Opens /dev/null on each of standard input, output and error that is
// closed; false when that fails.
bool fillClosedStandardStreams();

// A write to a pipe whose reader has gone fails instead of ending the
// program.
void ignoreBrokenPipes();

// The form scales itself from the screen density, so Qt's own high-DPI
// scaling is turned off and the user's Qt scale factors are dropped.
void dropUserScaling();

// Why no window can be opened (no display set, or the display Qt would use
// cannot be reached), or an empty text when one can, or when a platform
// other than X11 and Wayland decides for itself.
std::string displayProblem();

// dropUserScaling, then displayProblem: when there is a problem, one line
// "Project2: cannot open a window: ..." on standard error and false.
bool windowCanOpen();

} // namespace StartUp
