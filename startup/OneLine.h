#pragma once

#include <string>

// Start-up's refusals are one line on standard error, whatever the names in
// them hold.
namespace StartUp {

// The text with each control character (C0, DEL, and C1 as UTF-8 writes
// it) shown as \xNN: a name from the environment can neither end the line
// nor reach the terminal as a command.
std::string printable(const std::string &text);

// "Project2: ", the text made printable, and the line feed.
std::string programLine(const std::string &text);

// Writes the bytes to standard error, all of them unless it fails (an
// interrupted write is tried again). Only write(2): safe on a thread that
// may not take a lock.
void writeToStandardError(const std::string &bytes);

// The program's line for the text, in one write to standard error.
void say(const std::string &text);

// say("cannot open a window: " + problem).
void sayCannotOpenWindow(const std::string &problem);

} // namespace StartUp
