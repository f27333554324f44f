/*
 * Fills a table of function pointers through which the plug-in host reaches the application's
 * settings, folders, notices and module names. The functions look up the library or the installed
 * lookup at each call and keep no copy, so they give empty answers while it is absent. The lookup
 * may therefore be installed before or after the table.
 */
#include "app/plugin_services.h"

#include "app/folders.h"
#include "engine/global_notification.h"
#include "engine/plugins/host_services.h"
#include "quib/library.h"
#include "quib/product_folders.h"
#include "strova/core/convert.h"
#include "strova/file/path.h"

namespace Tessaline
{
namespace
{
namespace Host = Engine::PluginHost;

Strova::File::PropertySet* Settings()
{
    Quib::Library* library = Quib::Library::Get();
    return library ? &library->GetSettings() : nullptr;
}

Host::Folders GetFolders(bool vst)
{
    Strova::File::PropertySet* settings = Settings();
    return settings ? GetUserFolders(*settings, vst) : Host::Folders();
}

// Without a library there is nowhere to store the folders, and the call does nothing.
void SetFolders(bool vst, const Host::Folders& folders)
{
    if (Strova::File::PropertySet* settings = Settings()) SetUserFolders(*settings, vst, folders);
}

// An empty `product` means the running product's own folder. Any other name is placed under the
// running product's vendor, so a named product is always sought beside this one. With no library
// the path is empty and nothing is created, even when `create` is set.
WText ProductPath(Strova::System::Path kind, WView product, bool create)
{
    Quib::Library* library = Quib::Library::Get();
    if (!library) return WText();
    const velmo::Product& running = library->GetProduct();
    WText path =
        product.Empty()
            ? GetAppFolder(running, kind)
            : velmo::Detail::GetPath(kind, Strova::ToWString(running.GetVendor()).GetView(), product);
    if (create) Strova::File::CreatePath(path.GetView());
    return path;
}
ModulePropertiesLookup g_moduleProperties = nullptr;

Strova::Reference<Strova::Data::Dynamic> ModuleProperties(Strova::u32 nameHash, Strova::u32 idHash)
{
    return g_moduleProperties ? g_moduleProperties(nameHash, idHash)
                              : Strova::Reference<Strova::Data::Dynamic>();
}
} // namespace

// Replaces any earlier lookup; null brings back the empty answer.
void InstallModulePropertiesLookup(ModulePropertiesLookup lookup) { g_moduleProperties = lookup; }

void InstallPluginHostServices()
{
    Host::Services services;
    services.getSettings = &Settings;
    services.getUserFolders = &GetFolders;
    services.setUserFolders = &SetFolders;
    services.postGlobalNotification = &PostGlobalNotification;
    services.getProductPath = &ProductPath;
    // One Scanlet at a time: no optional feature of this product says otherwise.
    services.parallelScans = 1;
    // A hosted plug-in is named as the module database names it.
    services.getModuleProperties = &ModuleProperties;
    Host::Install(services);
}
} // namespace Tessaline
