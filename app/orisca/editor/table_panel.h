#pragma once
// The "Table" panel of the modulator list: the focus group's step table of the panel's
// instance in a table editor, with "Retrig", "Step" and "Length" below. Every write goes to
// all selected groups; one gesture is one "Edit Table" step. Main thread.
#include "app/orisca/engine_views.h"
#include "app/orisca/generic_control.h"
#include "app/ui/table_editor.h"
#include "strova/glx/menu.h"
#include "strova/glx/poti.h"

namespace OriscaX
{
class Table final : public SamplerV3::ModulatorView
{
public:
    Table(SamplerV3::Selection& selection, Tessaline::HintFile& hints);
    ~Table() override;

    // The table, rate and retrig on every selected group inside the open edit; end closes it.
    void SetTable(Strova::u32 instance, const DSP::Table& table, float rate, bool retrig, bool end);

    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

    Strova::Reference<Tessaline::TableEditor, false> editor;
    float rate = 0.0f;
    bool retrig = false;
    SamplerV3::Detail::GenericControl<Strova::RAZ::Button> retrigControl{Strova::MakeView(L"Retrig")};
    SamplerV3::Detail::GenericControl<Strova::RAZ::Popup> stepControl{Strova::MakeView(L"Step")};
    SamplerV3::Detail::GenericControl<Strova::RAZ::Poti> lengthControl{Strova::MakeView(L"Length")};
    // Held between a gesture's first and last write.
    Strova::Reference<SamplerV3::Records, false> openEdit;
    // The table as a length drag found it; each step of the drag starts from it.
    Strova::Array<Strova::u8> lengthBackup;
    bool lengthDrag = false;
};
} // namespace OriscaX
