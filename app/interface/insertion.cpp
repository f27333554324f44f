/*
 * Places modules in a group and rewires the pins around them, matching pins by stream class. Add
 * picks a spot from the module's category and Insert picks a pin of a target; the pin-level
 * inserts and Replace do the wiring. A move is carried by references stored on the modules
 * themselves: the clone leads to the module it stands for, and while the move runs that module
 * leads to the clone left in its old place. So AddOrMoveModuleNEW has to come before the new
 * wiring, and CompleteMove after it.
 */
#include "app/interface/insertion.h"

#include "app/folders.h"
#include "app/interface/edit_private.h"
#include "app/interface/graph_queries.h"
#include "app/interface/layers.h"
#include "app/interface/mergers.h"
#include "app/interface/removal.h"
#include "engine/groups/key_split.h"
#include "engine/groups/module_type.h"
#include "engine/interfaces.h"
#include "engine/players/event_player.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "zove/event_stream.h"
#include "zove/network.h"
#include "zove/stream.h"

#include <string_view>

namespace Tessaline
{
using namespace EditPrivate;

namespace
{
// A module being moved holds its placeholder under the empty key.
constexpr Strova::Key kPlaceholder{""};

const Strova::ObjectClass& Event() { return Zove::EventStream::kObjectType; }
const Strova::ObjectClass& Stereo() { return Zove::StereoStream::kObjectType; }
// Classes are compared here by the address of this record, so a pin matches its exact class and
// not one derived from it.
const Strova::ObjectClass& ClassOf(const Pin& pin) { return *pin.GetStreamClass().record; }

Strova::Address HeldAt(Strova::Key key) { return Strova::Address(Strova::Data::Detail::TypeIndexOf<HeldModule>(), key); }

// Null when nothing is stored under the key or the object is no HeldModule. The result is a bare
// pointer: a caller that goes on to remove the stored object needs a Held of its own first.
Zove::Module* QueryHeld(Zove::Module& module, Strova::Key key)
{
    Strova::Object* found = nullptr;
    module.OnQueryObject(HeldAt(key), found);
    if (!found || !found->IsKindOf(HeldModule::kObjectType)) return nullptr;
    return static_cast<HeldModule*>(found)->GetValue().Get();
}

void StoreHeld(Zove::Module& module, Strova::Key key, Zove::Module& held)
{
    Strova::Reference<Strova::Object> object(new (*Strova::Detail::kStandardAllocator) HeldModule(Held(&held)));
    module.OnStoreObject(HeldAt(key), std::move(object));
}

Strova::Array<wchar_t> Label(Zove::Module& module)
{
    return Strova::Array<wchar_t>(Tessaline::GetLabel(module, Strova::ArrayViewOfType<const wchar_t>()).GetView());
}

Pin* FirstPin(Zove::Module& module, bool output, const Strova::ObjectClass& streamClass)
{
    return FindPin(module, output, streamClass, kAny);
}

// Skips wired pins, so asking again after wiring the pin it gave leads on to the next one, and to
// null once all are taken.
Pin* FreePin(Zove::Module& module, bool output, const Strova::ObjectClass& streamClass)
{
    return FindPin(module, output, streamClass, kUnconnected);
}

// The group's own event input without a source outside, else its first, else a new one.
Pin& GroupEventInput(Engine::Group& group, bool preferFree)
{
    if (preferFree)
        for (Pin& input : group.GetInputs())
            if (&ClassOf(input) == &Event() && !input.GetSource()) return input;
    if (Pin* first = FirstPin(group, false, Event())) return *first;
    return group.AddInput(&Event());
}

void AllInstruments(Engine::Group& group, ModuleList& instruments)
{
    for (Pin& input : group.GetInputs()) Detail::CollectInstruments(group, input, instruments);
}

// The event search of a new instrument: a free event output on the way, or a key split.
struct EventSearch
{
    Engine::Group& group;
    // When set, the search ends at the first KeySplit with an output, wired or not; when clear, a
    // split is judged by its category like other modules.
    bool takeSplits;
    // The last pin looked at, kept even when the search fails, as AddInstrument falls back on it.
    Pin* candidate = nullptr;
    Engine::KeySplit* split = nullptr;

    Pin* FromModule(CoreModule& owner)
    {
        if (!IsChild(group, owner)) return nullptr;
        auto& module = static_cast<Zove::Module&>(owner);
        if (takeSplits && IsEventSplitter(module))
        {
            split = dynamic_cast<Engine::KeySplit*>(&module);
            if (split && module.GetOutputs().GetLast()) return module.GetOutputs().GetLast();
            // Cleared so that it never names a split the result did not come from.
            split = nullptr;
            return nullptr;
        }
        const ModuleCategory category = Detail::GetCategoryWired(module);
        if (category != kEventGenerator && category != kEventProcessor) return nullptr;
        for (Pin& output : module.GetOutputs())
        {
            if (&ClassOf(output) != &Event()) continue;
            if (Pin* found = FromPin(output)) return found;
        }
        return nullptr;
    }
    // Depth first; an unwired pin is the answer itself. If the input feeds one event processor
    // with a free event output, that output is returned. If it feeds only an instrument, the
    // answer is null and the candidate stays at the input.
    Pin* FromPin(Pin& pin)
    {
        candidate = &pin;
        if (!pin.GetDestinations().GetSize()) return &pin;
        for (Pin* destination : Detail::CollectDestinations(pin))
            if (Pin* found = FromModule(destination->GetModule())) return found;
        return nullptr;
    }
};
} // namespace

namespace Detail
{
template <bool kFocus> Engine::Module& AddModule(iGroup& interface, Engine::Module& module)
{
    // Asked before the module is added, since it has a parent afterwards. A module moved within
    // its group is therefore not marked.
    if (!module.GetParent()) MarkNew(module);
    interface.GetGroup().AddModule(module);
    if constexpr (kFocus)
    {
        interface.SetFocus(module);
        Zove::ConnectConsole(module);
    }
    return module;
}
template Engine::Module& AddModule<true>(iGroup&, Engine::Module&);
template Engine::Module& AddModule<false>(iGroup&, Engine::Module&);

namespace
{
// The interface of the group a module stands in (a module moved from another group leaves its
// placeholder there, wired in that group); the given one when it stands in no group.
iGroup& HomeOf(iGroup& interface, const Zove::Module& module)
{
    CoreModule* parent = module.GetParent();
    if (!parent || parent == &interface.GetGroup() || !parent->IsKindOf(Engine::Group::kObjectType)) return interface;
    return interface.GetStructure().AquireInterface(static_cast<Engine::Group&>(AsZove(*parent)));
}
} // namespace

// A plain module is just added with the focus. For a clone that moves another module, the clone
// first takes over the old place and its wires, and then the real module, now unwired, goes into
// this group. Callers must wire the returned module, not the one they passed, and finish with
// CompleteMove.
Engine::Module& AddOrMoveModuleNEW(iGroup& interface, Engine::Module& clone)
{
    Zove::Module* moved = QueryHeld(clone, kMove);
    if (!moved || !moved->IsKindOf(Engine::Module::kObjectType)) return AddModule<true>(interface, clone);
    // The clone's reference and, on a move between groups, the old group let go of the module
    // below; this one keeps it alive.
    Held hold(moved);
    // Has to go before Replace, which would otherwise see the clone standing for the old module,
    // remove the clone and return.
    clone.OnRemoveObject(HeldAt(kMove));
    StoreHeld(*moved, kPlaceholder, clone);
    iGroup& home = HomeOf(interface, *moved);
    Replace<false>(home, *moved, clone);
    auto& module = static_cast<Engine::Module&>(*moved);
    if (&home != &interface)
    {
        // Taken out of its group as an edit of its own, so that undo puts it back there; its
        // state rides across the removal as in an expansion.
        Strova::Array<Strova::u8> state;
        {
            Strova::Data::Encoder encoder(state);
            module.Encode(encoder);
        }
        home.GetGroup().RemoveModule(module);
        Strova::Data::Decoder decoder(state.GetView());
        module.Decode(decoder);
    }
    return AddModule<true>(interface, module);
}

// Does nothing unless a placeholder is stored on the module, so an edit can call it without asking
// whether it was a move. The placeholder is disconnected in the group it stands in, which may not
// be the interface's own.
void CompleteMove(iGroup& interface, Zove::Module& module)
{
    Zove::Module* placeholder = QueryHeld(module, kPlaceholder);
    if (!placeholder) return;
    // Removing the stored object drops its reference to the placeholder, which the last call still
    // needs.
    Held hold(placeholder);
    module.OnRemoveObject(HeldAt(kPlaceholder));
    Disconnect(HomeOf(interface, *placeholder), *placeholder, true, false);
}

// Follows events depth first through generators and processors and stops at anything else. The
// list is added to, not cleared, so calls for several pins gather into one; an instrument reached
// from two layers of a split is listed once.
void CollectInstruments(const Engine::Group& group, const Pin& pin, ModuleList& instruments)
{
    for (Pin* destination : pin.GetDestinations())
    {
        CoreModule& owner = destination->GetModule();
        if (&owner == static_cast<const CoreModule*>(&group)) continue;
        auto& module = static_cast<Zove::Module&>(owner);
        const ModuleCategory category = GetCategoryWired(module);
        if (category == kInstrument)
        {
            bool held = false;
            for (Zove::Module* listed : instruments) held = held || listed == &module;
            if (!held) instruments.Push(&module);
        }
        else if (category == kEventGenerator || category == kEventProcessor)
            for (Pin& output : module.GetOutputs()) CollectInstruments(group, output, instruments);
    }
}

// An input with no source outside gets the generator right behind it, ahead of what it already
// feeds. If every event input has one, the generator goes behind the first, unless another
// generator is already further down: then it is wired beside that one and not in series with it.
void AddEventGenerator(iGroup& interface, Engine::Module& module)
{
    Engine::Group& group = interface.GetGroup();
    if (!FirstPin(group, false, Event())) group.AddInput(&Event());
    for (Pin& input : group.GetInputs())
        if (&ClassOf(input) == &Event() && !input.GetSource())
        {
            InsertAfter(interface, input, module);
            return;
        }
    Pin& first = *FirstPin(group, false, Event());
    const bool metGenerator = IterateDown(
        group, first,
        [](Pin& pin) { return GetCategoryWired(static_cast<Zove::Module&>(pin.GetModule())) == kEventGenerator ? kStop : kContinue; },
        true, g_iterate_level);
    if (!metGenerator)
    {
        InsertAfter(interface, first, module);
        return;
    }
    AddModule<true>(interface, module);
    if (Pin* input = FreePin(module, false, Event())) group.AddDestination(first, *input);
}

void AddEventProcessor(iGroup& interface, Engine::Module& module)
{
    InsertAfter(interface, GroupEventInput(interface.GetGroup(), false), module);
}

// If the group's first stereo output has a source, the module goes behind that source and takes
// over all its destinations, not only this output. Otherwise it bridges the group's first stereo
// input, if there is one, to the output.
void AddAudioProcessor(iGroup& interface, Engine::Module& module)
{
    Engine::Group& group = interface.GetGroup();
    Pin* output = FirstPin(group, true, Stereo());
    if (!output) output = &group.AddOutput(&Stereo());
    if (Pin* source = output->GetSource())
    {
        InsertAfter(interface, *source, module);
        return;
    }
    AddModule<true>(interface, module);
    Pin* input = FirstPin(group, false, Stereo());
    if (Pin* own = FirstPin(module, false, Stereo()); input && own) group.AddDestination(*input, *own);
    if (Pin* own = FirstPin(module, true, Stereo())) group.AddDestination(*own, *output);
}

// With other active instruments the audio joins theirs at a merger channel; without them it goes
// to a destination found in the group, or to a new group output if none can be fed. A null event
// pin leaves the event input unwired. The caller's list comes back without its inactive entries.
void InsertInstrument(iGroup& interface, Pin* eventPin, ModuleList& instruments, Engine::Module& module)
{
    Engine::Group& group = interface.GetGroup();
    // Runs from the end, so that a removal does not shift the entries still to be checked.
    for (u32 i = instruments.GetSize(); i-- > 0;)
        if (!IsActive(group, *instruments[i])) instruments.Remove(i);
    AddModule<true>(interface, module);
    if (Pin* input = FirstPin(module, false, Event()); input && eventPin) group.AddDestination(*eventPin, *input);
    Pin* output = FirstPin(module, true, Stereo());
    if (!output) return;
    Pin* target = nullptr;
    // A free input that feeds what plays the new instrument would close a loop.
    if (!instruments.Empty())
    {
        target = AquireChannel(AquireAudioMerger(interface, instruments));
        if (!target || !CanConnect(group, *output, *target)) return;
    }
    else
    {
        target = AquireDestination(group, Stereo());
        if (!target || !CanConnect(group, *output, *target)) target = &group.AddOutput(&Stereo());
    }
    group.AddDestination(*output, *target);
}

// Chooses the event pin and leaves the rest to InsertInstrument. The instruments are listed first,
// before the new module is added. A sequence is fed by a group input, and an instrument inside a
// sequence group by an event player. Elsewhere the pin is a free event output, a layer of a split
// or the last pin searched.
void AddInstrument(iGroup& interface, Engine::Module& module)
{
    Engine::Group& group = interface.GetGroup();
    ModuleList instruments;
    AllInstruments(group, instruments);
    const auto sequence = [](Zove::Module& m)
    {
        const Strova::ArrayViewOfType<const char> type = Lirrow::GetModuleType(m);
        return std::string_view(type.GetData(), type.GetSize()) ==
               std::string_view(Lirrow::kTypeSequence.GetData(), Lirrow::kTypeSequence.GetSize());
    };
    if (sequence(module))
    {
        InsertInstrument(interface, &GroupEventInput(group, true), instruments, module);
        return;
    }
    if (sequence(group))
    {
        Pin* eventPin = nullptr;
        bool found = false;
        // Players whose event outputs are all wired do not end the visit; if no free one turns up,
        // a new player is made below.
        VisitModules(group,
                     [&](Zove::Module& visited)
                     {
                         if (!dynamic_cast<Engine::EventPlayer*>(&visited)) return true;
                         found = true;
                         eventPin = FreePin(visited, true, Event());
                         return eventPin == nullptr;
                     });
        if (!found || !eventPin)
        {
            Pin* input = nullptr;
            for (Pin& pin : group.GetInputs())
                if (!input && &ClassOf(pin) == &Event() && !pin.GetSource()) input = &pin;
            if (!input) input = FirstPin(group, false, Event());
            auto& player = *new (*Strova::Detail::kStandardAllocator) Engine::EventPlayer(group.GetTopNetwork());
            AddModule<false>(interface, player);
            if (Pin* own = FreePin(player, false, Event()); input && own) group.AddDestination(*input, *own);
            eventPin = FreePin(player, true, Event());
        }
        InsertInstrument(interface, eventPin, instruments, module);
        return;
    }
    Pin* eventPin = nullptr;
    Engine::KeySplit* split = nullptr;
    Pin* candidate = nullptr;
    // The first pass wants an unwired event output; only if there is none does the second settle
    // for a split, whose last output may be wired.
    for (bool takeSplits : {false, true})
    {
        EventSearch search{group, takeSplits};
        for (Pin& input : group.GetInputs())
        {
            if (&ClassOf(input) != &Event()) continue;
            if ((eventPin = search.FromPin(input))) break;
        }
        candidate = search.candidate;
        split = search.split;
        if (eventPin) break;
    }
    if (!eventPin) eventPin = candidate ? candidate : &group.AddInput(&Event());
    if (split)
    {
        // A split that gives no further layer has its last one shared.
        if (Pin* layer = split->AddLayer()) eventPin = layer;
        else eventPin = split->GetOutputs().GetLast();
    }
    else if (instruments.GetSize() == 1 && eventPin->GetDestinations().GetSize())
    {
        // Say the group input plays one instrument: both passes fail and the event pin is that
        // input. InsertAfter puts the split between the two, leaving the old instrument on the
        // first layer, and the layer added next plays the new one. With two or more instruments
        // and no split, the new one shares the pin instead.
        auto& made = *new (*Strova::Detail::kStandardAllocator) Engine::KeySplit(group.GetTopNetwork());
        Held hold(&made);
        // The split needs an output before the insertion, or InsertAfter would find no pin to feed
        // the old instrument from.
        if (!made.GetNumLayer()) made.AddLayer();
        InsertAfter(interface, *eventPin, made);
        if (Pin* layer = made.AddLayer()) eventPin = layer;
    }
    InsertInstrument(interface, eventPin, instruments, module);
}

// Hands wires over pin by pin, each to the next unwired pin of the same class. If the old module
// has two wired stereo inputs and the new one has a single input, the first wire is carried over
// and the second is not. Without removal, the wires still on the old module are then cut.
template <bool kRemove> void Replace(iGroup& interface, Zove::Module& old, Engine::Module& replacement)
{
    Engine::Group& group = interface.GetGroup();
    // A clone put in the place of the very module it moves: the clone goes and the module stays as
    // it was.
    if (QueryHeld(replacement, kMove) == &old)
    {
        group.RemoveModule(replacement);
        return;
    }
    Held hold(&old);
    iGroup::Transaction step(interface, [&]
    {
        Strova::Array<wchar_t> name = StepName(L"Replace ", old);
        name.Push(Strova::ArrayViewOfType<const wchar_t>(L" with "));
        name.Push(Label(replacement).GetView());
        return name;
    }());
    // Without removal this runs inside AddOrMoveModuleNEW, so the clone is added as it is.
    Engine::Module& placed = kRemove ? AddOrMoveModuleNEW(interface, replacement) : AddModule<true>(interface, replacement);
    for (Pin& input : old.GetInputs())
    {
        Pin* source = input.GetSource();
        if (!source) continue;
        if (Pin* free = FreePin(placed, false, ClassOf(input))) group.AddDestination(*source, *free);
        if (!kRemove && input.GetSource()) group.RemoveSource(input);
    }
    for (Pin& output : old.GetOutputs())
    {
        // A copy, as the pin's own list can change while its destinations are wired elsewhere.
        const PinList destinations = CollectDestinations(output);
        if (destinations.Empty()) continue;
        if (Pin* free = FreePin(placed, true, ClassOf(output)))
            for (u32 i = destinations.GetSize(); i-- > 0;) group.AddDestination(*free, *destinations[i]);
        if (!kRemove && output.GetDestinations().GetSize()) group.RemoveDestinations(output);
    }
    if constexpr (kRemove)
    {
        if (old.IsKindOf(Engine::Module::kObjectType)) group.RemoveModule(static_cast<Engine::Module&>(old));
        CompleteMove(interface, placed);
    }
}
template void Replace<true>(iGroup&, Zove::Module&, Engine::Module&);
template void Replace<false>(iGroup&, Zove::Module&, Engine::Module&);
} // namespace Detail

void Replace(iGroup& interface, Zove::Module& old, Engine::Module& replacement)
{
    Detail::Replace<true>(interface, old, replacement);
}

// Both pins must be found before either is wired. A module lacking one joins the group and the
// wire between source and destination is left alone.
void InsertBetween(iGroup& interface, Pin& source, Pin& destination, Engine::Module& module)
{
    iGroup::Transaction step(interface, StepName(L"Insert ", module));
    Engine::Group& group = interface.GetGroup();
    Engine::Module& placed = Detail::AddOrMoveModuleNEW(interface, module);
    Pin* input = FirstPin(placed, false, ClassOf(source));
    Pin* output = FirstPin(placed, true, ClassOf(destination));
    if (input && output)
    {
        group.AddDestination(source, *input);
        group.AddDestination(*output, destination);
    }
    Detail::CompleteMove(interface, placed);
}

void InsertBefore(iGroup& interface, Pin& input, Engine::Module& module)
{
    iGroup::Transaction step(interface, StepName(L"Insert ", module));
    if (Pin* source = input.GetSource())
    {
        // This places the module and completes the move itself, so nothing is left to do here.
        InsertBetween(interface, *source, input, module);
        return;
    }
    Engine::Module& placed = Detail::AddOrMoveModuleNEW(interface, module);
    if (Pin* output = FirstPin(placed, true, ClassOf(input))) interface.GetGroup().AddDestination(*output, input);
    Detail::CompleteMove(interface, placed);
}

// All destinations of the output move behind the module, provided it has both an input and an
// output of that class. If the output feeds nothing, an instrument also gets its audio wired,
// while another module gets only its input.
void InsertAfter(iGroup& interface, Pin& output, Engine::Module& module)
{
    iGroup::Transaction step(interface, StepName(L"Insert ", module));
    Engine::Group& group = interface.GetGroup();
    Engine::Module& placed = Detail::AddOrMoveModuleNEW(interface, module);
    const Strova::ObjectClass& streamClass = ClassOf(output);
    if (output.GetDestinations().GetSize())
    {
        const Detail::PinList destinations = Detail::CollectDestinations(output);
        Pin* input = FirstPin(placed, false, streamClass);
        Pin* own = FirstPin(placed, true, streamClass);
        if (input && own)
        {
            group.AddDestination(output, *input);
            for (Pin* destination : destinations) group.AddDestination(*own, *destination);
        }
    }
    else if (Detail::GetCategoryWired(placed) == kInstrument)
    {
        ModuleList instruments;
        AllInstruments(group, instruments);
        Detail::InsertInstrument(interface, &output, instruments, placed);
    }
    else if (Pin* input = FirstPin(placed, false, streamClass))
        group.AddDestination(output, *input);
    Detail::CompleteMove(interface, placed);
}

// The first pin of the preferred class is tried, then all pins in order. After an instrument the
// stereo output is preferred; for an event processor put before a target, the target's event input
// is. If no pin accepts, the module joins the target's group unwired.
void Insert(iGroup& interface, Zove::Module& target, Engine::Module& module, bool after)
{
    const ModuleCategory category = Detail::GetCategoryWired(after ? target : module);
    const Strova::ObjectClass& preferred = category == kEventGenerator || category == kEventProcessor ? Event() : Stereo();
    const Engine::Group& group = interface.GetGroup();
    const auto accepts = [&](Pin& pin) { return after ? CanInsertAfter(group, pin, module) : CanInsertBefore(group, pin, module); };
    const auto act = [&](Pin& pin) { after ? InsertAfter(interface, pin, module) : InsertBefore(interface, pin, module); };
    const Detail::PinList pins = Detail::GetPins(target, !after);
    for (Pin* pin : pins)
        if (&ClassOf(*pin) == &preferred)
        {
            if (accepts(*pin)) return act(*pin);
            break;
        }
    for (Pin* pin : pins)
        if (accepts(*pin)) return act(*pin);
    if (CoreModule* parent = target.GetParent(); parent && parent->IsKindOf(Engine::Group::kObjectType))
        static_cast<Engine::Group&>(static_cast<Zove::Module&>(*parent)).AddModule(module);
}

// When wiring, event modules go before the focused module and audio processors after it, if that
// is possible there. Other categories ignore the focus and are placed by category alone.
void Add(iGroup& interface, Engine::Module& module, bool wire)
{
    Held hold(&module);
    // The clone of a move is given no new place here: it is taken out and the module it stands for
    // stays put.
    if (QueryHeld(module, kMove))
    {
        interface.GetGroup().RemoveModule(module);
        return;
    }
    const ModuleCategory category = Detail::GetCategoryWired(module);
    if (Engine::Module* focus = interface.GetFocus(); focus && wire)
    {
        if ((category == kEventGenerator || category == kEventProcessor) && CanInsert(interface.GetGroup(), *focus, module, false))
            return Insert(interface, *focus, module, false);
        if (category == kAudioProcessor && CanInsert(interface.GetGroup(), *focus, module, true))
            return Insert(interface, *focus, module, true);
    }
    iGroup::Transaction step(interface, StepName(L"Add ", module));
    if (!wire)
        Detail::AddModule<true>(interface, module);
    else
        switch (category)
        {
        case kUncategorised: Detail::AddModule<true>(interface, module); break;
        case kEventGenerator: Detail::AddEventGenerator(interface, module); break;
        case kEventProcessor: Detail::AddEventProcessor(interface, module); break;
        case kInstrument: Detail::AddInstrument(interface, module); break;
        case kAudioProcessor: Detail::AddAudioProcessor(interface, module); break;
        default: break;
        }
    Detail::CompleteMove(interface, module);
    Detail::ResetDesktopClock();
}

ModuleList GetDestinationInstruments(Zove::Module& module, u32 index)
{
    ModuleList instruments;
    CoreModule* parent = module.GetParent();
    if (!parent || !parent->IsKindOf(Engine::Group::kObjectType)) return instruments;
    u32 at = 0;
    for (Pin& output : module.GetOutputs())
        if (at++ == index)
        {
            Detail::CollectInstruments(static_cast<Engine::Group&>(static_cast<Zove::Module&>(*parent)), output, instruments);
            break;
        }
    return instruments;
}
} // namespace Tessaline
