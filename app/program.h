#pragma once
// The standalone program's launch, shared by its main and by the tests that start it in a
// process of their own: the null services, the application delegate and the main loop.
#include "strova/system/osx/core_audio.h"

namespace Tessaline
{
class Instance;

namespace Program
{
// Installs the null services and the delegate and runs the application's main loop; answers
// its result. The editor's window opens at start when `window` is set and the editor is
// linked. On a fake loop it returns after launching, and the caller drives the loop and ends
// it with Application::Terminate. Main thread, once per launch.
int Launch(int argc, char** argv, bool window = false);

// Ends the framework (the instance goes, and the library writes the session to "prefs") and
// answers the program's exit status: `result`, or 1 when the session could not be written,
// which is then said on standard error and in the log. Main thread, after the main loop.
int Finish(int result);

// The running program's device host and instance; null before launching and after
// termination. Main thread.
Strova::System::OSX::CoreAudio* GetHost();
Instance* GetInstance();

// Takes the messages the instance's network has posted: each is a line of standard error
// ("tessaline: " and the text), as is every one the editor's view takes, and the editor's
// view, when there is one, shows it. Without an editor the user reads them there. The UI clock
// calls it, so that what a worker posted is found; termination too. Main thread.
void ReportMessages();

// Calls `done` once what the X server has sent so far is handled and a whole frame drawn after
// it has reached the server: a test's input and what it changed on screen. Without a display,
// after the UI clock's next full tick. Main thread, while the program runs.
void AfterNextFrame(void (*done)(void* context), void* context);

// Writes the frames the windows have had so far to standard error, "tessaline: frames W whole,
// A in part, R rested": drawn whole, drawn in one changed area, and left as they were. Main thread.
void ReportFrames();
// Writes every window's object tree (strova/glx/tree_report.h) to the file `path`, whole or
// not at all, each after a line "window N X Y W H" of its place on the screen, after a line
// "item KEY SIZE" for each named embedded item (its name's key in hex); then says
// "tessaline: tree written" on standard error.
void ReportTrees(const char* path);
} // namespace Program
} // namespace Tessaline
