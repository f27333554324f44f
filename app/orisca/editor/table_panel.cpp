/*
 * Shows one step table of the focus group and writes edits of it to the whole selection. OnUpdate
 * pulls the group's record into the table editor, the controls and the cached rate and retrig.
 * OnMessage turns gestures into SetTable calls, which pass table, rate and retrig together, so a
 * change to one of them sends the current values of the other two along. The open edit spans the
 * writes of a gesture until one comes with the end flag.
 */
#include "app/orisca/editor/table_panel.h"
#include "app/ui/presses.h"
#include "app/orisca/editor/editor_shared.h"
#include "app/orisca/graphics.h"
#include "app/ui/shell_hooks.h"
#include "app/ui/value_display.h"
#include "strova/core/convert.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"

namespace OriscaX
{
using SamplerV3::Group;
using Strova::Key;
using Strova::MakeView;
using Strova::u32;
namespace RAZ = Strova::RAZ;
using WText = Strova::Array<wchar_t>;

namespace
{
using Detail::Or;
using Detail::Place;

// The note value 1/d of d / 16 steps per sixteenth, for d = 1 .. 64.
WText StepCaption(float denominator)
{
    // The cast drops any fraction; the callers pass 16 / x with x a power of two from 0.25 to 16,
    // so the text runs from "1/64" to "1/1" exactly.
    WText text(MakeView(L"1/"));
    text.Push(Strova::ToWString(u32(denominator)).GetView());
    return text;
}
} // namespace

Table::Table(SamplerV3::Selection& selection, Tessaline::HintFile& hints)
    : ModulatorView(selection, Or(Graphics::Acquire().modulatorLower)), editor(Tessaline::TableEditor::Create())
{
    Tessaline::SetHint(retrigControl, hints, Key("TableRetrig"));
    Tessaline::SetHint(stepControl, hints, Key("TableStep"));
    Tessaline::SetHint(lengthControl, hints, Key("TableLength"));
    m_display->GetView().SetMinRange(RAZ::Size(0.25f, 1.0f));
    m_display->SetContent(*editor);
    lengthControl.GetWidget().SetRange(2.0f, 16.0f, 0.0f);
    const Graphics& g = Graphics::Acquire();
    for (RAZ::Object* c : {static_cast<RAZ::Object*>(&retrigControl), static_cast<RAZ::Object*>(&stepControl),
                           static_cast<RAZ::Object*>(&lengthControl)})
    {
        c->SetStyle(Or(g.controlsMod));
        Place(*c, *m_footer, RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    }
}

Table::~Table()
{
    // The controls are members and die before the base class that holds the footer they were
    // placed in, so they leave it first.
    retrigControl.Detach();
    stepControl.Detach();
    lengthControl.Detach();
}

void Table::SetTable(u32 instance, const DSP::Table& table, float rate_, bool retrig_, bool end)
{
    // Only a gesture's first write opens the edit; later ones find it held and join it. A single
    // write with end set opens and closes it in the same call.
    if (openEdit.IsNull()) openEdit = SamplerV3::BeginPropertySetTransaction(m_selection, MakeView(L"Edit Table"));
    for (Group* g : SamplerV3::GetSelectedGroups(m_selection))
        g->SetTable(instance, table, rate_, retrig_);
    if (end) openEdit = Strova::Reference<SamplerV3::Records, false>();
}

void Table::OnUpdate()
{
    auto* focus = dynamic_cast<Group*>(m_selection.GetFocus());
    if (!focus)
    {
        // Without a focused group the editor lets go of its table; the controls keep what they
        // last showed.
        editor->Disconnect();
        return;
    }
    const Group::TableRecord record = focus->GetTable(m_index);
    if (!record.table.IsNull()) editor->Connect(static_cast<const DSP::Table&>(*record.table));
    // Cached because the next table or length edit writes them back unchanged.
    rate = record.step;
    retrig = record.retrigger;
    RAZ::SetText(retrigControl.GetWidget(), WText(MakeView(retrig ? L"On" : L"Off")));
    RAZ::Select(retrigControl.GetWidget(), retrig);
    // Exact comparison: a rate not offered keeps the caption.
    for (const float x : {0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f, 16.0f})
        if (1.0f / x == rate)
        {
            // The offered x are powers of two, so 1 / x is exact and the comparison holds: a rate
            // of 4 matches x = 0.25 and reads "1/64", 0.25 matches x = 4 and reads "1/4".
            RAZ::SetText(stepControl.GetWidget(), StepCaption(16.0f / x));
            break;
        }
    if (!record.table.IsNull()) lengthControl.GetWidget().SetValue(float(record.table->GetLength()));
}

bool Table::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    DSP::Table& table = editor->GetData();
    const u32 instance = m_index;
    if (Tessaline::IsLeftPress(message) && &source == &retrigControl.GetWidget())
    {
        // The member is left alone; OnUpdate reads the new state back from the focus group.
        SetTable(instance, table, rate, !retrig, true);
        return false;
    }
    if (message.key == RAZ::Keys::kTransaction)
    {
        const RAZ::Transaction stage = RAZ::IsTransaction(message);
        if (&source == editor.Get())
            SetTable(instance, table, rate, retrig, stage == RAZ::kTransactionEnd);
        else if (&source == &lengthControl.GetWidget())
        {
            const int length = int(lengthControl.GetWidget().GetValue());
            if (stage == RAZ::kTransactionBegin)
            {
                // The first stage only takes the snapshot; neither the table nor a group changes
                // yet.
                lengthBackup.Clear();
                Strova::Data::Encoder encoder(lengthBackup);
                table.Encode(encoder);
                lengthDrag = true;
            }
            else
            {
                if (lengthDrag)
                {
                    // Restoring first keeps the drag reversible: going from 16 steps to 4 and back
                    // to 12 cuts the full table to 12 rather than extending the one already cut to
                    // 4.
                    Strova::Data::Decoder decoder(lengthBackup.GetView());
                    table.Decode(decoder);
                }
                table.SetLength(length);
                DSP::Slice(table, 0, length, 1);
                if (stage == RAZ::kTransactionEnd)
                {
                    // The stages before this change only the editor's table; the groups get the
                    // final length in one write.
                    SetTable(instance, table, rate, retrig, true);
                    lengthDrag = false;
                }
            }
            if (Tessaline::ShellHooks* hooks = Tessaline::FindShellHooks(*this))
                if (Tessaline::ValueDisplay* display = hooks->GetValueDisplay())
                    display->Display(WText(MakeView(L"Length")), Strova::ToWString(u32(length)));
        }
        return true;
    }
    if (&source == &stepControl.GetWidget())
        if (RAZ::Menu* menu = RAZ::GetPopupMenu(message))
        {
            for (const float l : {16.0f, 8.0f, 4.0f, 2.0f, 1.0f, 0.5f, 0.25f})
            {
                RAZ::Object& item = menu->AddItem(StepCaption(16.0f / l).GetView(), 0);
                // Each entry carries its rate as an object, so the handler needs no table of
                // positions: l = 16 gives "1/1" with 0.0625, l = 0.25 gives "1/64" with 4.
                item.OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::ObjectOf<float>>(), Key()),
                                   Strova::Reference<Strova::Object>(new (Strova::Detail::Heap())
                                                                         Strova::ObjectOf<float>(1.0f / l)));
            }
            // The handler belongs to the menu, which may outlive this panel, so it holds the panel
            // weakly and does nothing once that is gone.
            Strova::Detail::WeakReference<RAZ::Object> self(*this);
            RAZ::SetOnMenuSelect(*menu,
                                 [self](RAZ::Object& item, u32)
                                 {
                                     if (!self.IsAlive()) return;
                                     auto& t = static_cast<Table&>(*self);
                                     Strova::Object* found = nullptr;
                                     item.OnQueryObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::ObjectOf<float>>(), Key()), found);
                                     t.rate = found ? static_cast<Strova::ObjectOf<float>*>(found)->GetValue() : 0.0f;
                                     t.SetTable(t.m_index, t.editor->GetData(), t.rate, t.retrig, true);
                                 });
            return true;
        }
    return false;
}
} // namespace OriscaX
