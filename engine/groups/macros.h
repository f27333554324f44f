#pragma once
#include "engine/groups/processor.h"
#include "engine/param_address.h"
#include "quib/clock.h"
#include "strova/core/signal.h"
#include "zove/param.h"

#include <optional>

namespace Tessaline::Engine
{
// The macro controls of a group: pages of eight 0..1 controls, each driving any number of
// destination parameters over ranges of their own. The macro values are the parameters of
// this component; a change reaches the destinations on the audio thread at the next block,
// and a destination changed by other means pulls its macro along at the next UI clock tick.
// Edits, the clock and the rebuild of the processor run on the main thread.
class Macros : public DynamicComponentOf<Zove::Param::Component>
{
public:
    static const Strova::ObjectClass kObjectType;
    static constexpr Strova::Key kClassID{"Macros"};
    static constexpr Strova::u32 kControls = 8;
    // Counts are stored in one byte.
    static constexpr Strova::u32 kMaxPages = 255;
    static constexpr Strova::u32 kMaxDestinations = 255;

    using Range = Strova::Tuple<DSP::Integral32, DSP::Integral32>;
    struct Destination
    {
        Strova::Reference<ParamAddress, false> address;
        Range range;
    };
    class Control;
    class Page;
    class Processor;

    explicit Macros(Zove::Core::Access& access);
    ~Macros() override;

    // Rebuilds the processor first when an edit is pending.
    Strova::u32 GetNumPage();
    Page& GetPage(Strova::u32 index) const;
    // "Add Macro Page", labelled "Page NN"; null (no record) at 255 pages.
    Page* AddPage();
    // "Remove Macro Page"; the last page is replaced by an unlabelled one.
    void RemovePage(Strova::u32 index);
    // "Move Macro Page".
    void ReorderPage(Strova::u32 from, Strova::u32 to);

    void OnReset() override;
    void OnDecode(Strova::u16 version, Strova::Data::Decoder& body, bool session) override;
    Strova::u16 OnEncode(Strova::Data::Encoder& encoder) const override;
    WText GetClassName() const override { return WText(L"Macros"); }
    Strova::s32 GetPriority() const override { return 1; }
    void OnRefresh(ProcessFunction& process, Strova::Reference<Strova::Object>& processor) override;

    // One UI clock step: drops destinations gone since the network changed (and binds again
    // those whose set was built anew), pulls macros to destinations changed elsewhere, then
    // drives every destination from its macro.
    void OnClock();
    // Every destination equal to the address, on every control; no record of its own.
    void RemoveDestination(const ParamAddress& address);
    // Before a module leaves: its destinations (and those of modules inside it) go in an
    // "Unassign Macro" record of the open edit, so undoing the removal brings them back.
    void ReleaseDestinationsIn(const Zove::Core::Module& leaving);

    Module& Owner() const { return static_cast<Module&>(GetModule()); }
    Processor& GetProcessor() const { return *m_processor; }
    bool IsPending() const { return m_pending; }
    void MarkPending() { m_pending = true; }

private:
    friend class Control;
    void Rebuild();
    // A pending rebuild now, through the network's refresh where it runs the module.
    void BuildPending();
    void Validate();
    // True when a destination resolves to a parameter no binding writes: its module built its
    // parameter set anew since the processor was made.
    bool BindingsOutOfDate() const;
    void OnEdit(Zove::Param::Notification kind, unsigned int index);

    Strova::Array<Strova::Reference<Page, false>> m_pages;
    Strova::Reference<Processor, false> m_processor;
    std::optional<Strova::SignalListener<Zove::Param::Notification, unsigned int>> m_edits;
    Quib::Clock m_clock;
    Strova::u32 m_lastChange;
    bool m_pending = false;
};

class Macros::Control : public Strova::Object
{
public:
    explicit Control(Macros& owner) : m_owner(&owner) {}

    const WText& GetLabel() const { return m_label; }
    // "Rename Macro".
    void SetLabel(const WText& label);
    Strova::u32 GetNumDestination() const { return destinations.GetSize(); }
    const Destination& GetDestination(Strova::u32 index) const { return destinations[index]; }
    // "Assign Macro" over the parameter's own range, taken from every other control first;
    // nothing when the address names no parameter or the control holds 255.
    void AddDestination(const ParamAddress& address);
    // "Assign Macro": the destination at the index becomes this address and range.
    void SetDestination(Strova::u32 index, const ParamAddress& address, const Range& range);
    // "Unassign Macro".
    void RemoveDestination(Strova::u32 index);
    void Clear();

    Strova::Array<Destination> destinations;
    WText m_label;

private:
    Macros* m_owner;
};

class Macros::Page : public Strova::Object
{
public:
    Page(Macros& owner, WText label);

    Strova::u32 GetNumControl() const { return kControls; }
    Control& GetControl(Strova::u32 index) const { return *controls[index % kControls]; }
    const WText& GetLabel() const { return label; }
    // "Rename Macro Page" when the text differs.
    void SetLabel(const WText& text);
    // "Move Macro Control".
    void ReorderControl(Strova::u32 from, Strova::u32 to);

    WText label;
    Strova::Reference<Control, false> controls[kControls];

private:
    Macros* m_owner;
};

// The bindings of one build of the pages, shared with the audio thread.
class Macros::Processor : public Strova::Object
{
public:
    struct Binding
    {
        void (*apply)(Binding& binding) = nullptr;
        void (*sync)(Binding& binding) = nullptr;
        Zove::Param::Allocation* macros = nullptr;
        Zove::Param::Allocation* destination = nullptr;
        Strova::u32 macro = 0;
        Strova::u32 index = 0;
        DSP::Integral32 a;
        DSP::Integral32 b;
        DSP::Integral32 last;
    };

    // Binds nothing: the library's null storage.
    Processor();
    Processor(Macros& macros);
    // Audio thread: after a change of a macro, every binding applies. No allocation.
    static void OnProcess(iComponent::ProcessInfo& info);
    void Apply();
    void Sync();

    Strova::Array<Strova::Reference<Zove::Param::Allocation, false>> retained;
    Strova::Array<Binding> bindings;
    Strova::Reference<Zove::Param::Component::View, false> view;
};
} // namespace Tessaline::Engine
