/*
 * Forwards each request through one process-wide table of function pointers. An unset entry is
 * checked for at the call and gives a neutral answer: null, an empty value, false or no action.
 * Callers therefore work the same before and without an installation.
 */
#include "engine/plugins/host_services.h"

namespace Tessaline::Engine::PluginHost
{
namespace
{
Services g_services;
} // namespace

// The table is copied whole, so a later Install replaces every entry, also with unset ones.
void Install(const Services& services) { g_services = services; }
const Services& Get() { return g_services; }

Strova::File::PropertySet* GetSettings() { return g_services.getSettings ? g_services.getSettings() : nullptr; }

Folders GetVstFolders() { return g_services.getUserFolders ? g_services.getUserFolders(true) : Folders(); }

void SetVstFolders(const Folders& folders)
{
    if (g_services.setUserFolders) g_services.setUserFolders(true, folders);
}

void Post(WView text)
{
    if (g_services.postGlobalNotification) g_services.postGlobalNotification(text);
}

Strova::Array<wchar_t> GetProductPath(Strova::System::Path kind, WView product, bool create)
{
    return g_services.getProductPath ? g_services.getProductPath(kind, product, create) : Strova::Array<wchar_t>();
}

bool AllowFastRecall(WView path, Strova::u32 format, Bytes id)
{
    // Without the service the answer is false, so the plug-in is opened anew instead of kept.
    return g_services.allowFastRecall && g_services.allowFastRecall(path, format, id);
}

Strova::Reference<Strova::Data::Dynamic> GetModuleProperties(Strova::u32 nameHash, Strova::u32 idHash)
{
    return g_services.getModuleProperties ? g_services.getModuleProperties(nameHash, idHash)
                                          : Strova::Reference<Strova::Data::Dynamic>();
}

void BeginRendererAccess()
{
    if (g_services.beginRendererAccess) g_services.beginRendererAccess();
}
} // namespace Tessaline::Engine::PluginHost
