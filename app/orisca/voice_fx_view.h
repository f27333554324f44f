#pragma once
#include "app/orisca/modulation.h"
#include "app/ui/control.h"
#include "app/ui/hints.h"
#include "strova/glx/form.h"
#include "strova/glx/list.h"
#include "strova/glx/menu.h"

// The voice-effects panel: the "FX" page edits the focus group's chain of four effect slots
// (type, on flag, options, two parameters) and its switch, the "Aux" page the two sends. Every
// edit goes to every selected group as one undo step. Its state word (tab, slot) travels with
// the editor's view state. Main thread only.
namespace SamplerV3
{
class VoiceFxView : public Strova::RAZ::TabGroup
{
public:
    // One entry of the effect menu: its type key (5381 for "None"), name and slot code.
    struct Effect
    {
        Strova::Key key;
        const wchar_t* name;
        const wchar_t* code;
    };
    static const Effect kEffects[15];
    static constexpr Strova::Key kStereoWidthFeature{Strova::u32(1764271065)};
    static constexpr wchar_t kDragDropID[] = L"FX1-A";

    struct Private
    {
        class CStyle : public Strova::Object
        {
        public:
            explicit CStyle(const Strova::RAZ::Style& style);
            const Strova::RAZ::Style *power, *slots, *slotItem, *send, *sendLabel, *sideBar, *property, *control,
                *footer, *enable, *pulldown;
        };
    };

    class VoiceFx : public Strova::RAZ::Object
    {
    public:
        explicit VoiceFx(VoiceFxView& view);
        ~VoiceFx() override;
        void OnUpdate() override;
        bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
        void ToggleBypass();
        void OnOpenMenu(Strova::RAZ::Menu& menu);
        void SelectFx(Strova::Key key);
        void ToggleSlotBypass();
        void ToggleProperty(unsigned char index);
        void Reorder(unsigned from, unsigned to);
        static void Reorder(Group& group, unsigned from, unsigned to);
        void ApplyStyle(const Private::CStyle& style);
        // Watch the focus group's chain again from scratch.
        void Watch(const Zove::Component* component);

        VoiceFxView& view;
        const Zove::Component* watched = nullptr;
        u32 lastSeen = 0;
        const Strova::RAZ::Style* optionStyle;
        Strova::Reference<Strova::RAZ::Button, false> power;
        Strova::Reference<Strova::RAZ::Object, false> header;
        Strova::Reference<Strova::RAZ::List, false> slotList;
        Strova::Reference<Strova::RAZ::Button, false> slotButtons[4];
        Strova::Reference<Strova::RAZ::Object, false> body, sideBar, controlsArea, row;
        Strova::Reference<Tessaline::Control, false> controls[2];
        Strova::Reference<Strova::RAZ::Object, false> footer;
        Strova::Reference<Strova::RAZ::Button, false> slotPower;
        Strova::Reference<Strova::RAZ::Popup, false> pulldown;
    };

    class Sends : public Strova::RAZ::Object
    {
    public:
        class Strip : public Strova::RAZ::Object
        {
        public:
            Strip(VoiceFxView& view, u32 index);
            ~Strip() override;
            void Connect(Group& focus, bool auxesOn);
            void ToggleEnable(Group& focus);
            void SelectOutput(u8 output);
            bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
            void ApplyStyle(const Private::CStyle& style);

            VoiceFxView& view;
            u32 index;
            Strova::Reference<Strova::RAZ::Object, false> caption, holder, footer;
            Strova::Reference<Tessaline::Control, false> level;
            Strova::Reference<Strova::RAZ::Button, false> enable;
            Strova::Reference<Strova::RAZ::Popup, false> output;
        };

        explicit Sends(VoiceFxView& view);
        ~Sends() override;
        void OnUpdate() override;
        void ToggleBypass();
        void ApplyStyle(const Private::CStyle& style);

        VoiceFxView& view;
        const Zove::Component* watched = nullptr;
        u32 lastSeen = 0;
        Strova::Reference<Strova::RAZ::Button, false> power;
        Strova::Reference<Strip, false> strips[2];
    };

    VoiceFxView(ModSelection& selection, const Tessaline::HintFile& hints);
    ~VoiceFxView() override;

    void Reset();
    void Encode(Strova::Data::Encoder& encoder) const;
    // A tab above 1 or a slot above 3 cannot come from Encode: they are held to 1 and 3.
    void Decode(Strova::Data::Decoder& decoder);
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    void OnSetStyle(const Strova::RAZ::Style& style) override;

    u8 GetTab() const { return u8(m_state & 0xFF); }
    u8 GetSlot() const { return u8(m_state >> 8 & 0xFF); }
    void SetSlot(u8 slot) { m_state = (m_state & ~0xFF00u) | u32(slot) << 8; }
    ModSelection& GetSelection() const { return m_selection; }
    Group* GetFocusGroup() const { return dynamic_cast<Group*>(m_selection.GetFocus()); }
    VoiceFx& GetFx() const { return *m_fx; }
    Sends& GetSends() const { return *m_sends; }

private:
    void ShowPower(u32 tab);

    ModSelection& m_selection;
    Strova::SignalListener<u32> m_selectionListener;
    Strova::SignalListener<u32> m_engineListener;
    u32 m_lastSelectionCount;
    Tessaline::HintFile& m_hints;
    u32 m_state = 0;
    Strova::Reference<VoiceFx, false> m_fx;
    Strova::Reference<Sends, false> m_sends;
};
} // namespace SamplerV3
