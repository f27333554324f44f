// The plug-in browser over the product's own Scanlet run on every VST2 plug-in Debian installs
// here, read against Ardour's scanner: names, companies, channel counts and kinds. Beside them
// lie our own instrument (which the scan must not list) and a library that crashes when loaded.
#include "app/interface/tests/model_support.h"
#include "app/plugin_services.h"
#include "app/ui/modules/module_database_impl.h"
#include "app/ui/modules/plugin_browser.h"
#include "app/ui/modules/tests/menu_toolkit.h"
#include "app/ui/modules/tests/real_scan.h"
#include "engine/plugins/formats.h"
#include "engine/plugins/host_services.h"
#include "engine/plugins/plugin_processor.h"
#include "engine/plugins/plugin_record.h"
#include "engine/plugins/registry_impl.h"
#include "strova/glx/animation.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "testing/scanlet/ardour_scanner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <vector>

namespace
{
using namespace Tessaline;
using Strova::u32;
namespace RAZ = Strova::RAZ;
namespace Field = Engine::PluginRecord;
namespace fs = std::filesystem;

// Compares two independent readings of the same VST2 files. SetUp links the installed libraries
// into one folder, adds two that must not be listed, and runs the registry's scan to its end.
// ArdourEntries reads the installed files with the other scanner, and the test joins both sides by
// canonical path and plug-in id. Each match is then followed from the scan's fields through the
// database record to the browser's item. Open has to come after the scan, since the test reads the
// scanned plug-ins through the database and browser it creates.
std::string Narrow(const Strova::Array<wchar_t>& text) { return std::string(text.begin(), text.end()); }
std::string Text(Strova::ArrayViewOfType<const Strova::u8> bytes)
{
    // The length comes from the view, so the bytes need no terminator.
    return std::string(reinterpret_cast<const char*>(bytes.data), bytes.size);
}

// What Ardour's scanner reads from one plug-in of a file.
struct ArdourEntry
{
    // The file is the canonical path, the same text that starts the entry's key. The creator may
    // be empty, which the browser shows as "No Vendor".
    std::string file, name, creator;
    int inputs, outputs;
    bool instrument;
};

// The browser's root view: it places nothing here.
class RootView : public RAZ::Object
{
};

// SetUp leaves a finished scan in the registry, while the database, the root view and the browser
// stay empty until the test calls Open.
class ScanletBrowser : public ModulesTest::MenuToolkit
{
protected:
    void SetUp() override
    {
        // Some plug-ins reach for an X server when they load: name one nobody serves.
        setenv("DISPLAY", ":65535", 1);
        MenuToolkit::SetUp();
        library = OpenLibrary();
        ASSERT_FALSE(Engine::PluginRegistry::IsAwake()) << "the scan needs a registry of its own";
        const std::string shared = home.Native("shared/");
        // The Scanlet link goes under this same folder, so both the path and the link must be in
        // place before the scan starts.
        Strova::System::Detail::SetPath(Strova::System::kPathSharedSupport, Wide(shared).GetView());
        fs::create_directories(shared + "Morvaine/Tessaline/64bit");
        fs::create_symlink(TESSALINE_SCANLET, shared + "Morvaine/Tessaline/64bit/Scanlet");
        previousHost = Engine::PluginHost::Get();
        InstallPluginHostServices();
        Engine::RegisterPluginFormats();

        vst = home.Native("plugins/");
        fs::create_directories(vst);
        for (const char* folder : {"/usr/lib/vst", "/usr/lib/lxvst"})
        {
            ASSERT_TRUE(fs::is_directory(folder)) << folder << " is missing: scripts/setup installs Debian's plug-ins";
            for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            {
                // Folders are flattened by name, so where both hold the same name the first one
                // visited, /usr/lib/vst, wins.
                const fs::path link = vst + entry.path().filename().string();
                // The IEM suite's folder is in both.
                if (entry.path().extension() == ".so" && !fs::exists(link)) fs::create_symlink(entry.path(), link);
                // A subfolder keeps its own name but loses its inner levels: Suite/deep/a.so
                // becomes plugins/Suite/a.so. A subfolder without any .so file gets no folder
                // here.
                if (entry.is_directory() && !fs::exists(link))
                    for (const fs::directory_entry& inner : fs::recursive_directory_iterator(entry.path()))
                        if (inner.path().extension() == ".so")
                        {
                            fs::create_directories(link);
                            // create_symlink throws if the name is taken, so library names have to
                            // be unique within one subfolder's tree.
                            fs::create_symlink(inner.path(), link / inner.path().filename());
                        }
            }
        }
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(vst))
            if (entry.path().extension() == ".so") files.push_back(fs::canonical(entry.path()).string());
        // Too few installed libraries would leave the comparison with little to prove.
        ASSERT_GE(files.size(), 20u);
        // These two links are made after the file list is filled, so the registry's scan meets
        // them but Ardour's scanner is never given them.
        fs::create_symlink(TESSALINE_VST_INSTRUMENT, vst + "Tessaline.so");
        fs::create_symlink(TESSALINE_CRASHING_VST2, vst + "Crashing.so");

        registry = ModulesTest::RunRealScan(library->GetSettings(), vst, [this] { Tick(); });
        // The fatal failure keeps the test body from running on an empty registry.
        ASSERT_FALSE(registry.IsNull()) << "the scan ended";
    }
    void TearDown() override
    {
        // The browser goes before the root view it was created on, and the database before the
        // registry. All of them go before the formats and host services are withdrawn, and the
        // library, opened first, is released after those.
        browser = Strova::Reference<PluginBrowser>();
        probe = Strova::Reference<RootView>();
        database = Strova::Reference<ModuleDatabase>();
        registry = Strova::Reference<Engine::PluginRegistry>();
        Engine::PluginProcessor::UnregisterFormat(Strova::Key("VST2"));
        Engine::PluginProcessor::UnregisterFormat(Strova::Key("VST3"));
        Engine::PluginHost::Install(previousHost);
        library = Strova::Reference<Quib::Library>();
        MenuToolkit::TearDown();
    }
    static Strova::Array<wchar_t> Wide(const std::string& text)
    {
        // Each char becomes one wide character, which is exact for ASCII paths only.
        return Strova::Array<wchar_t>(std::wstring(text.begin(), text.end()).c_str());
    }
    // Ardour's reading of every file, each scanner run in a home of its own, all at once.
    std::map<std::string, ArdourEntry> ArdourEntries()
    {
        std::vector<std::future<std::string>> scans;
        for (const std::string& file : files)
            scans.push_back(std::async(std::launch::async, [file] {
                Testing::TempFolder ardourHome("ardour-browser");
                return Testing::Ardour::Scan(file, ardourHome);
            }));
        std::map<std::string, ArdourEntry> byFileAndId;
        for (size_t i = 0; i < files.size(); ++i)
        {
            // The futures were pushed in the order of the files, so index i pairs a result with
            // its path. The call blocks until that scan is done.
            std::vector<std::string> infos = Testing::Ardour::Infos(scans[i].get());
            // A plug-in that reaches for an X server in Ardour's scanner now and then dies of it.
            for (int again = 0; again < 2 && infos.empty(); ++again)
            {
                // Retries run one at a time, which makes three attempts per file at most. A file
                // that still yields nothing adds no entries, and the test then fails if the
                // registry did list a plug-in from it.
                Testing::TempFolder ardourHome("ardour-browser");
                infos = Testing::Ardour::Infos(Testing::Ardour::Scan(files[i], ardourHome));
            }
            for (const std::string& info : infos)
            {
                const auto attribute = [&](const char* name) { return Testing::Ardour::Attribute(info, name); };
                // The id is part of the key because one library can hold several plug-ins. stoi
                // throws if a channel count is not a number.
                byFileAndId[files[i] + "#" + attribute("id")] = {files[i], attribute("name"), attribute("creator"),
                                                                 std::stoi(attribute("n_inputs")),
                                                                 std::stoi(attribute("n_outputs")),
                                                                 attribute("is_instrument") == "1"};
            }
        }
        return byFileAndId;
    }
    static std::string Key(const Strova::Data::Dynamic& scan)
    {
        // Has to spell the key exactly as ArdourEntries does. The canonical path turns the link in
        // the test's folder back into the installed file, and the id is printed as a signed
        // number: a stored 0xFFFFFFFF becomes "-1".
        return fs::canonical(Narrow(Field::GetPath(scan))).string() + "#" +
               std::to_string(std::int32_t(Field::GetU32(scan, Field::kPluginID)));
    }
    PluginBrowser& Open(ModelTest::Rig& rig)
    {
        database = &ModuleDatabaseHolder::Acquire();
        probe = new (*Strova::Detail::kStandardAllocator) RootView();
        browser = CreatePluginBrowser(*probe, *rig.root, nullptr, *Strova::Detail::NullInstance<RAZ::Style>::instance);
        browser->OnUpdate();
        // The type filter off: every entry shows.
        RAZ::MouseDownMsg::Emit(browser->instrumentsButton, false, false);
        // Updated again after the click, so that the caller reads the list with the filter change
        // handled.
        browser->OnUpdate();
        return *browser;
    }
    // Returns the first match, or null. An item can still be in the map after it has exited, so a
    // matching name alone does not mean that it is shown.
    static PluginBrowser::Item* ItemNamed(const PluginBrowser& browser, const std::string& name)
    {
        for (const auto& item : browser.items)
            if (Narrow(RAZ::GetText(*item.value)) == name && !RAZ::HasExited(*item.value)) return item.value.Get();
        return nullptr;
    }

    // Constructed before SetUp runs and destroyed after TearDown, so the browser spends its whole
    // life within this scope.
    RAZ::AnimationScope still{false};
    Strova::Reference<Quib::Library> library;
    Strova::Reference<Engine::PluginRegistry> registry;
    Strova::Reference<ModuleDatabase> database;
    Strova::Reference<RootView> probe;
    Strova::Reference<PluginBrowser> browser;
    Engine::PluginHost::Services previousHost;
    std::string vst;
    std::vector<std::string> files;
};

TEST_F(ScanletBrowser, ListsDebiansPluginsAsArdourReadsThemAndSkipsOursAndTheCrashingOne)
{
    ASSERT_TRUE(fs::exists(Testing::Ardour::kScanner)) << Testing::Ardour::kInstall;
    const std::map<std::string, ArdourEntry> ardour = ArdourEntries();
    ASSERT_GE(ardour.size(), 20u);

    ModelTest::Rig rig;
    PluginBrowser& shown = Open(rig);
    ModuleDatabaseImpl& db = static_cast<ModuleDatabaseImpl&>(*database);
    // Holds pointers to the registry's entries, so the plug-in list must not change while the map
    // is in use.
    std::map<std::string, const Strova::Data::Dynamic*> scanned;
    for (const Strova::Data::Dynamic& scan : registry->GetPlugins())
    {
        const std::string path = Narrow(Field::GetPath(scan));
        EXPECT_EQ(path.find("Tessaline.so"), std::string::npos) << "our own plug-in is on the block list";
        EXPECT_EQ(path.find("Crashing.so"), std::string::npos);
        scanned[Key(scan)] = &scan;
    }

    // Each plug-in Ardour lists with even channel counts (Scanlet leaves mono ones out) has a
    // record with Ardour's reading, and the browser shows it under its company.
    u32 listed = 0;
    for (const auto& [key, entry] : ardour)
    {
        // The OR has its lowest bit set if either count is odd: 2 inputs and 1 output give 3 and
        // are skipped, while 0 and 2 give 2 and are compared.
        if ((entry.inputs | entry.outputs) & 1) continue;
        auto found = scanned.find(key);
        ASSERT_NE(found, scanned.end()) << "no record of " << key << " (" << entry.name << ")";
        const Strova::Data::Dynamic& scan = *found->second;
        // Inputs sit in bits 16 to 23 and outputs in bits 24 to 31, so a stereo effect reads
        // 0x0202 in the upper half. The outputs need no mask because the shift leaves only their
        // eight bits.
        const u32 io = Field::GetU32(scan, Field::kIO);
        EXPECT_EQ(Text(Field::GetField(scan, Field::kName)), entry.name) << key;
        EXPECT_EQ(Text(Field::GetField(scan, Field::kVendor)), entry.creator) << key;
        EXPECT_EQ(int((io >> 16) & 0xFF), entry.inputs) << key;
        EXPECT_EQ(int(io >> 24), entry.outputs) << key;
        // Any nonzero value counts as an instrument here, whereas the database record below
        // carries the same fact in bit 0 of its type flags.
        EXPECT_EQ(Field::GetU32(scan, Field::kFlags) != 0, entry.instrument) << key;

        const ModuleDatabase::Record* record = db.GetRecordByPluginID(ToInternalID(scan), nullptr);
        ASSERT_NE(record, nullptr) << key;
        EXPECT_EQ(Narrow(record->name), entry.name) << key;
        EXPECT_EQ((record->typeFlags & 1) != 0, entry.instrument) << key;
        PluginBrowser::Item* item = ItemNamed(shown, entry.name);
        ASSERT_NE(item, nullptr) << entry.name;
        // The stored vendor field stays empty for a plug-in without a creator; only the heading
        // puts "No Vendor" in its place.
        EXPECT_EQ(Narrow(RAZ::GetText(*item->vendor->header)), entry.creator.empty() ? "No Vendor" : entry.creator)
            << entry.name;
        ++listed;
    }
    // Entries with odd counts were skipped, so the size of Ardour's map does not show how many
    // were compared. This count does, as an entry reaches it only after its fatal assertions held.
    EXPECT_GE(listed, 20u);
    // Nothing is listed that Ardour does not know.
    for (const auto& [key, scan] : scanned)
        EXPECT_TRUE(ardour.count(key)) << key << " is not Ardour's";
    // The path check above covers the registry; this one covers what the browser shows.
    EXPECT_EQ(ItemNamed(shown, "Tessaline"), nullptr);

    // The crashing library is reported failed and the scan went on past it.
    const auto& failed = static_cast<Engine::PluginRegistryImpl&>(*registry).m_failed;
    bool crashed = false;
    // The keys are searched for the file name, since they may carry the folder around it. One
    // match is enough, and other failed entries do not matter.
    for (u32 i = 0; i < failed.GetSize(); ++i)
        crashed = crashed || Narrow(failed.GetKey(i)).find("Crashing.so") != std::string::npos;
    EXPECT_TRUE(crashed);
}
} // namespace
