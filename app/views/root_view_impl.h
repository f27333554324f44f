#pragma once
// The product's root view: the header with the macro button, the bread crumb slot, the
// transport, the CPU meter and the full-screen button over the body's splits and content, the
// flag word of the layout, the editor cache and the view state kept in the root module's
// property set. The panels and the main view's layout are built by the layout routine. Main
// thread.
#include "app/ui/drag_manager.h"
#include "app/views/drag_cache.h"
#include "app/views/edit_view.h"
#include "app/views/panels/macro_view.h"
#include "app/views/panels/multi_component_view.h"
#include "app/views/panels/snapshots_view.h"
#include "app/views/root_view.h"
#include "strova/core/signal.h"
#include "strova/core/weak_reference.h"
#include "strova/file/property_set.h"
#include "strova/glx/menu.h"
#include "strova/glx/object.h"
#include "strova/glx/split.h"

#include <map>
#include <vector>

namespace Tessaline
{
class iGroup;
class iTrack;

class RootViewImpl : public RootView
{
public:
    // Bits of the flag word; the axis bits are 5 (rack view) and 6 (structure view).
    enum ViewFlag : Strova::u16
    {
        kStructure = 0x0001,
        kMacros = 0x0002,
        kSnapshots = 0x0004,
        kAutomation = 0x0008,
        kEditMode = 0x0010,
        kRackAxis = 0x0020,
        kStructureAxis = 0x0040,
    };
    // Where the flag word is kept in the root module's property set, and its older form.
    static constexpr Strova::Key kStateKey{Strova::u32(0x47B4442Bu)};
    static constexpr Strova::Key kOldStateKey{Strova::u32(0x47B4442Au)};
    // The document name the editor shell asks for, under this key (and the shell's own).
    static constexpr Strova::Key kDocumentNameKey{Strova::u32(0x9454B40Bu)};
    // The panels' states in the root module's property set: a 6-byte header (body size u32,
    // version u16) and the body the panel wrote.
    static constexpr Strova::Key kMacroViewKey{"MacroView"}, kMultiComponentViewKey{"MultiComponentView"},
        kSnapshotsViewKey{"SnapshotsView"}, kEditViewKey{"EditView"};
    // Whether the start page may be shown (one byte, the boolean encoding), and its identifier.
    static constexpr Strova::Key kQuickStartKey{"QuickStart"};
    // Asks whether a drop would be taken.
    static constexpr Strova::Key kDropQuery{Strova::u32(0x56F12817u)};
    // The parameter scripts' menu text.
    static constexpr Strova::Key kScriptMenuFunction{Strova::u32(0x8780C368u)};

    enum class QuickStart : Strova::u8
    {
        StartSequence = 0,
        StartLayer = 1,
        StartEmpty = 2,
    };

    struct Entry
    {
        Strova::Reference<Editor> editor;
        Strova::Detail::WeakReference<Strova::RAZ::Object> owner;
        ViewContext context;
        Strova::u8 flags;
    };

    // A popup that takes no message, so keys pass on to the view.
    class AddPopup : public Strova::RAZ::Popup
    {
    public:
        bool OnMessage(Strova::RAZ::Object&, Strova::RAZ::Msg&) override { return false; }
    };

    RootViewImpl(Instance& instance, Engine::Root& root);
    ~RootViewImpl() override;

    void EnableEditMode(bool on) override;
    Editor& AquireEditor(Engine::Module& module, Strova::RAZ::Object& owner, ViewContext context,
                         Strova::u8 flags) override;
    Strova::Reference<Editor>* SearchEditor(Engine::Module& module) override;
    bool PurgeEditors() override;
    bool GetViewAxis() const override;

    void OnEncode() const override;
    bool OnDecode(Strova::u32 version) override;
    void OnGetProperty2(Strova::Address address, void* value) override;
    // The editor base's restore on attach does not run for the root view: the main window
    // decodes it once it has made it.
    void OnAttachWindow() override {}
    void OnUpdate() override;
    void OnClock(float) override;

    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    void OnGetSupportedFileTypes(FileTypes& types) const override;
    bool OnOpen(WView path) override;

    // Brings the tree in line with the flag word.
    void BuildLayout();
    // Marks the main view for rebuilding in the next layout.
    void MarkMainView();
    // Bits 0 to 3 of the flag word: the main view (leaving edit mode) or a panel.
    void ToggleView(Strova::u16 flag);
    // The current axis; the main view is rebuilt in the next update pass.
    void ToggleAxis();
    // The structure's focus moved.
    void OnSetLevelFocus();
    // Stores the panel's state under its key, lets it go and clears the button.
    template <class T> void DiscardView(Strova::Reference<T, false>& panel, Strova::RAZ::Object* button, Strova::Key key);
    // Reads a stored state into a new panel (a state of 6 bytes or less is ignored).
    void RestoreView(Streamable& panel, Strova::Key key);
    // One item of the start page, placed into it.
    Strova::RAZ::Label& AddQuickStartItem(Strova::RAZ::Object& page, QuickStart kind, Strova::ArrayViewOfType<const wchar_t> title,
                                         Strova::ArrayViewOfType<const wchar_t> description);
    void Start(QuickStart kind);
    void ReleaseDiscarded();
    // The bread crumb of the focused group's chain; true when the crumbs were made again or
    // the selection moved.
    bool BuildBreadCrumb(iGroup& group);
    void OnCrumbClick(Strova::RAZ::Object& crumb);
    // Whether the start page may be shown for the root group now.
    bool MayShowQuickStart() const;
    // Adds a module to the focused group, next to its focus unless the first modifier is held.
    void AddToFocus(Engine::Module& module);

    // The file menu's group commands.
    static void ImportFromGroup(RootView& view);
    static void ExportToGroup(RootView& view);
    // The event player feeding the module along its event inputs, upstream; each module is
    // looked at once, so cycles end.
    static Engine::Module* AquireEventPlayer(iGroup& group, Zove::Module& module);

    // The plug-in scan progress dialog (root/scan_dialog.h) on the root's registry.
    static void OnVstRegistryNotification(Strova::u32 code, RootViewImpl& view);
    static void OnDuringScan(RootViewImpl& view);
    static void AbortScan(RootViewImpl& view);
    static void CloseDialog(Strova::RAZ::Object& view);

    Engine::Root& root;
    bool automationEnabled;
    const Strova::u32* revision;
    Strova::u32 revisionSeen;
    Strova::SignalListener<Strova::u32> registryListener;
    Strova::SignalListener<> focusListener;
    Strova::File::PropertySet::Listener propertyListener;
    std::map<const Engine::Module*, Entry> editorCache;
    DragCache dragCache;
    Strova::u16 flags = 0x0021;
    Strova::u16 builtFlags = 0x00FF;
    Strova::RAZ::Button macrosButton, structureButton, automationButton, snapshotsButton, axisButton,
        fullScreenButton;
    Strova::RAZ::Object breadCrumb, embedIndicator;
    Strova::RAZ::Label cpuLabel;
    Strova::RAZ::Button bounceButton;
    Strova::RAZ::Split mainSplit, panelSplit;
    Strova::RAZ::Object navBar;
    AddPopup addPopup;
    Strova::RAZ::Object content;
    Strova::Reference<Strova::RAZ::Object> mainView;
    Strova::Reference<MacroView, false> macroView;
    Strova::Reference<MultiComponentView, false> automationView;
    Strova::Reference<SnapshotsView, false> snapshotsView;
    Strova::Reference<EditView, false> editView;
    // The group whose chain the bread crumb shows.
    const Engine::Module* breadCrumbGroup = nullptr;
    // The CPU meter.
    float shownLoad = -1.0f;
    // Seconds of the UI clock since the label last changed: it changes at most once in
    // kLoadInterval, so that a window at rest draws its header once a second at most.
    float loadAge = 0.0f;
    static constexpr float kLoadInterval = 1.0f;
    const ProcessingLoad* loadRecord;
    double loadFactor = 0.0;

private:
    Strova::Reference<DragManager> m_dragManager;
    // Panels discarded from inside their own callbacks go at the next update pass.
    std::vector<Strova::Reference<Strova::Object>> m_discarded;
    Strova::Reference<Strova::Object, false> m_focusGroupListener;
};

// The meter's factor from the network's variables; 0 while either is not known yet.
double CpuLoadFactor(Strova::u32 bufferSize, float sampleRate);
// What the meter shows for a load record under that factor: a percentage, at most 99.
double CpuLoad(double factor, double record);

// Walks a track tree for the first track the function takes: down through both child lists,
// or up through the parents.
namespace LoadLogic
{
using TrackFn = Strova::FnOfType<bool(iTrack&)>;
bool TryDown(iTrack& track, const TrackFn& fn);
bool TryUp(iTrack& track, const TrackFn& fn);
// Replaces the track's focused module by one of the same category, or inserts one of another.
bool OpenModule(iTrack& track, Engine::Module& module);
// Loads the file into the track's focused module, through its cached editor when it has one.
bool OpenPreset(iTrack& track, RootView& view, Strova::ArrayViewOfType<const wchar_t> path);
} // namespace LoadLogic
} // namespace Tessaline
