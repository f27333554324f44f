/*
 * Shows the focused group's modulation connections as a list of rows followed by an add row, and
 * edits them. OnUpdate rebuilds all rows when the focus or a watched component's change count
 * moves, because a row knows its connection only by index. Edits from a row go to every matrix
 * that GetMatrixTargets returns, under one named transaction. A slider drag keeps its transaction
 * and records in the view and holds off rebuilding until it ends. Menus and the typed entry can
 * outlast a row, so they reach it through weak references.
 */
#include "app/orisca/matrix_view.h"

#include "app/ui/control.h"
#include "app/ui/shell_hooks.h"
#include "app/ui/styles.h"
#include "app/ui/value_display.h"
#include "strova/core/convert.h"
#include "zove/network.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_record.h"
#include "strova/glx/utilities.h"


namespace SamplerV3
{
namespace RAZ = Strova::RAZ;
using WText = Strova::Array<wchar_t>;

namespace
{
// The style pointers start here, so rows can dereference them before any style has been set.
const RAZ::Style* NullStyle() { return Strova::Detail::NullInstance<RAZ::Style>::instance; }

// The drag source is either the payload carried by the dragged object or that object itself; null
// means the message is no such drag, or something else is being dragged.
const Tessaline::Control::DragSource* DraggedSource(const RAZ::Msg& message, Strova::Key messageKey)
{
    const RAZ::Object* dragged = RAZ::IsDragDrop(message, messageKey);
    if (!dragged) return nullptr;
    const auto* payload = RAZ::GetDragPayload<Tessaline::Control::DragSource>(*dragged);
    if (!payload && dragged->Is<Tessaline::Control::DragSource>())
        payload = static_cast<const Tessaline::Control::DragSource*>(dragged);
    return payload;
}

// A menu item that runs the action when pressed.
void AddItem(RAZ::Menu& menu, const wchar_t* text, Strova::FnOfType<void()> action)
{
    RAZ::SetEventHandlerVoid(menu.AddItem(Strova::MakeView(text), 0), RAZ::Keys::kMouseDown, action);
}
} // namespace

// ---- the view ----

MatrixView::MatrixView(ModSelection& selection)
    : m_selection(selection),
      m_addRow(new (Strova::Detail::Heap()) RAZ::Object()),
      m_addButton(new (Strova::Detail::Heap()) RAZ::Popup()),
      m_rowStyle(NullStyle()),
      m_enableStyle(NullStyle()),
      m_sourceStyle(NullStyle()),
      m_sliderStyle(NullStyle()),
      m_destStyle(NullStyle()),
      m_removeStyle(NullStyle())
{
    // The listener's handler is set and connected before the first Update.
    ConnectSelection();
    m_addButton->SetParent(*m_addRow);
    m_addButton->SetAlignment(0, 0, 3);
    Update();
}

MatrixView::~MatrixView()
{
    // Closes the records of a drag that is still under way. During a drag the listener has already
    // left the signal, hence the check below.
    m_dragRecords.Clear();
    if (m_listener.IsConnected()) m_listener.Leave();
    m_addButton->Detach();
    m_addRow->Detach();
}

void MatrixView::ConnectSelection()
{
    // Runs at construction and again after each drag, which disconnects the listener; a connection
    // that still stands is not made twice.
    m_listener = [this](Strova::u32 flags) { OnUpdateMap(flags); };
    if (!m_listener.IsConnected()) m_listener.Connect(m_selection.GetSignal());
}

void MatrixView::OnUpdateMap(Strova::u32 flags)
{
    // Bit 1 stands for groups or focus. Changes to the zones alone do not concern the matrix.
    if (flags & 1) Update();
}

void MatrixView::OnSetStyle(const RAZ::Style& style)
{
    ScrollerType<RAZ::List>::OnSetStyle(style);
    // The row style comes first because the five styles after it are looked up inside it. Rows
    // read these members in their constructor.
    m_rowStyle = RAZ::Detail::ChildStyle(style, Strova::Key("item"));
    m_enableStyle = RAZ::Detail::ChildStyle(*m_rowStyle, Strova::Key("Enable"));
    m_sourceStyle = RAZ::Detail::ChildStyle(*m_rowStyle, Strova::Key("Source"));
    m_sliderStyle = RAZ::Detail::ChildStyle(*m_rowStyle, Strova::Key("Slider"));
    m_destStyle = RAZ::Detail::ChildStyle(*m_rowStyle, Strova::Key("Dest"));
    m_removeStyle = RAZ::Detail::ChildStyle(*m_rowStyle, Strova::Key("Remove"));
    m_addButton->SetStyle(*RAZ::Detail::ChildStyle(style, Strova::Key("Add")));
}

void MatrixView::OnUpdate()
{
    Strova::Object* focus = m_selection.GetFocus();
    // Three things cause a rebuild: another focus, a change in the matrix or a change in the
    // effects component. Without one of them the rows stay, and so do the controls the user is
    // holding.
    bool changed = focus != m_shownGroup;
    m_shownGroup = focus;
    if (m_matrixComponent && m_matrixComponent->GetChangeCount() != m_lastMatrixCount) changed = true;
    if (m_effectsComponent && m_effectsComponent->GetChangeCount() != m_lastEffectsCount) changed = true;
    // Taken over before the early return, so that one change triggers one rebuild.
    if (m_matrixComponent) m_lastMatrixCount = m_matrixComponent->GetChangeCount();
    if (m_effectsComponent) m_lastEffectsCount = m_effectsComponent->GetChangeCount();
    if (!changed) return;

    RAZ::List& list = GetContent();
    // The add row is kept by the view and used again, while the connection rows are made anew.
    m_addRow->Detach();
    while (RAZ::Core::Object* row = list.GetFirstChild())
        static_cast<RAZ::Object&>(*row).Detach();
    if (m_addButton->behaviour) m_addButton->behaviour->Close();
    // Cleared before the returns below, so that no component of the previous group is still
    // compared when there is no focus or no matrix.
    m_matrixComponent = nullptr;
    m_effectsComponent = nullptr;
    if (!focus) return;

    auto* matrix = static_cast<Zove::Matrix::Component*>(
        m_selection.GetComponent(*focus, &Zove::Matrix::Component::kObjectType));
    if (!matrix) return;
    m_matrixComponent = matrix;
    m_lastMatrixCount = matrix->GetChangeCount();
    // The effects component is optional; when there is one, its edits rebuild the rows as well.
    if (auto* effects = static_cast<Zove::Component*>(m_selection.GetComponent(*focus, &Zove::VoiceFX::Component::kObjectType)))
    {
        m_effectsComponent = effects;
        m_lastEffectsCount = effects->GetChangeCount();
    }
    // Only the vertical layout shows the enable and remove buttons. In the other one, the row's
    // menus offer these actions.
    const bool withButtons = IsVertical();
    for (Strova::u32 i = 0; i < matrix->GetNumConnection(); ++i)
    {
        // The local reference owns the row until the list has taken it as a child.
        Strova::Reference<Connection, false> row(
            new (Strova::Detail::Heap()) Connection(*this, *matrix, i, matrix->GetConnection(i), withButtons));
        row->SetAlignment(0, 0, 3);
        row->SetParent(list);
    }
    m_addRow->SetAlignment(0, 0, 3);
    m_addRow->SetParent(list);
    if (m_revealPending)
    {
        // The request waits through updates that change nothing and is used up by the first
        // rebuild that reaches this point.
        m_revealPending = false;
        // The add row stands after the connection rows.
        const RAZ::Rect at = m_addRow->GetRect();
        RAZ::Detail::RevealListItem(list, true, at.origin.y, at.size.height);
    }
}

bool MatrixView::Accepts(const RAZ::Msg& message, Strova::Key messageKey, Strova::Key* sourceKey) const
{
    // The key is handed out before the module check, so it counts only when the result is true.
    // Sources of another module are refused, since their keys belong to a different instance.
    const Tessaline::Control::DragSource* payload = DraggedSource(message, messageKey);
    if (!payload) return false;
    if (sourceKey) *sourceKey = payload->key;
    return &payload->component->GetModule() == &m_selection.GetOwner();
}

bool MatrixView::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (&source == m_addButton.Get())
        if (RAZ::Menu* menu = RAZ::GetPopupMenu(message))
        {
            // Filled each time the popup opens, so the entries fit the present selection.
            PopulateAddMenu(*menu, m_selection);
            // The menu may still be open when the view goes away, so the handler checks before
            // touching it.
            Strova::Detail::WeakReference<RAZ::Object> self(*this);
            RAZ::SetEventHandler(*menu, RAZ::Keys::kMenuSelect, [self](RAZ::Object&, RAZ::Msg&) {
                if (self.IsAlive())
                {
                    auto& view = static_cast<MatrixView&>(*self);
                    // Only asks for the reveal; the scrolling waits for the rebuild, when the new
                    // row exists. Only the vertical list does it.
                    view.m_revealPending = view.IsVertical();
                }
                return false;
            });
            return true;
        }
    if (message.key == RAZ::Keys::kDragOver)
    {
        // Hovering needs just the yes or no, so no key is asked for.
        const bool accepted = Accepts(message, RAZ::Keys::kDragOver, nullptr);
        RAZ::AllowEvent(message, accepted);
        return accepted;
    }
    if (message.key == RAZ::Keys::kDragDrop)
    {
        Strova::Key key;
        if (!Accepts(message, RAZ::Keys::kDragDrop, &key)) return false;
        // A drop that reaches the list adds a connection, whereas one taken by a row replaces that
        // row's source.
        AddModulator(m_selection, key, Strova::Key());
        return true;
    }
    return ScrollerType<RAZ::List>::OnMessage(source, message);
}

// ---- one row ----

MatrixView::Connection::Connection(MatrixView& view, Zove::Matrix::Component& matrix, unsigned index,
                                   const Zove::Matrix::Connection& connection, bool withButtons)
    : m_view(view),
      m_matrix(matrix),
      m_index(Strova::u16(index)),
      m_withButtons(withButtons),
      m_enable(new (Strova::Detail::Heap()) RAZ::Button()),
      m_source(new (Strova::Detail::Heap()) RAZ::Popup()),
      m_dest(new (Strova::Detail::Heap()) RAZ::Popup()),
      m_slider(new (Strova::Detail::Heap()) RAZ::Poti(Strova::Key())),
      m_remove(new (Strova::Detail::Heap()) RAZ::Button())
{
    SetStyle(*view.m_rowStyle);
    m_enable->SetStyle(*view.m_enableStyle);
    m_source->SetStyle(*view.m_sourceStyle);
    m_slider->SetStyle(*view.m_sliderStyle);
    m_dest->SetStyle(*view.m_destStyle);
    m_remove->SetStyle(*view.m_removeStyle);
    for (RAZ::Popup* popup : {m_source.Get(), m_dest.Get()})
    {
        // Fixed widths and clipped text keep a long name from stretching its popup over the
        // neighbouring controls.
        popup->EnableAutoFit(false, false, false);
        RAZ::SetTextClip(*popup, 1);
    }
    // Both buttons exist in every row and are merely left without a parent when not shown, so the
    // code can use them without a null check.
    if (withButtons) m_enable->SetParent(*this);
    m_source->SetParent(*this);
    m_slider->SetParent(*this);
    m_dest->SetParent(*this);
    if (withButtons) m_remove->SetParent(*this);
    m_slider->SetAlignment(0, 3, 3);
    for (RAZ::Object* child : {static_cast<RAZ::Object*>(m_enable.Get()), static_cast<RAZ::Object*>(m_source.Get()),
                               static_cast<RAZ::Object*>(m_dest.Get()), static_cast<RAZ::Object*>(m_remove.Get())})
        child->SetAlignment(0, 0, 3);

    m_enable->Select(connection.enabled != 0);
    RAZ::SetText(*m_source, matrix.GetMap().GetSourceByID(connection.source).name);
    // A new object lies on the vertical axis: the amount slider runs along its row.
    m_slider->SetAxis(false, false, false, false);
    // The slider spans -1 to 1 whatever range the destination has.
    m_slider->SetRange(-1.0f, 1.0f, 0.0f);
    m_slider->SetDefault(0.0f);
    // Naming a destination needs the group; if the focus is no group, the popup is left without a
    // text.
    if (auto* group = dynamic_cast<Group*>(view.m_selection.GetFocus()))
        RAZ::SetText(*m_dest, GetDestinationName(*group, connection.dest));
    OnUpdate();
}

MatrixView::Connection::~Connection()
{
    for (RAZ::Object* child : {static_cast<RAZ::Object*>(m_enable.Get()), static_cast<RAZ::Object*>(m_source.Get()),
                               static_cast<RAZ::Object*>(m_slider.Get()), static_cast<RAZ::Object*>(m_dest.Get()),
                               static_cast<RAZ::Object*>(m_remove.Get())})
        child->Detach();
}

float MatrixView::Connection::Range() const
{
    // The connection may have gone before the view rebuilds its rows, for instance by an undo.
    // Such a row reports a range of 1, which is also the value that selects the percent form.
    if (m_index >= m_matrix.GetNumConnection()) return 1.0f;
    return m_matrix.GetMap().GetDestByID(m_matrix.GetConnection(m_index).dest).range;
}

void MatrixView::Connection::OnUpdate()
{
    // A row whose connection is gone keeps its last slider position.
    if (m_index < m_matrix.GetNumConnection()) m_slider->SetValue(GetAmount(m_matrix, m_index));
}

void MatrixView::Connection::ShowAmount(float amount)
{
    // Without shell hooks or a value display, nothing is shown.
    Tessaline::ShellHooks* hooks = Tessaline::FindShellHooks(*this);
    Tessaline::ValueDisplay* display = hooks ? hooks->GetValueDisplay() : nullptr;
    if (!display) return;
    const WText name = RAZ::GetText(*m_dest);
    // A destination with range 1 reads as a percentage: 0.5 shows as 50 percent. With any other
    // range the amount is shown as a plain number.
    if (Range() != 1.0f)
        display->Display(name, Strova::ToWString(amount, 2));
    else
        display->DisplayPercent(name, amount);
}

void MatrixView::Connection::Drag(RAZ::Transaction stage)
{
    MatrixView& view = m_view;
    if (stage == RAZ::kTransactionBegin)
    {
        // Signals from the selection would call Update and could replace the row, and with it the
        // slider in the user's hand.
        if (view.m_listener.IsConnected()) view.m_listener.Leave();
        // Held by the view until the drag ends, so that all its steps form one edit.
        view.m_dragTransaction = &m_matrix.GetModule().GetTopNetwork().AquireTransaction(
            Strova::MakeView(L"Set Modulation Amount"));
        view.m_dragRecords.Clear();
        // The records are opened once, at the start, and every later step writes through them.
        for (Zove::Matrix::Component* target : GetMatrixTargets(view.m_selection, m_matrix, m_index))
            view.m_dragRecords.Push(DragRecord(target, target->Begin(m_index)));
        return;
    }
    if (stage == RAZ::kTransactionPerform)
    {
        const float n = m_slider->GetValue();
        float last = 0.0f;
        // Each target gets the same slider value. The read-out then shows the amount as the last
        // target stored it, not the slider's own position.
        for (DragRecord& r : view.m_dragRecords)
        {
            Zove::Matrix::Component& target = *Strova::Get<0>(r);
            SetAmount(target, *Strova::Get<1>(r), n);
            if (m_index < target.GetNumConnection()) last = target.GetConnection(m_index).amount;
        }
        ShowAmount(last);
        // Marks the drag's own change as seen; otherwise the next OnUpdate would rebuild the rows
        // under the pointer.
        view.m_lastMatrixCount = m_matrix.GetChangeCount();
        return;
    }
    // Any other stage ends the drag. The listener returns, and the records close before the
    // transaction's reference is dropped.
    view.ConnectSelection();
    view.m_dragRecords.Clear();
    view.m_dragTransaction = Strova::Reference<Zove::Internal::NetworkTransaction, false>();
}

void MatrixView::Connection::ToggleEnable()
{
    // The new state is the opposite of what this row shows and is written to all targets alike, so
    // targets that differed agree afterwards.
    const bool on = !m_enable->CheckState(Strova::Key("selected"));
    const WText name = Tessaline::GetBoolTransactionString(WText(Strova::MakeView(L"Modulator")), on);
    Zove::Transaction transaction(m_matrix.GetModule(), name.GetView());
    for (Zove::Matrix::Component* target : GetMatrixTargets(m_view.m_selection, m_matrix, m_index))
    {
        const auto record = target->Begin(m_index);
        // Works on a copy with one field changed, so source, destination and amount stay as each
        // target had them.
        Zove::Matrix::Connection c = target->GetConnection(m_index);
        c.enabled = on ? 1 : 0;
        target->SetConnection(*record, c);
    }
    m_enable->Select(on);
}

void MatrixView::Connection::Remove()
{
    // One transaction covers all targets. The row does not remove itself: the list is rebuilt once
    // the matrix's change count has moved.
    Zove::Transaction transaction(m_matrix.GetModule(), Strova::MakeView(L"Remove Modulator"));
    for (Zove::Matrix::Component* target : GetMatrixTargets(m_view.m_selection, m_matrix, m_index))
        target->RemoveConnection(m_index);
}

void MatrixView::Connection::BeginSetValue()
{
    // A row whose connection is gone opens no entry box.
    if (m_index >= m_matrix.GetNumConnection()) return;
    const float range = Range();
    const float amount = m_matrix.GetConnection(m_index).amount;
    WText text = range == 1.0f ? Strova::ToWString(amount * 100.0f, 1) : Strova::ToWString(amount, 2);
    if (range == 1.0f) text.Push(L'%');
    // Text and divisor must use the same unit. With range 1, an amount of 0.25 is offered as 25
    // percent and a typed 30 is divided by 100 to give 0.3; otherwise the number is taken as it
    // stands.
    const float divisor = range == 1.0f ? 100.0f : 1.0f;
    const RAZ::Style* style = Tessaline::styles ? RAZ::Detail::ChildStyle(*Tessaline::styles->sheet, Strova::Key("ValueEdit")) : NullStyle();
    Tessaline::BeginSetValue(*style, *m_slider, RAZ::GetText(*m_dest), text, BeginTypedAmount(divisor));
}

MatrixView::Connection::TypedAmount MatrixView::Connection::BeginTypedAmount(float divisor)
{
    using Matrix = Zove::Matrix::Component;
    // Collected when the box opens, so the entry goes to the groups selected then. The references
    // keep the matrices alive for as long as the box holds the callback.
    Strova::Array<Strova::Reference<Matrix>> targets;
    for (Matrix* target : GetMatrixTargets(m_view.m_selection, m_matrix, m_index))
        targets.Push(Strova::Reference<Matrix>(target));
    // Nothing to edit, so the callback does nothing; this also comes before the connection is read
    // below.
    if (targets.Empty()) return TypedAmount([](const WText&) {});
    // A copy of the connection as it was when the box opened, by which the callback recognises it
    // later.
    const Zove::Matrix::Connection own = m_matrix.GetConnection(m_index);
    const u16 index = m_index;
    Strova::Detail::WeakReference<RAZ::Object> self(*this);
    return TypedAmount([self, targets, own, index, divisor](const WText& typed) {
        const float amount = Strova::ToFloat(typed.GetView()) / divisor;
        // While the user types, connections may be removed or move to other places. A target
        // counts only if it is still attached and has the same source and destination at this
        // index.
        Strova::Array<Matrix*> still;
        for (const Strova::Reference<Matrix>& target : targets)
            if (target->IsAttached() && index < target->GetNumConnection() &&
                target->GetConnection(index).source == own.source && target->GetConnection(index).dest == own.dest)
                still.Push(target.Get());
        // With no target left, no transaction is opened.
        if (!still.Empty())
        {
            Zove::Transaction transaction(still[0]->GetModule(), Strova::MakeView(L"Set Modulation Amount"));
            for (Matrix* target : still)
            {
                const auto record = target->Begin(index);
                Zove::Matrix::Connection c = target->GetConnection(index);
                c.amount = amount;
                target->SetConnection(*record, c);
            }
        }
        // The edit above does not need the row, which a rebuild may have replaced by now; only the
        // read-out does.
        if (!self.IsAlive()) return;
        // The component limits the amount to the destination's range: the read-out shows what it kept.
        auto& row = static_cast<Connection&>(*self);
        row.ShowAmount(row.m_index < row.m_matrix.GetNumConnection() ? row.m_matrix.GetConnection(row.m_index).amount : amount);
    });
}

bool MatrixView::Connection::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    const bool press = message.key == RAZ::Keys::kMouseDown;
    // A press without this argument counts as a left press.
    const bool right = press && RAZ::ReadArgument<bool>(message, RAZ::Keys::kRmb, false);
    if (press && !right && &source == m_enable.Get())
    {
        ToggleEnable();
        return true;
    }
    if (press && !right && &source == m_remove.Get())
    {
        Remove();
        return true;
    }
    // A right press from any part of the row opens the same menu, the two buttons included.
    if (right)
    {
        const RAZ::Style* menuStyle = Tessaline::styles ? Tessaline::styles->menu : NullStyle();
        Strova::Reference<RAZ::Menu> menu = RAZ::OpenContextMenu(*menuStyle);
        Strova::Detail::WeakReference<RAZ::Object> self(*this);
        // Wraps a member function into an action that first checks that the row still exists,
        // since the rows can be rebuilt while the menu is open.
        auto act = [self](void (Connection::*what)()) {
            return [self, what] {
                if (self.IsAlive()) (static_cast<Connection&>(*self).*what)();
            };
        };
        // Offered only when the row has no enable button. It toggles, so the same entry also
        // switches the connection off.
        if (!m_withButtons) AddItem(*menu, L"Enable", act(&Connection::ToggleEnable));
        AddItem(*menu, L"Set Value", act(&Connection::BeginSetValue));
        menu->AddSeparator();
        AddItem(*menu, L"Remove", act(&Connection::Remove));
        return true;
    }
    if (RAZ::Menu* menu = RAZ::GetPopupMenu(message))
    {
        if (&source == m_source.Get())
        {
            PopulateSourceMenu(*menu, m_view.m_selection, m_index);
            if (!m_withButtons)
            {
                // Without a remove button, the source menu carries the removal as well, below the
                // sources.
                menu->AddSeparator();
                Strova::Detail::WeakReference<RAZ::Object> self(*this);
                AddItem(*menu, L"Remove", [self] {
                    if (self.IsAlive()) static_cast<Connection&>(*self).Remove();
                });
            }
            return true;
        }
        if (&source == m_dest.Get())
        {
            PopulateDestMenu(*menu, m_view.m_selection, m_index);
            return true;
        }
    }
    if (&source == m_slider.Get())
    {
        const RAZ::Transaction stage = RAZ::IsTransaction(message);
        // Values above the cancel stage mean that the message is no transaction, and it goes on to
        // the checks below.
        if (stage <= RAZ::kTransactionCancel)
        {
            Drag(stage);
            return true;
        }
    }
    if (message.key == RAZ::Keys::kDragOver)
    {
        // Rows apply the view's own test, so a drag is accepted or refused alike over rows and
        // over the free area.
        const bool accepted = m_view.Accepts(message, RAZ::Keys::kDragOver, nullptr);
        RAZ::AllowEvent(message, accepted);
        return accepted;
    }
    if (message.key == RAZ::Keys::kDragDrop)
    {
        Strova::Key key;
        if (!m_view.Accepts(message, RAZ::Keys::kDragDrop, &key)) return false;
        // Replaces the source of this connection, while a drop on the list itself would add a new
        // one.
        SetSource(m_view.m_selection, m_index, key);
        return true;
    }
    return false;
}
} // namespace SamplerV3
