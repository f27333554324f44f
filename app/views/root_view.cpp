/*
 * Builds and runs the window of a whole patch: a header and nested splits, a cache with one editor
 * per module, a CPU meter, and a layout held as bits of one flag word. Button presses change those
 * bits and have the layout rebuilt, while OnEncode and OnDecode carry the word to and from the
 * root module's metadata. The UI clock drives the meter and the purging of unused editors. Plug-in
 * scan notices are passed on to the scan dialog. Static initialisation at the end installs the
 * functions through which the shell makes this view. On destruction the panels must store their
 * state before the view's children are cleared.
 */
#include "app/views/root_view_impl.h"

#include "app/folders.h"
#include "app/instance.h"
#include "app/interface/structure.h"
#include "app/ui/drag_manager.h"
#include "app/ui/hints.h"
#include "app/ui/presses.h"
#include "app/ui/modules/module_database.h"
#include "app/ui/shell/transport_view.h"
#include "app/ui/shell_hooks.h"
#include "app/ui/styles.h"
#include "app/utilities.h"
#include "app/views/registrations.h"
#include "app/views/root/scan_dialog.h"
#include "app/views/vesk_styles.h"
#include "quib/library.h"
#include "engine/groups/root.h"
#include "engine/module.h"
#include "strova/core/convert.h"
#include "strova/file/property_set.h"
#include "strova/glx/animation.h"
#include "strova/glx/desktop.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/message.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/system/base/build_kind.h"
#include "zove/network.h"
#include "zove/param.h"

#include <cmath>

namespace Tessaline
{
namespace RAZ = Strova::RAZ;
using Strova::Address;
using Strova::Key;
using Strova::u16;
using Strova::u32;
using Strova::u8;
using WText = Strova::Array<wchar_t>;

namespace
{
const RAZ::Style& NullStyle() { return *Strova::Detail::NullInstance<RAZ::Style>::instance; }

// A child of a product style, or the null style before the product sheet is made.
const RAZ::Style& ProductChild(const RAZ::Style* Styles::*group, Key name)
{
    // The group comes as a pointer to member, so a caller can name it while styles is still null;
    // it is applied only after the null check. Both a null group and an unknown child name end in
    // the null style, so the result is a usable reference either way.
    const RAZ::Style* parent = styles ? styles->*group : nullptr;
    return parent ? *parent->QueryChildByID(name, &NullStyle()) : NullStyle();
}

void Place(RAZ::Object& object, RAZ::Object& parent, u8 positioning, u8 x, u8 y)
{
    object.SetAlignment(positioning, x, y);
    object.SetParent(parent);
}

// The first object of the branch (depth-first, the branch itself excluded) of class T.
template <class T> T* FindFirst(RAZ::Core::Object& branch)
{
    for (RAZ::Core::Object* child = branch.GetFirstChild(); child; child = child->GetNextSibling())
    {
        if (auto* found = dynamic_cast<T*>(child)) return found;
        if (T* deeper = FindFirst<T>(*child)) return deeper;
    }
    return nullptr;
}

// The editor shell's file dialogs start in this folder for the patch.
WText UserProjectsFolder(Engine::Module&) { return GetUserProjectsFolder(); }

Editor::DefaultFolderFn& ProjectsFolderFunction()
{
    // Made once per process and never freed: patches keep it in their root's store.
    static Editor::DefaultFolderFn* function = [] {
        auto* made = new (*Strova::Detail::kStandardAllocator) Editor::DefaultFolderFn();
        made->GetValue() = &UserProjectsFolder;
        // This reference belongs to the static itself, so a root that releases its stored one does
        // not bring the count to zero.
        made->RetainAtomic();
        return made;
    }();
    return *function;
}

// Writes the low byte first whatever the byte order of the machine, so 0x0061 is stored as 0x61,
// 0x00. ReadFlagWord puts the bytes together in the same order.
void StoreFlagWord(Engine::Module& module, Key key, u16 word)
{
    const u8 bytes[2] = {static_cast<u8>(word & 0xFF), static_cast<u8>(word >> 8)};
    StoreBytes(module.GetMetaData(), key, Strova::ArrayViewOfType<const u8>(bytes, 2));
}

// The flag word stored under the key, when one is.
bool ReadFlagWord(const Engine::Module& module, Key key, u16& word)
{
    const Strova::Array<u8>* bytes = QueryBytes(module.GetMetaData(), key);
    if (!bytes) return false;
    // A stored value of fewer than two bytes reads as 0 but still counts as present, so OnDecode
    // then takes 0 as the flags and does not fall back to the older key or the defaults. Bytes
    // after the second are ignored.
    word = bytes->GetSize() >= 2 ? static_cast<u16>((*bytes)[0] | ((*bytes)[1] << 8)) : 0;
    return true;
}
} // namespace

// -- the shared base --

RootView::RootView(Instance& instance, Engine::Root& root)
    : Editor(root, 3),
      delayDisplay(CheckFeature(Key("PDC"))),
      hintFile(&HintFile::Retrieve(Strova::MakeView(L"vesk-hints.txt"))),
      network(&root.GetTopNetwork()),
      structure(iStructure::Aquire(*network)),
      editorFactories(&AquireEditorFactories(*network)),
      m_database(&ModuleDatabase::Aquire(instance)),
      m_hints(hintFile),
      m_styles(&VeskStyles::Aquire())
{
    m_class = &RootViewClass();
}

RootView::~RootView() = default;

Editor& CreateView(const EditorFactoryTable& table, Engine::Module& module)
{
    // The table is keyed by the class ID, so modules of the same class share one factory.
    if (const EditorFactory* factory = table.GetValue().SearchValue(module.GetClass().classID.value))
    {
        Strova::Object& made = (*factory)(module);
        if (auto* editor = dynamic_cast<Editor*>(&made)) return *editor;
        // Not an editor: let it go before refusing it.
        Strova::Reference<Strova::Object> discarded(&made);
        throw std::bad_cast();
    }
    return g_creategeneric(module);
}

double CpuLoadFactor(u32 bufferSize, float sampleRate)
{
    // Before the device is set up the variables are still 0: no factor rather than an
    // infinite one, which a load of 0 would turn into NaN.
    if (bufferSize == 0 || !(sampleRate > 0.0f) || !std::isfinite(sampleRate)) return 0.0;
    // Squared as a double because a u32 square would wrap from 65536 frames on. With 512 frames at
    // 48000 Hz the factor is 4800 / 262144, about 0.0183, and a load record of 1000 then shows as
    // about 18.3 percent.
    const double frames = static_cast<double>(bufferSize);
    return static_cast<double>(sampleRate) * 0.1 / (frames * frames);
}

double CpuLoad(double factor, double record)
{
    const double load = factor * record;
    // Written as a negated comparison so that NaN also gives 0, along with zero and negative
    // loads. An infinite load fails the test below and ends at 99.
    if (!(load > 0.0)) return 0.0;
    return load < 99.0 ? load : 99.0;
}

// -- the product's root view --

RootView& RootView::Create(Instance& instance, Engine::Root& root)
{
    return *new (*Strova::Detail::kStandardAllocator) RootViewImpl(instance, root);
}

// The tree is put together once here, and later changes go through BuildLayout. Starting
// revisionSeen one behind the network's counter makes the first clock tick read the buffer size
// and sample rate; the unsigned subtraction may wrap, which still leaves the two different.
RootViewImpl::RootViewImpl(Instance& instance, Engine::Root& root_)
    : RootView(instance, root_),
      root(root_),
      automationEnabled(CheckFeature(Key("Automation"))),
      revision(&network->changeCounter),
      revisionSeen(network->changeCounter - 1),
      // Every edit reaches the root's notices, also while the player view leaves this view out.
      propertyListener(root_.GetMetaData().GetSignal(), [this](u32) { UpdateFromNotice(); }),
      dragCache(instance.GetNetwork()),
      cpuLabel(Strova::ArrayViewOfType<const wchar_t>(L""), 0),
      mainView(Strova::Detail::NullInstance<RAZ::Object>::instance),
      loadRecord(&AquireProcessingLoad(*network))
{
    if (Engine::PluginRegistry* registry = ScanDialog::FindRegistry(root))
    {
        registryListener = [this](u32 code) { OnVstRegistryNotification(code, *this); };
        registryListener.Connect(registry->GetSignal());
    }
    focusListener = [this]() { OnSetLevelFocus(); };
    // The structure can be null, and then focus moves are not followed.
    if (structure) focusListener.Connect(structure->GetSignal());
    // Paired with Withdraw in the destructor.
    dragCache.Publish();
    root.OnStoreObject(Address(Editor::DefaultFolderFn::GetTypeIndex(), Key()),
                       Strova::Reference<Strova::Object>(&ProjectsFolderFunction()));
    OnStoreObject(Address(Strova::RunTimeTypeIndex<HintFile>::value, Key("")), Strova::Reference<Strova::Object>(hintFile.Get()));

    SetHint(fullScreenButton, *hintFile, Key("FullScreen"));
    SetHint(macrosButton, *hintFile, Key("Macros"));
    SetHint(structureButton, *hintFile, Key("Structure"));
    SetHint(snapshotsButton, *hintFile, Key("Snapshots"));
    SetHint(addPopup, *hintFile, Key("Add"));
    SetHint(axisButton, *hintFile, Key("Axis"));

    const VeskStyles& vesk = *veskstyles;
    SetStyle(*vesk.rootView);
    content.SetStyle(*vesk.rootViewContent);
    navBar.SetStyle(*vesk.navBar);
    axisButton.SetStyle(*vesk.navBarAxis);
    structureButton.SetStyle(*vesk.rootViewHeaderStructure);
    bounceButton.SetStyle(*vesk.rootViewHeaderBounce);
    snapshotsButton.SetStyle(*vesk.rootViewForegroundSnapshots);

    // Edit mode goes first, since it covers the main view that the press is meant to switch. The
    // exclusive or then flips only the structure bit, for example 0x0021 to 0x0020, and leaves the
    // panels and both axes as they were.
    Tessaline::SetLeftPressHandler(structureButton,
                                   [this]
                                   {
                                       EnableEditMode(false);
                                       flags = static_cast<u16>(flags ^ kStructure);
                                       BuildLayout();
                                       if (RAZ::Core::desktop) RAZ::Core::desktop->SetFocus(*this);
                                   });
    // ToggleView takes a bit number, not a mask: 1 is kMacros (0x0002), 2 is kSnapshots (0x0004)
    // and 3 is kAutomation (0x0008).
    Tessaline::SetLeftPressHandler(macrosButton, [this] { ToggleView(1); });
    Tessaline::SetLeftPressHandler(automationButton, [this] { ToggleView(3); });
    Tessaline::SetLeftPressHandler(snapshotsButton, [this] { ToggleView(2); });
    Tessaline::SetLeftPressHandler(axisButton, [this] { ToggleAxis(); });

    RAZ::SetFlag(*this, Key("resize-x"), true);
    RAZ::SetFlag(*this, Key("resize-y"), true);
    EnableClip(false, false);
    SetFlow(1);
    mainSplit.SetFlow(0);
    panelSplit.SetFlow(1);
    panelSplit.EnableAutoFit(false, false, true);
    content.SetFlow(1);
    m_dragManager = &DragManager::Aquire();
    m_dragManager->DisableDragOverVisualisation(*this);

    breadCrumb.EnableAutoFit(false, true, true);
    breadCrumb.EnableClip(true);
    breadCrumb.SetStyle(*vesk.breadCrumb);
    embedIndicator.SetStyle(ProductChild(&Styles::presetmenu, Key("embed")));

    Editor::Header& bar = EnableHeader();
    bar.SetStyle(*vesk.rootViewHeader);
    // The bounce button lives inside the transport, so it appears only when the header has one and
    // the automation feature is on.
    if (auto* transport = FindFirst<TransportView>(bar))
    {
        transport->SetStyle(*vesk.rootViewHeaderTransport);
        if (automationEnabled) Place(bounceButton, *transport, RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    }
    macrosButton.SetStyle(*vesk.rootViewHeaderMacros);
    // The calls down to the embed indicator add to bar.left in this order: macro button,
    // separator, bread crumb, indicator. The bread crumb alone is fitted along the bar; the others
    // keep to the near side.
    Place(macrosButton, bar.left, RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    Strova::Reference<RAZ::Object> separator(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    separator->SetStyle(ProductChild(&Styles::header, Key("separator")));
    Place(*separator, bar.left, RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    Place(breadCrumb, bar.left, RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    Place(embedIndicator, bar.left, RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    if constexpr (Strova::System::kApplicationType == 0)
    {
        cpuLabel.SetStyle(*vesk.rootViewHeaderCPU);
        Place(cpuLabel, bar.right, RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        cpuLabel.SendBottom();
        fullScreenButton.SetStyle(*vesk.rootViewHeaderFullScreen);
        Place(fullScreenButton, bar.right, RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    }
    else
    {
        // The plug-ins show neither meter nor full-screen button.
        bar.right.Clear();
    }

    // Nested from the inside out: content in panelSplit, that in mainSplit, and that in the view.
    Place(content, panelSplit, RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    Place(panelSplit, mainSplit, RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    Place(mainSplit, *this, RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    addPopup.SetStyle(*vesk.rootViewForegroundAdd);
    Place(snapshotsButton, *this, RAZ::kPositioningFloat, RAZ::kOrientationFar, RAZ::kOrientationFar);
    // The press handler is set in any case, but without the feature the button has no place in the
    // tree and cannot be pressed.
    if (automationEnabled)
    {
        automationButton.SetStyle(*vesk.rootViewHeaderAutomation);
        Place(automationButton, *this, RAZ::kPositioningFloat, RAZ::kOrientationNear, RAZ::kOrientationFar);
    }

    Update();
    EnableOnAttachDetachWindow(true);
    EnableOnClock(true);
    // A scan may have begun before this view connected its listener, so the start notice would
    // have been missed; the dialog's timer is started by hand in that case.
    if (Engine::PluginRegistry* registry = ScanDialog::FindRegistry(root); registry && registry->IsScanning())
        ScanDialog::StartTimer(*this, *registry);
}

// Static, with the view passed in. The registry is looked up again on each call instead of being
// kept, and a root without one makes the call do nothing.
void RootViewImpl::OnVstRegistryNotification(u32 code, RootViewImpl& view)
{
    if (Engine::PluginRegistry* registry = ScanDialog::FindRegistry(view.root))
        ScanDialog::OnNotification(code, view, *registry);
}

void RootViewImpl::OnDuringScan(RootViewImpl& view)
{
    if (Engine::PluginRegistry* registry = ScanDialog::FindRegistry(view.root)) ScanDialog::OnDuringScan(view, *registry);
}

void RootViewImpl::AbortScan(RootViewImpl& view)
{
    if (Engine::PluginRegistry* registry = ScanDialog::FindRegistry(view.root)) ScanDialog::AbortScan(*registry);
}

void RootViewImpl::CloseDialog(RAZ::Object& view) { ScanDialog::CloseDialog(view); }

RootViewImpl::~RootViewImpl()
{
    ScanDialog::CloseDialog(*this);
    {
        // Each panel leaves its state in the root module.
        RAZ::AnimationScope still(false);
        // DiscardView writes into the root module's property set, so this has to run while the
        // panels and the root are both still there. The edit view has no button to clear, hence
        // the null.
        DiscardView(macroView, &macrosButton, kMacroViewKey);
        DiscardView(automationView, &automationButton, kMultiComponentViewKey);
        DiscardView(snapshotsView, &snapshotsButton, kSnapshotsViewKey);
        DiscardView(editView, nullptr, kEditViewKey);
        // DiscardView may only queue a panel for the next update pass, and no such pass follows
        // here, so the queue is emptied by hand.
        ReleaseDiscarded();
    }
    Clear();
    dragCache.Withdraw();
}

void RootViewImpl::MarkMainView()
{
    // Sets the built structure bit to the opposite of the wanted one, so the two words are sure to
    // differ there. With flags 0x0021 and builtFlags 0x0021 the result is 0x0020; the other built
    // bits stay, so the panels are not marked.
    builtFlags = static_cast<u16>((builtFlags & ~kStructure) | (~flags & kStructure));
}

void RootViewImpl::EnableEditMode(bool on)
{
    // The layout is rebuilt even when the bit already had this value.
    flags = static_cast<u16>(on ? flags | kEditMode : flags & ~kEditMode);
    BuildLayout();
}

// Each main view remembers its own axis. The initial word 0x0021 has the structure view on and bit
// 6 clear, giving false; switching to the rack leaves 0x0020, where bit 5 gives true.
bool RootViewImpl::GetViewAxis() const { return (flags & ((flags & kStructure) ? kStructureAxis : kRackAxis)) != 0; }

void RootViewImpl::OnClock(float dt)
{
    // The variables are looked up by name only after the network's counter has moved, not on each
    // tick. A variable that is not there reads as 0, which makes the factor 0 and the meter show
    // 0.
    if (*revision != revisionSeen)
    {
        revisionSeen = *revision;
        const u32 frames = network->GetVariable(Key("BufferSize"), DSP::Integral32(0u)).AsUnsigned();
        const float rate = network->GetVariable(Key("SampleRate"), DSP::Integral32(0u)).AsFloat();
        loadFactor = CpuLoadFactor(frames, rate);
    }
    const double load = CpuLoad(loadFactor, loadRecord->Load());
    // Rounded to the one decimal the label shows, so that changes too small to see cause no
    // redraw: 18.31 becomes lround(183.1) * 0.1, which is 18.3.
    const float shown = static_cast<float>(static_cast<double>(std::lround(10.0 * load)) * 0.1);
    loadAge += dt;
    // The initial -1 lets the first reading through at once. After that a change from 18.3 to 18.4
    // that comes 0.4 s after the last one waits until loadAge reaches 1 s, while a change after a
    // longer quiet spell shows straight away.
    if (shown != shownLoad && (shownLoad < 0.0f || loadAge >= kLoadInterval))
    {
        shownLoad = shown;
        loadAge = 0.0f;
        WText text = Strova::ToWString(load, 1);
        text.Push(Strova::ArrayViewOfType<const wchar_t>(Zove::kPercent));
        // The read-out changes while all else rests: the window draws the header alone.
        RAZ::Core::Window& window = cpuLabel.GetWindow();
        const RAZ::Object& area = header ? static_cast<const RAZ::Object&>(*header) : cpuLabel;
        window.BeginAreaChange(area);
        RAZ::SetText(cpuLabel, std::move(text));
        cpuLabel.Accommodate();
        window.EndAreaChange();
    }
    if (network->GetResourcePool().HasMissingItems()) PurgeEditors();
}

// -- the editor cache --

Editor& RootViewImpl::AquireEditor(Engine::Module& module, RAZ::Object& owner, ViewContext context, u8 viewFlags)
{
    auto found = editorCache.find(&module);
    if (found != editorCache.end())
    {
        Entry& entry = found->second;
        if (entry.context != context || entry.flags != viewFlags)
        {
            // The entry is updated before the message goes out, so a request for the same module
            // made while the editor handles it finds matching values and sends nothing again.
            entry.context = context;
            entry.flags = viewFlags;
            Editor::SetViewContext::Send(*entry.editor, *entry.editor, context, Strova::Flags<u8>(viewFlags));
        }
        return *entry.editor;
    }
    Strova::Reference<Editor> editor(&CreateView(*editorFactories, module));
    editor->Initalise(context, viewFlags);
    // Entered only once the editor is made and initialised: if CreateView throws, no empty entry
    // is left for later requests to find. The owner is recorded here only, not on later requests.
    Entry& entry = editorCache[&module];
    entry.editor = editor;
    entry.owner = owner;
    entry.context = context;
    entry.flags = viewFlags;
    return *editor;
}

Strova::Reference<Editor>* RootViewImpl::SearchEditor(Engine::Module& module)
{
    auto found = editorCache.find(&module);
    return found == editorCache.end() ? nullptr : &found->second.editor;
}

bool RootViewImpl::PurgeEditors()
{
    bool dropped = false;
    // Walks from the back because erase returns the entry after the removed one, which has been
    // looked at already; the decrement then steps to the one before it, so none is skipped or
    // visited twice.
    for (auto entry = editorCache.end(); entry != editorCache.begin();)
    {
        --entry;
        // A count of 1 is the cache's own reference; anything above it means the editor is still
        // held elsewhere.
        if (entry->second.editor->GetRetainCount() != 1) continue;
        entry = editorCache.erase(entry);
        dropped = true;
    }
    if (structure && structure->Purge()) dropped = true;
    if (dropped && Quib::global)
    {
        // Resources only the dropped editors used go with them.
        Strova::File::ResourcePool& pool = Quib::global->GetResources();
        // The file system stays locked for the whole flush, and Flush takes the lock as its
        // argument.
        Strova::File::FileSystem::Lock lock(pool.GetFileSystem());
        pool.Flush(lock);
    }
    return dropped;
}

// -- view state --

void RootViewImpl::OnEncode() const { StoreFlagWord(root, kStateKey, static_cast<u16>(flags & ~kEditMode)); }

bool RootViewImpl::OnDecode(u32 version)
{
    // For versions 2 and 3 the call only tells whether a state is stored and leaves the flags
    // alone. For other versions it returns true even when nothing was stored, because the defaults
    // are then in place.
    const bool reportOnly = version == 2 || version == 3;
    u16 word = 0;
    if (ReadFlagWord(root, kStateKey, word))
    {
        if (reportOnly) return true;
        flags = word;
    }
    else if (ReadFlagWord(root, kOldStateKey, word))
    {
        if (reportOnly) return true;
        // The older word gets both axis bits switched on, so 0x0003 becomes 0x0063.
        flags = static_cast<u16>(word | kRackAxis | kStructureAxis);
    }
    else
    {
        if (reportOnly) return false;
        // With nothing stored the current flags stay and gain both axes: the initial 0x0021
        // becomes 0x0061.
        flags = static_cast<u16>(flags | kRackAxis | kStructureAxis);
    }
    // The axis may have changed while the structure bit did not, so the main view is marked
    // whatever was read. The layout itself is not rebuilt here.
    MarkMainView();
    return true;
}

void RootViewImpl::OnGetProperty2(Address address, void* value)
{
    const u32 kind = Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<Editor::WView>::value);
    // For these two addresses the value must point to an Editor::WView. The view refers to a
    // string literal, so it stays valid after the call.
    if (address == Address(kind, kDocumentNameKey) || address == Address(kind, Editor::kDocumentKind))
    {
        *static_cast<Editor::WView*>(value) = Editor::WView(L"Project");
        return;
    }
    RootView::OnGetProperty2(address, value);
}

// -- start-up --

namespace
{
Strova::Object* CreateRootViewService(Instance& instance, Engine::Root& root)
{
    return &RootView::Create(instance, root);
}

Editor* CreateRootViewHook(Instance& instance, Engine::Root& root) { return &RootView::Create(instance, root); }

// The main window view takes the sheet's window size: the size the main window first opens at.
void SetMainStyle(Strova::Object& mainView)
{
    // The kind is checked before the static_cast, which would not notice an object of another
    // type.
    if (veskstyles && veskstyles->window && mainView.IsKindOf(RAZ::Object::kObjectType))
        static_cast<RAZ::Object&>(mainView).SetStyle(*veskstyles->window);
}

[[maybe_unused]] const bool g_installed = [] {
    // Starts from the services already installed and replaces two entries, so the others survive.
    // The constant exists only for this side effect, which runs during static initialisation and
    // so must not rely on statics of other source files being ready.
    EditorServices services = GetEditorServices();
    services.createRootView = &CreateRootViewService;
    services.setMainStyle = &SetMainStyle;
    InstallEditorServices(services);
    g_createrootview = &CreateRootViewHook;
    return true;
}();
} // namespace
} // namespace Tessaline
