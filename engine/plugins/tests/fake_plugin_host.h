#pragma once
// The application's side of the plug-in host for tests: a settings property set of its own,
// the VST folder list it holds, the texts posted to the instances, and product folders under
// a temporary folder. Its users link engine.
#include "engine/plugins/host_services.h"
#include "testing/temp_folder.h"

#include <map>
#include <string>
#include <vector>

namespace Testing
{
class FakePluginHost
{
public:
    FakePluginHost();
    ~FakePluginHost();
    FakePluginHost(const FakePluginHost&) = delete;
    FakePluginHost& operator=(const FakePluginHost&) = delete;

    // Stores the folder list; with notify the settings tell their listeners as after decoding.
    void SetVstFolders(const std::vector<std::string>& folders, bool notify = true);
    // The product folder of the kind, as the registry and scanner see it.
    // The scan's parallel setting (1, or 2 with the optional feature).
    void SetParallelScans(Strova::u32 parallel);
    std::string ProductFolder(Strova::System::Path kind, const std::string& product = "") const;

    TempFolder root;
    Strova::File::PropertySet settings;
    Tessaline::Engine::PluginHost::Folders vstFolders;
    std::vector<std::wstring> posted;
    // How often the folder list was written back.
    unsigned folderWrites = 0;

    // The renderer's access bracket: counted while the desktop exists.
    bool desktop = true;
    unsigned beginAccess = 0;
    // The module database: its entries by key pair and the plug-ins allowed fast recall.
    std::map<std::pair<Strova::u32, Strova::u32>, Strova::Reference<Strova::Data::Dynamic>> database;
    std::vector<std::wstring> fastRecall;

    static FakePluginHost* current;
};
} // namespace Testing
