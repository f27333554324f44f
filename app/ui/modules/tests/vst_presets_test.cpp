// The VST preset extension over a small back end of the namespace "presettest": the
// installed-only listing against the plug-in registry's records, the registration, chunk
// packages written by a Python model, and the preview run on the fake loop's clock.
#include "app/ui/modules/plugins_extension.h"
#include "app/ui/modules/vst_presets.h"
#include "app/ui/modules/tests/fake_database_view.h"
#include "app/ui/modules/tests/numbered_database.h"
#include "app/tests/fake_lirrow.h"

#include "engine/global_notification.h"
#include "engine/players/offline_renderer.h"
#include "engine/plugins/plugin.h"
#include "engine/plugins/plugin_record.h"
#include "engine/plugins/registry_impl.h"
#include "nimbrel/metadata.h"
#include "nimbrel/tests/nimbrel_fixture.h"
#include "platform/panels/panels.h"
#include "quib/settings.h"
#include "strova/data/checksum.h"
#include "strova/file/resource_pool.h"
#include "strova/system/osx/osx_app.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Strova;
using namespace NimbrelTest;
using Tessaline::VstPresets;
namespace Lirrow = Tessaline::Lirrow;
namespace Field = Tessaline::Engine::PluginRecord;
namespace Panels = Platform::Panels;

constexpr char kDomainName[] = "presettest";
// Must be the same text as kDomainName: the namespace is registered by name and the databases are
// retrieved by this key.
constexpr Key kDomain("presettest");
// The class key picks the schema a database opens with; SetUp enters one for each of the three.
constexpr u32 kPresetClass = 11;
constexpr u32 kPlainClass = 12;
constexpr u32 kPluginsClass = 13;

// "VSTs" is the name whose key is the preset column's (0x7C8DA475).
const char kPresetSchema[] = R"(<Properties extensions="VstPresets"/>
<Structure><UInt32 id="VSTs"/><CString id="Name"/></Structure>)";
// Preset records without the plug-in column.
const char kPlainSchema[] = R"(<Properties extensions="VstPresets"/>
<Structure><CString id="Name"/></Structure>)";
// Names two extensions in one attribute, separated by a semicolon; the registration test relies on
// their order.
const char kPluginsSchema[] = R"(<Properties extensions="Plugins;PluginsCommunity"/>
<Structure><UInt64 id="InternalID"/></Structure>)";

using PresetDB = ModulesTest::NumberedDB;

// The notification sink captures nothing, so its texts go to a static list it can reach without
// the test object. The list outlives a test, which is why SetUp empties it.
std::vector<std::wstring>& Posted()
{
    static std::vector<std::wstring> posted;
    return posted;
}

class VstPresetsTest : public NimbrelFixture
{
protected:
    void SetUp() override
    {
        NimbrelFixture::SetUp();
        // The schemas are held outside the fixture and looked up by class, so they are entered
        // before a test retrieves a database.
        PresetDB::schemas[kPresetClass] = kPresetSchema;
        PresetDB::schemas[kPlainClass] = kPlainSchema;
        PresetDB::schemas[kPluginsClass] = kPluginsSchema;
        Posted().clear();
        // The sink in place before is kept, so TearDown can put it back.
        previousSink = Tessaline::InstallGlobalNotification(
            [](ArrayViewOfType<const wchar_t> text) { Posted().emplace_back(text.data, text.size); });
        registry = &Tessaline::Engine::PluginRegistry::Aquire(false);
        // No plug-in counts as installed until a test calls AddPlugin.
        Registry().m_records.Clear();
        // Dialogs go to the fake, which notes each request and replies from its prepared answers,
        // so no test waits for a user.
        Panels::SetBackend(&panels);
        // Each of the three is built on the one before: file system, resource pool, then the
        // toolkit library. TearDown releases them the other way round.
        files = Strova::File::FileSystem::Create(false);
        pool = Strova::File::ResourcePool::Create(Strova::ArrayViewOfType<const char>("presets"), *files);
        toolkit = &Strova::RAZ::AquireLibrary(*pool, Strova::RAZ::Core::Configuration());
    }
    void TearDown() override
    {
        toolkit = Reference<Strova::RAZ::Library>();
        pool = Reference<Strova::File::ResourcePool>();
        files = Reference<Strova::File::FileSystem>();
        // The fake is a member of this fixture, so the backend must be taken out before the
        // fixture is destroyed.
        Panels::SetBackend(nullptr);
        // The modifier keys are held by the application object. Without the reset, the Shift set
        // by the dialog test would still be down in later ones.
        System::OSX::App::Acquire().m_modifiers = 0;
        Registry().m_records.Clear();
        registry = Reference<Tessaline::Engine::PluginRegistry>();
        Tessaline::InstallGlobalNotification(previousSink);
        NimbrelFixture::TearDown();
    }
    Tessaline::Engine::PluginRegistryImplBase& Registry()
    {
        return static_cast<Tessaline::Engine::PluginRegistryImplBase&>(*registry);
    }
    // Adds just the format and the identifier, the two values by which presets are matched to
    // plug-ins. It sends no signal: an open database learns of the plug-in when the test notifies
    // or refreshes.
    void AddPlugin(Key format, u32 id)
    {
        Data::Dynamic& record = Registry().m_records.Push(Data::Dynamic());
        Field::SetU32(record, Field::kFormat, format.value);
        Field::SetU32(record, Field::kPluginID, id);
    }
    // The namespace and the extensions are registered before the database is retrieved, so the
    // class can be created and the extensions its schema names are known. The cast holds because
    // the namespace creates nothing but PresetDB.
    Reference<PresetDB> OpenPresets(u32 classKey = kPresetClass)
    {
        Open();
        session->RegisterNamespace(kDomainName, &Nimbrel::EnumNull, &Nimbrel::Create<PresetDB>);
        Tessaline::RegisterVeskNimbrelExtensions();
        Reference<Nimbrel::Database> database = session->Retrieve(kDomain, Key(classKey));
        return Reference<PresetDB>(static_cast<PresetDB*>(database.Get()));
    }
    // Adds presets of these plug-ins, named by their letters, in row order.
    static void AddPresets(PresetDB& database, const std::vector<std::pair<std::string, u32>>& presets)
    {
        // Rows count from 0 and items from 1 in the order given, so the first preset is row 0 in
        // Listed and item 1 in the chunk calls.
        for (const auto& [name, plugin] : presets)
        {
            Reference<Data::Dynamic> metadata(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
            Nimbrel::SetMetaData(*metadata, Nimbrel::UInt32, Lirrow::kVstID, plugin, false);
            Nimbrel::SetMetaData(*metadata, Nimbrel::CString, Lirrow::kName, View(name), false);
            Nimbrel::Database::Chunks chunks;
            chunks.Insert(Nimbrel::kMetaData, Nimbrel::EncodeMetaData(*metadata));
            database.AddItem(chunks);
        }
    }
    // Returns the row numbers of the current content in listing order, so a comparison checks the
    // order as well as the selection.
    static std::vector<u32> Listed(Nimbrel::Database& database)
    {
        const Quib::Database::Table::Results& content = database.GetTable().GetContent();
        return std::vector<u32>(content.rows.begin(), content.rows.end());
    }
    // Takes the first extension. The preset schemas name VstPresets alone, so the cast fits them
    // but not the plug-ins' class.
    static VstPresets& Extension(Nimbrel::Database& database)
    {
        return static_cast<VstPresets&>(*database.GetExtensions()[0]);
    }

    Reference<Tessaline::Engine::PluginRegistry> registry;
    Tessaline::GlobalNotificationSink previousSink = nullptr;
    Panels::Fake panels;
    Reference<Strova::File::FileSystem> files;
    Reference<Strova::File::ResourcePool> pool;
    Reference<Strova::RAZ::Library> toolkit;
};

TEST_F(VstPresetsTest, InstalledOnlyListsPresetsOfInstalledVst2PluginsAndFollowsTheOption)
{
    Reference<PresetDB> database = OpenPresets();
    // Rows 0 and 2 belong to plug-in 7 and row 1 to plug-in 3, so a listing shows at a glance
    // which plug-in counted.
    AddPresets(*database, {{"a", 7}, {"b", 3}, {"c", 7}});
    database->Refresh();
    EXPECT_TRUE(Listed(*database).empty()) << "no VST2 plug-in known: nothing listed";

    // The identifier matches here but the format does not, so a match on the identifier alone
    // would wrongly list rows 0 and 2.
    AddPlugin(Tessaline::Engine::kFormatVST3, 7);
    registry->GetSignal().Notify(Tessaline::Engine::PluginRegistry::kListChanged);
    EXPECT_TRUE(Listed(*database).empty()) << "a VST3 plug-in of that identifier does not count";

    AddPlugin(Tessaline::Engine::kFormatVST2, 7);
    registry->GetSignal().Notify(Tessaline::Engine::PluginRegistry::kScanFinished);
    // The record is already in the registry at this point; the listing is still empty because the
    // end of a scan does not relist.
    EXPECT_TRUE(Listed(*database).empty()) << "only notification 2 refreshes";
    registry->GetSignal().Notify(Tessaline::Engine::PluginRegistry::kListChanged);
    EXPECT_EQ(Listed(*database), (std::vector<u32>{0, 2})) << "a new plug-in refreshes the listing, in row order";

    // The option's action: store and refresh; the new extension reads the setting.
    VstPresets::StoreInstalledOnly(false);
    database->Refresh();
    EXPECT_EQ(Listed(*database), (std::vector<u32>{0, 1, 2}));
    EXPECT_FALSE(Extension(*database).IsInstalledOnly());
    const ArrayViewOfType<const u8> stored =
        Quib::Detail::GetSetting(library->GetSettings(), VstPresets::kInstalledOnlySetting);
    // The setting is a single byte, 0 for off.
    ASSERT_EQ(stored.size, 1u);
    EXPECT_EQ(stored[0], 0u) << "the choice is kept in the settings, which outlive the run";
}

TEST_F(VstPresetsTest, ATableWithoutThePluginColumnListsNothingWhileInstalledOnly)
{
    // Plug-in 7 is installed and the preset is given that identifier, so the empty listing can
    // come from nothing but the missing column.
    AddPlugin(Tessaline::Engine::kFormatVST2, 7);
    Reference<PresetDB> database = OpenPresets(kPlainClass);
    AddPresets(*database, {{"a", 7}});
    database->Refresh();
    EXPECT_TRUE(Listed(*database).empty());
}

TEST_F(VstPresetsTest, RegistrationMakesThreeExtensionsAndOneRenderHolder)
{
    Nimbrel::Session& s = Open();
    session->RegisterNamespace(kDomainName, &Nimbrel::EnumNull, &Nimbrel::Create<PresetDB>);
    // Registration runs twice to show that repeating it is harmless: the extensions are still
    // found, and the session still has one render holder and not two.
    for (int call = 0; call < 2; ++call)
    {
        Tessaline::RegisterVeskNimbrelExtensions();
        for (const char* name : {"Plugins", "VstPresets", "PluginsCommunity"})
            EXPECT_NE(s.FindExtension(Key(std::string_view(name))), nullptr) << name << " after call " << call + 1;
        u32 holders = 0;
        // Counts by the type of the entry's key, so a second holder under another name would be
        // found too.
        for (const auto& entry : s.GetEntries())
            if (entry.key.GetTypeIndex() == Data::Detail::TypeIndexOf<ObjectOf<VstPresets::RenderPreviewsFn>>()) ++holders;
        EXPECT_EQ(holders, 1u);
        ASSERT_NE(VstPresets::FindRenderPreviewsHolder(s), nullptr);
        EXPECT_EQ(VstPresets::FindRenderPreviewsHolder(s)->GetValue(), &VstPresets::RenderPreviews);
    }
    Reference<Nimbrel::Database> plugins = session->Retrieve(kDomain, Key(kPluginsClass));
    // One class can have several extensions, made in the order its schema names them. Both are of
    // the Plugins type, as the loop checks.
    ASSERT_EQ(plugins->GetExtensions().GetSize(), 2u) << "Plugins then PluginsCommunity";
    for (const Reference<Nimbrel::Extension>& extension : plugins->GetExtensions())
        EXPECT_TRUE(extension->Is<Tessaline::Plugins>());
}

// Chunk packages, written by a Python model of the format.
class ChunkPackageTest : public VstPresetsTest
{
protected:
    // The script gets the package path as sys.argv[1]; struct and sys are imported.
    std::wstring Package(const std::string& body)
    {
        // The file name is the same for every call, so a package has to be installed before the
        // next one is written.
        const std::string path = temp.Native("package.bin");
        // The two keys in k are those of the content and the preview, in that order. The body
        // writes through out, which is closed afterwards so that the installer finds the whole
        // file.
        const std::string script = "import struct, sys\nk = [0xD3799980, 0xC28C7547]\nout = open(sys.argv[1], 'wb')\n" + body +
                                   "\nout.close()\n";
        const Testing::PythonRun run = Testing::RunPython(script, {}, {path});
        EXPECT_EQ(run.status, 0) << run.err;
        return std::wstring(path.begin(), path.end());
    }
    // The progress variable belongs to the caller and is written during the installation, so a
    // test can look at its last value.
    bool Install(const std::wstring& path, Nimbrel::Database& database, float& progress)
    {
        Quib::DownloadManager::Item item;
        return VstPresets::InstallChunkPackage(item, {path.data(), u32(path.size())}, progress, database);
    }
    static std::string Native(const Array<wchar_t>& path) { return std::string(path.begin(), path.end()); }
    // Every file below the folder, relative to it.
    static std::vector<std::string> Files(const std::string& folder)
    {
        std::vector<std::string> files;
        // A folder that was never made counts as having no files; the iterator would throw on it.
        if (!std::filesystem::exists(folder)) return files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            if (entry.is_regular_file()) files.push_back(entry.path().string().substr(folder.size()));
        return files;
    }

    Testing::TempFolder temp;
};

TEST_F(ChunkPackageTest, WritesEveryChunkOfEveryItemIntoItsFolder)
{
    Reference<PresetDB> database = OpenPresets();
    // After 16 bytes come the number of keys, 2, and the keys. The item record is the identifier 5
    // followed by a length and the bytes for each key in turn: 3 with "abc" for the content, 0 for
    // the preview. Eight more bytes close the package.
    const std::wstring path = Package("out.write(bytes(16) + bytes([2]) + struct.pack('<2I', *k))\n"
                                      "out.write(struct.pack('<Ii', 5, 3) + b'abc' + struct.pack('<i', 0))\n"
                                      "out.write(b'tailtail')");
    float progress = -1;
    ASSERT_TRUE(Install(path, *database, progress));
    EXPECT_EQ(progress, 0.0f) << "one item: progress is set once, at its start";
    const std::string folder = Native(database->GetItemFolder(5));
    std::ifstream content(Native(database->GetChunkPath(5, Lirrow::kContent)), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(content), {}), "abc");
    EXPECT_TRUE(std::filesystem::exists(Native(database->GetChunkPath(5, Lirrow::kPreview))));
    // A length of 0 still makes a file, an empty one, so the item ends up with two files.
    EXPECT_EQ(std::filesystem::file_size(Native(database->GetChunkPath(5, Lirrow::kPreview))), 0u);
    EXPECT_EQ(Files(folder).size(), 2u);

    // Two items: the second starts at (R - left) / (R - 8) of the bytes after the keys.
    const std::wstring two = Package("out.write(bytes(16) + bytes([1]) + struct.pack('<I', k[0]))\n"
                                     "out.write(struct.pack('<Ii', 8, 4) + b'wxyz')\n"
                                     "out.write(struct.pack('<Ii', 9, 1) + b'q' + b'tailtail')");
    struct Progress
    {
        float* value;
        std::vector<float> seen;
    };
    ASSERT_TRUE(Install(two, *database, progress));
    // The first item takes 4 + 4 + 4 = 12 bytes and the second 4 + 4 + 1 = 9, with 8 closing
    // bytes, so R is 29. When the second item starts, 17 bytes are left: (29 - 17) / (29 - 8) = 12
    // / 21, about 0.57.
    EXPECT_FLOAT_EQ(progress, float(12.0 / (12 + 9 + 8 - 8))) << "written last for the second item";
    std::ifstream second(Native(database->GetChunkPath(9, Lirrow::kContent)), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(second), {}), "q");
}

TEST_F(ChunkPackageTest, DamagedPackagesFailAndWriteNothing)
{
    Reference<PresetDB> database = OpenPresets();
    // The first case is a valid package without items, 33 bytes long, and succeeds; the others
    // must fail. In the last one, item 5 is complete, but after the two bytes of item 6 just one
    // byte remains before the closing eight, too few for the next length. Nothing of item 5 may be
    // on disk either, so the package has to be checked to its end before the first file is
    // written.
    struct Case
    {
        const char* what;
        std::string body;
        bool result;
    } cases[] = {
        {"no item record: 17 + 4K + 8 bytes", "out.write(bytes(16) + bytes([2]) + struct.pack('<2I', *k) + b'tailtail')", true},
        {"fewer than 9 bytes", "out.write(bytes(8))", false},
        {"the key list cut short", "out.write(bytes(16) + bytes([200]) + bytes(40))", false},
        {"a negative length",
         "out.write(bytes(16) + bytes([1]) + struct.pack('<I', k[0]) + struct.pack('<Ii', 5, -2) + bytes(12))", false},
        {"a length past the end",
         "out.write(bytes(16) + bytes([1]) + struct.pack('<I', k[0]) + struct.pack('<Ii', 5, 1000) + bytes(12))", false},
        {"cut inside the second item",
         "out.write(bytes(16) + bytes([2]) + struct.pack('<2I', *k) + struct.pack('<Ii', 5, 1) + b'a' + "
         "struct.pack('<i', 0) + struct.pack('<Ii', 6, 2) + b'bbb' + bytes(8))",
         false},
    };
    // Looks below the folder of the whole database and not of one item, so a stray file under any
    // identifier is noticed.
    const std::string root = Native(database->GetContentFolder());
    for (const Case& c : cases)
    {
        float progress = -1;
        EXPECT_EQ(Install(Package(c.body), *database, progress), c.result) << c.what;
        EXPECT_TRUE(Files(root).empty()) << c.what << ": nothing written";
    }
}

TEST_F(ChunkPackageTest, ConcurrentInstallWritesProgressTheManagerReads)
{
    Reference<PresetDB> database = OpenPresets();
    // 200 items of 4 + 4 + 1 = 9 bytes make 1800 bytes of records. The last item starts after 1791
    // of them, so the final progress is 1791 / 1800 = 0.995, which the bound of 0.99 below allows
    // for.
    const std::wstring path = Package("out.write(bytes(16) + bytes([1]) + struct.pack('<I', k[0]))\n"
                                      "for i in range(200): out.write(struct.pack('<Ii', i + 1, 1) + b'x')\n"
                                      "out.write(b'tailtail')");
    float progress = 0;
    std::atomic<bool> done{false};
    std::thread installer([&] {
        Install(path, *database, progress);
        done = true;
    });
    float last = 0;
    // Reads the number while the other thread is still installing. Relaxed order is enough,
    // because nothing else is read on the strength of the value.
    while (!done)
        last = std::atomic_ref<float>(progress).load(std::memory_order_relaxed);
    // The plain read of progress below is allowed once the thread has been joined.
    installer.join();
    // The installation may finish before the loop reads anything, leaving last at 0, so just the
    // upper bound can be checked.
    EXPECT_LE(last, 1.0f);
    EXPECT_GT(progress, 0.99f);
}

// The preview run.
class PreviewTest : public ChunkPackageTest
{
protected:
    // Writes the chunk file of the item.
    void WriteChunk(Nimbrel::Database& database, u32 id, Key chunk, const std::string& bytes)
    {
        // The stream makes no directories, so the item's folder has to exist first. The temporary
        // stream closes at the end of its statement, so the chunk is complete when this returns.
        std::filesystem::create_directories(Native(database.GetItemFolder(id)));
        std::ofstream(Native(database.GetChunkPath(id, chunk)), std::ios::binary) << bytes;
    }
    // A preset of an empty plug-in module, which opens into the run's plug-in module.
    std::string PluginPreset()
    {
        const std::string path = temp.Native("empty");
        // The plug-in module is created in the renderer's network, so the renderer is declared
        // first and destroyed last.
        auto renderer = Tessaline::Engine::OfflineRenderer::Create(Array<wchar_t>(), library->GetResources());
        Reference<Tessaline::Engine::Plugin> plugin(Tessaline::Engine::Plugin::Create(renderer->GetNetwork()));
        const std::wstring wide(path.begin(), path.end());
        EXPECT_TRUE(static_cast<Zove::Module&>(*plugin).Save({wide.data(), u32(wide.size())}, false));
        // The module gives the file its own extension.
        for (const auto& entry : std::filesystem::directory_iterator(temp.Native("")))
            if (entry.path().stem() == "empty")
            {
                std::ifstream file(entry.path(), std::ios::binary);
                return std::string(std::istreambuf_iterator<char>(file), {});
            }
        // Reports the failure here; the empty text returned then cannot be mistaken for a preset.
        ADD_FAILURE() << "no preset written";
        return {};
    }
    // Stores the paths function before making the query. Without it a run stops with "GetPathsFn
    // not found", as one of the tests below shows.
    Reference<Nimbrel::Query> Query(Nimbrel::Database& database)
    {
        VstPresets::StorePathsFn(database, &VstPresets::GetItemPaths);
        return Nimbrel::Query::Create(database);
    }
    // The setting holds two bytes a character, low byte first, so "a" is stored as 61 00. The zero
    // high byte makes this good for ASCII paths only.
    void StoreLame(const std::string& path)
    {
        Array<u8> bytes;
        for (char c : path)
        {
            bytes.Push(u8(c));
            bytes.Push(0);
        }
        Quib::Detail::StoreSetting(library->GetSettings(), VstPresets::kLameSetting, bytes.GetView());
    }
    // Takes the low byte of each pair, undoing StoreLame. A setting that is missing or empty reads
    // as "".
    std::string StoredLame()
    {
        const ArrayViewOfType<const u8> bytes = Quib::Detail::GetSetting(library->GetSettings(), VstPresets::kLameSetting);
        std::string text;
        for (u32 i = 0; i + 1 < bytes.size; i += 2)
            text.push_back(char(bytes[i]));
        return text;
    }
};

TEST_F(PreviewTest, CollectsPresetsWithoutPreviewAndLoadsOnePerTickHighestPluginFirst)
{
    // Lists every preset, as these tests put no plug-in into the registry.
    VstPresets::StoreInstalledOnly(false);
    Reference<PresetDB> database = OpenPresets();
    AddPresets(*database, {{"a", 7}, {"b", 3}, {"c", 7}, {"d", 7}, {"e", 3}});
    database->Refresh();
    const std::string preset = PluginPreset();
    // Items 1 to 4 are a to d. With the preview written for d and no content for e, the presets a,
    // b and c are left to render.
    for (u32 id : {1u, 2u, 3u, 4u})
        WriteChunk(*database, id, Lirrow::kContent, preset);
    WriteChunk(*database, 4, Lirrow::kPreview, "mp3"); // d has its preview
    // e has no preset file
    const std::string lame = temp.Native("lame");
    // A file that merely exists is enough for the stored location to be accepted without a dialog.
    std::ofstream(lame) << "#!";
    StoreLame(lame);

    Reference<Nimbrel::Query> query = Query(*database);
    VstPresets::RenderPreviews(*query);
    EXPECT_TRUE(panels.requests.empty()) << "a stored LAME without Shift asks nothing";
    ASSERT_EQ(Posted(), (std::vector<std::wstring>{L"Rendering 3 previews"}));
    Posted().clear();
    for (int tick = 0; tick < 5; ++tick)
        Tick();
    // Plug-in 7 comes before 3, and within a plug-in the last preset comes first: c, a, then b.
    // The number remaining counts within the plug-in, so c leaves 1, a leaves 0, and b, alone in
    // its group, leaves 0 again. Three ticks load and the fourth completes; the fifth must add
    // nothing.
    EXPECT_EQ(Posted(), (std::vector<std::wstring>{L"Renderering c (1 remaining)", L"Renderering a (0 remaining)",
                                                  L"Renderering b (0 remaining)", L"Render Previews: Completed"}));
}

TEST_F(PreviewTest, NothingToRenderAndMissingPathsEndAtOnce)
{
    VstPresets::StoreInstalledOnly(false);
    Reference<PresetDB> database = OpenPresets();
    AddPresets(*database, {{"a", 7}});
    database->Refresh();
    // Made directly and not through the helper, so the database has no paths function yet.
    Reference<Nimbrel::Query> query = Nimbrel::Query::Create(*database);
    VstPresets::RenderPreviews(*query);
    EXPECT_EQ(Posted(), (std::vector<std::wstring>{L"GetPathsFn not found"}));

    Posted().clear();
    // With both chunks on disk there is nothing to do, whatever the files contain.
    WriteChunk(*database, 1, Lirrow::kContent, "x");
    WriteChunk(*database, 1, Lirrow::kPreview, "y");
    query = Query(*database);
    VstPresets::RenderPreviews(*query);
    EXPECT_EQ(Posted(), (std::vector<std::wstring>{L"Nothing to Render"}));
    EXPECT_TRUE(panels.requests.empty()) << "no dialog, though no LAME is stored";
    Tick(3);
    // Three ticks add no text, so a run that ends at once leaves nothing behind that would post
    // later.
    EXPECT_EQ(Posted().size(), 1u) << "no clock runs";
}

TEST_F(PreviewTest, TheLameDialogShowsWithoutALocationOrWithShiftAndItsAnswerIsStored)
{
    VstPresets::StoreInstalledOnly(false);
    Reference<PresetDB> database = OpenPresets();
    AddPresets(*database, {{"a", 7}});
    database->Refresh();
    // The file exists, so the preset is collected and counted; that it cannot be opened shows up
    // when its turn comes.
    WriteChunk(*database, 1, Lirrow::kContent, "not a preset");
    Reference<Nimbrel::Query> query = Query(*database);

    // Cancelled: the empty location is stored and the run goes on.
    StoreLame("/no/such/lame");
    // False means the dialog was cancelled. The stored path is then replaced by an empty one and
    // not kept, while rendering still starts.
    panels.answers = {{false, ""}};
    VstPresets::RenderPreviews(*query);
    ASSERT_EQ(panels.requests.size(), 1u);
    EXPECT_EQ(StoredLame(), "");
    EXPECT_EQ(Posted(), (std::vector<std::wstring>{L"Rendering 1 previews"}));
    // A single tick reports the preset that failed to open and, as it was the last, the end of the
    // run.
    Tick();
    EXPECT_EQ(Posted(), (std::vector<std::wstring>{L"Rendering 1 previews", L"Render Previews: could not open preset",
                                                  L"Render Previews: Completed"}));

    // A valid location asks again only while Shift is held.
    const std::string lame = temp.Native("lame");
    std::ofstream(lame) << "#!";
    StoreLame(lame);
    VstPresets::RenderPreviews(*query);
    // Still the one request from before: a location that exists is used without asking.
    EXPECT_EQ(panels.requests.size(), 1u);
    System::OSX::App::Acquire().m_modifiers = System::kModifierShift;
    // An accepted answer replaces the stored location even though that one was valid.
    panels.answers = {{true, "/usr/bin/lame"}};
    VstPresets::RenderPreviews(*query);
    EXPECT_EQ(panels.requests.size(), 2u);
    EXPECT_EQ(StoredLame(), "/usr/bin/lame");
}

TEST_F(PreviewTest, ASecondRunEndsTheFirst)
{
    VstPresets::StoreInstalledOnly(false);
    Reference<PresetDB> database = OpenPresets();
    AddPresets(*database, {{"a", 7}, {"b", 7}});
    database->Refresh();
    const std::string preset = PluginPreset();
    WriteChunk(*database, 1, Lirrow::kContent, preset);
    WriteChunk(*database, 2, Lirrow::kContent, preset);
    const std::string lame = temp.Native("lame");
    std::ofstream(lame) << "#!";
    StoreLame(lame);
    Reference<Nimbrel::Query> query = Query(*database);
    VstPresets::RenderPreviews(*query);
    // Both presets belong to plug-in 7, so this tick loads b, the later one, and leaves a waiting
    // in the first run.
    Tick();
    // Now b has a preview, so the second run collects a alone. Were the first run still alive, its
    // own a would be posted as well.
    WriteChunk(*database, 2, Lirrow::kPreview, "done");
    Posted().clear();
    VstPresets::RenderPreviews(*query);
    Tick(4);
    EXPECT_EQ(Posted(), (std::vector<std::wstring>{L"Rendering 1 previews", L"Renderering a (0 remaining)",
                                                  L"Render Previews: Completed"}))
        << "the first run's last preset is not loaded again, and the second collected afresh";
}
} // namespace

namespace
{
// The view side: the menu by access level, the option, the commands and the download class.
class PresetViewTest : public ChunkPackageTest
{
protected:
    // The registered install function holds the database, which the session waits for.
    void TearDown() override
    {
        lirrow.downloadClasses.clear();
        ChunkPackageTest::TearDown();
    }
    Reference<ModulesTest::FakeDatabaseView> MakeView(Nimbrel::Database& database)
    {
        Reference<ModulesTest::FakeDatabaseView> view(new (*Strova::Detail::kStandardAllocator)
                                                          ModulesTest::FakeDatabaseView(database));
        view->Equip();
        return view;
    }

    // Built with the fixture before SetUp and destroyed after TearDown, so it is in place for the
    // whole test.
    Testing::FakeLirrow lirrow;
};

TEST_F(PresetViewTest, TheMenuFollowsTheAccessLevel)
{
    Reference<PresetDB> database = OpenPresets();
    Reference<ModulesTest::FakeDatabaseView> view = MakeView(*database);
    using Entries = std::vector<std::string>;
    // The level is changed between menus on the same view, so the menu has to ask the database
    // each time it is built.
    database->access = Nimbrel::kRead;
    EXPECT_EQ(ModulesTest::FakeDatabaseView::Entries(*view->BuildMenu(Nimbrel::kMainMenu)),
              (Entries{"Show installed VSTs only", "View Entry"}));
    EXPECT_EQ(VstPresets::FindPathsFn(*database), nullptr) << "the paths function comes with write access";
    database->access = Nimbrel::kAdmin;
    const Entries admin = {"Select All", "Select None", "Results", "Download Presets", "Download Previews", "-",
                           "Generate Previews", "Upload Previews", "-", "Create Previews Package", "-",
                           "Show installed VSTs only"};
    EXPECT_EQ(ModulesTest::FakeDatabaseView::Entries(*view->BuildMenu(Nimbrel::kResultsMenu)), admin)
        << "the view's separator makes way for the section";
    // Write access differs from administration by one command, "Create Previews Package", and the
    // separator that goes with it.
    database->access = Nimbrel::kWrite;
    const Entries write = {"Select All", "Select None", "Results", "Download Presets", "Download Previews", "-",
                           "Generate Previews", "Upload Previews", "-", "Show installed VSTs only"};
    EXPECT_EQ(ModulesTest::FakeDatabaseView::Entries(*view->BuildMenu(Nimbrel::kResultsMenu)), write);
    ASSERT_EQ(view->visualisers.count(Lirrow::kProduct.value), 1u);
    // Calls the registered function for the first column with an empty key; it must return a real
    // object even for a value that names no plug-in.
    Reference<Strova::RAZ::Object> chip(&view->visualisers[Lirrow::kProduct.value](*database->GetTable().GetColumns()[0], Key()));
    EXPECT_FALSE(Strova::RAZ::Detail::IsNull(*chip));
}

TEST_F(PresetViewTest, CommandsPostWhatTheyFindAndTheOptionRelistsAtOnce)
{
    AddPlugin(Tessaline::Engine::kFormatVST2, 3);
    Reference<PresetDB> database = OpenPresets();
    AddPresets(*database, {{"a", 7}, {"b", 3}});
    database->Refresh();
    Reference<ModulesTest::FakeDatabaseView> view = MakeView(*database);
    // Plug-in 3 alone is installed, so just row 1, the preset b, is listed at first.
    EXPECT_EQ(Listed(*database), (std::vector<u32>{1}));

    Reference<Strova::RAZ::Menu> menu = view->BuildMenu(Nimbrel::kMainMenu);
    // Choosing the entry turns the option off, and the listing changes without a call to Refresh
    // from the test.
    ASSERT_TRUE(ModulesTest::FakeDatabaseView::Choose(*menu, "Show installed VSTs only"));
    EXPECT_EQ(Listed(*database), (std::vector<u32>{0, 1})) << "off: every record, at once";
    EXPECT_EQ(VstPresets::FindPathsFn(*database), &VstPresets::GetItemPaths);

    ASSERT_TRUE(ModulesTest::FakeDatabaseView::Choose(*menu, "Upload Previews"));
    EXPECT_EQ(Posted(), (std::vector<std::wstring>{L"Uploading 0 previews"}));
    // With nothing to upload, the run still needs one tick to report its end.
    Tick();
    EXPECT_EQ(Posted(), (std::vector<std::wstring>{L"Uploading 0 previews", L"Uploading complete"}));
    Tick(2);
    EXPECT_EQ(Posted().size(), 2u) << "the clock stopped";

    Posted().clear();
    // Neither item has its content on disk yet, so both are requested.
    ASSERT_TRUE(ModulesTest::FakeDatabaseView::Choose(*menu, "Download Presets"));
    std::filesystem::create_directories(Native(database->GetItemFolder(1)));
    std::filesystem::create_directories(Native(database->GetItemFolder(2)));
    // Both previews exist by the time they are asked for, so the second command finds nothing to
    // fetch.
    std::ofstream(Native(database->GetChunkPath(1, Lirrow::kPreview))) << "p";
    std::ofstream(Native(database->GetChunkPath(2, Lirrow::kPreview))) << "p";
    ASSERT_TRUE(ModulesTest::FakeDatabaseView::Choose(*menu, "Download Previews"));
    EXPECT_EQ(Posted(), (std::vector<std::wstring>{L"Requesting 2 items", L"Nothing to Download"}));

    Posted().clear();
    // The previews written above also leave this command without work.
    ASSERT_TRUE(ModulesTest::FakeDatabaseView::Choose(*menu, "Generate Previews"));
    EXPECT_EQ(Posted(), (std::vector<std::wstring>{L"Nothing to Render"})) << "the session's function, with the view's query";
}

TEST_F(PresetViewTest, TheDownloadClassConfirmsAndInstallsIntoTheViewsDatabase)
{
    Reference<PresetDB> database = OpenPresets();
    Reference<ModulesTest::FakeDatabaseView> view = MakeView(*database);
    // Making the view is what registered the download class; the test does not do so itself.
    ASSERT_EQ(lirrow.downloadClasses.count(VstPresets::kKey.value), 1u);
    const Tessaline::Lirrow::DownloadClass& functions = lirrow.downloadClasses[VstPresets::kKey.value];
    Strova::Array<Strova::u8> clientData;
    EXPECT_TRUE(functions.confirm(VstPresets::kKey, {}, clientData));
    // Lists the preview's key alone, so the two bytes must land in the preview file: a package
    // need not carry every kind of chunk.
    const std::wstring path = Package("out.write(bytes(16) + bytes([1]) + struct.pack('<I', k[1]))\n"
                                      "out.write(struct.pack('<Ii', 4, 2) + b'ok' + b'tailtail')");
    float progress = -1;
    // No database is passed here, so the file can reach the right folder only through the one the
    // registered function holds. Item 4 was not added to the table; its folder follows from the
    // identifier.
    EXPECT_TRUE(lirrow.Install(VstPresets::kKey.value, path, progress));
    std::ifstream file(Native(database->GetChunkPath(4, Lirrow::kPreview)), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "ok");
}
} // namespace
