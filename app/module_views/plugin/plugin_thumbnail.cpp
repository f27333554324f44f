/*
 * Takes a picture of a plug-in's editor window after a delay and passes it to a sink. A new
 * updater parks the window and starts a timer, and the module's object store keeps the updater
 * alive under one address. The timer's Try captures, calls the sink and removes that entry.
 * Removing the entry, by Try or by a newer capture, lets go of the updater, whose destructor
 * undoes the parking.
 */
#include "app/module_views/plugin/plugin_thumbnail.h"

#include "app/module_views/plugin/plugin_records.h"
#include "app/ui/modules/module_database_impl.h"
#include "engine/plugins/plugin.h"
#include "strova/glx/behaviour.h"

namespace Tessaline
{
using Strova::System::Window;

namespace
{
const Strova::Address kUpdaterAddress(Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<ThumbnailUpdater>::value),
                                      Strova::Key());

// The running database, never made here: without one the picture has nowhere to go.
void StoreInDatabase(PluginID id, const ModuleDatabase::Thumbnail& picture, Strova::Key source)
{
    if (ModuleDatabase::IsAwake()) ModuleDatabaseHolder::Acquire().SetThumbnail(id, picture, source);
}
} // namespace

ThumbnailUpdater::ThumbnailUpdater(Engine::Plugin& owner, bool lowDensity, const ThumbnailSink& destination)
    : module(&owner), window(Strova::Detail::NullInstance<Window>::instance), sink(destination)
{
    // The callback holds a bare this, so the timer must not outlive the updater; the destructor
    // drops it before anything else.
    timer = Strova::Reference<Strova::RAZ::Detail::Timer>(new (*Strova::Detail::kStandardAllocator)
                                                              Strova::RAZ::Detail::Timer(kDelay, [this, lowDensity] { Try(lowDensity); }));
    // Has to be read before AquireEditor, after which a window is there in both cases and an open
    // one could not be told from one opened for the picture.
    const bool open = &owner.GetEditorWindow() != Strova::Detail::NullInstance<Window>::instance;
    if (open)
        if (const auto* rect = owner.GetEditorRect()) saved = *rect;
    window = Strova::Reference<Window>(&owner.AquireEditor(kParking));
    borrowed = open;
    if (borrowed)
        window->SetRect(kParking.x, kParking.y, static_cast<Strova::s32>(saved.width), static_cast<Strova::s32>(saved.height));
    window->SetInputMode(static_cast<Strova::System::WindowInput>(0));
}

ThumbnailUpdater::~ThumbnailUpdater()
{
    timer = nullptr;
    window->SetInputMode(static_cast<Strova::System::WindowInput>(1));
    // A window opened just for the capture is forgotten only while the module still holds that
    // same one; a different window by now is left alone.
    if (borrowed)
        window->SetRect(static_cast<Strova::s32>(saved.x), static_cast<Strova::s32>(saved.y),
                        static_cast<Strova::s32>(saved.width), static_cast<Strova::s32>(saved.height));
    else if (&module->GetEditorWindow() == window.Get())
        module->ForgetEditorWindow();
}

void ThumbnailUpdater::Try(bool lowDensity)
{
    // The store holds this updater; keep it alive to the end of the call.
    Strova::Reference<ThumbnailUpdater> keep(this);
    Engine::Plugin::Capture picture = module->CaptureImage();
    if (!Strova::Get<1>(picture).Empty())
    {
        // Changes the description only: a picture captured as 300 by 200 is passed on as 600 by
        // 400 at density 1, its pixels untouched.
        if (lowDensity)
        {
            auto& info = Strova::Get<0>(picture);
            info.density = 1;
            info.width *= 2;
            info.height *= 2;
        }
        sink(PluginRecords::MakePluginID(module->GetProcessor()), picture, Strova::Key("Capture"));
    }
    // Reached with an empty picture too, so a failed capture is not tried again. The store's
    // reference goes here, and keep's at the end of the call.
    module->OnRemoveObject(kUpdaterAddress);
}

void CapturePluginThumbnail(Engine::Module& module, bool lowDensity, const ThumbnailSink& sink)
{
    auto* plugin = dynamic_cast<Engine::Plugin*>(&module);
    if (!plugin) return;
    // A capture under way ends first, so its window is back before this one borrows it.
    plugin->OnRemoveObject(kUpdaterAddress);
    Strova::Reference<Strova::Object> updater(new (*Strova::Detail::kStandardAllocator) ThumbnailUpdater(*plugin, lowDensity, sink));
    plugin->OnStoreObject(kUpdaterAddress, std::move(updater));
}

void CapturePluginThumbnail(Engine::Module& module, bool lowDensity)
{
    CapturePluginThumbnail(module, lowDensity, ThumbnailSink(&StoreInDatabase));
}
} // namespace Tessaline
