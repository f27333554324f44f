/*
 * Keeps a popup and two sliders in step with one cycle of the engine. Changes reach the controls
 * through OnClock, which compares the cycle with the copy last shown. User input goes the other
 * way through OnMessage, which passes slider gestures to OnSliderAction and gives the popup's menu
 * a handler that calls SetShape. Neither of these touches the shown copy, so the next tick picks
 * up the user's own change just as it would an undo.
 */
#include "app/ferrisk/cycle_editor.h"
#include "app/ui/shell_hooks.h"
#include "app/ui/value_display.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style.h"
#include "strova/glx/utilities.h"
#include "strova/glx/value.h"
#include "zove/transaction.h"

namespace Ferrisk
{
using Strova::Key;
using Strova::u32;
namespace RAZ = Strova::RAZ;
using WText = Strova::Array<wchar_t>;

namespace
{
const RAZ::Style& Child(const RAZ::Style& style, const char* id)
{
    // A style without that child gives the shared null style, so the returned reference is valid
    // either way.
    return *style.QueryChildByID(Key(std::string_view(id)), Strova::Detail::NullInstance<RAZ::Style>::instance);
}

// Binding 0 is the amount and any other number the speed. Set and st_label follow the same order.
float Get(const Cycle& c, u32 binding) { return binding == 0 ? c.amount : c.speed; }

void Set(Cycle& c, u32 binding, float value)
{
    if (binding == 0)
        c.SetAmount(value);
    else
        c.SetSpeed(value);
}
} // namespace

bool SameCycle(const Cycle& a, const Cycle& b)
{
    // Floats are compared exactly, which works because the shown cycle is a plain copy of the
    // engine's and not a recomputed one.
    return a.enabled == b.enabled && a.shape == b.shape && a.speed == b.speed && a.amount == b.amount;
}

CycleEditor::CycleEditor(Engine& engine_, Strova::u8 cycle, Tessaline::HintFile& hints, const RAZ::Style& style)
    : engine(&engine_), cycles(engine_.GetCycleSet()), index(cycle), amount(Key()), speed(Key())
{
    shown.shape = 0xFFFFFFFFu; // the first tick always shows the cycle
    SetAxis(true, false, false, false);
    SetStyle(style);
    Tessaline::SetHint(shape, hints, Key("CycleShp"));
    Tessaline::SetHint(amount, hints, Key("CycleAmt"));
    Tessaline::SetHint(speed, hints, Key("CycleSpd"));
    shape.SetStyle(Child(style, "Popup"));
    shape.EnableClip(true);
    for (RAZ::Poti* slider : {&amount, &speed})
    {
        slider->SetStyle(Child(style, "Slider"));
        slider->SetAxis(false, false, false, false);
    }
    amount.SetRange(-1.0f, 1.0f, 0.0f);
    shape.SetParent(*this);
    amount.SetParent(*this);
    speed.SetParent(*this);
    EnableOnClock(true);
}

CycleEditor::~CycleEditor()
{
    // Closes a gesture that is still open before its sliders go. The controls then leave in the
    // reverse of the order in which they were attached, ahead of their own destructors.
    record = nullptr;
    speed.Detach();
    amount.Detach();
    shape.Detach();
}

void CycleEditor::OnClock(float)
{
    // The same test stands before each use of the set here: an index past its end leaves both the
    // controls and the engine as they are.
    if (index >= cycles.GetSize()) return;
    const Cycle& now = cycles.Get(index);
    if (SameCycle(now, shown)) return;
    shown = now;
    // The shape picture shows the frame the value under the empty key selects.
    const Strova::Address address(RAZ::Value::GetTypeIndex(), Key());
    Strova::Object* found = nullptr;
    shape.OnQueryObject(address, found);
    if (!found)
    {
        Strova::Reference<Strova::Object> made(new (*Strova::Detail::kStandardAllocator) RAZ::Value());
        // Taken before the move below, after which made may no longer refer to the object.
        found = made.Get();
        shape.OnStoreObject(address, std::move(made));
    }
    RAZ::Value& value = static_cast<RAZ::Value&>(*found);
    // The five shapes are numbered 0 to 4, so the upper end has to grow with kShapeItems.
    value.SetRange(0.0f, 4.0f);
    value.Set(static_cast<float>(now.shape));
    shape.Realign();
    amount.SetValue(now.amount);
    speed.SetValue(now.speed);
}

void CycleEditor::SetShape(u32 chosen)
{
    if (index >= cycles.GetSize()) return;
    Zove::Transaction step(engine->GetTopNetwork(), Strova::MakeView(L"Set Cycle Shape"));
    // The cycle is copied, changed and written back whole, so its other fields keep the engine's
    // values.
    Cycle copy = cycles.Get(index);
    copy.SetShape(chosen);
    cycles.Set(step, index, copy);
}

bool CycleEditor::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (&source == &shape)
        if (RAZ::Menu* menu = RAZ::GetPopupMenu(message))
        {
            // The position in the list is the shape number: the chosen index goes straight to
            // SetShape, so Bi is 0 and Random is 4.
            for (const wchar_t* item : kShapeItems)
                menu->AddItem(Strova::MakeView(item), 0);
            // The handler belongs to the menu and may run after the editor is gone, so it holds a
            // weak reference and then does nothing.
            Strova::Detail::WeakReference<RAZ::Object> self(*this);
            RAZ::SetOnMenuSelect(*menu,
                                 [self](RAZ::Object&, u32 chosen)
                                 {
                                     if (self.IsAlive()) static_cast<CycleEditor&>(*self).SetShape(chosen);
                                 });
            return true;
        }
    if (message.key == RAZ::Keys::kTransaction && (&source == &amount || &source == &speed))
    {
        RAZ::Poti& slider = static_cast<RAZ::Poti&>(source);
        OnSliderAction(slider, RAZ::IsTransaction(message), &source == &amount ? 0 : 1);
        return true;
    }
    return false;
}

void CycleEditor::OnSliderAction(RAZ::Poti& slider, u32 stage, u32 binding)
{
    if (index >= cycles.GetSize()) return;
    // Read afresh at each stage, so a perform changes one field of the current cycle. At the begin
    // and the end the copy is unchanged, and the display below shows the engine's own value.
    Cycle copy = cycles.Get(index);
    if (stage == RAZ::kTransactionBegin)
        record = cycles.Begin(index);
    else if (stage == RAZ::kTransactionPerform)
    {
        Set(copy, binding, slider.GetValue());
        // A perform without an open record is shown in the display but not written.
        if (!record.IsNull()) cycles.Set(*record, copy);
    }
    else
        record = nullptr;
    if (Tessaline::ShellHooks* hooks = Tessaline::FindShellHooks(*this))
        if (Tessaline::ValueDisplay* display = hooks->GetValueDisplay())
            display->DisplayPercent(WText(st_label[binding < 2 ? binding : 0]), Get(copy, binding));
}
} // namespace Ferrisk
