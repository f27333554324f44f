/*
 * Binds pages of macro controls to parameters inside the owning module and keeps both sides in
 * step. Rebuild turns the pages into a Processor with one macro parameter per control and one
 * Binding per destination that can be located. When a macro changes, OnProcess applies the
 * bindings; when a destination changes by other means, OnClock notices that it differs from the
 * binding's last value, syncs the macro and applies the bindings again. Edits to the pages only
 * mark the component pending, so the Processor lags behind them until BuildPending or OnRefresh
 * has it rebuilt.
 */
#include "engine/groups/macros.h"

#include "engine/values.h"
#include "strova/core/convert.h"
#include "strova/data/codec.h"
#include "zove/core_network.h"
#include "zove/transaction.h"

#include <cmath>

namespace Tessaline::Engine
{
using Strova::s32;
using Strova::u16;
using Strova::u32;
using Strova::u8;
using DSP::Integral32;
using Binding = Macros::Processor::Binding;

const Strova::ObjectClass Macros::kObjectType(&Zove::Param::Component::kObjectType, &Strova::RunTimeTypeIndex<Macros>::value,
                                              "Macros", Strova::Key("Macros"));

namespace
{
using Strova::Detail::Heap;
// Create it after the argument checks and before the first change: a refused call then leaves
// neither a record nor a pending rebuild. It lives to the end of the caller's scope, so the change
// is made while the record is held.
struct Edit
{
    Edit(Macros& macros, const wchar_t* label) : record(macros, Strova::ArrayViewOfType<const wchar_t>(Strova::MakeView(label)))
    {
        macros.MarkPending();
    }
    Zove::Component::Record record;
};

// Destination writes go through SetValueMT, as the macro values do, whichever thread runs.
void Write(Zove::Param::Allocation& set, u32 index, Integral32 value)
{
    if (set.SetValueMT(index, value)) set.UpdateMT();
}

Integral32 ValueOf(const Zove::Param::Allocation& set, u32 index) { return set.GetValue(index); }

// Compares and copies raw bits, so it serves real and discrete parameters alike without scaling.
// Storing m in last tells the next OnClock that this value came from the macro and not from
// outside.
void ApplyClone(Binding& b)
{
    const Integral32 m = ValueOf(*b.macros, b.macro);
    if (ValueOf(*b.destination, b.index).bits != m.bits) Write(*b.destination, b.index, m);
    b.last = m;
}
void SyncClone(Binding& b) { b.macros->SetValueMT(b.macro, ValueOf(*b.destination, b.index)); }

void ApplyReal(Binding& b)
{
    const float m = ValueOf(*b.macros, b.macro).AsFloat();
    const float a = b.a.AsFloat(), z = b.b.AsFloat();
    const float v = (z - a) * m + a;
    // The destination is read first so that a value it already has causes no write and no update.
    const float d = ValueOf(*b.destination, b.index).AsFloat();
    // NaN on either side counts as equal.
    if (d < v || d > v) Write(*b.destination, b.index, Integral32(v));
    b.last = Integral32(v);
}
// The inverse of ApplyReal: 70 in the range 20..220 puts the macro at (70 - 20) / 200 = 0.25.
// HoldToUnit covers a destination that was set outside the range.
void SyncReal(Binding& b)
{
    const float a = b.a.AsFloat(), z = b.b.AsFloat();
    // A range of one value says nothing about where the macro stands.
    if (!(z - a != 0.0f)) return;
    const float d = ValueOf(*b.destination, b.index).AsFloat();
    b.macros->SetValueMT(b.macro, Integral32(HoldToUnit((d - a) / (z - a))));
}

void ApplyDiscrete(Binding& b)
{
    const float m = ValueOf(*b.macros, b.macro).AsFloat();
    const float a = float(b.a.AsInt()), z = float(b.b.AsInt());
    const float f = (z - a) * m + a;
    // Truncates towards zero: a range of 0..10 with the macro at 0.37 gives 3.7 and so 3. The test
    // has to come before the cast, because converting a NaN or a float too large for s32 is
    // undefined; those results become 0.
    const s32 v = std::isfinite(f) && std::fabs(f) < 2.0e9f ? s32(std::trunc(f)) : 0;
    if (ValueOf(*b.destination, b.index).AsInt() != v) Write(*b.destination, b.index, Integral32(v));
    // Holds the truncated value, as the destination does. With the 3 from 0.37 stored here, the
    // clock sees no difference and does not pull the macro back to 0.3.
    b.last = Integral32(v);
}
void SyncDiscrete(Binding& b)
{
    const s32 a = b.a.AsInt(), z = b.b.AsInt();
    // Equal ends would divide by zero below, so the macro keeps its position.
    if (a == z) return;
    const s32 d = ValueOf(*b.destination, b.index).AsInt();
    // Subtracts in double because the ends may lie further apart than s32 can hold: -2000000000 to
    // 2000000000 spans 4000000000.
    b.macros->SetValueMT(b.macro, Integral32(HoldToUnit(float(double(d) - a) / float(double(z) - a))));
}

WText PageLabel(u32 number)
{
    WText label(L"Page ");
    label.Push(Strova::ToWString(number, 2).GetView());
    return label;
}

Zove::Param::Properties* PercentMacro(WText name, u8 flags)
{
    return new (Heap()) Zove::Param::Properties(std::move(name), 0.0f, 1.0f, 0.0f, 0.0f, Zove::kAsPercent, flags);
}
} // namespace

// ---- processor ----

Macros::Processor::Processor() : view(new (Heap()) Zove::Param::Component::View()) {}

// Builds the macro set and the bindings from the pages, hands the set to the component through
// Populate, then syncs so that the macros start where their destinations already stand.
Macros::Processor::Processor(Macros& macros)
{
    Module& module = macros.Owner();
    Zove::Core::Access& access = module.GetOwnAccess();
    const u32 pages = macros.m_pages.GetSize();
    auto* set = new (Heap()) Zove::Param::Allocation(pages * kControls);
    // Keeps the new set alive while the constructor works with the bare pointer.
    Strova::Reference<Zove::Param::Allocation, false> hold(set);
    u32 counter = 0;
    for (u32 p = 0; p < pages; ++p)
        for (u32 c = 0; c < kControls; ++c)
        {
            const Control& control = macros.m_pages[p]->GetControl(c);
            // Numbers run on through the pages: page 2, control 3, both counted from 0, is
            // parameter 2 * 8 + 3 = 19. OnEdit divides by kControls to find the control again, so
            // the two must agree.
            const u32 index = counter++;
            // Runs parallel to control.destinations: an address that cannot be located still takes
            // its place, as a null reference.
            Strova::Array<ParamRef> refs;
            for (const Destination& d : control.destinations)
                refs.Push(d.address->Locate(module));
            const u32 n = control.destinations.GetSize();
            if (n == 0)
            {
                // An unassigned control gets a parameter but no binding. Leaving it out would
                // shift the index of the controls after it.
                const bool named = !control.GetLabel().Empty();
                set->AddParam(access, 255, Strova::Key(index), PercentMacro(named ? control.GetLabel() : WText(L"Unassigned"), named ? 3 : 2));
                continue;
            }
            const Range& first = control.destinations[0].range;
            const Zove::Param::Properties& own = refs[0].GetProperties();
            // AddDestination stores the parameter's own min and max, so a lone new assignment
            // takes this path until its range is altered or a second destination joins it.
            if (n == 1 && !refs[0].IsNull() && first.Get<0>().bits == own.min.bits && first.Get<1>().bits == own.max.bits)
            {
                // The macro is the destination itself: same kind, range and display.
                Strova::Reference<Zove::Param::Properties, false> properties(const_cast<Zove::Param::Properties*>(&own));
                if (!control.GetLabel().Empty())
                    properties = new (Heap()) Zove::Param::Properties(own, control.GetLabel(), own.flags);
                set->AddParam(access, 255, Strova::Key(index), properties);
                Binding b;
                b.apply = &ApplyClone;
                b.sync = &SyncClone;
                b.destination = &refs[0].GetStorage();
                b.index = refs[0].GetIndex();
                b.macro = index;
                b.last = refs[0].GetValue();
                // The binding holds a bare pointer to the storage. This reference keeps it valid
                // for the life of the processor, even if the module builds itself another set.
                retained.Push(refs[0].storage);
                bindings.Push(b);
                continue;
            }
            WText name = control.GetLabel();
            if (name.Empty()) name = n == 1 ? own.GetName() : WText(L"Multi");
            set->AddParam(access, 255, Strova::Key(index), PercentMacro(std::move(name), 3));
            for (u32 i = 0; i < n; ++i)
            {
                // Skipped for now; BindingsOutOfDate asks for a rebuild once the address can be
                // located.
                if (refs[i].IsNull()) continue;
                Binding b;
                const bool real = refs[i].GetProperties().GetType() == Zove::Param::kReal;
                b.apply = real ? &ApplyReal : &ApplyDiscrete;
                b.sync = real ? &SyncReal : &SyncDiscrete;
                b.destination = &refs[i].GetStorage();
                b.index = refs[i].GetIndex();
                b.macro = index;
                // A stored range may reach past the destination's own (a damaged or foreign
                // file): the macro moves it only as far as its own edits could.
                const Zove::Param::Properties& properties = refs[i].GetProperties();
                b.a = Zove::Param::Admitted(properties, control.destinations[i].range.Get<0>());
                b.b = Zove::Param::Admitted(properties, control.destinations[i].range.Get<1>());
                b.last = refs[i].GetValue();
                retained.Push(refs[i].storage);
                bindings.Push(b);
            }
        }
    macros.Populate(access, *set);
    for (Binding& b : bindings)
        b.macros = set;
    view = new (Heap()) Zove::Param::Component::View(macros);
    // Bindings of one control all write the same macro, so the last one whose range has two
    // different ends decides where it starts.
    Sync();
}

void Macros::Processor::OnProcess(iComponent::ProcessInfo& info)
{
    auto& processor = *static_cast<Processor*>(info.processor);
    if (!processor.view->storage->TakeChanged()) return;
    processor.Apply();
}

void Macros::Processor::Apply()
{
    for (Binding& b : bindings)
        b.apply(b);
}

void Macros::Processor::Sync()
{
    for (Binding& b : bindings)
        b.sync(b);
}

// ---- pages and controls ----

Macros::Page::Page(Macros& owner, WText text) : label(std::move(text)), m_owner(&owner)
{
    for (auto& control : controls)
        control = new (Heap()) Control(owner);
}

void Macros::Page::SetLabel(const WText& text)
{
    if (text.GetView() == label.GetView()) return;
    Edit edit(*m_owner, L"Rename Macro Page");
    label = text;
}

void Macros::Page::ReorderControl(u32 from, u32 to)
{
    if (from >= kControls || to >= kControls) return;
    Edit edit(*m_owner, L"Move Macro Control");
    // The extra reference keeps the control alive while its slot is overwritten. Moving 1 to 3
    // turns 0, 1, 2, 3 into 0, 2, 3, 1.
    Strova::Reference<Control, false> moved = controls[from];
    if (from < to)
        for (u32 i = from; i < to; ++i)
            controls[i] = controls[i + 1];
    else
        for (u32 i = from; i > to; --i)
            controls[i] = controls[i - 1];
    controls[to] = moved;
}

// The label becomes the name of the macro's parameter when the Processor is built, so a rename
// needs a rebuild too.
void Macros::Control::SetLabel(const WText& label)
{
    Edit edit(*m_owner, L"Rename Macro");
    m_label = label;
}

void Macros::Control::AddDestination(const ParamAddress& address)
{
    Module& module = m_owner->Owner();
    const ParamRef ref = address.Locate(module);
    if (ref.IsNull() || destinations.GetSize() >= kMaxDestinations) return;
    Edit edit(*m_owner, L"Assign Macro");
    // Takes the address off this control as well as the others, so that two bindings do not drive
    // one parameter. It runs inside the Edit above, which makes the move a single record.
    m_owner->RemoveDestination(address);
    const Zove::Param::Properties& p = ref.GetProperties();
    destinations.Push(Destination{Strova::Reference<ParamAddress, false>(const_cast<ParamAddress*>(&address)), Range(p.min, p.max)});
}

void Macros::Control::SetDestination(u32 index, const ParamAddress& address, const Range& range)
{
    if (index >= destinations.GetSize() || !address.Validate(m_owner->Owner())) return;
    Edit edit(*m_owner, L"Assign Macro");
    destinations[index] = Destination{Strova::Reference<ParamAddress, false>(const_cast<ParamAddress*>(&address)), range};
    // Marks the entry just written so that the search for duplicates passes it over. With index 2
    // and a duplicate at 0 on this control, the removal shifts the entry to 1, and both index and
    // kept have to follow.
    const Destination* kept = &destinations[index];
    for (auto& page : m_owner->m_pages)
        for (auto& control : page->controls)
            for (u32 i = control->destinations.GetSize(); i-- > 0;)
            {
                const Destination& other = control->destinations[i];
                if (&other == kept || !(*other.address == address)) continue;
                control->destinations.Remove(i);
                // Entries before the kept one move it down.
                if (control.Get() == this && i < index) kept = &destinations[--index];
            }
}

void Macros::Control::RemoveDestination(u32 index)
{
    if (index >= destinations.GetSize()) return;
    Edit edit(*m_owner, L"Unassign Macro");
    destinations.Remove(index);
}

void Macros::Control::Clear()
{
    Edit edit(*m_owner, L"Unassign Macro");
    destinations.Clear();
}

// ---- the component ----

Macros::Macros(Zove::Core::Access& access)
    : DynamicComponentOf<Zove::Param::Component>(access, Strova::Key("")), m_processor(new (Heap()) Processor())
{
    m_class = &kObjectType;
    // Starting one behind the network's counter makes the first OnClock see a change and validate
    // the addresses.
    m_lastChange = GetModule().GetNetwork().changeCounter - 1;
    m_edits.emplace(signal, [this](Zove::Param::Notification kind, unsigned int index) { OnEdit(kind, index); });
    m_clock.Start_(this, [](void* self) { static_cast<Macros*>(self)->OnClock(); });
}

Macros::~Macros()
{
    // The clock and the listener both call into this object, so they end before its members are
    // destroyed.
    m_clock.Stop();
    m_edits.reset();
}

void Macros::BuildPending()
{
    if (!m_pending) return;
    // Where the network runs this module, Refresh comes back through OnRefresh, which rebuilds and
    // clears m_pending.
    Owner().MarkRecompile();
    GetModule().GetNetwork().Refresh();
    // A module the network does not run is not refreshed: build here.
    if (m_pending) Rebuild();
}

u32 Macros::GetNumPage()
{
    BuildPending();
    return m_pages.GetSize();
}

// The index is not checked here; callers keep it below GetNumPage.
Macros::Page& Macros::GetPage(u32 index) const { return *m_pages[index]; }

Macros::Page* Macros::AddPage()
{
    if (m_pages.GetSize() >= kMaxPages) return nullptr;
    Edit edit(*this, L"Add Macro Page");
    m_pages.Push(Strova::Reference<Page, false>(new (Heap()) Page(*this, PageLabel(m_pages.GetSize() + 1))));
    return m_pages.GetLast().Get();
}

void Macros::RemovePage(u32 index)
{
    if (index >= m_pages.GetSize()) return;
    Edit edit(*this, L"Remove Macro Page");
    m_pages.Remove(index);
    if (m_pages.Empty()) m_pages.Push(Strova::Reference<Page, false>(new (Heap()) Page(*this, WText())));
}

void Macros::ReorderPage(u32 from, u32 to)
{
    if (from >= m_pages.GetSize() || to >= m_pages.GetSize()) return;
    Edit edit(*this, L"Move Macro Page");
    Strova::Reference<Page, false> moved = m_pages[from];
    // Removing first makes `to` the final position: with A, B, C, moving 0 to 2 leaves B, C and
    // inserts at 2, giving B, C, A.
    m_pages.Remove(from);
    m_pages.Insert(to, std::move(moved));
}

void Macros::RemoveDestination(const ParamAddress& address)
{
    // The inner loop counts down because a removal then shifts only entries that were already
    // looked at.
    for (auto& page : m_pages)
        for (auto& control : page->controls)
            for (u32 i = control->destinations.GetSize(); i-- > 0;)
                if (*control->destinations[i].address == address) control->destinations.Remove(i);
}

void Macros::ReleaseDestinationsIn(const Zove::Core::Module& leaving)
{
    Module& module = Owner();
    // Climbs from the module that holds the parameter set through its parents, so a destination
    // nested at any depth inside the leaving module counts. The climb ends at the owner, and an
    // address without a set is not inside.
    auto inside = [&](const Destination& d)
    {
        const Zove::Param::Component* set = d.address->LocateParameterSet(module);
        for (const Zove::Core::Module* at = set ? &set->GetModule() : nullptr; at; at = at->GetParent())
        {
            if (at == &leaving) return true;
            if (at == &module) break;
        }
        return false;
    };
    // The first pass only looks. An Edit made up front would leave an empty record and a needless
    // rebuild when the module holds no destination.
    bool any = false;
    for (const auto& page : m_pages)
        for (const auto& control : page->controls)
            for (const Destination& d : control->destinations)
                any = any || inside(d);
    if (!any) return;
    Edit edit(*this, L"Unassign Macro");
    for (auto& page : m_pages)
        for (auto& control : page->controls)
        {
            bool lost = false;
            for (u32 i = control->destinations.GetSize(); i-- > 0;)
                if (inside(control->destinations[i]))
                {
                    control->destinations.Remove(i);
                    lost = true;
                }
            if (lost) Notify();
        }
}

void Macros::OnReset()
{
    m_pages.Clear();
    AddPage();
}

void Macros::OnDecode(u16 version, Strova::Data::Decoder& body, bool)
{
    // Version 0 reads nothing from the body and starts with one unlabelled page.
    if (version == 0)
    {
        m_pages.Clear();
        m_pages.Push(Strova::Reference<Page, false>(new (Heap()) Page(*this, WText())));
    }
    else if (version == 1 || version == 2)
    {
        const u32 count = body.Read<u8>();
        // Pages gather here and replace m_pages only after reading, so a failed read still leaves
        // the pages decoded up to that point.
        Strova::Array<Strova::Reference<Page, false>> pages;
        for (u32 p = 0; p < count && !body.HasFailed(); ++p)
        {
            WText label;
            Strova::Data::Decode(body, label);
            // Version 1 has one more byte after the page label, which is stepped over.
            if (version == 1) body.Skip(1);
            auto* page = new (Heap()) Page(*this, std::move(label));
            pages.Push(Strova::Reference<Page, false>(page));
            for (auto& control : page->controls)
            {
                Strova::Data::Decode(body, control->m_label);
                const u32 n = body.Read<u8>();
                for (u32 d = 0; d < n && !body.HasFailed(); ++d)
                {
                    auto address = ParamAddress::Decode(body, version);
                    const Integral32 a(body.Read<u32>());
                    const Integral32 b(body.Read<u32>());
                    // Tested before the push, so that a destination cut short by the end of the
                    // data is not added.
                    if (body.HasFailed()) break;
                    control->destinations.Push(Destination{address, Range(a, b)});
                }
            }
        }
        if (pages.Empty()) pages.Push(Strova::Reference<Page, false>(new (Heap()) Page(*this, WText())));
        m_pages = std::move(pages);
    }
    // Validation goes first so that the Processor is built from the destinations that remain.
    // Neither step opens a record.
    Validate();
    Rebuild();
}

// Writes the fields in the order OnDecode reads them and returns the version it will be given, so
// a new layout needs a new number and a branch there. The number of controls per page is not
// stored: changing kControls would misread existing data.
u16 Macros::OnEncode(Strova::Data::Encoder& encoder) const
{
    encoder.Append(u8(m_pages.GetSize()));
    for (const auto& page : m_pages)
    {
        Strova::Data::Encode(encoder, page->label);
        for (const auto& control : page->controls)
        {
            Strova::Data::Encode(encoder, control->m_label);
            encoder.Append(u8(control->destinations.GetSize()));
            for (const Destination& d : control->destinations)
            {
                d.address->Encode(encoder);
                encoder.Append(d.range.Get<0>().bits);
                encoder.Append(d.range.Get<1>().bits);
            }
        }
    }
    return 2;
}

void Macros::OnRefresh(ProcessFunction& process, Strova::Reference<Strova::Object>& processor)
{
    // Has to come before m_processor is handed out, or the network would run the bindings of the
    // previous pages.
    if (m_pending) Rebuild();
    process = &Processor::OnProcess;
    processor = m_processor.Get();
}

// Makes a new Processor instead of changing the bindings in place, since the audio thread may be
// using the current ones.
void Macros::Rebuild()
{
    m_pending = false;
    m_processor = new (Heap()) Processor(*this);
    // The macro values now live in a new parameter set: a host or MIDI assignment that holds
    // one of them looks it up again when the network reports a change.
    ++GetModule().GetNetwork().changeCounter;
}

void Macros::Validate()
{
    Module& module = Owner();
    for (auto& page : m_pages)
        for (auto& control : page->controls)
        {
            bool lost = false;
            for (u32 i = control->destinations.GetSize(); i-- > 0;)
                if (!control->destinations[i].address->Validate(module))
                {
                    control->destinations.Remove(i);
                    lost = true;
                }
            if (lost) Notify();
        }
}

void Macros::OnClock()
{
    const u32 change = GetModule().GetNetwork().changeCounter;
    // Spares walking the addresses on every tick. Rebuild raises the counter too, so the tick
    // after it checks once more, finds the bindings in place and settles.
    if (change != m_lastChange)
    {
        m_lastChange = change;
        Validate();
        if (!m_pending && BindingsOutOfDate())
        {
            m_pending = true;
            BuildPending();
        }
    }
    // Fetched only now, because BuildPending above may have replaced m_processor.
    Processor& processor = *m_processor;
    for (Binding& b : processor.bindings)
    {
        // Outside changes are picked up before Apply, which would otherwise overwrite them with
        // the macro's old position.
        const Integral32 d = b.destination->GetValue(b.index);
        if (d.bits == b.last.bits) continue;
        b.last = d;
        b.sync(b);
    }
    // Carries a macro that was just synced to its other destinations: with ranges 0..1 and 0..10,
    // setting the first to 0.5 brings the second to 5.
    processor.Apply();
}

bool Macros::BindingsOutOfDate() const
{
    Module& module = Owner();
    const Processor& processor = *m_processor;
    for (const auto& page : m_pages)
        for (const auto& control : page->controls)
            for (const Destination& d : control->destinations)
            {
                const ParamRef ref = d.address->Locate(module);
                // An address that cannot be located could not be bound by a rebuild either, so it
                // does not ask for one.
                if (ref.IsNull()) continue;
                bool bound = false;
                for (const Binding& b : processor.bindings)
                    if (b.destination == &ref.GetStorage() && b.index == ref.GetIndex())
                    {
                        bound = true;
                        break;
                    }
                if (!bound) return true;
            }
    return false;
}

void Macros::OnEdit(Zove::Param::Notification, unsigned int index)
{
    const u32 page = index / kControls;
    // The index belongs to the parameters of the last build, while the pages may have shrunk
    // since.
    if (page >= m_pages.GetSize()) return;
    const Control& control = m_pages[page]->GetControl(index % kControls);
    Module& module = Owner();
    for (const Destination& d : control.destinations)
    {
        Zove::Param::Component* set = d.address->LocateParameterSet(module);
        if (!set) continue;
        // The upper 32 bits of the parameter ID are its key within the set; the loop below turns
        // that key into the index listeners expect.
        const Strova::Key key(u32(d.address->GetParamID() >> 32));
        const Zove::Param::Allocation& storage = set->GetStorage();
        for (u32 i = 0; i < storage.keys.GetSize(); ++i)
            if (storage.keys[i] == key)
            {
                // Only announces the change to the listeners of the destination's set. The value
                // itself is written by the bindings.
                set->signal.Notify(Zove::Param::kChange, i);
                break;
            }
    }
}
} // namespace Tessaline::Engine
