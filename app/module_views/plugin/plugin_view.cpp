#include "app/module_views/plugin/plugin_view.h"

#include "engine/interfaces.h"
#include "engine/plugins/plugin.h"
#include "quib/interface_slot.h"
#include "strova/data/checksum.h"
#include "strova/file/path.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_record.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/system/osx/window.h"
#include "app/module_views/plugin/plugin_thumbnail.h"
#include "app/module_views/plugin/plugin_property_editor.h"
#include "app/module_views/view_styles.h"
#include "engine/plugins/plugin_record.h"
#include "app/ui/modules/module_database_impl.h"
#include "app/utilities.h"
#include "strova/system/osx/keys.h"
#include "strova/system/osx/screen.h"

namespace Tessaline
{
namespace RAZ = Strova::RAZ;
using Strova::Key;

namespace
{
constexpr Strova::ArrayViewOfType<const wchar_t> kMissing(L"Missing Plugin");
constexpr Key kFastRecall{"FastRecall"};

using ProgramNamesObject = Strova::ObjectOf<PluginRecords::ProgramNames>;


Strova::u32 IdentityOf(const Engine::PluginProcessor& processor)
{
    return Strova::Data::CalculateChecksum32(processor.GetPluginID());
}
} // namespace

PluginRecords::ProgramNames& AquireProgramNames(Engine::Module& module)
{
    const Strova::Address address(ProgramNamesObject::GetTypeIndex(), PluginRecords::kProgramNamesKey);
    Strova::Object* found = nullptr;
    module.OnQueryObject(address, found);
    if (!found)
    {
        found = new (*Strova::Detail::kStandardAllocator) ProgramNamesObject();
        module.OnStoreObject(address, Strova::Reference<Strova::Object>(found));
    }
    return static_cast<ProgramNamesObject*>(found)->GetValue();
}

PluginViewImpl::PluginViewImpl(Engine::Plugin& module, ModuleDatabase& database_)
    : Editor(module, 0), plugin(module), database(&database_), keeper(module)
{
    databaseListener = [this] { Refresh(); };
    databaseListener.Connect(database->GetChangeSignal());
    SetAxis(false, false, false, false);
    EnableAutoFit(true, true, true);
    EnableOnAttachDetachWindow(true);
    keeper.SetContext(kViewContexts[viewContext]);
}

PluginViewImpl::~PluginViewImpl() = default;

Strova::System::Window* PluginViewImpl::ParentWindow() const
{
    return HasWindow() ? &GetWindow().system : nullptr;
}

Strova::System::Window& PluginViewImpl::OpenEditor() { return keeper.Open(ParentWindow()); }

void PluginViewImpl::Refresh()
{
    lastProcessor = nullptr;
    lastIdentity = 0;
    Update();
}

void PluginViewImpl::OnAttachWindow()
{
    Editor::OnAttachWindow();
    keeper.Attach(ParentWindow());
    Update();
}

void PluginViewImpl::OnDetachWindow()
{
    keeper.Detach();
    Editor::OnDetachWindow();
}

void PluginViewImpl::OnUpdate()
{
    const Engine::PluginProcessor& processor = plugin.GetProcessor();
    const Strova::u32 identity = IdentityOf(processor);
    if (&processor != lastProcessor || identity != lastIdentity)
    {
        lastProcessor = &processor;
        lastIdentity = identity;
        Clear();
        const RAZ::Style& vst = ModuleViewStyle(Key("Vst"));
        SetStyle(vst);
        const bool missing = processor.GetFormat() == Key("");
        if (missing)
            SetState(Key("Missing"), 0);
        else
            ClearState(Key("Missing"));
        if (viewContext == 1 && missing)
        {
            const auto name = Strova::File::RemoveExtension(Strova::File::SplitFilename(processor.GetPath().GetView()).Get<1>());
            RAZ::SetText(*this, Strova::Array<wchar_t>(name.Empty() ? kMissing : name));
        }
    }
    // An instrument offers no bypass, so it never dims.
    if (const auto* bypass = Quib::FindInterface<Engine::iBypass>(plugin))
        RAZ::SetOpacity(*this, Strova::kZeroKey, bypass->Enabled() ? 1.0f : kBypassedOpacity);
    keeper.Refresh(ParentWindow());
    Editor::OnUpdate();
}

bool PluginViewImpl::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (message.key == Key(PopulateMenu::kMessageKey))
    {
        RAZ::Menu* menu = RAZ::FindObjectArgument<RAZ::Menu>(message, Key("menu"));
        if (menu && RAZ::ReadArgument<Key>(message, Key("context"), Key(0u)) == kFileContext)
        {
            PopulatePluginMenu(*menu, (Strova::System::GetModifierKeys() & 1) != 0);
            return true;
        }
    }
    if (message.key == Key(SetViewContext::kMessageKey))
    {
        const Strova::u32 context = RAZ::ReadArgument<ViewContext>(message, Key("context"), kViewContextNone);
        viewContext = context < 3 ? context : 0;
        keeper.SetContext(kViewContexts[viewContext]);
        Refresh();
        return true;
    }
    return Editor::OnMessage(source, message);
}

void PluginViewImpl::SelectProgram(Strova::u32 position)
{
    const PluginRecords::ProgramNames& names = AquireProgramNames(plugin);
    if (position >= names.GetSize()) return;
    const Strova::u32 program = names.GetValue(position);
    plugin.GetProcessor().OnSetProperty2(Strova::Address(Strova::RunTimeTypeIndex<Strova::u32>::value, Key("Preset")), &program);
}

void PluginViewImpl::PopulatePluginMenu(RAZ::Menu& menu, bool shift)
{
    using WView = Strova::ArrayViewOfType<const wchar_t>;
    PopulateFileMenu(menu);
    menu.AddSeparator();
    const PluginID id = GetPluginID();
    if (const ModuleDatabase::Record* record = database->GetRecordByPluginID(id, nullptr);
        record && record->versions.GetSize() >= 2)
    {
        RAZ::Menu& versions = menu.AddSubMenu(WView(L"Select Version"), 1);
        for (Strova::u32 i = 0; i < record->versions.GetSize(); ++i)
        {
            const PluginID version = record->versions.GetValue(i);
            RAZ::Object& option =
                RAZ::AddMenuOption(versions, Engine::MakeInfoString(database->GetProperties(version)).GetView(), version == id);
            RAZ::SetEventHandlerVoid(option, RAZ::Keys::kMouseDown, [this, version] { SelectVersion(version); });
        }
        menu.AddSeparator();
    }
    Engine::PluginProcessor& processor = plugin.GetProcessor();
    Strova::Array<WText> programs;
    processor.OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<Strova::Array<WText>>::value, Key("Presets")), &programs);
    PluginRecords::ProgramNames& names = AquireProgramNames(plugin);
    PluginRecords::MergeProgramNames(names, programs.GetView(), shift);
    const bool beta = CheckFeature(kBetaFeature);
    if (!names.Empty())
    {
        RAZ::Menu& presets = menu.AddSubMenu(WView(L"Presets"), 1);
        RAZ::SetEventHandlerVoid(presets.AddItem(WView(L"Import"), 1), RAZ::Keys::kMouseDown, [this] { ImportPresets(false); });
        presets.AddSeparator();
        for (Strova::u32 i = 0; i < names.GetSize(); ++i)
        {
            RAZ::Object& item = presets.AddItem(names.GetKey(i).GetView(), 1);
            item.SetID(Key(i));
            RAZ::SetEventHandlerVoid(item, RAZ::Keys::kMouseDown, [this, i] { SelectProgram(i); });
        }
    }
    else if (beta)
    {
        RAZ::SetEventHandlerVoid(menu.AddItem(WView(L"Collect Presets"), 1), RAZ::Keys::kMouseDown, [this] { CollectPresets(); });
        if (const CollectedPresets* collected = FindCollectedPresets())
        {
            RAZ::Menu& presets = menu.AddSubMenu(WView(L"Presets"), 1);
            RAZ::SetEventHandlerVoid(presets.AddItem(WView(L"Import"), 1), RAZ::Keys::kMouseDown, [this] { ImportPresets(true); });
            presets.AddSeparator();
            for (Strova::u32 i = 0; i < collected->GetValue().GetSize(); ++i)
            {
                RAZ::Object& item = presets.AddItem(collected->GetValue().GetKey(i).GetView(), 1);
                item.SetID(Key(i));
                RAZ::SetEventHandlerVoid(item, RAZ::Keys::kMouseDown, [this, i] { SelectCollectedPreset(i); });
            }
        }
    }
    if (processor.HasEditor())
    {
        RAZ::Menu& thumbnail = menu.AddSubMenu(WView(L"Thumbnail"), 1);
        Engine::Module* module = &plugin;
        RAZ::SetEventHandlerVoid(thumbnail.AddItem(WView(L"Capture"), 1), RAZ::Keys::kMouseDown,
                                 [module] { CapturePluginThumbnail(*module, false); });
        if (Strova::System::kPlatform == 0 && Strova::System::GetMaxDpiFactor() >= 2)
            RAZ::SetEventHandlerVoid(thumbnail.AddItem(WView(L"Capture (low-dpi)"), 1), RAZ::Keys::kMouseDown,
                                     [module] { CapturePluginThumbnail(*module, true); });
        thumbnail.AddItem(WView(L"Select Image"), 1);
        thumbnail.AddSeparator();
    }
    RAZ::SetEventHandlerVoid(menu.AddItem(WView(L"Edit Properties"), 1), RAZ::Keys::kMouseDown, [this, id]
    {
        Strova::Array<PluginID> ids;
        ids.Push(id);
        ShowPluginPropertyEditor(*this, ids, *database);
    });
    RAZ::Object& reset = menu.AddItem(WView(L"Reset Properties"), 1);
    RAZ::SetEventHandlerVoid(reset, RAZ::Keys::kMouseDown, [this, id] { database->ClearUserProperties(id); });
    RAZ::Enable(reset, database->GetUserProperties(id).GetSize() != 0);
    if (database->CanUpdateDatabase())
        RAZ::SetEventHandlerVoid(menu.AddItem(WView(L"Submit to Database"), 1), RAZ::Keys::kMouseDown,
                                 [this, id] { database->UpdateDatabase(id); });
    if (beta)
    {
        RAZ::SetEventHandlerVoid(menu.AddItem(WView(L"Export Plugin Info XML"), 1), RAZ::Keys::kMouseDown, [this] { ExportInfo(); });
        menu.AddSeparator();
        const auto flag = Engine::PluginRecord::GetField(database->GetProperties(id), kFastRecall);
        const bool fast = !flag.Empty() && (flag[0] & 1) != 0;
        RAZ::SetEventHandlerVoid(RAZ::AddMenuOption(menu, WView(L"Fast Recall (potentially unstable!)"), fast), RAZ::Keys::kMouseDown,
                                 [this] { ToggleFastRecall(); });
    }
}

void PluginViewImpl::OnGetSupportedFileTypes(FileTypes& types) const
{
    Editor::OnGetSupportedFileTypes(types);
    types.Push(WText(Engine::Plugin::kFXP));
    types.Push(WText(Engine::Plugin::kFXB));
}

Strova::Object& CreatePluginView(Engine::Module& module)
{
    auto* plugin = dynamic_cast<Engine::Plugin*>(&module);
    if (!plugin) return Strova::Detail::gNullObject;
    Strova::Reference<ModuleDatabase> database(&ModuleDatabaseHolder::Acquire());
    auto* view = new (*Strova::Detail::kStandardAllocator) PluginViewImpl(*plugin, *database);
    view->Update();
    return *view;
}

Strova::System::Window& OpenPluginEditor(Editor& editor) { return static_cast<PluginViewImpl&>(editor).OpenEditor(); }
} // namespace Tessaline
