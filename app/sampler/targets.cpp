/*
 * Reads and edits the modulation matrices of the selected groups, and fills the menu from which a
 * destination is picked. The focused group supplies the menu's entries and the model connection; a
 * choice is then applied to each selected group whose connection at the same index has the same
 * route. The menu's callback outlives the call that fills it, so it holds the selection weakly and
 * looks up focus and targets again when an item is chosen. A changed destination rescales the
 * amount by the ratio of the two ranges.
 */
#include "app/sampler/targets.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "zove/transaction.h"
#include "zove/voice_fx.h"

namespace Sampler
{
using Strova::Key;
using Strova::MakeView;
using Strova::RAZ::Menu;
using WText = Strova::Array<wchar_t>;

namespace
{
Zove::Matrix::Component* MatrixOf(Selection& selection, Strova::Object& item)
{
    // The cast relies on Selection::OnGetComponent returning either null or a component of the
    // class asked for.
    return static_cast<Zove::Matrix::Component*>(selection.GetComponent(item, &Zove::Matrix::Component::kObjectType));
}

const Zove::VoiceFX::Type& SlotType(const Zove::VoiceFX::Component& fx, u32 slot)
{
    // A slot past the group's count yields the null type instead of an index out of range, so
    // callers can pass any slot number.
    const Zove::VoiceFX::Map& map = fx.GetMap();
    return slot < fx.GetNumSlot() ? map.GetTypeByID(fx.GetSlot(slot).type) : map.GetNullType();
}

const WText& ParameterName(const Zove::VoiceFX::Type& type, u32 p) { return type.parameters[p]->GetName(); }

void AddItem(Menu& menu, Strova::ArrayViewOfType<const wchar_t> text, Key key, const Strova::FnOfType<void(Key)>& choose)
{
    // The handler captures copies of the callback and the key, because it runs on a later mouse
    // press, when the caller's arguments are gone.
    Strova::RAZ::Object& item = menu.AddItem(text, 0);
    Strova::RAZ::SetEventHandlerVoid(item, Strova::RAZ::Keys::kMouseDown, [choose, key]() { choose(key); });
}
} // namespace

Zove::Matrix::Component* GetFocusMatrix(Selection& selection)
{
    Strova::Object* focus = selection.GetFocus();
    return focus ? MatrixOf(selection, *focus) : nullptr;
}

MatrixTargets GetMatrixTargets(Selection& selection, const Zove::Matrix::Component& reference, u32 index)
{
    MatrixTargets targets;
    if (index >= reference.GetNumConnection()) return targets;
    // The model is a reference into the reference's own matrix, so it changes with that
    // connection. Callers collect the targets first and edit afterwards; editing between
    // comparisons would make the remaining groups stop matching.
    const Zove::Matrix::Connection& model = reference.GetConnection(index);
    for (const Strova::Reference<Strova::Object>& item : selection.GetSelection())
    {
        Zove::Matrix::Component* matrix = MatrixOf(selection, *item.GetObject());
        // Groups can hold lists of different lengths; one with two connections has nothing at
        // index 2 and is passed over.
        if (!matrix || matrix->GetNumConnection() <= index) continue;
        const Zove::Matrix::Connection& c = matrix->GetConnection(index);
        if (c.source == model.source && c.dest == model.dest) targets.Push(matrix);
    }
    return targets;
}

WText GetDestinationName(const Group& group, Key destination)
{
    // Each effect slot owns two neighbouring keys, so key i belongs to slot i / 2: key 5 is slot
    // 2, second parameter.
    for (u32 i = 0; i < 8; ++i)
    {
        if (destination != kDstFX[i]) continue;
        const Zove::VoiceFX::Type& type = SlotType(*group.voiceFx, i / 2);
        WText name(type.shortCode);
        name.Push(L' ');
        // A type without parameters leaves the name at short code and space; the test also keeps i
        // % count from dividing by zero.
        if (const u32 count = type.parameters.GetSize()) name.Push(ParameterName(type, i % count).GetView());
        return name;
    }
    return WText(group.matrix->GetMap().GetDestByID(destination).name);
}

void PopulateDestMenu(Menu& menu, const Group& group, const Strova::FnOfType<void(Key)>& choose)
{
    const struct
    {
        const wchar_t* text;
        Key key;
    } fixed[] = {{L"Start", kDstStart}, {L"Loop", kDstLoop}, {L"Pitch", kDstPitch}, {L"Amp", kDstAmp}, {L"Pan", kDstPan}};
    for (const auto& f : fixed)
        AddItem(menu, MakeView(f.text), f.key, choose);
    menu.AddSeparator();

    // Only the parameters the page flags as modulation targets (3) are offered.
    const Zove::VoiceFX::Component& fx = *group.voiceFx;
    const Zove::Param::Allocation& storage = group.parameters->GetStorage();
    bool any = false;
    for (u32 s = 0; s < fx.GetNumSlot(); ++s)
    {
        const Zove::VoiceFX::Type& type = SlotType(fx, s);
        for (u32 p = 0; p < type.parameters.GetSize(); ++p)
        {
            // The same numbering as in GetDestinationName: slot 2 with parameter 1 gives 5, and
            // the parameter's place in storage is the page base plus 5.
            const u32 i = 2 * s + p;
            const u32 at = fx.GetPageBase() + i;
            // These tests run before the flags are read: they keep i inside the eight effect keys,
            // reject a group without a page, whose base makes the computed place meaningless, and
            // keep the place inside the storage.
            if (i >= 8 || fx.GetPageBase() == Zove::VoiceFX::Component::kNoPage || at >= storage.GetCount() ||
                storage.GetProperties(at).GetFlags() != 3)
                continue;
            WText text(type.name);
            text.Push(L' ');
            text.Push(ParameterName(type, p).GetView());
            AddItem(menu, text.GetView(), kDstFX[i], choose);
            any = true;
        }
    }
    // With no effect parameter offered, a second separator would directly follow the first.
    if (any) menu.AddSeparator();

    const Zove::Matrix::Map& map = group.matrix->GetMap();
    const Config& config = group.component.classRecord.config;
    auto registered = [&](Key key) { AddItem(menu, map.GetDestByID(key).name.GetView(), key, choose); };
    registered(kDstAmpEnvAtk);
    registered(kDstAmpEnvDcy);
    // The class's own count decides how many envelopes appear, capped at three keys; the LFO loop
    // below does the same.
    for (u32 e = 0; e < config.modEnvCount && e < 3; ++e)
    {
        registered(kDstModEnvAtk[e]);
        registered(kDstModEnvDcy[e]);
    }
    menu.AddSeparator();
    for (u32 l = 0; l < config.lfoCount && l < 3; ++l)
        registered(kDstLfoAmp[l]);
}

void PopulateDestMenu(Menu& menu, Selection& selection, u32 index)
{
    // Cleared before the early return, so a menu filled earlier ends up empty when there is no
    // focus.
    menu.Clear();
    Group* focus = selection.GetFocusGroup();
    if (!focus || !GetFocusMatrix(selection)) return;
    Strova::Detail::WeakReference<Selection> held(selection);
    PopulateDestMenu(menu, *focus,
                     [held, index](Key key)
                     {
                         // Both the selection and its focus are checked again here, since either
                         // may have changed while the menu was open.
                         Zove::Matrix::Component* reference =
                             held.IsAlive() ? GetFocusMatrix(*held) : nullptr;
                         if (!reference) return;
                         // This outer transaction joins the ones SetDestination opens for each
                         // matrix, so a choice is one undo step however many groups it reaches.
                         Zove::Transaction step(held->GetEngine(), MakeView(L"Set Modulation Destination"));
                         for (Zove::Matrix::Component* target : GetMatrixTargets(*held, *reference, index))
                             SetDestination(*target, index, key);
                     });
}

Zove::Matrix::Connection SetDestination(const Zove::Matrix::Map& map, Zove::Matrix::Connection connection, Key destination)
{
    // A destination the map does not hold has no range to rescale from.
    const float from = map.GetDestByID(connection.dest).range;
    // With 0.5 on a range of 1, moving to a range of 36 gives 0.5 * 36 / 1 = 18, and moving back
    // gives 0.5 again. The old range must be read before the destination is overwritten.
    if (from != 0.0f) connection.amount = connection.amount * map.GetDestByID(destination).range / from;
    connection.dest = destination;
    return connection;
}

void SetDestination(Zove::Matrix::Component& component, u32 index, Key destination)
{
    if (index >= component.GetNumConnection()) return;
    Zove::Transaction step(component.GetModule(), MakeView(L"Set Modulation Destination"));
    // The record is declared after the transaction, so it is released first and the edit has ended
    // when the step closes.
    Strova::Reference<Zove::Component::Record, false> record = component.Begin(index);
    component.SetConnection(*record, SetDestination(component.GetMap(), component.GetConnection(index), destination));
}
} // namespace Sampler
