#pragma once
// The generic parameter widget: bound to one parameter of a parameter set, it shows a knob, a
// drag field, a pop-up or a button by the parameter's type, labels itself with the
// parameter's name and turns each gesture into one undo step "Set <name>" (on every item of a
// followed selection). Its context menu resets, takes a typed value and assigns MIDI or host
// automation through the main view's hooks. Main thread only.
#include "app/interface/selection.h"
#include "strova/core/reference.h"
#include "strova/core/tuple.h"
#include "strova/glx/menu.h"
#include "strova/glx/message.h"
#include "strova/glx/object.h"
#include "zove/param.h"

namespace Tessaline
{
class ShellHooks;

namespace Detail
{
// The widget sub-styles of a control's style and where each widget sits, built once per style
// and kept on it.
class ControlStyle : public Strova::Object
{
public:
    static const Strova::ObjectClass kObjectType;

    struct Entry
    {
        Strova::u8 horizontal;
        Strova::u8 vertical;
        const Strova::RAZ::Style* style;
    };

    explicit ControlStyle(const Strova::RAZ::Style& style);
    // The style's own, made on first use.
    static const ControlStyle& Of(const Strova::RAZ::Style& style);

    // By kind: real (knob), integer (drag field), list (pop-up), boolean (button).
    Entry entries[4];
};

// The (horizontal, vertical) orientations of a sub-style's "align", or the fallback without one.
Strova::Tuple<Strova::u8, Strova::u8> ParseAlignment(const Strova::RAZ::Style& style,
                                                     Strova::Tuple<Strova::u8, Strova::u8> fallback);

// Where a control's widget answers its parameter (a pointer to a Engine::ParamRef) through
// OnGetProperty2.
Strova::Address ParamRefAddress();

// The assignment kinds a context menu offers in a build of the application type: MIDI, and
// host automation in the plug-in builds.
Strova::u32 GetAssignmentKindCount(Strova::u32 applicationType);
} // namespace Detail

class Control : public Strova::RAZ::Object
{
public:
    static const Strova::ObjectClass kObjectType;

    // The payload of a modulation drag: the source's parameter set and its key.
    class DragSource : public Strova::RAZ::Object
    {
    public:
        static const Strova::ObjectClass kObjectType;
        DragSource(Zove::Param::Component& component, Strova::Key key);

        Strova::Reference<Zove::Param::Component> component;
        Strova::Key key;
    };

    Control();
    ~Control() override;

    // Binds to the parameter (the index wraps around the set's size) and drops a followed
    // selection. A set without parameters leaves the control unbound. While the user holds the
    // widget, a binding to the same parameter definition (another item's) waits for the release.
    void Connect(Zove::Param::Component& component, Strova::u32 index);
    // The same, then follows the selection: a gesture edits that parameter on every selected item.
    void Connect(Zove::Param::Component& component, Strova::u32 index, AbstractSelection& selection);
    void Disconnect();
    // Keeps the binding; the widget is enabled when the flag and the parameter's flag bit 0 are.
    void Enable(bool enable);
    // Knobs drag through 128 x the factor.
    void SetSensitivity(float factor);
    void SetDragDropID(Strova::Key key) { dragDropID = key; }
    // Opens an edit (ending any open one); EndEdit closes it, and so the undo step.
    void BeginEdit();
    void EndEdit();
    // Each open transaction of the edit takes the value (real parameters as a fine real).
    void PerformEdit(DSP::Integral32 value);

    void OnStoreObject(Strova::Address address, Strova::Reference<Strova::Object>&& object) override;
    void OnSetLayout(Strova::Object& layoutData, Strova::RAZ::Core::LayoutFunction& accommodateFunction,
                     Strova::RAZ::Core::LayoutFunction& alignFunction) override;
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    void OnSetStyle(const Strova::RAZ::Style& style) override;

    bool IsBound() const;
    Zove::Param::Component& GetComponent() const { return *component; }
    Strova::u32 GetIndex() const { return index; }
    Strova::RAZ::Object& GetWidget() const { return *widget; }
    // The parameter type the widget was built for (Zove::Param::Kind).
    Zove::Param::Kind GetKind() const { return static_cast<Zove::Param::Kind>(kind); }
    float GetSensitivity() const { return sensitivity; }
    // Fills a context menu as a right click does, for the application type given.
    void PopulateMenu(Strova::RAZ::Menu& menu, ShellHooks& hooks, Strova::u32 applicationType);

    struct Private;

    float sensitivity = 1.0f;
    Strova::Key dragDropID;
    Strova::Reference<AbstractSelection> selection;
    Strova::Reference<Zove::Param::Component> component;
    const Zove::Param::Allocation* boundAllocation = nullptr;
    const Zove::Param::Properties* boundProperties = nullptr;
    Strova::u16 boundIndex = 0;
    Strova::u8 boundFlag = 0;
    Strova::u32 index = 0;
    Strova::u8 enabled = 0;
    Strova::RAZ::Text label;
    Strova::Reference<Strova::RAZ::Object> widget;
    const Detail::ControlStyle* controlStyle = nullptr;
    Strova::u8 kind = Zove::Param::kReal;
    // A binding asked for while the user held the widget, made once the press ends.
    Strova::Reference<Zove::Param::Component> pendingComponent;
    Strova::u32 pendingIndex = 0;
    Strova::Reference<AbstractSelection> pendingSelection;
};

// The label of a parameter in a narrow control: the short form of a few common names
// ("Resonance" gives "Res"), else the name.
Strova::Array<wchar_t> GetShortName(const Zove::Param::Properties& properties);

// Sent up from a control once its own context-menu items are in: receivers add theirs.
using ControlPopulateMenu = Strova::RAZ::MsgType<Strova::Key("ControlPopulateMenu").value, Control&, Strova::Key("control").value,
                                                 Strova::RAZ::Menu&, Strova::Key("menu").value>;
// A modulation source dropped on a control: a is the source's key, b the control's drag-drop ID.
using ControlDropAssign = Strova::RAZ::MsgType<Strova::Key("ControlDropAssign").value, Strova::u32, Strova::Key("a").value,
                                               Strova::u32, Strova::Key("b").value>;
} // namespace Tessaline
