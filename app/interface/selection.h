#pragma once
// The editor's selection model: an ordered set of objects whose last item is the focus, with
// a change signal of flags and batches that fold any number of changes into one
// notification. Main thread only.
#include "strova/core/array.h"
#include "strova/core/object.h"
#include "strova/core/reference.h"
#include "strova/core/signal.h"

namespace Tessaline
{
class AbstractSelection : public Strova::Object
{
public:
    using Items = Strova::Array<Strova::Reference<Strova::Object>>;
    using Listener = Strova::SignalListener<Strova::u32>;
    // The flag the selection itself raises for every change of membership or focus.
    static constexpr Strova::u32 kChanged = 1;

    // Opens a batch on a selection; the outermost one to end sends the one notification.
    class BulkAction : public Strova::Object
    {
    public:
        explicit BulkAction(AbstractSelection& selection);
        ~BulkAction() override;
        BulkAction(const BulkAction&) = delete;
        BulkAction& operator=(const BulkAction&) = delete;

        // The outermost close notifies even when nothing changed (with the pending flags).
        void ForceNotification();

    private:
        Strova::Reference<AbstractSelection, false> m_selection;
    };

    AbstractSelection();
    // Detaches every listener still connected, so they outlive the selection harmlessly.
    ~AbstractSelection() override;
    AbstractSelection(const AbstractSelection&) = delete;
    AbstractSelection& operator=(const AbstractSelection&) = delete;

    // Adds the object at the end as the focus; true when the focus changed.
    bool Select(Strova::Object& object);
    // Makes the object the focus, replacing the selection when it was not selected.
    bool SetFocus(Strova::Object& object);
    void Deselect(Strova::Object& object);
    void SelectNone();

    // These revalidate first when the selection was invalidated.
    bool IsSelected(const Strova::Object& object) const;
    Strova::u32 GetSize() const;
    explicit operator bool() const { return GetSize() != 0; }
    Strova::Object* GetFocus() const;
    // Oldest first, the focus last; valid until the next change.
    Strova::ArrayViewOfType<const Strova::Reference<Strova::Object>> GetSelection() const;

    // The items are checked again at the next query, not now.
    void Invalidate() { m_stale = 1; }
    void Notify(Strova::u32 flags) { m_notify(*this, flags); }

    Strova::Signal<Strova::u32>& GetSignal() { return m_signal; }
    Strova::u32 GetChangeCounter() const { return m_changeCounter; }
    Strova::u16 GetBatchDepth() const { return m_batchDepth; }
    // The item's component of that class, or null (what controls edit on each selected item).
    Strova::Object* GetComponent(Strova::Object& item, const Strova::ObjectClass* componentClass)
    {
        return OnGetComponent(item, componentClass);
    }

protected:
    // Whether the object may be (still) selected.
    virtual bool OnValidate(const Strova::Object& object) const = 0;
    // The selection became empty through SelectNone or Deselect.
    virtual void OnClear() {}
    // The item's component of that class, or null.
    virtual Strova::Object* OnGetComponent(Strova::Object& item, const Strova::ObjectClass* componentClass) = 0;

private:
    using NotifyFunction = void (*)(AbstractSelection& selection, Strova::u32 flags);
    template <bool kDeferred> static void CallNotify(AbstractSelection& selection, Strova::u32 flags);
    int Find(const Strova::Object& object) const;
    // Moves a selected object to the end; true when the focus changed.
    bool MoveToEnd(Strova::Object& object, int at);
    void ReleaseAll();
    void Revalidate() const;

    Strova::Signal<Strova::u32> m_signal;
    Strova::u32 m_changeCounter = 0;
    Items m_items;
    Strova::Object* m_focus = nullptr;
    mutable Strova::u8 m_stale = 0xFF;
    Strova::u16 m_batchDepth = 0;
    Strova::u32 m_snapshot = 0;
    Strova::u32* m_watched;
    Strova::u32 m_pending = 0;
    NotifyFunction m_notify;
};

// The typed form: a selection of the items of one owner.
template <class Owner, class Item> class Selection : public AbstractSelection
{
public:
    explicit Selection(Owner& owner) : m_owner(&owner) {}
    Owner& GetOwner() const { return *m_owner; }
    Item* GetFocusItem() const { return static_cast<Item*>(GetFocus()); }

private:
    Owner* m_owner;
};

namespace Detail
{
// Time spent inside an edit is not one long animation step of the desktop.
void ResetDesktopClock();
} // namespace Detail
} // namespace Tessaline
