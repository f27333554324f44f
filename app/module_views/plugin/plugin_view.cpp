/*
 * Fills a plug-in module's editor, answers its messages and builds its file menu. OnUpdate
 * compares the processor's address and identity checksum with those of the last build and makes
 * the contents anew only when one differs. Refresh clears both, which is how a database change or
 * a new view context forces a rebuild. The view context decides between the tile and the info
 * panel with its tabs. Program names live in the module's object store, so the menu and
 * SelectProgram work on the same sequence.
 */
#include "app/module_views/plugin/plugin_view.h"

#include "app/interface/graph_queries.h"
#include "app/interface/insertion.h"
#include "app/interface/structure.h"
#include "app/views/drag_cache.h"
#include "app/views/edit_view.h"
#include "app/views/root_view.h"
#include "strova/glx/desktop.h"
#include "strova/glx/focus.h"
#include "engine/interfaces.h"
#include "engine/plugins/plugin.h"
#include "quib/interface_slot.h"
#include "strova/data/checksum.h"
#include "strova/file/path.h"
#include "strova/glx/cstyle.h"
#include "strova/glx/scenes.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_record.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/system/osx/window.h"
#include "app/module_views/plugin/plugin_styles.h"
#include "app/module_views/plugin/plugin_thumbnail.h"
#include "app/module_views/plugin/plugin_property_editor.h"
#include "app/module_views/view_styles.h"
#include "engine/plugins/plugin_record.h"
#include "app/ui/modules/module_database_impl.h"
#include "app/utilities.h"
#include "strova/system/osx/keys.h"
#include "strova/system/osx/screen.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Tessaline
{
namespace RAZ = Strova::RAZ;
using Strova::Key;

namespace
{
constexpr Strova::ArrayViewOfType<const wchar_t> kMissing(L"Missing Plugin");
constexpr Key kFastRecall{"FastRecall"};

using ProgramNamesObject = Strova::ObjectOf<PluginRecords::ProgramNames>;


using PluginStyles::Child;

// The address of a processor is not enough to recognise it, since a new one may be allocated where
// the old one stood; the checksum of its plug-in ID tells such a pair apart.
Strova::u32 IdentityOf(const Engine::PluginProcessor& processor)
{
    return Strova::Data::CalculateChecksum32(processor.GetPluginID());
}
} // namespace

// Looks in the module's store first and puts an empty set there when nothing is found. The cast at
// the end rests on the type index in the address, so the two must name the same type. The store
// owns the set, and the returned reference is good only while the set stays stored.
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
    // The listener is a member, so the bare this it captures is not used past the view's own life.
    databaseListener = [this] { Refresh(); };
    databaseListener.Connect(database->GetChangeSignal());
    SetAxis(false, false, false, false);
    EnableAutoFit(true, true, true);
    EnableOnAttachDetachWindow(true);
    // viewContext starts at 1, so the keeper begins in the "Structure" context until a
    // SetViewContext message says otherwise.
    keeper.SetContext(kViewContexts[viewContext]);
}

PluginViewImpl::~PluginViewImpl()
{
    // The panel goes with this view's members, not later with its children: it stores its
    // state through them as it goes.
    if (!controlPanel.IsNull()) controlPanel->Detach();
}

// Null while the view is in no window; GetWindow is asked only once HasWindow has answered.
Strova::System::Window* PluginViewImpl::ParentWindow() const
{
    return HasWindow() ? &GetWindow().system : nullptr;
}

Strova::System::Window& PluginViewImpl::OpenEditor() { return keeper.Open(ParentWindow()); }

void PluginViewImpl::Refresh()
{
    // A processor's address is never null, so this alone makes the next OnUpdate rebuild, whatever
    // the identity.
    lastProcessor = nullptr;
    lastIdentity = 0;
    // Not shown with an update waiting: the database tells of each of its rebuilds, many in a
    // scan, and a change marked each time would draw the whole window again.
    UpdateFromNotice();
}

// The parts are made without a parent; BuildInfoPanel styles them and puts them in the panel, the
// footer only when the database has a record to sum up.
PluginViewImpl::InfoPanel::InfoPanel()
    : vendor(new (*Strova::Detail::kStandardAllocator) RAZ::Label(Strova::ArrayViewOfType<const wchar_t>(), 0)),
      product(new (*Strova::Detail::kStandardAllocator) RAZ::Label(Strova::ArrayViewOfType<const wchar_t>(), 0)),
      frame(new (*Strova::Detail::kStandardAllocator) RAZ::Button()),
      footer(new (*Strova::Detail::kStandardAllocator) RAZ::Label(Strova::ArrayViewOfType<const wchar_t>(), 3))
{
}

void PluginViewImpl::BuildInfoPanel()
{
    const RAZ::Style& info = Child(ModuleViewStyle(Key("Vst")), "Info");
    infoPanel = Strova::Reference<InfoPanel>(new (*Strova::Detail::kStandardAllocator) InfoPanel());
    InfoPanel& panel = *infoPanel;
    panel.SetStyle(info);
    panel.SetAxis(true, false, false, false);
    const PluginID id = GetPluginID();
    const ModuleDatabase::Properties& record = database->GetProperties(id);
    WText vendor, product;
    // With no properties in the database the vendor label carries the words "Missing Plugin" and
    // the product label the file name, so the panel still says which plug-in was wanted.
    if (record.GetSize() != 0)
    {
        vendor = Engine::PluginRecord::GetText(record, Engine::PluginRecord::kVendor);
        product = Engine::PluginRecord::GetText(record, Engine::PluginRecord::kName);
        panel.footer->SetStyle(Child(info, "Footer"));
        RAZ::SetText(*panel.footer, Engine::MakeInfoString(record));
        panel.footer->SetAlignment(1, 3, 2);
        panel.footer->SetParent(panel);
    }
    else
    {
        vendor = WText(kMissing);
        product = WText(Strova::File::SplitFilename(plugin.GetProcessor().GetPath().GetView()).Get<1>());
    }
    const std::pair<RAZ::Label*, const char*> labels[] = {{panel.vendor.Get(), "Vendor"}, {panel.product.Get(), "Product"}};
    for (const auto& [label, style] : labels)
    {
        label->SetStyle(Child(info, style));
        label->SetAlignment(0, 0, 3);
        label->SetParent(panel);
    }
    RAZ::SetText(*panel.vendor, vendor);
    RAZ::SetText(*panel.product, product);
    const RAZ::Style& frameStyle = Child(info, "Frame");
    panel.frame->SetStyle(frameStyle);
    panel.frame->SetAlignment(0, 0, 3);
    panel.frame->SetParent(panel);

    // The frame keeps the picture's proportions at the style's width, up to a tall limit.
    image = database->CreatePluginImage(id, true);
    if (!image.IsNull())
    {
        // The picture must be laid out before its measured size is read below, and it has no
        // parent yet that would do so.
        RAZ::Detail::UpdateNow(*image);
        // Its natural size is what the layout measured: a parentless object is given no size.
        const float iw = image->layoutData.measured.width, ih = image->layoutData.measured.height;
        const RAZ::Detail::CStyle& compiled = RAZ::Detail::CompiledStyle(frameStyle);
        const float fw = compiled.min.width;
        const RAZ::Margin& pad = compiled.padding;
        // Scales the height to the width left inside the padding. With a frame width of 300 and
        // padding of 10 on each side, a 560 by 280 picture gets floor(280 * 280 / 560) = 140, and
        // the frame is 160 high. A 100 by 400 picture would need 1120 and is held at 344. A
        // picture without width gets 0 instead of a division by zero.
        const float inner = iw > 0.0f ? std::min(std::floor((fw - (pad.left + pad.right)) * ih / iw), kMostImageHeight) : 0.0f;
        const RAZ::Size bounds(fw, inner + pad.top + pad.bottom);
        RAZ::SetBounds(*panel.frame, Strova::kZeroKey, bounds, bounds);
        image->SetState(Key("Fit"), 0);
        image->SetAlignment(1, 3, 3);
        // The picture takes no mouse input, so a press on it is left to the frame, whose handler
        // opens the plug-in's window.
        image->EnableMouse(false, false);
        image->SetParent(*panel.frame);
    }
    RAZ::SetEventHandlerVoid(*panel.frame, RAZ::Keys::kMouseDown, [this] { OpenPluginEditor(*this); });
    panel.SetAlignment(0, 0, 3);
    panel.SetParent(*this);
}

void PluginViewImpl::OnAttachWindow()
{
    Editor::OnAttachWindow();
    // Attaching and detaching mirror each other: the keeper joins after the base class has
    // attached and leaves before the base class detaches.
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
    // Either difference is enough: another processor object, or the same address with another
    // plug-in behind it. When both match, the contents stay and only the steps after this block
    // run.
    if (&processor != lastProcessor || identity != lastIdentity)
    {
        lastProcessor = &processor;
        lastIdentity = identity;
        Clear();
        const RAZ::Style& vst = ModuleViewStyle(Key("Vst"));
        SetStyle(vst);
        const bool missing = processor.GetFormat() == Key("");
        // Only the tile names a missing plug-in; the panel says it in its labels.
        if (missing && viewContext == 1)
            SetState(Key("Missing"), 0);
        else
            ClearState(Key("Missing"));
        // Both are let go before the branches below, so after a switch of context neither still
        // refers to what the other context showed.
        infoPanel = Strova::Reference<InfoPanel>();
        image = Strova::Reference<RAZ::Object>();
        if (viewContext == 1 && missing)
        {
            // The tile drops the folder and the extension, so a path ending in "Reverb.vst" reads
            // "Reverb"; the fixed words stand in when the path yields no name.
            const auto name = Strova::File::RemoveExtension(Strova::File::SplitFilename(processor.GetPath().GetView()).Get<1>());
            RAZ::SetText(*this, Strova::Array<wchar_t>(name.Empty() ? kMissing : name));
        }
        else if (viewContext == 1)
        {
            image = database->CreatePluginImage(GetPluginID(), true);
            // Takes back the "Vst" style set above, since in this case the tile shows just the
            // database's picture.
            SetStyle(*Strova::Detail::NullInstance<RAZ::Style>::instance);
            if (!image.IsNull())
            {
                image->SetAlignment(0, 0, 1);
                image->SetParent(*this);
            }
        }
        else
        {
            BuildInfoPanel();
            // Made once and then only given its alignment and parent again, so the tabs keep their
            // state across rebuilds. The parameters pointer is borrowed from the panel and is good
            // as long as controlPanel holds it.
            if (controlPanel.IsNull())
            {
                controlPanel =
                    Strova::Reference<PluginControlPanel>(new (*Strova::Detail::kStandardAllocator) PluginControlPanel(*this));
                parameters = controlPanel->parameters.Get();
            }
            controlPanel->SetAlignment(0, 0, 3);
            controlPanel->SetParent(*this);
        }
    }
    // An instrument offers no bypass, so it never dims.
    if (const auto* bypass = Quib::FindInterface<Engine::iBypass>(plugin))
        RAZ::SetOpacity(*this, Strova::kZeroKey, bypass->Enabled() ? 1.0f : kBypassedOpacity);
    // This and the bypass dimming run on each update, rebuild or not, because both can change
    // while the processor stays the same.
    keeper.Refresh(ParentWindow());
    // A tile that only names a missing plug-in gets no child from the rebuild, hence the test.
    if (RAZ::Core::Object* last = GetLastChild()) static_cast<RAZ::Object*>(last)->Update();
    Editor::OnUpdate();
}

bool PluginViewImpl::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (message.key == Key(PopulateMenu::kMessageKey))
    {
        RAZ::Menu* menu = RAZ::FindObjectArgument<RAZ::Menu>(message, Key("menu"));
        // A request without a menu, or for another context than the file menu, falls through to
        // the base class at the end.
        if (menu && RAZ::ReadArgument<Key>(message, Key("context"), Key(0u)) == kFileContext)
        {
            // Bit 0 of the modifier keys is the shift flag; it makes MergeProgramNames renumber
            // the names it already knows.
            PopulatePluginMenu(*menu, (Strova::System::GetModifierKeys() & 1) != 0);
            return true;
        }
    }
    if (message.key == RAZ::Keys::kMouseLeave)
    {
        // The pointer also leaves the view's own surface when it moves onto a child such as the
        // overlay. Discarding the overlay then would take it away from under the pointer, so it
        // goes only when the pointer is over something outside this view.
        RAZ::Object* over = RAZ::Core::desktop ? &RAZ::Core::desktop->GetMouseOver() : nullptr;
        if (!over || !IsWithin(*over, *this)) RAZ::DiscardOverlay(*this, kEditOverlay);
        return true;
    }
    if (message.key == RAZ::Keys::kMouseEnter)
    {
        if (viewContext == 1) ShowEditOverlay();
        return true;
    }
    // A module dragged over the view may take the plug-in's place.
    if (message.key == RAZ::Keys::kDragOver || message.key == RAZ::Keys::kDragDrop)
    {
        // A drag known to the window comes first, then one known to the plug-in's top network. The
        // plug-in dragged over itself is not a replacement, and that message goes on to the base
        // class.
        Engine::Module* dragged = HasWindow() ? GetDragModule(GetWindow()) : nullptr;
        if (!dragged) dragged = GetDragModule(plugin.GetTopNetwork());
        if (dragged && dragged != &plugin)
        {
            // While hovering, the answer is only whether the swap is possible; nothing changes
            // until the drop.
            if (message.key == RAZ::Keys::kDragOver) return CanReplace(plugin, *dragged, true);
            if (iGroup* group = AquireParentInterface(plugin)) Replace(*group, plugin, *dragged);
            return true;
        }
    }
    if (message.key == Key(SetViewContext::kMessageKey))
    {
        const Strova::u32 context = RAZ::ReadArgument<ViewContext>(message, Key("context"), kViewContextNone);
        // viewContext indexes a table of three, so a value past it, 7 for example, becomes 0.
        // Context 1 builds the tile, and 0 and 2 both build the panel.
        viewContext = context < 3 ? context : 0;
        keeper.SetContext(kViewContexts[viewContext]);
        // The processor is still the same one, so without this the next update would keep the
        // contents of the former context.
        Refresh();
        return true;
    }
    return Editor::OnMessage(source, message);
}

RAZ::Object& PluginViewImpl::ShowEditOverlay()
{
    RAZ::Object& overlay = RAZ::AquireOverlay(*this, kEditOverlay, false, true);
    overlay.SetMouseCursor(8);
    overlay.SetStyle(Child(ModuleViewStyle(Key("Vst")), "Edit"));
    overlay.SetAlignment(1, 0, 0);
    RAZ::SetMagnification(overlay, Strova::kZeroKey, 4.0f, RAZ::Detail::CStyle::Render(0));
    // "Edit" opens the module full size in the root view that shows it.
    RAZ::SetEventHandlerVoid(overlay, RAZ::Keys::kMouseDown, [this]
    {
        RootView* root = nullptr;
        const RAZ::Object* none = Strova::Detail::NullInstance<RAZ::Object>::instance;
        // Climbs from this view through its parents to the first RootView. The top of the tree may
        // be marked by the null object as well as by a null pointer, so the walk stops at both.
        for (RAZ::Object* o = this; o && o != none && !root; o = &o->GetParent()) root = dynamic_cast<RootView*>(o);
        if (!root) return;
        // The focus moves to the plug-in before edit mode goes on; a root view without a structure
        // only changes its mode.
        if (root->structure) root->structure->GetFocus().SetFocus(plugin);
        root->EnableEditMode(true);
    });
    return overlay;
}

// The position counts places in the name set, not program numbers. If program 0 is "Strings" and
// program 1 is "Bass", the set holds Bass before Strings, and position 0 sends program 1.
void PluginViewImpl::SelectProgram(Strova::u32 position)
{
    const PluginRecords::ProgramNames& names = AquireProgramNames(plugin);
    // A menu item keeps the position it had when the menu was filled, and a later merge may have
    // emptied the set.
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
    // A sub-menu of versions makes sense only with a choice, so a plug-in without a record, or
    // with a single version, gets none.
    if (const ModuleDatabase::Record* record = database->GetRecordByPluginID(id, nullptr);
        record && record->versions.GetSize() >= 2)
    {
        RAZ::Menu& versions = menu.AddSubMenu(WView(L"Select Version"), 1);
        for (Strova::u32 i = 0; i < record->versions.GetSize(); ++i)
        {
            const PluginID version = record->versions.GetValue(i);
            RAZ::Object& option =
                RAZ::AddMenuOption(versions, Engine::MakeInfoString(database->GetProperties(version)).GetView(), version == id);
            // The handler runs after this call, so it keeps a copy of the version's ID and not the
            // record pointer, which may not survive a rebuild of the database.
            RAZ::SetEventHandlerVoid(option, RAZ::Keys::kMouseDown, [this, version] { SelectVersion(version); });
        }
        menu.AddSeparator();
    }
    Engine::PluginProcessor& processor = plugin.GetProcessor();
    Strova::Array<WText> programs;
    processor.OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<Strova::Array<WText>>::value, Key("Presets")), &programs);
    PluginRecords::ProgramNames& names = AquireProgramNames(plugin);
    // A plug-in with one program, "Default" say, ends with an empty set here and therefore gets no
    // preset list of its own; with the beta feature it is offered collecting instead.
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
        // No set is found until presets have been collected, and the sub-menu is then left out.
        // The positions below count within this set, not within the program names.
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
    // A thumbnail is a picture of the editor window, so a plug-in without an editor gets none of
    // these commands.
    if (processor.HasEditor())
    {
        RAZ::Menu& thumbnail = menu.AddSubMenu(WView(L"Thumbnail"), 1);
        // The two capture handlers hold the module and not the view, because a capture uses
        // nothing of the view.
        Engine::Module* module = &plugin;
        RAZ::SetEventHandlerVoid(thumbnail.AddItem(WView(L"Capture"), 1), RAZ::Keys::kMouseDown,
                                 [module] { CapturePluginThumbnail(*module, false); });
        // Offered only where a screen has a factor of 2 or more; the flag leads to the doubled
        // size and density 1 in ThumbnailUpdater::Try.
        if (Strova::System::kPlatform == 0 && Strova::System::GetMaxDpiFactor() >= 2)
            RAZ::SetEventHandlerVoid(thumbnail.AddItem(WView(L"Capture (low-dpi)"), 1), RAZ::Keys::kMouseDown,
                                     [module] { CapturePluginThumbnail(*module, true); });
        RAZ::SetEventHandlerVoid(thumbnail.AddItem(WView(L"Select Image"), 1), RAZ::Keys::kMouseDown, [this] { SelectThumbnail(); });
        thumbnail.AddSeparator();
    }
    // The ID is the one read when the menu was filled, so this command and the two after it act on
    // the plug-in the menu was opened for, even if the processor has changed since.
    RAZ::SetEventHandlerVoid(menu.AddItem(WView(L"Edit Properties"), 1), RAZ::Keys::kMouseDown, [this, id]
    {
        Strova::Array<PluginID> ids;
        ids.Push(id);
        ShowPluginPropertyEditor(*this, ids, *database);
    });
    RAZ::Object& reset = menu.AddItem(WView(L"Reset Properties"), 1);
    RAZ::SetEventHandlerVoid(reset, RAZ::Keys::kMouseDown, [this, id] { database->ClearUserProperties(id); });
    // The item stays in the menu but can be chosen only when the user has properties of their own
    // to clear.
    RAZ::Enable(reset, database->GetUserProperties(id).GetSize() != 0);
    if (database->CanUpdateDatabase())
        RAZ::SetEventHandlerVoid(menu.AddItem(WView(L"Submit to Database"), 1), RAZ::Keys::kMouseDown,
                                 [this, id] { database->UpdateDatabase(id); });
    if (beta)
    {
        RAZ::SetEventHandlerVoid(menu.AddItem(WView(L"Export Plugin Info XML"), 1), RAZ::Keys::kMouseDown, [this] { ExportInfo(); });
        menu.AddSeparator();
        const auto flag = Engine::PluginRecord::GetField(database->GetProperties(id), kFastRecall);
        // Only the lowest bit of the field's first byte counts: a first byte of 1 or 3 reads as
        // on, 2 as off, and a field that is absent or empty as off.
        const bool fast = !flag.Empty() && (flag[0] & 1) != 0;
        RAZ::SetEventHandlerVoid(RAZ::AddMenuOption(menu, WView(L"Fast Recall (potentially unstable!)"), fast), RAZ::Keys::kMouseDown,
                                 [this] { ToggleFastRecall(); });
    }
}

void PluginViewImpl::OnGetSupportedFileTypes(FileTypes& types) const
{
    // The base class adds its types first; the plug-in's preset and bank files extend that list.
    Editor::OnGetSupportedFileTypes(types);
    types.Push(WText(Engine::Plugin::kFXP));
    types.Push(WText(Engine::Plugin::kFXB));
}

Strova::Object& CreatePluginView(Engine::Module& module)
{
    auto* plugin = dynamic_cast<Engine::Plugin*>(&module);
    if (!plugin) return Strova::Detail::gNullObject;
    // This reference covers the time of construction; the view takes its own in its database
    // member and keeps the database from then on.
    Strova::Reference<ModuleDatabase> database(&ModuleDatabaseHolder::Acquire());
    auto* view = new (*Strova::Detail::kStandardAllocator) PluginViewImpl(*plugin, *database);
    view->Update();
    // No reference to the new view is taken here, so the caller has to hold it.
    return *view;
}

Strova::System::Window& OpenPluginEditor(Editor& editor) { return static_cast<PluginViewImpl&>(editor).OpenEditor(); }
} // namespace Tessaline
