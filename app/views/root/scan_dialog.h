#pragma once
// The dialog that lists the plug-in scan jobs running longer than five seconds and offers to
// abort them. It lives in the view's object store (one at most) and is refreshed by a
// one-second timer of the view while a scan runs. Main thread.
#include "engine/plugins/registry.h"
#include "strova/data/dynamic.h"
#include "strova/glx/object.h"

namespace Tessaline::ScanDialog
{
// A job is late, and listed, once it has run this many seconds and more.
inline constexpr Strova::u32 kLateAfterSeconds = 5;

// The registry's notification: 0 starts the timer on the view, 1 stops it and closes the dialog.
void OnNotification(Strova::u32 code, Strova::RAZ::Object& view, Engine::PluginRegistry& registry);
// Starts the one-second timer (the empty key) that runs OnDuringScan.
void StartTimer(Strova::RAZ::Object& view, Engine::PluginRegistry& registry);
// One tick: shows, refreshes or closes the dialog by the late jobs.
void OnDuringScan(Strova::RAZ::Object& view, Engine::PluginRegistry& registry);
// Aborts the late jobs, the ones the dialog lists.
void AbortScan(Engine::PluginRegistry& registry);
// Removes the view's dialog; nothing when it has none.
void CloseDialog(Strova::RAZ::Object& view);
// The view's dialog, or null.
Strova::RAZ::Object* FindDialog(Strova::RAZ::Object& view);
// The root module's registry, or null in a program without the plug-in host.
Engine::PluginRegistry* FindRegistry(Strova::Data::Dynamic& root);
} // namespace Tessaline::ScanDialog
