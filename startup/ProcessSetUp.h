#pragma once

// The process is made safe to write diagnostics from before anything else
// runs.
namespace StartUp {

// Opens /dev/null on each of standard input, output and error that is
// closed; false when that fails.
bool fillClosedStandardStreams();

// Qt needs a UTF-8 character type and, from Qt 6.8 on, says so on standard
// error when the locale gives another (the C and POSIX locales). When it
// does, LC_CTYPE is set to the UTF-8 form of the same locale (or C.UTF-8),
// as Qt would choose itself; every other category keeps its meaning: a
// value of LC_ALL moves to each other LC_ variable. Can go if Qt drops its
// line.
void chooseUtf8Ctype();

// A write to a pipe whose reader has gone fails instead of ending the
// program.
void ignoreBrokenPipes();

} // namespace StartUp
