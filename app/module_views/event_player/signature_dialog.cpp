/*
 * Three text rows share one values object: the end of an edit commits the row's text there, and
 * OnUpdate then rewrites all three rows from it. Nothing reaches the player or the pattern before
 * Apply. OK and a Return key message call Apply directly, while a field that reports its
 * completion gets there one clock tick later. Apply ends in Close, which Cancel calls alone, so a
 * cancelled dialog just drops its values.
 */
#include "app/module_views/event_player/signature_dialog.h"

#include "app/module_views/event_player/event_player_view.h"
#include "app/module_views/view_styles.h"
#include "strova/glx/desktop.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"

namespace Tessaline
{
namespace RAZ = Strova::RAZ;
using Strova::u32;
using WView = Strova::ArrayViewOfType<const wchar_t>;

namespace
{
void FocusOn(RAZ::Object& object)
{
    // Without a desktop this does nothing, so callers need no check of their own.
    if (RAZ::Core::desktop) RAZ::Core::desktop->SetFocus(object);
}
constexpr Strova::Key kComplete{"Complete"};
// Puts the first part in the low byte and the second above it, so two signatures compare as one
// number: 3 and 4 give 3 + 4 * 256 = 1027.
Strova::u16 Packed(EventPlayerRules::Signature s) { return static_cast<Strova::u16>(Strova::Get<0>(s) | Strova::Get<1>(s) << 8); }
} // namespace

SignatureDialogContent::SignatureDialogContent(Quib::Wizard& wizard, EventPlayerView& view)
    : wizard(wizard),
      view(view),
      signatureForm(new (*Strova::Detail::kStandardAllocator) Quib::PropertyForm(Quib::Graphics::Aquire(), WView(L"Signature"))),
      gridForm(new (*Strova::Detail::kStandardAllocator) Quib::PropertyForm(Quib::Graphics::Aquire(), WView(L"Grid"))),
      lengthForm(new (*Strova::Detail::kStandardAllocator) Quib::PropertyForm(Quib::Graphics::Aquire(), WView(L"Length"))),
      meter(new (*Strova::Detail::kStandardAllocator) Quib::TextEditRow(Quib::Graphics::Aquire(), WView(L"Meter"))),
      unit(new (*Strova::Detail::kStandardAllocator) Quib::TextEditRow(Quib::Graphics::Aquire(), WView(L"Unit"))),
      steps(new (*Strova::Detail::kStandardAllocator) Quib::TextEditRow(Quib::Graphics::Aquire(), WView(L"Steps")))
{
    values.ppq = view.edit.GetPPQ();
    values.signature = view.player.GetSignature();
    values.grid = view.player.GetGrid();
    // Counts whole grid steps only, and needs a grid other than zero: a length of 96 at a grid of
    // 24 gives 4 steps.
    values.steps = view.edit.CurrentLength() / values.grid;
    SetAxis(true, false, false, false);
    const std::pair<Quib::PropertyForm*, Quib::TextEditRow*> rows[] = {
        {signatureForm.Get(), meter.Get()}, {gridForm.Get(), unit.Get()}, {lengthForm.Get(), steps.Get()}};
    for (const auto& [form, field] : rows)
    {
        form->SetAlignment(0, 0, 3);
        field->SetAlignment(0, 0, 3);
        field->SetParent(*form->body);
        form->SetParent(*this);
    }
    // Gives the fields their first texts, so it has to come after values is filled.
    OnUpdate();
}

void SignatureDialogContent::OnUpdate()
{
    Quib::Detail::SetEditorText(*meter->editor, values.MeterText().GetView());
    Quib::Detail::SetEditorText(*unit->editor, values.UnitText().GetView());
    Quib::Detail::SetEditorText(*steps->editor, values.StepsText().GetView());
}

bool SignatureDialogContent::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (RAZ::IsKey(message, RAZ::Keys::kKeyDown) == Strova::System::kKeyReturn)
    {
        Apply();
        return true;
    }
    // A field takes Return itself: it reports the completion, then ends its edit, which
    // commits the text; the next tick applies what was committed.
    if (message.key == kComplete && Row(source))
    {
        EnableOnClock(true);
        return true;
    }
    // Only the end of a transaction commits; its earlier stages and all other messages are left to
    // others.
    if (message.key != RAZ::Keys::kTransaction || RAZ::IsTransaction(message) != RAZ::kTransactionEnd) return false;
    Quib::TextEditRow* row = Row(source);
    if (!row) return false;
    const WView text = RAZ::GetText(row->editor->GetContent()).GetView();
    if (row == meter.Get())
        values.CommitMeter(text);
    else if (row == unit.Get())
        values.CommitUnit(text);
    else
        values.CommitSteps(text);
    // Rewrites the edited field too, which then shows the text of the value now held instead of
    // what was typed.
    OnUpdate();
    return true;
}

void SignatureDialogContent::OnClock(float)
{
    // Switched off first, so one completion applies once.
    EnableOnClock(false);
    Apply();
}

// A text field's messages start at the field's content, the edited object.
Quib::TextEditRow* SignatureDialogContent::Row(const RAZ::Object& source) const
{
    // Null for a source outside the three rows, which makes OnMessage pass the message on.
    for (Quib::TextEditRow* row : {meter.Get(), unit.Get(), steps.Get()})
        if (&source == row->editor.Get() || &source == &row->editor->GetContent()) return row;
    return nullptr;
}

void SignatureDialogContent::Apply()
{
    view.SetGrid(values.grid);
    if (Packed(values.signature) != Packed(view.player.GetSignature())) view.player.SetSignature(values.signature);
    // The length is written as a product: a grid of 24 and 16 steps set 384.
    view.edit.SetPatternLength(values.grid * values.steps);
    Close();
}

void SignatureDialogContent::Close()
{
    FocusOn(view);
    wizard.Close();
}

SignatureDialogContent& ShowSignatureDialog(EventPlayerView& view, RAZ::Object& host)
{
    Quib::Wizard& wizard = Quib::Wizard::Aquire(host, WView(L"Time Signature"), false, ModuleViewStyle(Strova::Key("Wizard")));
    auto& content = *new (*Strova::Detail::kStandardAllocator) SignatureDialogContent(wizard, view);
    // Both handlers hold the content by reference, so it must live as long as the buttons can be
    // pressed.
    Quib::SetWizardButton(content, false, Quib::kCancel, [&content] { content.Close(); });
    Quib::SetWizardButton(content, true, Quib::kOK, [&content] { content.Apply(); });
    FocusOn(*content.meter->editor);
    content.Update();
    wizard.SetContent(content, true);
    return content;
}
} // namespace Tessaline
