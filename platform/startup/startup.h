#pragma once
#include "platform/audio/fake.h"
#include "platform/display/display.h"
#include "platform/http/fake.h"
#include "platform/midi/fake.h"
#include "platform/panels/panels.h"
#include "platform/runloop/fake.h"
#include "platform/volumes/volumes.h"
#include "platform/windowing/clipboard.h"
#include "platform/windowing/offscreen.h"

#include <string>

namespace Platform::Startup
{
enum class Backends
{
    // The run loop, windows and screens on X, ALSA's devices beside the Null Device, and
    // the desktop's dialogs.
    kDesktop,
    // The run loop without X, offscreen windows, one fixed screen, the Null Device alone,
    // and dialogs that answer "cancel".
    kHeadless,
    // For tests: every interface on its fake (see Fakes), over the headless backends.
    kFake,
};

// The fakes the kFake choice puts in place, one per interface, for the test to drive.
struct Fakes
{
    Runloop::FakeLoop loop;
    Windowing::Fake windows;
    Windowing::FakeClipboard clipboard;
    Display::Fake display;
    Audio::Fake audio;
    Midi::Fake midi;
    Panels::Fake panels;
    Http::Fake http;
    Volumes::Fake volumes;
};

// The environment variable that names the X display; the only one the choice reads.
inline constexpr const char* kDisplayVariable = "DISPLAY";

// Headless when asked for, or when the environment names no display.
Backends ChooseBackends(bool headless);

// Picks every stand-in's backend together. Call it once, before the first library is
// acquired; later choices would not reach the stand-ins already in use. For kDesktop it
// opens the display named by $DISPLAY and answers false, with the reason in `error`, when
// that fails; nothing is changed then.
//
// kFake never fails. It makes a fresh set of fakes (the previous set goes) and installs
// each through its interface's setter, over the headless backends: a setter called later
// overrides that one fake, and null then leaves the interface on its headless backend
// (midi, http and volumes on the real ones). Choosing kDesktop or kHeadless afterwards
// destroys the fakes and puts every interface back on its chosen backend, overrides
// installed since included.
bool SelectBackends(Backends backends, std::string& error);

// For a plug-in's first instance, before its first library is acquired. A host of ours that
// shares these libraries has chosen already (or installed a fake loop), and keeps its choice.
// Any other host never chooses: then the plug-in takes kDesktop on the host's display
// ($DISPLAY), or kHeadless when there is none or it cannot be opened. Answers whether it chose.
bool SelectBackendsUnlessChosen();
// Undoes that choice at the plug-in's unload: the X connection closes and the run loop goes
// (Runloop::ReleaseBackend). Only for the one that made it.
void ReleaseChosenBackends();

// SelectBackends(kFake), answering the new fakes.
Fakes& SelectFakes();
// The fakes of the last kFake choice; null when none is in force.
Fakes* GetFakes();
} // namespace Platform::Startup
