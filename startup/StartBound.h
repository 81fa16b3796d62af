#pragma once

#include <chrono>
#include <string>

// The bound on the whole start: from main's first line to the window shown,
// no peer holds the program for ever. Each stage of the start gets its time;
// when it passes, the line prepared for the stage goes to standard error and
// the program ends with status 1. Only time the process ran is counted
// (Deadline::Budget): a program stopped with Ctrl+Z at launch, or starved
// of the processor, blames no peer. The watch runs on a thread of its own
// that only sleeps, then write()s and _exit()s: whatever the main thread
// holds (a lock in libdbus, Xlib or malloc) cannot stop it.
namespace StartUp {

// Starts the watch; the first stage is the program's own checks.
void boundWholeStart();

// From now on the start waits in this stage for at most time; line (without
// "Project2: " and the line feed) names what did not answer.
void enterStage(const std::string &line, std::chrono::milliseconds time);

// The window is shown: the watch ends.
void startFinished();

// The time the program's own checks may take at most: each display checked
// within its own deadline, a few of them, and the buses.
constexpr std::chrono::milliseconds checksTime{10000};

// The time Qt gets for each stage after the checks: the peers have answered
// the checks, and answer Qt within milliseconds.
constexpr std::chrono::milliseconds qtStageTime{5000};

} // namespace StartUp
