// The plug-in host on the product's side: the registry of a product's instance reads the
// shared settings and the folder lists, follows them, and its scans run Scanlet over the
// user's VST folder and tell every instance what they found.
#include "app/folders.h"
#include "app_support.h"
#include "engine/groups/root.h"
#include "engine/plugins/host_services.h"
#include "engine/plugins/plugin_record.h"
#include "engine/plugins/registry_impl.h"
#include "quib/settings.h"
#include "strova/core/function.h"
#include "strova/system/files/system_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace AppTest;
using namespace Tessaline::Engine;
namespace fs = std::filesystem;

namespace
{
using Strings = std::vector<std::wstring>;

Strings Of(const Tessaline::FolderList& folders)
{
    Strings list;
    for (const WText& folder : folders)
        list.emplace_back(folder.GetData(), folder.GetSize());
    return list;
}

Tessaline::FolderList List(const Strings& folders)
{
    Tessaline::FolderList list;
    for (const std::wstring& folder : folders)
        list.Push(WText(folder.c_str()));
    return list;
}

// What the instance's network was told, oldest first.
Strings Messages(Tessaline::Instance& instance)
{
    Strings texts;
    for (WText text = instance.GetNetwork().GetNextMessage(); !text.Empty();
         text = instance.GetNetwork().GetNextMessage())
        texts.emplace_back(text.GetData(), text.GetSize());
    return texts;
}

bool Has(const Strings& texts, const std::wstring& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class PluginHostServices : public Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        Strova::System::Detail::SetPath(Strova::System::kPathCaches, Folder("caches/").GetView());
    }
};

// Scans in the product: the probing validator is the product's Scanlet, and the VST folder
// holds the recording VST2 plug-in.
class ProductScan : public PluginHostServices
{
protected:
    void SetUp() override
    {
        PluginHostServices::SetUp();
        const std::string scanlet = home.Native("shared/Morvaine/Tessaline/64bit/Scanlet");
        fs::create_directories(fs::path(scanlet).parent_path());
        fs::create_symlink(TESSALINE_PROBE_SCANLET, scanlet);
        fs::create_directories(vst);
        fs::create_symlink(TESSALINE_VST2_FIXTURE, vst + "Fixture.so");
    }
    static bool Scanning() { return PluginRegistry::IsAwake() && PluginRegistry::Aquire(false).IsScanning(); }

    const std::string vst = home.Native("plugins/");
};
} // namespace

TEST_F(PluginHostServices, FolderListsRoundTripThroughTheSettingsAndMarkTheChange)
{
    // Until the first instance makes the globals the host has no settings.
    EXPECT_EQ(PluginHost::GetSettings(), nullptr);
    Tessaline::Instance& first = Create(AddHost());
    Strova::File::PropertySet& settings = Quib::Library::Get()->GetSettings();
    EXPECT_EQ(PluginHost::GetSettings(), &settings);
    const PluginHost::Services& services = PluginHost::Get();

    // The store tells the settings' listeners, and the globals' rebuild takes the mark at once:
    // a listener ahead of theirs sees it set.
    const std::pair<bool, Strings> lists[] = {{false, {L"/a/", L"/b/"}}, {true, {L"/vst/"}}};
    for (const auto& [vst, folders] : lists)
    {
        Tessaline::g_pathschanged = false;
        bool marked = false;
        Strova::SignalListener<u32> listener(settings.GetSignal(),
                                             [&](u32) { marked = Tessaline::g_pathschanged; });
        listener.SetIndex(0);
        services.setUserFolders(vst, List(folders));
        EXPECT_TRUE(marked) << vst;
    }
    for (const auto& [vst, folders] : lists)
    {
        EXPECT_EQ(Of(services.getUserFolders(vst)), folders) << vst;
        EXPECT_EQ(Of(Tessaline::GetUserFolders(settings, vst)), folders) << vst;
    }
    EXPECT_NE(Quib::Detail::FindSetting(settings, Strova::Key("VstPaths_64")), nullptr);
    EXPECT_EQ(Quib::Detail::FindSetting(settings, Strova::Key("VstPaths64")), nullptr);

    // The product's folders: the running product's, or a named one beside it, made on request.
    EXPECT_EQ(Narrow(PluginHost::GetProductPath(Strova::System::kPathUserSupport, {}, false)),
              home.Native("support/Morvaine/Tessaline/"));
    const WText scanlet = PluginHost::GetProductPath(Strova::System::kPathCaches, L"Scanlet", true);
    EXPECT_EQ(Narrow(scanlet), home.Native("caches/Morvaine/Scanlet/"));
    EXPECT_TRUE(fs::is_directory(Narrow(scanlet)));

    // A posted text reaches every instance.
    Tessaline::Instance& second = Create(AddHost());
    Messages(first);
    Messages(second);
    PluginHost::Post(L"Found 2 VST plugins");
    EXPECT_TRUE(Has(Messages(first), L"Found 2 VST plugins"));
    EXPECT_TRUE(Has(Messages(second), L"Found 2 VST plugins"));

    // What this build does not have stays absent, and scans run one Scanlet at a time.
    EXPECT_EQ(services.allowFastRecall, nullptr);
    EXPECT_NE(services.getModuleProperties, nullptr) << "plug-ins are named from the module database";
    EXPECT_EQ(services.beginRendererAccess, nullptr);
    EXPECT_EQ(services.parallelScans, 1u);
}

TEST_F(ProductScan, TheRegistryScansTheStoredFoldersAndRescansFromTheRoot)
{
    // The settings hold the VST folder before the instance, and so its registry, exists.
    Strova::Reference<Quib::Library> library = OpenLibrary();
    Tessaline::SetUserFolders(library->GetSettings(), true, List({std::wstring(vst.begin(), vst.end())}));
    Tessaline::Instance& instance = Create(AddHost());
    library = Strova::Reference<Quib::Library>();
    ASSERT_TRUE(PluginRegistry::IsAwake());
    auto& registry = static_cast<PluginRegistryImpl&>(PluginRegistry::Aquire(false));
    EXPECT_EQ(Of(registry.m_folders), Strings({std::wstring(vst.begin(), vst.end())}));
    EXPECT_TRUE(registry.Status()) << "the registry file lies in the product's support folder";
    EXPECT_TRUE(fs::exists(home.Native("support/Morvaine/Tessaline/64bitPlugins.dat")));
    ASSERT_TRUE(Scanning()) << "a stored folder list scans at start-up";
    ASSERT_TRUE(TickUntil([] { return !Scanning(); }));
    ASSERT_EQ(registry.GetPlugins().GetSize(), 1u);
    const WText path = PluginRecord::GetPath(registry.GetPlugins()[0]);
    EXPECT_EQ(Narrow(path), vst + "Fixture.so");
    const Strings told = Messages(instance);
    EXPECT_TRUE(std::any_of(told.begin(), told.end(),
                            [](const std::wstring& text)
                            { return text.rfind(L"Found Fixture.so (", 0) == 0; }));
    EXPECT_TRUE(Has(told, L"Found 1 VST plugins"));

    // The project's rescan starts over: a full scan finds the plug-in again.
    using Rescan = Strova::ObjectOf<Strova::FnOfType<void()>>;
    Strova::Object* found = nullptr;
    instance.GetRoot().OnQueryObject(Strova::Address(Rescan::GetTypeIndex(), Root::kRescan), found);
    ASSERT_NE(found, nullptr);
    static_cast<Rescan*>(found)->GetValue()();
    ASSERT_TRUE(Scanning());
    EXPECT_TRUE(registry.GetPlugins().Empty());
    EXPECT_TRUE(fs::exists(home.Native("documents/Morvaine/Tessaline/vstlog.xls")));
    ASSERT_TRUE(TickUntil([] { return !Scanning(); }));
    EXPECT_EQ(registry.GetPlugins().GetSize(), 1u);
    EXPECT_TRUE(Has(Messages(instance), L"Found 1 VST plugins"));
}
