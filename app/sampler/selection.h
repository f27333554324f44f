#pragma once
// The groups of one older-sampler engine that its editor panels edit, with the focused group
// whose components they show. It never runs empty while the engine has a group: clearing it
// selects the first group, and an empty one takes the first group to come. Menus hold it
// weakly: an editor's selection goes with its editor. Main thread only.
#include "app/interface/selection.h"
#include "sampler/engine.h"
#include "sampler/group.h"
#include "strova/core/signal.h"
#include "strova/core/weak_reference.h"
#include "zove/transaction.h"

namespace Sampler
{
class Selection : public Tessaline::Selection<Zove::Module, Strova::Object>,
                  public Strova::Detail::WeakReferenceTarget<Selection>
{
public:
    explicit Selection(Engine& engine);
    ~Selection() override;

    Engine& GetEngine() const { return *m_engine; }
    Group* GetFocusGroup() const { return static_cast<Group*>(GetFocus()); }
    // Every group in list order in one notification, the focus kept; true when the set changed.
    bool SelectAll();

protected:
    bool OnValidate(const Strova::Object& object) const override;
    void OnClear() override;
    Strova::Object* OnGetComponent(Strova::Object& item, const Strova::ObjectClass* componentClass) override;

private:
    void OnUpdateEngine(Strova::u32 code);
    Group* FirstStaying() const;

    Engine* m_engine;
    Strova::SignalListener<Strova::u32> m_engineListener;
    // Left empty with no group to take: the next group to come is selected.
    bool m_empty = true;
};

// The records of one property-set edit on every selected group, in selection order; the edit
// ends, and the undo step with it, when the result is released.
class PropertySetTransaction : public Strova::Object
{
public:
    Strova::Array<Strova::Reference<Zove::Component::Record, false>> records;
};
Strova::Reference<PropertySetTransaction, false> BeginPropertySetTransaction(Selection& selection,
                                                                            Strova::ArrayViewOfType<const wchar_t> label);
} // namespace Sampler
