// The dispatcher's side pane for a root view: the plug-in browser over the view's root module,
// with the view's hints and the product sheet's "PluginBrowser" style.
#include "app/services.h"
#include "app/ui/hints.h"
#include "app/ui/modules/plugin_browser.h"
#include "app/views/root_view.h"
#include "app/views/vesk_styles.h"
#include "strova/glx/style_record.h"
#include "engine/module.h"

namespace Tessaline
{
namespace
{
Strova::Reference<Strova::Object> CreatePluginBrowserPane(Strova::Object& view, bool)
{
    auto* rootView = dynamic_cast<RootView*>(&view);
    // The sheet's handles are read only while a root view holds the singleton.
    if (!rootView || !veskstyles) return {};
    const Strova::RAZ::Style* style = veskstyles->pluginBrowser;
    Strova::Reference<Strova::Object> pane =
        CreatePluginBrowser(*rootView, rootView->GetModule(), rootView->hintFile.Get(),
                            style ? *style : *Strova::Detail::NullInstance<Strova::RAZ::Style>::instance);
    // The pane's tab in the side bar is the sheet's "plugins" icon (the main view reads it back).
    if (const Strova::RAZ::Style* tab = Strova::RAZ::Detail::ChildStyle(*veskstyles->sheet, Strova::Key("plugins")))
        if (auto* object = dynamic_cast<Strova::RAZ::Object*>(pane.Get()))
            object->OnStoreObject(SidePaneTabStyle(), Strova::Reference<Strova::Object>(const_cast<Strova::RAZ::Style*>(tab)));
    return pane;
}

[[maybe_unused]] const bool g_installed = [] {
    EditorServices services = GetEditorServices();
    services.createPluginBrowser = &CreatePluginBrowserPane;
    InstallEditorServices(services);
    return true;
}();
} // namespace
} // namespace Tessaline
