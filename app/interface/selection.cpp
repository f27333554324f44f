/*
 * Keeps an ordered list of referenced objects whose last item is the focus, and reports changes
 * through one function pointer, m_notify. Outside a batch that pointer signals at once; while a
 * BulkAction is open it only gathers flags and counts changes, and the outermost close sends them
 * together. Queries on an invalidated list first drop items that fail OnValidate, so even a const
 * query can change the list and notify.
 */
#include "app/interface/selection.h"

#include "strova/core/the.h"
#include "strova/glx/desktop.h"

namespace Tessaline
{
namespace Detail
{
// The desktop is touched only once its initialised flag reads true, so a batch can also close
// before there is a desktop.
void ResetDesktopClock()
{
    using Statics = Strova::Detail::TheStatics<Strova::Detail::The<Strova::RAZ::Core::Desktop>>;
    if (Statics::st_initalised.load(std::memory_order_acquire)) Strova::RAZ::Core::desktop->ResetClock();
}
} // namespace Detail

template <bool kDeferred> void AbstractSelection::CallNotify(AbstractSelection& selection, Strova::u32 flags)
{
    selection.m_pending |= flags;
    ++selection.m_changeCounter;
    if constexpr (!kDeferred)
    {
        // Cleared before the signal goes out, so a listener that notifies again does not resend
        // these flags.
        const Strova::u32 taken = selection.m_pending;
        selection.m_pending = 0;
        selection.m_signal.Notify(taken);
    }
}

AbstractSelection::AbstractSelection() : m_watched(&m_snapshot), m_notify(&CallNotify<false>) {}

AbstractSelection::~AbstractSelection() { ReleaseAll(); }

int AbstractSelection::Find(const Strova::Object& object) const
{
    for (Strova::u32 i = 0; i < m_items.GetSize(); ++i)
        if (m_items[i].GetObject() == &object) return static_cast<int>(i);
    return -1;
}

void AbstractSelection::ReleaseAll()
{
    while (m_items.GetSize()) m_items.Remove(m_items.GetSize() - 1);
    m_focus = nullptr;
}

bool AbstractSelection::MoveToEnd(Strova::Object& object, int at)
{
    // The list may own the last reference; this one keeps the object alive between Remove and
    // Push.
    Strova::Reference<Strova::Object> hold(&object);
    if (at >= 0) m_items.Remove(static_cast<Strova::u32>(at));
    m_items.Push(hold);
    if (m_focus == &object) return false;
    m_focus = &object;
    Notify(kChanged);
    return true;
}

bool AbstractSelection::Select(Strova::Object& object)
{
    if (!OnValidate(object)) return false;
    return MoveToEnd(object, Find(object));
}

bool AbstractSelection::SetFocus(Strova::Object& object)
{
    if (!OnValidate(object)) return false;
    // With A, B, C selected, focusing A gives B, C, A; focusing an unselected D leaves D alone.
    if (IsSelected(object)) return MoveToEnd(object, Find(object));
    Strova::Reference<Strova::Object> hold(&object);
    ReleaseAll();
    m_items.Push(hold);
    m_focus = &object;
    Notify(kChanged);
    return true;
}

void AbstractSelection::Deselect(Strova::Object& object)
{
    const int at = Find(object);
    if (at < 0) return;
    m_items.Remove(static_cast<Strova::u32>(at));
    if (m_items.GetSize())
        m_focus = m_items.GetLast().GetObject();
    else
    {
        m_focus = nullptr;
        OnClear();
    }
    Notify(kChanged);
}

void AbstractSelection::SelectNone()
{
    if (!m_items.GetSize()) return;
    ReleaseAll();
    OnClear();
    Notify(kChanged);
}

void AbstractSelection::Revalidate() const
{
    if (!m_stale) return;
    // Cleared first, or a query made while items are being dropped would start this pass again.
    m_stale = 0;
    // Revalidation is a lazy view of the owner's content: the queries stay const to callers.
    auto& self = const_cast<AbstractSelection&>(*this);
    BulkAction batch(self);
    // Backwards, so a removal does not shift the indices still to visit; the bound check covers a
    // list that shrank further during Deselect.
    for (Strova::u32 i = self.m_items.GetSize(); i-- > 0;)
    {
        if (i >= self.m_items.GetSize()) continue;
        Strova::Object& item = *self.m_items[i].GetObject();
        if (!OnValidate(item)) self.Deselect(item);
    }
}

bool AbstractSelection::IsSelected(const Strova::Object& object) const
{
    Revalidate();
    return Find(object) >= 0;
}

Strova::u32 AbstractSelection::GetSize() const
{
    Revalidate();
    return m_items.GetSize();
}

Strova::Object* AbstractSelection::GetFocus() const
{
    Revalidate();
    return m_focus;
}

Strova::ArrayViewOfType<const Strova::Reference<Strova::Object>> AbstractSelection::GetSelection() const
{
    Revalidate();
    return m_items.GetView();
}

AbstractSelection::BulkAction::BulkAction(AbstractSelection& selection) : m_selection(&selection)
{
    if (selection.m_batchDepth++ == 0)
    {
        selection.m_notify = &CallNotify<true>;
        selection.m_watched = &selection.m_changeCounter;
        selection.m_snapshot = selection.m_changeCounter;
    }
}

AbstractSelection::BulkAction::~BulkAction()
{
    AbstractSelection& selection = *m_selection;
    if (--selection.m_batchDepth == 0)
    {
        selection.m_notify = &CallNotify<false>;
        // A counter of 10 at opening and 13 now means three changes, sent as one signal with their
        // combined flags.
        if (*selection.m_watched != selection.m_snapshot)
        {
            selection.m_snapshot = *selection.m_watched;
            const Strova::u32 taken = selection.m_pending;
            selection.m_pending = 0;
            selection.m_signal.Notify(taken);
        }
        selection.m_watched = &selection.m_snapshot;
        Detail::ResetDesktopClock();
    }
}

void AbstractSelection::BulkAction::ForceNotification()
{
    AbstractSelection& selection = *m_selection;
    selection.m_watched = &selection.m_changeCounter;
    // One behind the counter makes the outermost close see a difference; at counter 0 the unsigned
    // value wraps and still differs.
    selection.m_snapshot = selection.m_changeCounter - 1;
}
} // namespace Tessaline
