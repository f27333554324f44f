#pragma once
#include <string>
#include <vector>

namespace Testing
{
// A private X server (Xvfb, Debian package xvfb) for tests of the X backends. It picks a
// free display number itself and is ended when the object goes. Start fails, with the
// reason in GetError, when Xvfb is missing or does not come up.
class Xvfb
{
public:
    // Screen size as Xvfb's -screen takes it, e.g. "1920x1080x24"; `extra` arguments follow
    // the others (e.g. "-extension", "GLX" for a server without GLX).
    explicit Xvfb(const std::string& screen = "1920x1080x24", const std::vector<std::string>& extra = {});
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool IsRunning() const { return m_pid > 0; }
    const std::string& GetError() const { return m_error; }
    // ":N", for XOpenDisplay and $DISPLAY.
    const std::string& GetDisplay() const { return m_display; }

private:
    int m_pid = -1;
    std::string m_display;
    std::string m_error;
};
} // namespace Testing
