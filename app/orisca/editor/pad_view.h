#pragma once
// The group view's pad page: sixteen pads on consecutive keys from the root key, pad 1 at the
// bottom left. A pad has no record of its own: its layers are the groups on its key (one-key
// zones), or, while a group has no zone, the groups carrying its label. Main thread.
#include "app/orisca/editor/group_view.h"
#include "strova/glx/menu.h"
#include "strova/glx/poti.h"

namespace OriscaX
{
class PadPage final : public Editor::GroupView::PadView
{
public:
    class Pad;
    struct Private;
    using Layers = Strova::Array<Strova::Reference<SamplerV3::Group>>;

    PadPage(Editor::GroupView& owner, Tessaline::HintFile& hints);
    ~PadPage() override;

    int GetSelectedPad() const override { return selectedPad; }
    void SetSelectedPad(int pad) override { selectedPad = pad; }
    void ReplaceLayer(const Editor::GroupView::SampleList& samples) override;
    SamplerV3::Group& CreateLayer(Zove::Transaction& transaction, Strova::u32 pad) override;
    void ReassignLayer(SamplerV3::Group& group, Strova::u32 pad) override;
    void EnableAudition(bool on) override;
    bool AuditionEnabled() const override;
    Strova::RAZ::Object& GetFooter() override { return footer; }

    // The groups on the pad's key, or without zones under its label; each once, in group order.
    Layers CollectLayers(Strova::u32 pad) const;
    // The label of the pad's next free layer.
    Strova::Array<wchar_t> NextLayerLabel(Strova::u32 pad) const;

    // ---- pad editing, each one step ----
    // Selects the pad and its layer (the focus when it is one, else the first layer's first
    // zone), and plays the pad's key when auditioning and the pad has layers.
    void SelectPad(Strova::u32 pad, bool audition);
    // The pad's context menu: voice groups, output and the clipboard; an empty pad: "Paste".
    void FillMenu(Strova::RAZ::Menu& menu, Strova::u32 pad);
    // Sets the choke (cycle false) or cycle number of every layer, keeping the other.
    void OnSelectVoiceGroup(Strova::u32 pad, bool cycle, Strova::u16 value);
    void SetPadOutput(Strova::u32 pad, Strova::u32 output);
    void ClearPad(Strova::u32 pad);
    void CopyPad(Strova::u32 pad);
    void PastePad(Strova::u32 pad);
    // Samples onto the selected pad, reusing its layers; with Option one sample per pad upwards.
    void ReplacePad(const Editor::GroupView::SampleList& samples);
    // A drop on the pad: samples, groups from the list (moved, or copied with Option) or another
    // pad's layers (swapped, or copied with Option).
    void DropOnPad(Strova::u32 pad, const Editor::GroupView::SampleList* samples, const Editor::GroupView::GroupList* groups);
    // The layers as duplicates on the pad, the first selected alone; copied from a pad (from),
    // a group that also plays other keys is copied with that pad's zones only.
    void CopyLayers(const Editor::GroupView::GroupRefs& groups, Strova::u32 pad, int from = -1);

    void OnClock(float seconds) override;
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

    Interface& interface;
    const Keyboard& keyboard;
    Strova::u32 lastCounter;
    const SamplerV3::Group* lastFocus = nullptr;
    int selectedPad = -1;
    Strova::RAZ::Object rows[4];
    Strova::RAZ::Object footer;
    Strova::Reference<Pad, false> pads[16];
    Strova::RAZ::DragEdit rootEditor;
    Strova::RAZ::Button auditionButton;
    // Held from the root drag's start to its end: the edit records of the zones on the pads,
    // the pad each sat on, and the layers of every pad at the old root. The zones are held too,
    // released after their records, whose end still reads them: a zone removed during the drag
    // has no other holder.
    Strova::Array<Strova::Reference<SamplerV3::Zone, false>> dragZones;
    Strova::Array<Strova::u8> dragPads;
    Strova::Array<Strova::Reference<SamplerV3::Zone::EditRecord, false>> dragRecords;
    Layers dragSnapshot[16];
};

class PadPage::Pad final : public Strova::RAZ::Object
{
public:
    Pad(PadPage& view, Strova::u32 index);
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

    PadPage& view;
    const Strova::u32 index;
    // Running from the first accepted group drag over the pad until it leaves or a second passes.
    bool hoverTimer = false;
};

// The groups on key root + pad (one-key zones), or without zones under the pad's label; each
// once, in group order.
Strova::Array<Strova::Reference<SamplerV3::Group>> CollectPadLayers(const SamplerV3::Component& component, int root,
                                                                     Strova::u32 pad);

// The pad page's maker for the group view (g_createpadview installs it at start-up).
Strova::Reference<Editor::GroupView::PadView, false> MakePadPage(Editor::GroupView& owner, Tessaline::HintFile& hints);
} // namespace OriscaX
