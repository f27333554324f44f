/*
 * Builds a row for each connection of the focused group's matrix and turns clicks, menus, drags
 * and drops into transactions on the matrices of the selected groups. The edits change the matrix,
 * not the rows: OnUpdate compares the focus and two stored change counts and, if one differs,
 * throws the rows away and builds new ones. A row can therefore vanish while a menu or a text
 * entry opened from it is still up, so those handlers hold weak references. The amount drag spans
 * several messages: it keeps one transaction open and holds rebuilds off until it ends.
 */
#include "app/sampler/matrix_view.h"
#include "app/ui/control.h"
#include "app/ui/shell/file_browser.h"
#include "app/ui/shell_hooks.h"
#include "app/ui/styles.h"
#include "app/ui/value_display.h"
#include "strova/core/convert.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/scenes.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style.h"
#include "strova/glx/style_record.h"
#include "strova/glx/utilities.h"
#include "zove/network.h"

#include <algorithm>
#include <cmath>

namespace Sampler
{
using Strova::Key;
using Strova::MakeView;
using Strova::Reference;
using Strova::RAZ::Menu;
using WText = Strova::Array<wchar_t>;
namespace RAZ = Strova::RAZ;
using Zove::Matrix::Connection;

namespace
{
// Connections made from the Add menu or by a drop on the view start with this destination; the
// row's destination popup is where one is chosen afterwards.
constexpr Key kNoDestination{};

// The full-scale amount of a destination. Besides scaling the slider, a range of exactly 1 selects
// the percent form in the read-out and in the text entry.
float RangeOf(const Zove::Matrix::Component& component, Key destination)
{
    return component.GetMap().GetDestByID(destination).range;
}

// Fills the menu for both the Add popup and a row's source popup; only the action behind an item
// differs. The menu is cleared before the focus is tested, so without a focused group it ends up
// empty instead of keeping old items.
void AddSourceItems(Menu& menu, Selection& selection, const Strova::FnOfType<void(Key)>& choose)
{
    const Strova::Array<Key> separators = Detail::GetSeparators(selection);
    menu.Clear();
    const Zove::Matrix::Component* matrix = GetFocusMatrix(selection);
    if (!matrix) return;
    const Zove::Matrix::Map& map = matrix->GetMap();
    for (u32 i = 0; i < map.GetNumSource(); ++i)
    {
        const Zove::Matrix::Source& source = map.GetSource(i);
        RAZ::Object& item = menu.AddItem(source.name.GetView(), 0);
        const Key key = source.id;
        // The handler runs long after this function has returned, so it takes copies of the action
        // and the key.
        RAZ::SetEventHandlerVoid(item, RAZ::Keys::kMouseDown, [choose, key]() { choose(key); });
        // The search needs the keys sorted by value, in the same order as GetSeparators leaves
        // them.
        if (std::binary_search(separators.begin(), separators.end(), key,
                               [](Key a, Key b) { return a.value < b.value; }))
            menu.AddSeparator();
    }
}

// The destination's name and the amount in the product's read-out, when a main view shows one.
void ShowAmount(RAZ::Object& from, const WText& destination, float amount, bool percent)
{
    Tessaline::ShellHooks* hooks = Tessaline::FindShellHooks(from);
    Tessaline::ValueDisplay* display = hooks ? hooks->GetValueDisplay() : nullptr;
    if (!display) return;
    if (percent)
        display->DisplayPercent(destination, amount);
    else
        display->Display(destination, Strova::ToWString(amount, 2));
}

// Finds the modulation source in a drag: either the payload the drag carries or the dragged object
// itself, when that is a DragSource. Returns null for anything else, so test the result, or call
// Accepts first, before using it.
const Tessaline::Control::DragSource* SourceOf(const RAZ::Object& dragged)
{
    const auto* payload = RAZ::GetDragPayload<Tessaline::Control::DragSource>(dragged);
    if (!payload && dragged.Is<Tessaline::Control::DragSource>())
        payload = static_cast<const Tessaline::Control::DragSource*>(&dragged);
    return payload;
}
} // namespace

// The 0.5 is a stored amount, not a slider position: with a destination range of 1 the slider
// would show the cube root of 0.5, about 0.79. Selected items without a matrix component are
// skipped.
void AddModulator(Selection& selection, Key source, Key destination)
{
    Zove::Transaction step(selection.GetEngine(), MakeView(L"Add Modulator"));
    for (const Reference<Strova::Object>& item : selection.GetSelection())
        if (auto* matrix = static_cast<Zove::Matrix::Component*>(
                selection.GetComponent(*item.GetObject(), &Zove::Matrix::Component::kObjectType)))
            matrix->AddConnection(Connection{1, source, destination, 0.5f});
}

// The focused group's connection at the index decides which groups are targets. Without a focus
// nothing happens, and no undo step is opened.
void SetSource(Selection& selection, u32 index, Key source)
{
    Zove::Matrix::Component* reference = GetFocusMatrix(selection);
    if (!reference) return;
    Zove::Transaction step(selection.GetEngine(), MakeView(L"Set Modulation Source"));
    for (Zove::Matrix::Component* target : GetMatrixTargets(selection, *reference, index))
    {
        // The record is opened before the change and released at the end of each pass, while the
        // surrounding transaction is still open. The connection is copied, so its amount,
        // destination and enabled flag go back unchanged.
        Reference<Zove::Component::Record, false> record = target->Begin(index);
        Connection c = target->GetConnection(index);
        c.source = source;
        target->SetConnection(*record, c);
    }
}

float SetAmount(Zove::Matrix::Component& component, Zove::Component::Record& record, u32 index, float x)
{
    Connection c = component.GetConnection(index);
    c.amount = x * x * x * RangeOf(component, c.dest);
    component.SetConnection(record, c);
    return component.GetConnection(index).amount;
}

// The inverse of SetAmount: an amount of 6 with a range of 48 gives 0.125, whose cube root is 0.5.
// std::cbrt accepts negative amounts, where std::pow with a fractional exponent would give NaN. A
// range of zero puts the slider at the centre instead of dividing by it.
float GetAmount(const Zove::Matrix::Component& component, u32 index)
{
    const Connection& c = component.GetConnection(index);
    const float range = RangeOf(component, c.dest);
    return range != 0.0f ? std::cbrt(c.amount / range) : 0.0f;
}

void PopulateAddMenu(Menu& menu, Selection& selection)
{
    // The menu items can outlive the selection, so they check that it is alive before using it.
    Strova::Detail::WeakReference<Selection> held(selection);
    AddSourceItems(menu, selection,
                   [held](Key key)
                   {
                       if (held.IsAlive()) AddModulator(*held, key, kNoDestination);
                   });
}

// The row is remembered only by its index. SetSource looks up the focused matrix when an item is
// chosen, not when the menu is filled.
void PopulateSourceMenu(Menu& menu, Selection& selection, u32 index)
{
    Strova::Detail::WeakReference<Selection> held(selection);
    AddSourceItems(menu, selection,
                   [held, index](Key key)
                   {
                       if (held.IsAlive()) SetSource(*held, index, key);
                   });
}

// Collects the last source of each family, as far as the engine's configuration has that family.
// The counts select an array entry and are capped at three: two modulation envelopes give entry 1,
// five give entry 2. The LFO separator needs tables as well as LFOs.
Strova::Array<Key> Detail::GetSeparators(Selection& selection)
{
    const Config& config = selection.GetEngine().GetSamplerClass().config;
    Strova::Array<Key> keys;
    keys.Push(kSrcAT);
    keys.Push(config.randomSourceCount >= 2 ? kSrcRandom2 : config.randomSourceCount == 1 ? kSrcRandom1 : Key(0u));
    keys.Push(kSrcXYZ[2]);
    if (config.modEnvCount) keys.Push(kSrcModEnv[std::min<u32>(config.modEnvCount, 3) - 1]);
    if (config.tableCount && config.lfoCount) keys.Push(kSrcLfo[std::min<u32>(config.lfoCount, 3) - 1]);
    // AddSourceItems runs a binary search over this array with the same comparison; change both
    // together.
    std::sort(keys.begin(), keys.end(), [](Key a, Key b) { return a.value < b.value; });
    return keys;
}

// ---- the view ----

MatrixView::MatrixView(Selection& selection_)
    : selection(&selection_)
{
    // The style pointers start at the shared null instance because the rows dereference them
    // without a test, even if no style has been set yet.
    const RAZ::Style* null = Strova::Detail::NullInstance<RAZ::Style>::instance;
    styles.item = null;
    for (const RAZ::Style*& part : styles.parts)
        part = null;
    addPopup.SetAlignment(RAZ::kPositioningInline, 0, 3);
    RAZ::SetText(addPopup, WText(L"Add"));
    // The popup sits in the footer for good, while OnUpdate takes the footer out of the list and
    // puts it back as a whole.
    addPopup.SetParent(footer);
    footer.SetAlignment(RAZ::kPositioningInline, 0, 3);
    listener = Strova::SignalListener<u32>::template FnOfType<void(u32)>([this](u32 flags) { OnUpdateMap(flags); });
    ListenToSelection(true);
    Update();
}

MatrixView::~MatrixView()
{
    // Ending a drag connects the listener again, so this has to come before the listener leaves;
    // the other way round, the signal could still call into a destroyed view.
    EndAmountDrag();
    listener.Leave();
    GetContent().Clear();
    footer.Detach();
    addPopup.Detach();
}

void MatrixView::ListenToSelection(bool on)
{
    if (on)
        listener.Connect(selection->GetSignal());
    else
        listener.Leave();
}

// Only a signal with bit 0 set asks for an update. Whether the rows are rebuilt is then decided in
// OnUpdate.
void MatrixView::OnUpdateMap(u32 flags)
{
    if (flags & 1) Update();
}

// Looks up the row styles once and keeps them for the rows, which read them in their constructor.
// Rows that already exist are not restyled here.
void MatrixView::OnSetStyle(const RAZ::Style& style)
{
    ScrollerType<RAZ::List>::OnSetStyle(style);
    const RAZ::Style* null = Strova::Detail::NullInstance<RAZ::Style>::instance;
    styles.item = style.QueryChildByID(Key("item"), null);
    // This order is shared with Styles::parts and with the parts array in the row's constructor,
    // which pairs the two by index.
    const char* parts[5] = {"Enable", "Source", "Slider", "Dest", "Remove"};
    for (u32 i = 0; i < 5; ++i)
        styles.parts[i] = styles.item->QueryChildByID(Key(std::string_view(parts[i])), null);
    addPopup.SetStyle(*style.QueryChildByID(Key("Add"), null));
}

// Rebuilds the list only if the focus or one of the watched change counts differs from the last
// build. Otherwise it returns early and leaves the rows, and any interaction with them, alone.
void MatrixView::OnUpdate()
{
    Group* focus = selection->GetFocusGroup();
    bool changed = false;
    if (focus != seenFocus)
    {
        seenFocus = focus;
        // The old group's components are dropped here, so their counts no longer take part in the
        // comparison below.
        matrixWatched = nullptr;
        fxWatched = nullptr;
        changed = true;
    }
    // The effects' names show in the FX destinations.
    if (!matrixWatched.IsNull() && matrixWatched->GetChangeCount() != matrixSeen) changed = true;
    if (!fxWatched.IsNull() && fxWatched->GetChangeCount() != fxSeen) changed = true;
    if (!changed) return;

    RAZ::List& list = GetContent();
    // The footer is a member, unlike the heap-allocated rows, so it is taken out before the list
    // is cleared.
    footer.Detach();
    list.Clear();
    // An open Add menu would still show the sources from before the change.
    if (addPopup.behaviour) (*addPopup.behaviour)(RAZ::Keys::kClose, Strova::Detail::gNullObject);
    // Without a focused group the list stays empty and has no footer, so there is no Add popup
    // either.
    if (!focus) return;
    Zove::Matrix::Component& matrix = *focus->matrix;
    matrixWatched = Reference<Zove::Component, false>(&matrix);
    fxWatched = Reference<Zove::Component, false>(focus->voiceFx.Get());
    // Both counts are taken from the state the rows are built from; the next update compares
    // against them and stops early if nothing has changed since.
    matrixSeen = matrix.GetChangeCount();
    fxSeen = focus->voiceFx->GetChangeCount();
    // Bit 0 of the list's layout flags decides whether rows have enable and remove buttons.
    // Without them, the same actions move into the row's menus.
    const bool buttons = (list.layoutData.layoutFlags & 1) != 0;
    for (u32 i = 0; i < matrix.GetNumConnection(); ++i)
    {
        // Inside this class the plain name Connection means the row, not the matrix connection
        // that the free functions above use under that name.
        auto* row = new (*Strova::Detail::kStandardAllocator) Connection(*this, matrix, i, matrix.GetConnection(i), buttons);
        row->SetAlignment(RAZ::kPositioningInline, 0, 3);
        row->SetParent(list);
    }
    // Added after the rows, so that it stays below them.
    footer.SetParent(list);
    if (pendingReveal)
    {
        pendingReveal = false;
        // The footer is revealed where the new rows put it, not where it was before them.
        RAZ::Detail::UpdateNow(list);
        // The rows take the indices 0 to count - 1, so the count itself is the footer's index:
        // with four connections the rows are 0 to 3 and the footer is 4.
        list.OnReveal(matrix.GetNumConnection());
    }
}

// Compares the module itself, not the key, so a source with a familiar key but from another engine
// is refused.
bool MatrixView::Accepts(const RAZ::Object& dragged) const
{
    const Tessaline::Control::DragSource* payload = SourceOf(dragged);
    return payload && &payload->component->GetModule() == &selection->GetEngine();
}

bool MatrixView::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (&source == &addPopup)
        if (Menu* menu = RAZ::GetPopupMenu(message))
        {
            PopulateAddMenu(*menu, *selection);
            // Set when the menu opens, because the connection is added later by the item's
            // handler. The next rebuild then scrolls to the footer and clears the flag.
            pendingReveal = true;
            return true;
        }
    if (message.key == RAZ::Keys::kDragOver)
    {
        const RAZ::Object* dragged = RAZ::IsDragDrop(message, RAZ::Keys::kDragOver);
        const bool accepted = dragged && Accepts(*dragged);
        RAZ::AllowEvent(message, accepted);
        return accepted;
    }
    if (message.key == RAZ::Keys::kDragDrop)
    {
        const RAZ::Object* dragged = RAZ::IsDragDrop(message, RAZ::Keys::kDragDrop);
        // Accepts also guarantees that SourceOf returns a payload, which the next line
        // dereferences.
        if (!dragged || !Accepts(*dragged)) return false;
        AddModulator(*selection, SourceOf(*dragged)->key, kNoDestination);
        return true;
    }
    return ScrollerType<RAZ::List>::OnMessage(source, message);
}

// Opens the transaction and then one record per target, and keeps both in members because the drag
// goes on over many messages. The set of targets is fixed here for the whole drag.
void MatrixView::BeginAmountDrag(Connection& row)
{
    // A drag that is still open is closed first, so that its records do not mix with the new ones.
    EndAmountDrag();
    // The rows stay while the drag edits the matrix they show.
    ListenToSelection(false);
    dragTransaction = Reference<Zove::Internal::NetworkTransaction, false>(
        &selection->GetEngine().GetTopNetwork().AquireTransaction(MakeView(L"Set Modulation Amount")));
    dragIndex = row.index;
    for (Zove::Matrix::Component* target : GetMatrixTargets(*selection, *row.component, row.index))
        dragRecords.Push(DragRecord{Reference<Zove::Matrix::Component, false>(target), target->Begin(row.index)});
}

void MatrixView::PerformAmountDrag(Connection& row, float x)
{
    float amount = 0.0f;
    // Each target scales the same slider position by its own destination range. The read-out shows
    // the amount of the last one.
    for (DragRecord& r : dragRecords)
        amount = SetAmount(*r.component, *r.record, dragIndex, x);
    const Zove::Matrix::Connection& c = row.component->GetConnection(row.index);
    ShowAmount(row, RAZ::GetText(row.destPopup), amount, RangeOf(*row.component, c.dest) == 1.0f);
    // Takes the drag's own edits as seen. Otherwise the next update would find a new change count
    // and rebuild the list, destroying the row whose slider is being dragged.
    if (!matrixWatched.IsNull()) matrixSeen = matrixWatched->GetChangeCount();
}

void MatrixView::EndAmountDrag()
{
    // Also called when no drag is open, by BeginAmountDrag and the destructor; it then leaves the
    // listener as it is.
    if (dragTransaction.IsNull() && !dragRecords.GetSize()) return;
    // The records end first, then the transaction: one undo step.
    dragRecords.Clear();
    dragTransaction = nullptr;
    ListenToSelection(true);
}

// ---- rows ----

MatrixView::Connection::Connection(MatrixView& owner, Zove::Matrix::Component& matrix, u32 at, const Zove::Matrix::Connection&,
                                   bool withButtons)
    : view(owner), component(&matrix), index(at), buttons(withButtons), slider(Key())
{
    // The parts are paired with their styles by index. Entries 0 and 4, the enable and remove
    // buttons, are left without style and parent if the list shows no buttons.
    const Styles& s = view.GetStyles();
    SetStyle(*s.item);
    RAZ::Object* parts[5] = {&enable, &sourcePopup, &slider, &destPopup, &remove};
    for (u32 i = 0; i < 5; ++i)
    {
        if ((i == 0 || i == 4) && !buttons) continue;
        parts[i]->SetStyle(*s.parts[i]);
        parts[i]->SetAlignment(RAZ::kPositioningInline, 0, i == 2 ? 3 : 3);
        parts[i]->SetParent(*this);
    }
    slider.SetAlignment(RAZ::kPositioningInline, 3, 3);
    // The same -1 to 1 that SetAmount takes and GetAmount returns.
    slider.SetRange(-1.0f, 1.0f, 0.0f);
    slider.SetAxis(false, false, false, false);
    for (RAZ::Popup* popup : {&sourcePopup, &destPopup})
    {
        popup->EnableAutoFit(false, false, true);
        RAZ::SetTextClip(*popup, 1);
    }
    Update();
}

// The parts are members of the row, so they leave their parent before they are destroyed.
MatrixView::Connection::~Connection()
{
    for (RAZ::Object* part : {static_cast<RAZ::Object*>(&enable), static_cast<RAZ::Object*>(&sourcePopup),
                              static_cast<RAZ::Object*>(&slider), static_cast<RAZ::Object*>(&destPopup),
                              static_cast<RAZ::Object*>(&remove)})
        part->Detach();
}

void MatrixView::Connection::OnUpdate()
{
    // After a removal, a row can be updated before the view has rebuilt the list, and its index
    // may then lie past the end.
    if (index >= component->GetNumConnection()) return;
    const Zove::Matrix::Connection& c = component->GetConnection(index);
    RAZ::Select(enable, c.enabled != 0);
    RAZ::SetText(sourcePopup, WText(component->GetMap().GetSourceByID(c.source).name));
    slider.SetValue(GetAmount(*component, index));
    // The destination's name depends on the group, since effect names appear in it. Without a
    // focus the old text stays.
    if (Group* focus = view.GetSelection().GetFocusGroup()) RAZ::SetText(destPopup, GetDestinationName(*focus, c.dest));
}

void MatrixView::Connection::ToggleEnable()
{
    // Copied before the loop, because the loop also changes this row's own connection. Every
    // target gets the opposite of this row's state, not of its own: if this row is on, all of them
    // end up off.
    const u8 flags = component->GetConnection(index).enabled;
    Zove::Transaction step(component->GetModule(), Tessaline::GetBoolTransactionString(WText(L"Modulator"), flags == 0).GetView());
    for (Zove::Matrix::Component* target : GetMatrixTargets(view.GetSelection(), *component, index))
    {
        Reference<Zove::Component::Record, false> record = target->Begin(index);
        Zove::Matrix::Connection c = target->GetConnection(index);
        c.enabled = static_cast<u8>(flags ^ 1);
        target->SetConnection(*record, c);
    }
}

void MatrixView::Connection::Remove()
{
    Zove::Transaction step(component->GetModule(), MakeView(L"Remove Modulator"));
    for (Zove::Matrix::Component* target : GetMatrixTargets(view.GetSelection(), *component, index))
        target->RemoveConnection(index);
}

// With a range of 1, an amount of 0.25 becomes the number 25 with a percent sign and a scale of
// 100. With any other range the amount is shown as it is and the scale is 1. Pass the scale on to
// BeginTypedAmount, which divides by it.
WText MatrixView::Connection::GetEntryText(float& scale) const
{
    const Zove::Matrix::Connection& c = component->GetConnection(index);
    if (RangeOf(*component, c.dest) == 1.0f)
    {
        scale = 100.0f;
        WText text = Strova::ToWString(c.amount * 100.0f, 1);
        text.Push(MakeView(Zove::kPercent));
        return text;
    }
    scale = 1.0f;
    return Strova::ToWString(c.amount, 2);
}

MatrixView::Connection::TypedAmount MatrixView::Connection::BeginTypedAmount(float scale)
{
    using Matrix = Zove::Matrix::Component;
    // Returns a callable that does nothing, so callers such as Apply can invoke the result without
    // a test.
    if (index >= component->GetNumConnection()) return TypedAmount([](const WText&) {});
    Strova::Array<Reference<Matrix>> targets;
    for (Matrix* target : GetMatrixTargets(view.GetSelection(), *component, index))
        targets.Push(Reference<Matrix>(target));
    // A copy, since the stored connection may have changed or moved by the time the text is
    // confirmed; the handler compares against it.
    const Zove::Matrix::Connection own = component->GetConnection(index);
    const u32 at = index;
    Strova::Detail::WeakReference<RAZ::Object> self(*this);
    return TypedAmount([self, targets, own, at, scale](const WText& typed) {
        // Undoes the scale of the entry: 25 typed at a scale of 100 gives 0.25. The result is
        // stored directly, without the slider's cube.
        const float amount = Strova::ToFloat(typed.GetView()) / scale;
        Strova::Array<Matrix*> still;
        for (const Reference<Matrix>& target : targets)
            if (target->IsAttached() && at < target->GetNumConnection() &&
                target->GetConnection(at).source == own.source && target->GetConnection(at).dest == own.dest)
                still.Push(target.Get());
        // If no target is left, no transaction is opened and the undo history gets no empty step.
        if (!still.Empty())
        {
            Zove::Transaction step(still[0]->GetModule(), MakeView(L"Set Modulation Amount"));
            for (Matrix* target : still)
            {
                Reference<Zove::Component::Record, false> record = target->Begin(at);
                Zove::Matrix::Connection c = target->GetConnection(at);
                c.amount = amount;
                target->SetConnection(*record, c);
            }
        }
        // The edit above works without the row; only the read-out needs it, and the row may have
        // been rebuilt away in the meantime.
        if (!self.IsAlive()) return;
        auto& row = static_cast<Connection&>(*self);
        if (row.index < row.component->GetNumConnection())
            ShowAmount(row, RAZ::GetText(row.destPopup), row.component->GetConnection(row.index).amount, scale != 1.0f);
    });
}

bool MatrixView::Connection::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    Selection& selection = view.GetSelection();
    if (message.key == RAZ::Keys::kMouseDown)
    {
        if (buttons && &source == &enable)
        {
            ToggleEnable();
            return true;
        }
        if (buttons && &source == &remove)
        {
            Remove();
            return true;
        }
        if (RAZ::ReadArgument<bool>(message, RAZ::Keys::kRmb, false))
        {
            Reference<Menu> menu = Tessaline::OpenContextMenu();
            Strova::Detail::WeakReference<RAZ::Object> self(*this);
            // The actions are lambdas without captures, passed as plain function pointers; the row
            // reaches them through the weak reference, so an item chosen after a rebuild does
            // nothing.
            auto add = [&](RAZ::Object& item, void (*action)(Connection&))
            {
                RAZ::SetEventHandlerVoid(item, RAZ::Keys::kMouseDown,
                                         [self, action]()
                                         {
                                             if (self.IsAlive()) action(static_cast<Connection&>(*self));
                                         });
            };
            if (!buttons)
                add(RAZ::AddMenuOption(*menu, MakeView(L"Enable"), component->GetConnection(index).enabled != 0),
                    [](Connection& row) { row.ToggleEnable(); });
            add(menu->AddItem(MakeView(L"Set Value"), 0),
                [](Connection& row)
                {
                    float scale = 1.0f;
                    const WText text = row.GetEntryText(scale);
                    const RAZ::Style& edit = Tessaline::styles
                                                 ? *RAZ::Detail::ChildStyle(*Tessaline::styles->sheet, Key("ValueEdit"))
                                                 : *Strova::Detail::NullInstance<RAZ::Style>::instance;
                    // BeginTypedAmount runs now, while the entry opens, so the targets are those
                    // of this moment and not those at confirmation.
                    Tessaline::BeginSetValue(edit, row.slider, RAZ::GetText(row.destPopup), text, row.BeginTypedAmount(scale));
                });
            menu->AddSeparator();
            add(menu->AddItem(MakeView(L"Remove"), 0), [](Connection& row) { row.Remove(); });
            return true;
        }
    }
    if (Menu* menu = RAZ::GetPopupMenu(message))
    {
        if (&source == &sourcePopup)
        {
            // Filling the menu clears it first, so the Remove item has to be added afterwards.
            PopulateSourceMenu(*menu, selection, index);
            if (!buttons)
            {
                menu->AddSeparator();
                Strova::Detail::WeakReference<RAZ::Object> self(*this);
                RAZ::SetEventHandlerVoid(menu->AddItem(MakeView(L"Remove"), 0), RAZ::Keys::kMouseDown,
                                         [self]()
                                         {
                                             if (self.IsAlive()) static_cast<Connection&>(*self).Remove();
                                         });
            }
            return true;
        }
        if (&source == &destPopup)
        {
            PopulateDestMenu(*menu, selection, index);
            return true;
        }
    }
    if (&source == &slider && message.key == RAZ::Keys::kTransaction)
    {
        switch (RAZ::IsTransaction(message))
        {
        case RAZ::kTransactionBegin:
            view.BeginAmountDrag(*this);
            break;
        case RAZ::kTransactionPerform:
            view.PerformAmountDrag(*this, slider.GetValue());
            break;
        // Any state other than begin or perform ends the drag, so the transaction does not stay
        // open.
        default:
            view.EndAmountDrag();
            break;
        }
        return true;
    }
    if (message.key == RAZ::Keys::kDragOver)
    {
        const RAZ::Object* dragged = RAZ::IsDragDrop(message, RAZ::Keys::kDragOver);
        const bool accepted = dragged && view.Accepts(*dragged);
        RAZ::AllowEvent(message, accepted);
        return accepted;
    }
    if (message.key == RAZ::Keys::kDragDrop)
    {
        const RAZ::Object* dragged = RAZ::IsDragDrop(message, RAZ::Keys::kDragDrop);
        if (!dragged || !view.Accepts(*dragged)) return false;
        // A drop on a row changes the source of its connection, where a drop elsewhere on the view
        // adds a new one.
        SetSource(selection, index, SourceOf(*dragged)->key);
        return true;
    }
    return false;
}
} // namespace Sampler
