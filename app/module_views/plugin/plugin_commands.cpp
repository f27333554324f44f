// The plug-in view's "File" menu commands: versions, programs and collected presets, preset
// import, the database record's fast-recall flag and its XML export.
#include "app/folders.h"
#include "app/interface/insertion.h"
#include "app/interface/graph_queries.h"
#include "app/interface/structure.h"
#include "app/module_views/plugin/plugin_view.h"
#include "app/views/root_view.h"
#include "engine/plugins/plugin.h"
#include "engine/plugins/plugin_record.h"
#include "quib/library.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/file/path.h"
#include "strova/glx/bitmap_codecs.h"
#include "strova/glx/file_dialogs.h"
#include "strova/system/osx/screen.h"
#include "strova/glx/message.h"
#include "strova/system/files/file_system.h"
#include "zove/network.h"
#include "zove/transaction.h"

namespace Tessaline
{
namespace RAZ = Strova::RAZ;
using Strova::Key;
using Strova::u8;
using Strova::u32;
using WView = Strova::ArrayViewOfType<const wchar_t>;
using WText = Strova::Array<wchar_t>;

namespace
{
constexpr Key kDefault{"Default"}, kFastRecall{"FastRecall"};
// Where the XML export's folder is remembered in the global settings.
constexpr Key kExportFolder{u32(0xAEC2CE8Fu)};

// Reads the whole property set, puts the one byte under the key and hands the set back, so the
// record's other fields return as they were read.
void SetFlag(ModuleDatabase& database, PluginID id, Key key, u8 value)
{
    ModuleDatabase::Properties properties(database.GetProperties(id));
    Engine::PluginRecord::SetField(properties, key, Strova::ArrayViewOfType<const u8>(&value, 1));
    database.SetProperties(id, properties);
}

RootView* FindRootView(RAZ::Object& object)
{
    const RAZ::Object* none = Strova::Detail::NullInstance<RAZ::Object>::instance;
    // The search starts at the object itself and climbs parent by parent. The top of the tree may
    // answer with the shared null object instead of a null address, so both end the walk.
    for (RAZ::Object* o = &object; o && o != none; o = &o->GetParent())
        if (auto* root = dynamic_cast<RootView*>(o)) return root;
    return nullptr;
}
} // namespace

PluginID PluginViewImpl::GetPluginID() const { return PluginRecords::MakePluginID(plugin.GetProcessor()); }

void PluginViewImpl::SelectVersion(PluginID version)
{
    const ModuleDatabase::Record* record = database->GetRecordByPluginID(version, nullptr);
    if (!record) return;
    // Clearing comes first because the chosen version may be in this list too: set earlier, its
    // flag would be wiped again. Afterwards no other listed version keeps a 1.
    for (u32 i = 0; i < record->versions.GetSize(); ++i) SetFlag(*database, record->versions.GetValue(i), kDefault, 0);
    SetFlag(*database, version, kDefault, 1);
    iGroup* group = AquireParentInterface(plugin);
    // Without a parent group there is nowhere to put a replacement: the new default stays, and so
    // does the loaded plug-in.
    if (!group) return;
    WText label(L"Select ");
    label += Engine::GetLabel(plugin, WView());
    label += WView(L" version");
    Zove::Transaction transaction(plugin, label.GetView());
    Strova::Reference<Engine::Plugin> replacement(Engine::Plugin::Create(plugin.GetTopNetwork()));
    // The replacement gets the chosen version's properties before it enters the group, so it
    // already has them when it takes the old module's place.
    replacement->PreOpen(database->GetProperties(version));
    Replace(*group, plugin, *replacement);
}

PluginViewImpl::CollectedPresets* PluginViewImpl::FindCollectedPresets() const
{
    Strova::Object* found = nullptr;
    plugin.OnQueryObject(Strova::Address(CollectedPresets::GetTypeIndex(), Key()), found);
    // The type is checked before the cast, so an object of another kind counts as no collected
    // presets and callers need only test for null.
    return found && found->Is<CollectedPresets>() ? static_cast<CollectedPresets*>(found) : nullptr;
}

void PluginViewImpl::SelectCollectedPreset(u32 position)
{
    const CollectedPresets* collected = FindCollectedPresets();
    // Positions count from 0: with three presets, 2 is the last that loads and 3 does nothing.
    if (!collected || position >= collected->GetValue().GetSize()) return;
    PluginRecords::LoadCollectedPreset(plugin, collected->GetValue().GetValue(position).GetView());
}

void PluginViewImpl::CollectPresets()
{
    // Works by removal alone: the object at the address FindCollectedPresets asks for is taken
    // out, and no preset is read here.
    plugin.OnRemoveObject(Strova::Address(CollectedPresets::GetTypeIndex(), Key()));
}

void PluginViewImpl::ImportPresets(bool collected)
{
    WText folder = GetUserPresetsFolder(plugin);
    if (!Strova::System::Exists(folder.GetView())) Strova::System::CreateDirectory(folder.GetView());
    const WText chosen = RAZ::ShowFolderDialog(WText(WView(L"Select Import Folder")), folder);
    if (chosen.Empty()) return;
    ImportPresetsInto(chosen.GetView(), collected);
}

void PluginViewImpl::ImportPresetsInto(WView folder, bool collected)
{
    iStructure::Aquire(plugin.GetTopNetwork());
    // Remembered because the editor is closed for the whole run, in which preset after preset is
    // loaded into the live plug-in.
    const bool wasOpen = keeper.IsOpen();
    keeper.Close();
    {
        Zove::Transaction transaction(plugin.GetTopNetwork());
        // A snapshot of the plug-in's state: the loads below overwrite it, and the decode at the
        // end of this block puts it back.
        Strova::Array<u8> saved;
        {
            Strova::Data::Encoder encoder(saved);
            plugin.Encode(encoder);
        }
        RootView* root = FindRootView(*this);
        // Handles one preset: path first, then load, then save. A name that gives no path is
        // skipped before the load. The load runs at once, which is why the callers' lambdas may
        // capture their loop index by reference.
        auto write = [&](WView name, auto&& load)
        {
            WText path = PluginRecords::PresetFilePath(folder, name);
            if (path.Empty()) return;
            // The extension is added here: saving replaces whatever follows a name's last dot,
            // so "Pad 1.2" would be written as "Pad 1" and collide.
            path.Push(L'.');
            path += plugin.OnGetFileExtension().GetView();
            load();
            plugin.Save(path.GetView(), false);
            if (root) root->PurgeEditors();
        };
        if (collected)
        {
            if (const CollectedPresets* presets = FindCollectedPresets())
                for (u32 i = 0; i < presets->GetValue().GetSize(); ++i)
                    write(presets->GetValue().GetKey(i).GetView(),
                          [&] { PluginRecords::LoadCollectedPreset(plugin, presets->GetValue().GetValue(i).GetView()); });
        }
        else
        {
            const PluginRecords::ProgramNames& names = AquireProgramNames(plugin);
            for (u32 i = 0; i < names.GetSize(); ++i) write(names.GetKey(i).GetView(), [&] { SelectProgram(i); });
        }
        // Runs inside the transaction and after either loop, even when no preset was found, so the
        // import ends on the state it began with.
        Strova::Data::Decoder decoder(saved.GetView());
        plugin.Decode(decoder);
    }
    RAZ::Event::Emit(*this, kBrowseToEvent, std::move(*Strova::Data::MakeDynamic(Key("path"), WText(folder))));
    if (wasOpen) OpenEditor();
}

void PluginViewImpl::ToggleFastRecall()
{
    const PluginID id = GetPluginID();
    const auto flag = Engine::PluginRecord::GetField(database->GetProperties(id), kFastRecall);
    // A missing field reads as off, and only the lowest bit counts: 1 or 3 turns to 0, while 0, 2
    // or no field turns to 1.
    const bool on = !flag.Empty() && (flag[0] & 1) != 0;
    SetFlag(*database, id, kFastRecall, on ? 0 : 1);
}

void PluginViewImpl::SelectThumbnail()
{
    const WText types[] = {WText(WView(L"png")), WText(WView(L"bmp"))};
    const WText path = RAZ::ShowFileDialog(false, WText(WView(L"Select Image")), types, WText());
    if (path.Empty()) return;
    const Strova::Array<u8> bytes = Strova::File::Open(path.GetView());
    if (bytes.Empty()) return;
    const RAZ::Detail::DecodedBitmap bitmap =
        RAZ::Detail::DecodeBitmap(bytes.GetView(), static_cast<u32>(Strova::System::GetMaxDpiFactor()));
    // A file that is no picture gives no thumbnail rather than an empty one.
    if (Strova::Get<0>(bitmap).width <= 0 || Strova::Get<1>(bitmap).Empty()) return;
    database->SetThumbnail(GetPluginID(), bitmap, Key("Custom"));
}

void PluginViewImpl::ExportInfo()
{
    const PluginID id = GetPluginID();
    const WText recordPath = Engine::PluginRecord::GetPath(database->GetProperties(id));
    const WText name(Strova::Get<1>(Strova::File::SplitFilename(recordPath.GetView())));
    const WText types[] = {WText(WView(L"xml"))};
    const WText title(WView(L"Export XML"));
    Quib::Library* library = Quib::Library::Get();
    // With the library's settings the dialog also gets the key of the remembered export folder;
    // without a library it is shown with neither.
    const WText path = library ? RAZ::ShowFileDialog(library->GetSettings(), kExportFolder, true, title, types, name)
                               : RAZ::ShowFileDialog(true, title, types, name);
    if (path.Empty()) return;
    const Strova::Reference<Strova::Data::Dynamic> info = database->GetInfo(id);
    // A record without info is reported like a failed write; the null test stands first because
    // the export dereferences the info.
    if (info.IsNull() || !PluginRecords::ExportPluginInfo(*info, path.GetView())) SayNotSaved(*this, path.GetView());
}
} // namespace Tessaline
