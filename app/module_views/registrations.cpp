// What the module views install before main: their editor factories in the module-view
// services. The table is swapped whole, so the entries others installed are kept.
#include "app/editor_init.h"
#include "app/module_views/audio_deck/audio_deck_view.h"
#include "app/module_views/event_monitor_view.h"
#include "app/module_views/band_split/band_split_view.h"
#include "app/module_views/event_player/event_player_view.h"
#include "app/module_views/generic/generic_view_handlers.h"
#include "app/module_views/key_split/key_split_view.h"
#include "app/module_views/generic/group_view_factory.h"
#include "app/module_views/player/player_view.h"
#include "app/module_views/plugin/plugin_property_editor.h"
#include "app/module_views/plugin/plugin_thumbnail.h"
#include "app/views/registrations.h"
#include "app/module_views/plugin/plugin_view.h"
#include "app/ui/shell_hooks.h"
#include "app/module_views/script/event_processor_view.h"
#include "app/module_views/mixer/mixer_view.h"
#include "app/module_views/scope/scope_view.h"
#include "app/module_views/xfade/xfade_view.h"

namespace Tessaline
{
namespace
{
// Does its work in the constructor of the one global object below, so linking this file in is
// enough and nobody has to call it.
struct Install
{
    Install()
    {
        // Works on a copy of the current table. Other code that installs entries later must start
        // from the current table in the same way, or it would drop these.
        ModuleViewServices services = GetModuleViewServices();
        services.createEventMonitorView = &CreateEventMonitorView;
        services.createEventPlayerView = &CreateEventPlayerView;
        services.createPluginView = &CreatePluginView;
        services.createEventProcessorView = &CreateEventProcessorView;
        services.updateGenericView = &UpdateGenericView;
        services.genericViewMessage = &GenericViewMessage;
        services.genericViewDragOver = &GenericViewDragOver;
        services.createScopeView = &CreateScopeView;
        services.createBandSplitView = &CreateBandSplitView;
        services.createMixerView = &CreateMixerView;
        services.createXfadeView = &CreateXfadeView;
        services.createKeySplitView = &CreateKeySplitView;
        services.createAudioDeckView = &CreateAudioDeckView;
        services.createGroupView = &CreateGroupView;
        InstallModuleViewServices(services);
        EditorServices editor = GetEditorServices();
        // The entry returns a pointer while CreatePlayerView returns a reference, so the lambda
        // takes the address.
        editor.createPlayerView = [](Instance& instance, Engine::Root& root) -> Strova::Object*
        { return &CreatePlayerView(instance, root); };
        // The entry above was set on a local copy and takes effect only with this call.
        InstallEditorServices(editor);
        using ShowProperties = void (*)(Strova::RAZ::Object&, const Strova::Array<PluginID>&);
        // The cast names the exact signature wanted, so a function with other overloads still
        // resolves to this one.
        g_showpluginpropertyeditor = static_cast<ShowProperties>(&ShowPluginPropertyEditor);
        // The lambda gives the hook its plain shape: one editor in, nothing out.
        g_openpluginwindow = [](Editor& editor) { OpenPluginEditor(editor); };
        using Capture = void (*)(Engine::Module&, bool);
        // CapturePluginThumbnail also has a form that takes a sink, so its bare address would be
        // ambiguous; the cast picks the form with two arguments.
        g_capturepluginthumbnail = static_cast<Capture>(&CapturePluginThumbnail);
    }
} g_install;
} // namespace
} // namespace Tessaline
