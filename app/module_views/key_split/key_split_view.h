#pragma once
// The key split's editor: the selected layer's range over a keyboard whose edges and shared
// ranges are dragged, a row per layer (its instruments, power, range bar), "Add Layer" and the
// selected layer's options. Each edit is one named step of the module's network. Main thread.
#include "app/interface/structure.h"
#include "app/module_views/key_split/key_split_rules.h"
#include "app/ui/keyboard.h"
#include "app/ui/shell/editor.h"
#include "strova/glx/menu.h"
#include "strova/glx/poti.h"
#include "strova/glx/range.h"
#include "strova/glx/viewport.h"
#include "zove/component.h"

#include <optional>
#include <vector>

namespace Tessaline
{
class KeySplitView : public Editor
{
public:
    struct Private;

    // One row: the instruments' names with the power dot, then the range bar.
    class Layer : public Strova::RAZ::Object
    {
    public:
        explicit Layer(Strova::u32 index);
        Strova::u32 index;
        Strova::Reference<Strova::RAZ::Button> item, power;
        Strova::Reference<Strova::RAZ::Range> range;
    };

    // The selected layer's switches and transpose.
    class Options : public Strova::RAZ::Object
    {
    public:
        explicit Options(KeySplitView& view);
        ~Options() override;
        void OnUpdate() override;
        bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

        KeySplitView* view;
        Strova::u32 word = 0;
        Strova::u32 index = 0;
        Strova::Reference<Strova::RAZ::Button> notes;
        Strova::Reference<Strova::RAZ::Object> transposeRow;
        Strova::Reference<Strova::RAZ::DragEdit> transpose;
        Strova::Reference<Strova::RAZ::Button> controllers, programChange;
    };

    explicit KeySplitView(Engine::KeySplit& split);
    ~KeySplitView() override;

    void OnAttachWindow() override;
    void OnDetachWindow() override;
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

    void SelectLayer(Strova::u32 index);
    void UpdateDisplay(Strova::u32 word);
    // x in keys on the display.
    void OnMouseOverDisplay(const Strova::RAZ::Point& point);
    void OnMouseLeaveDisplay() {}
    // The pointer at key x during a press on the display.
    void OnDragDisplay(Strova::s32 x);
    void PurgeLayers();
    // What a dropped or chosen instrument does: a new layer for it, selected.
    void AddInstrument(Engine::Module& module);
    // The items of a row's context menu.
    void FillRowMenu(Strova::RAZ::Menu& menu, Strova::u32 index);

    Strova::u32 GetLayerCount() const { return split.GetNumLayer(); }
    Layer* GetRow(Strova::u32 index) const;
    bool HoldsEdit() const { return !record.IsNull(); }

    Engine::KeySplit& split;
    // The split's group as last found; the view's edits look it up again (Private::Group).
    Strova::Reference<iGroup, false> group;
    std::optional<AbstractSelection::Listener> groupListener;
    KeySplitRules::Edges edges;
    Strova::Reference<Strova::RAZ::Object> header, info;
    Strova::Reference<Strova::RAZ::ViewPort> viewport;
    Strova::Reference<Strova::RAZ::Object> display;
    Strova::Reference<Keyboard> keyboard;
    Strova::Reference<Strova::RAZ::Object> list;
    Strova::Reference<Strova::RAZ::Popup> addPopup;
    Strova::Reference<Strova::RAZ::Button> optionsButton;
    Options* options = nullptr;
    // Keeps the panel while it is hidden (detached).
    Strova::Reference<Options, false> optionsHeld;
    Strova::u8 optionsShown = 0;
    Strova::s32 entering = -1;
    KeySplitRules::DragMode dragMode = KeySplitRules::kNone;
    std::vector<Strova::u32> hovered;
    // The edges grabbed by the last hover, as their words were then.
    std::vector<KeySplitRules::Edge> grabbed;
    // The open edit of a drag; the list stays as it is while it is held.
    Strova::Reference<Zove::Component::Record, false> record;
    // Where the pointer is, in keys, over the display; where the press was, while it drags.
    float hoverX = 0.0f;
    float dragX = 0.0f;

    // Where a right press on a lit power dot leaves one set flag per layer; a left press on a
    // power dot takes them away. Nothing reads them.
    static Strova::Address PowerFlagsAddress();

    // The shared range at the start of a split drag.
    static Strova::s32 st_lo;
    static Strova::s32 st_range;
};

// The module must be the key split; any other module gets the null object.
Strova::Object& CreateKeySplitView(Engine::Module& module);
} // namespace Tessaline
