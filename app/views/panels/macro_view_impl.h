#pragma once
// The macro panel's implementation, for the panel's own unit and its tests.
#include "app/ui/control.h"
#include "app/views/panels/macro_view.h"
#include "strova/glx/list.h"
#include "strova/glx/menu.h"
#include "strova/glx/range.h"
#include "strova/glx/text_edit.h"

#include <list>
#include <optional>

namespace Tessaline
{
class MacroViewImpl : public MacroView
{
public:
    class PageBar;
    class Destination;
    // What a parameter menu's choice does: 0 replaces the control's destinations, 1 adds
    // one, 2 sets one row's destination.
    enum Action : Strova::u8
    {
        kReplace = 0,
        kAdd = 1,
        kSetRow = 2,
    };

    // Mode flags.
    static constexpr Strova::u8 kSeveralPages = 1, kEditMode = 2, kLearnMode = 4;
    // The group's page selection record: current page, selected control.
    static constexpr Strova::Key kPageRecordKey{Strova::u32(0xFFB76ED6u)};
    using PageRecord = Strova::ObjectOf<Strova::Array<Strova::u8>>;

    explicit MacroViewImpl(HintFile& hints);
    ~MacroViewImpl() override;

    void Assign(Zove::Param::Component& set, Strova::u32 index) override;
    bool OnDecode(Strova::u16 version, Strova::Data::Decoder& decoder) override;
    Strova::u16 OnEncode(Strova::Data::Encoder& encoder) const override;
    void OnReset() override;
    bool OnRestore(Strova::u16 version, Strova::Data::Decoder& decoder) override;
    Strova::u16 OnStore(Strova::Data::Encoder& encoder) const override;
    void OnConnect(Engine::Module& module, Engine::Macros& macros) override;
    void OnDisconnect() override;
    void OnRefresh(Engine::Module& module, Engine::Macros& macros) override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

    static void SelectPage(MacroViewImpl& view, Strova::u8 page, Strova::u8 control);
    static void SelectParam(MacroViewImpl& view, Strova::u8 control);
    static void RemovePage(MacroViewImpl& view);
    static void BuildLayout(MacroViewImpl& view, bool animate);
    static void BuildDestinations(MacroViewImpl& view);
    static void LearnParam(MacroViewImpl& view, Zove::Param::Notification kind, Strova::u32 index,
                           Zove::Param::Component& set);
    template <bool kSlot> static void RemoveControlOrSlot(MacroViewImpl& view, Strova::u32 slot);
    // Fills a menu with one sub-menu of parameters per child of the bound group; a choice runs
    // the action (for kSetRow on the row given).
    static void PopulateMenu(MacroViewImpl& view, Strova::RAZ::Menu& menu, Action action, Strova::u8 row);
    // The end of a page's rename: "Rename Macro Page" when the label differs.
    static void RenamePage(MacroViewImpl& view, const Strova::Array<wchar_t>& text);
    static void RunAction(MacroViewImpl& view, Action action, Strova::u8 row, Zove::Param::Component& set,
                          Strova::u32 index);

    // Creates and connects the group's macros when none are connected; false without any.
    bool EnsureComponent();
    // The page index clamped to the pages there are; the component must be connected.
    Strova::u8 ClampPage();
    Engine::Macros::Control& SelectedControl();
    void EnterLearn();
    void LeaveLearn();
    void InstallLearnListeners();
    void ResetLastLearned();

    Strova::u8 flags = 0;
    Strova::u8 lastBuild = 0xFF;
    Strova::u8 page = 0;
    Strova::u8 control = 0;
    Strova::s64 lastLearnTime = 0;
    const Zove::Param::Component* lastSet = nullptr;
    Strova::s32 lastIndex = -1;

    Strova::Reference<Strova::RAZ::Object> learn, edit, sidebar, clip, zoom, macrosArea;
    Strova::Reference<PageBar, false> pageBar;
    Strova::Reference<Strova::RAZ::List> controls;
    Strova::Reference<Control> knobs[Engine::Macros::kControls];
    Strova::Reference<Strova::RAZ::TextEdit> labelEditor;
    Strova::Reference<Strova::RAZ::Object> focus, destinations, addRow;
    Strova::Reference<Strova::RAZ::Object> addPopup;

    // While learning: one listener on each parameter set of the group's children.
    struct Learner
    {
        template <class F>
        Learner(Zove::Param::Component& component, F&& function) : set(&component), listener(component.signal, function)
        {
        }
        Strova::Reference<Zove::Param::Component> set;
        Strova::SignalListener<Zove::Param::Notification, unsigned int> listener;
    };
    std::optional<std::list<Learner>> learners;
};

class MacroViewImpl::PageBar : public Strova::RAZ::Object
{
public:
    explicit PageBar(MacroViewImpl& view);
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    bool HasAddButton() const { return add->IsLinked(); }
    // Renames the current page in place, over its tab.
    void BeginRenamePage();

    MacroViewImpl* view;
    Strova::Reference<Strova::RAZ::List> list;
    Strova::Reference<Strova::RAZ::Object> add, remove;
};

class MacroViewImpl::Destination : public Strova::RAZ::Object
{
public:
    Destination(MacroViewImpl& view, Strova::u8 row);
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    // The drag of the range: stage 0 opens one undo step, 1 stores, 2 and 3 close it.
    void OnRangeTransaction(Strova::u32 stage, float offset, float range, Strova::u32 edge);
    void Invert();
    void Remove();
    // The items of the From or To menu of an enumerated parameter.
    void PopulateEnumMenu(Strova::RAZ::Menu& menu, bool to);

    MacroViewImpl* view;
    Strova::u8 row;
    Strova::Reference<Strova::RAZ::Object> path, invert, remove;
    Strova::Reference<Strova::RAZ::Object> range;
    Strova::Reference<Strova::RAZ::Object> from, to;
    std::optional<Zove::Component::Record> record;
    Strova::u8 drag = 0;
    bool inverted = false;
};
} // namespace Tessaline
