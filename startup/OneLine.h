#pragma once

#include <string>

// Start-up's refusals are one line on standard error, whatever the names in
// them hold.
namespace StartUp {

// The text with each control character (C0, DEL, and C1 as UTF-8 writes
// it) shown as \xNN: a name from the environment can neither end the line
// nor reach the terminal as a command.
std::string printable(const std::string &text);

// "Project2: cannot open a window: " and the problem, made printable, as one
// line in one write to standard error.
void sayCannotOpenWindow(const std::string &problem);

} // namespace StartUp
