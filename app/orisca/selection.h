#pragma once
#include "app/interface/selection.h"
#include "sampler_v3/engine.h"
#include "zove/transaction.h"

// The group selection every Sampler V3 panel edits: never empty again while the engine has
// groups, stale after every engine notification but kind 3, repaired at the next query.
// Main thread only.
namespace SamplerV3
{
class Selection : public Tessaline::Selection<Zove::Module, Strova::Object>
{
public:
    // Every flag: what listeners get after an engine change or a decoded record.
    static constexpr u32 kAllFlags = 0xFFFFFFFFu;

    explicit Selection(Engine& engine);
    ~Selection() override;

    Engine& GetEngine() const { return static_cast<Engine&>(GetOwner()); }
    Component& GetSamplerComponent() const { return GetEngine().GetComponent(); }
    Group* GetFocusGroup() const { return static_cast<Group*>(GetFocus()); }

    void OnUpdateEngine(u32 kind);
    // Every group of the engine, the focus kept; true when a Select moved the focus.
    bool SelectAll();

protected:
    bool OnValidate(const Strova::Object& group) const override;
    void OnClear() override;
    Strova::Object* OnGetComponent(Strova::Object& group, const Strova::ObjectClass* cls) override;

private:
    Strova::SignalListener<u32> m_engineListener;
};

using Records = Strova::ObjectOf<Strova::Array<Strova::Reference<Zove::Component::Record, false>>>;

// One property-set record per selected group, all in the network transaction the first one
// opens under the name: the caller keeps the array while it edits and releases it to close
// the step.
Strova::Reference<Records, false> BeginPropertySetTransaction(Selection& selection,
                                                              const Strova::ArrayViewOfType<const wchar_t>& name);

// The selected groups, revalidated, in selection order.
Strova::Array<Group*> GetSelectedGroups(const Tessaline::AbstractSelection& selection);
} // namespace SamplerV3
