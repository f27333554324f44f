#pragma once
// The picture of a hosted plug-in: its editor window is parked at (16, 16) with input off for
// two seconds of the UI clock, then captured and handed to the module database as the
// plug-in's thumbnail (source "Capture"); the window is put back as it was in every case.
// Main thread.
#include "app/ui/modules/module_database.h"
#include "strova/core/function.h"
#include "strova/core/object.h"
#include "strova/core/reference.h"
#include "strova/system/osx/window.h"

namespace Strova::RAZ::Detail
{
class Timer;
}

namespace Tessaline
{
namespace Engine
{
class Module;
class Plugin;
} // namespace Engine

// Where a capture goes: the plug-in's identity, the picture and the source key.
using ThumbnailSink = Strova::FnOfType<void(PluginID, const ModuleDatabase::Thumbnail&, Strova::Key)>;

class ThumbnailUpdater : public Strova::Object
{
public:
    static constexpr float kDelay = 2.0f;
    static constexpr Strova::System::Point<int> kParking{16, 16};

    ThumbnailUpdater(Engine::Plugin& module, bool lowDensity, const ThumbnailSink& sink);
    // Input back on, a borrowed window back at its place, then the window let go.
    ~ThumbnailUpdater() override;

    // Captures, stores a picture that has pixels, and ends the capture.
    void Try(bool lowDensity);

    Strova::Reference<Engine::Plugin> module;
    bool borrowed = false;
    Strova::System::Rect<float> saved{};
    Strova::Reference<Strova::RAZ::Detail::Timer> timer;
    Strova::Reference<Strova::System::Window> window;
    ThumbnailSink sink;
};

// Modules that are not plug-ins are ignored. A capture under way for the module is ended.
void CapturePluginThumbnail(Engine::Module& module, bool lowDensity);
void CapturePluginThumbnail(Engine::Module& module, bool lowDensity, const ThumbnailSink& sink);
} // namespace Tessaline
