#pragma once
// The modulator list of the "Edit" page: tabs "XY", "Env", "Lfo", "Table" over their panels, with the
// shown kind's instance buttons beside the tabs. A press on a button shows its instance; a
// drag from it carries the instance's modulation source onto a control. Main thread.
#include "app/orisca/editor/mod_panels.h"
#include "app/orisca/editor/table_panel.h"
#include "strova/glx/form.h"
#include "strova/glx/menu.h"

namespace OriscaX
{
class Modulators final : public Strova::RAZ::TabGroup
{
public:
    struct Item
    {
        SamplerV3::ModulatorView* panel;
        const Strova::Key* sources;
        Strova::u32 instances;
        wchar_t firstGlyph;
    };

    Modulators(SamplerV3::Selection& selection, Tessaline::HintFile& hints, const Strova::RAZ::Style& style);
    ~Modulators() override;

    void AddItem(Strova::ArrayViewOfType<const wchar_t> label, SamplerV3::ModulatorView& panel, const Strova::Key* sources,
                 Strova::u32 instances, wchar_t firstGlyph);
    // The selected item and its panel's instance; Select shows them.
    void Encode(Strova::Data::Encoder& encoder) const;
    void Select(Strova::u8 item, Strova::u8 instance);
    Strova::u8 GetInstance(Strova::u8 item) const;

    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

    SamplerV3::Selection& selection;
    const Strova::RAZ::Style& panelStyle;
    Strova::RAZ::Object instanceBar;
    Strova::RAZ::Button instanceButtons[3];
    Strova::Reference<XyPad, false> xyPad;
    Strova::Reference<Envelope<true>, false> envelope;
    Strova::Reference<SamplerV3::LfoView, false> lfo;
    Strova::Reference<Table, false> table;
    Strova::Array<Item> items;
    Strova::u8 selectedItem = 0;
    // The instance each panel shows, by item.
    Strova::u8 instances[4] = {0, 0, 0, 0};
};
} // namespace OriscaX
