/*
 * Answers the plug-in host's service calls from plain fields that a test can set and read. The
 * constructor installs functions that capture nothing and reach the object through current, so one
 * host can serve at a time and it must outlive whatever calls the services. A changed field takes
 * effect at the next call.
 */
#include "engine/plugins/tests/fake_plugin_host.h"

#include <filesystem>

namespace Testing
{
using namespace Tessaline::Engine;

FakePluginHost* FakePluginHost::current = nullptr;

namespace
{
// Kinds without a name of their own share one folder, "other".
const char* KindName(Strova::System::Path kind)
{
    switch (kind)
    {
    case Strova::System::kPathCaches: return "caches";
    case Strova::System::kPathSharedSupport: return "shared";
    case Strova::System::kPathUserSupport: return "support";
    case Strova::System::kPathDocuments: return "documents";
    default: return "other";
    }
}
} // namespace

FakePluginHost::FakePluginHost()
{
    current = this;
    PluginHost::Services services;
    services.getSettings = [] { return &current->settings; };
    services.getUserFolders = [](bool vst) { return vst ? current->vstFolders : PluginHost::Folders(); };
    services.setUserFolders = [](bool vst, const PluginHost::Folders& folders)
    {
        // Folders of the other kind are neither stored nor counted, and reading them gives an
        // empty list.
        if (!vst) return;
        current->vstFolders = folders;
        ++current->folderWrites;
    };
    services.postGlobalNotification = [](PluginHost::WView text)
    { current->posted.emplace_back(text.data, text.size); };
    services.getProductPath = [](Strova::System::Path kind, PluginHost::WView product, bool create)
    {
        // Copies character by character, which keeps plain ASCII names only.
        const std::string name(product.data, product.data + product.size);
        const std::string folder = current->ProductFolder(kind, name);
        if (create) std::filesystem::create_directories(folder);
        return Strova::Array<wchar_t>(std::wstring(folder.begin(), folder.end()).c_str());
    };
    services.beginRendererAccess = []
    {
        if (current->desktop) ++current->beginAccess;
    };
    services.allowFastRecall = [](PluginHost::WView path, Strova::u32, PluginHost::Bytes)
    {
        const std::wstring wanted(path.data, path.size);
        // Compares the whole path exactly and ignores the other two arguments.
        for (const std::wstring& allowed : current->fastRecall)
            if (allowed == wanted) return true;
        return false;
    };
    services.getModuleProperties = [](Strova::u32 name, Strova::u32 id)
    {
        auto found = current->database.find({name, id});
        // An unknown pair gives an empty reference.
        return found == current->database.end() ? Strova::Reference<Strova::Data::Dynamic>() : found->second;
    };
    PluginHost::Install(services);
}

FakePluginHost::~FakePluginHost()
{
    // Replaced first, so that no installed function is left to read a null current.
    PluginHost::Install(PluginHost::Services());
    current = nullptr;
}

void FakePluginHost::SetParallelScans(Strova::u32 parallel)
{
    // Starts from the installed services, so the others stay as they are.
    PluginHost::Services services = PluginHost::Get();
    services.parallelScans = parallel;
    PluginHost::Install(services);
}

std::string FakePluginHost::ProductFolder(Strova::System::Path kind, const std::string& product) const
{
    // An empty product falls back to "Tessaline"; "Synth" under caches ends in
    // "caches/Maker/Synth/".
    return root.Native(KindName(kind)) + "/Maker/" + (product.empty() ? std::string("Tessaline") : product) + "/";
}

void FakePluginHost::SetVstFolders(const std::vector<std::string>& folders, bool notify)
{
    vstFolders.SetSize(0);
    for (const std::string& folder : folders)
        vstFolders.Push(Strova::Array<wchar_t>(std::wstring(folder.begin(), folder.end()).c_str()));
    // Comes after the list is filled, so listeners that read it find the new folders.
    if (notify) settings.GetSignal().Notify(Strova::u32(Strova::File::PropertySet::kRestored));
}
} // namespace Testing
