#pragma once
// The focused group's voice effects: the "FX" tab (four slots, their types, properties and two
// parameters, reordered by dragging) and the "Aux" tab (the two sends). Every edit reaches all
// selected groups as one undo step; reordering moves the slots' parameter values with them and
// re-points the modulation routed to them. Main thread only.
#include "app/sampler/selection.h"
#include "app/ui/control.h"
#include "app/ui/hints.h"
#include "strova/data/codec.h"
#include "strova/glx/form.h"
#include "strova/glx/list.h"
#include "strova/glx/menu.h"

namespace Sampler
{
class VoiceFxView : public Strova::RAZ::TabGroup
{
public:
    class VoiceFx;
    class Sends;
    struct Private;

    VoiceFxView(Selection& selection, Tessaline::HintFile& hints);
    ~VoiceFxView() override;

    // FX tab, slot 0.
    void Reset();
    // The view state as one u32: byte 0 the tab, byte 1 the current slot.
    void Encode(Strova::Data::Encoder& encoder) const;
    void Decode(Strova::Data::Decoder& decoder);

    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    void OnSetStyle(const Strova::RAZ::Style& style) override;

    Selection& GetSelection() const { return *selection; }
    VoiceFx& GetFxPage() const { return *fxPage; }
    Sends& GetAuxPage() const { return *auxPage; }
    u8 GetShownTab() const { return state[0]; }
    u8 GetCurrentSlot() const { return state[1]; }

private:
    Strova::Reference<Selection, false> selection;
    Strova::SignalListener<u32> selectionListener;
    Strova::SignalListener<u32> engineListener;
    u32 seenSelection;
    Tessaline::HintFile& hints;
    Strova::Reference<VoiceFx, false> fxPage;
    Strova::Reference<Sends, false> auxPage;
    u8 state[4] = {0, 0, 0, 0};
};

class VoiceFxView::VoiceFx : public Strova::RAZ::Object
{
public:
    static constexpr const wchar_t* kDragDropID = L"FX1-A";

    VoiceFx(VoiceFxView& view, u8& currentSlot);
    ~VoiceFx() override;

    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

    // One step each on every selected group.
    void ToggleBypass();
    void SelectFx(Strova::Key type);
    void ToggleSlotBypass();
    void ToggleProperty(u32 position);
    void Reorder(u32 from, u32 to);
    static void Reorder(Group& group, u32 from, u32 to);
    // The type menu: "None", then the effect families apart.
    void OnOpenMenu(Strova::RAZ::Menu& menu);
    // Watch the focused group's effects again, so that the next update rebuilds.
    void Watch(Group* focus);

    VoiceFxView& view;
    u8& slot;
    Strova::Reference<Zove::Component, false> watched;
    u32 seen = 0;
    const Strova::RAZ::Style* propertyStyle;
    Strova::RAZ::Button power;
    Strova::RAZ::Object slotRow;
    Strova::RAZ::List slotList;
    Strova::RAZ::Button slotButtons[4];
    Strova::RAZ::Object body;
    Strova::RAZ::Object propertyColumn;
    Strova::RAZ::Object holder;
    Strova::RAZ::Object controlArea;
    Tessaline::Control controls[2];
    Strova::RAZ::Object footer;
    Strova::RAZ::Button slotPower;
    Strova::RAZ::Popup typePopup;
};

class VoiceFxView::Sends : public Strova::RAZ::Object
{
public:
    class Strip : public Strova::RAZ::Object
    {
    public:
        Strip(Sends& page, u8 index);
        ~Strip() override;

        bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
        void Connect(Selection& selection, Group& focus, bool auxesEnabled);
        void ToggleEnable(Selection& selection, Group& focus);
        void SelectOutput(Selection& selection, u8 bus);

        Sends& page;
        u8 index;
        Strova::RAZ::Label label;
        Strova::RAZ::Object levelArea;
        Tessaline::Control level;
        Strova::RAZ::Object footer;
        Strova::RAZ::Button enable;
        Strova::RAZ::Popup output;
    };

    explicit Sends(VoiceFxView& view);
    ~Sends() override;

    void OnUpdate() override;
    // One step "Enable Aux" / "Disable Aux" on every selected group.
    void ToggleBypass();
    void Watch(Group* focus);

    VoiceFxView& view;
    Strova::Reference<Zove::Component, false> watched;
    u32 seen = 0;
    Strova::RAZ::Button power;
    Strip strips[2];
};
} // namespace Sampler
