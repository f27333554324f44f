#pragma once
#include "testing/patience.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Testing
{
struct ToolResult
{
    // The exit status; -1 when the tool could not start or did not end in time.
    int status = -1;
    std::string output;
};

// Runs an X tool (xdotool, xwininfo, xwd, xprop, a test's own helper) on the display and
// collects its standard output, calling `pump` meanwhile so that the program under test can
// answer the server while the tool waits on it. A tool that cannot start fails with a
// message that says which Debian package has it.
ToolResult RunX(const std::string& display, std::vector<std::string> args,
                const std::function<void()>& pump = {}, double timeoutSeconds = kPatience);

// The windows `xdotool search` finds with these terms (one id a line), asked again until it
// finds one or the time is over (each run with --sync). One run is not enough: a window that goes while
// the tool walks the tree ends it at once with BadWindow, which says nothing of the window
// looked for (a dialog's own windows come and go as it opens).
ToolResult FindWindows(const std::string& display, const std::vector<std::string>& terms,
                       const std::function<void()>& pump = {}, double timeoutSeconds = kPatience);

// Calls `pump` until `done` holds or the time is over; answers `done()`.
bool PumpUntil(const std::function<bool()>& done, const std::function<void()>& pump,
               double timeoutSeconds = kPatience);

// The X tools against one display while the program under test keeps answering its own
// connection: `sync` returns once the server has handled the program's requests, `pump`
// handles the events that have come for it.
class XTools
{
public:
    XTools(std::string display, std::function<void()> sync, std::function<void()> pump)
        : m_display(std::move(display)), m_sync(std::move(sync)), m_pump(std::move(pump))
    {
    }

    // The server has done what the program asked before the tool looks.
    ToolResult Run(std::vector<std::string> args) const;
    // xdotool with these arguments, then the events it caused are handled.
    ToolResult Xdotool(std::vector<std::string> args) const;
    bool Wait(const std::function<bool()>& done, double seconds = kPatience) const
    {
        return PumpUntil(done, m_pump, seconds);
    }
    // Handles events for that long.
    void Idle(double seconds) const;

private:
    std::string m_display;
    std::function<void()> m_sync;
    std::function<void()> m_pump;
};

// A window dump as xwd writes it (ZPixmap of a TrueColor window), as 8-bit RGB rows.
struct XwdImage
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    std::string error;
};
XwdImage ReadXwd(const std::string& bytes);

// One "Name: value" field of xwininfo's report, as an integer; -1 when missing.
long XwininfoField(const std::string& report, const std::string& name);
} // namespace Testing
