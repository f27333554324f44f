/*
 * Packs the selected modules into a new group, unpacks a group into its parent, and duplicates a
 * selection by doing both. Encapsulating clones the modules, rebuilds the wires among the clones
 * and leads wires that cross the border through new pins of the group; the originals are removed
 * afterwards. Expanding moves the same module objects out and joins them directly to what the
 * group's pins were connected to. Duplicate encapsulates, makes a second group from the encoded
 * first one and expands both. The ModuleMap filled on the way pairs each original with its clone.
 */
#include "app/interface/groups.h"

#include "app/interface/clipboard.h"
#include "app/interface/edit_private.h"
#include "app/interface/insertion.h"
#include "app/interface/layers.h"
#include "engine/interfaces.h"
#include "strova/data/decoder.h"
#include "zove/network.h"
#include "zove/transaction.h"
#include "strova/data/encoder.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace Tessaline
{
using namespace EditPrivate;

namespace
{
bool IsPinOf(const Detail::PinList& pins, const Pin* pin)
{
    for (const Pin* listed : pins)
        if (listed == pin) return true;
    return false;
}
} // namespace

namespace Detail
{
namespace
{
using PinMap = std::map<const Pin*, Pin*>;

// The pin's index among the pins on its own side, which PinAt uses to find the matching pin on a
// clone.
u32 PositionOf(const Pin& pin)
{
    u32 index = 0;
    for (const Pin& other : pin.IsInput() ? pin.GetModule().GetInputs() : pin.GetModule().GetOutputs())
    {
        if (&other == &pin) break;
        ++index;
    }
    return index;
}

// Counts the index down to zero over the pins; null when the module has no pin at that place,
// which Join accepts.
Pin* PinAt(Zove::Module& module, bool output, u32 index)
{
    for (Pin& pin : output ? module.GetOutputs() : module.GetInputs())
        if (index-- == 0) return &pin;
    return nullptr;
}

// Connections that would mix classes or close a loop are left out.
void Join(Engine::Group& group, Pin* source, Pin* destination)
{
    if (source && destination && CanConnect(group, *source, *destination)) group.AddDestination(*source, *destination);
}

// Every track of the tree, each before the tracks below it.
void Walk(const iTrack& track, std::vector<Engine::Module*>& order)
{
    if (track.GetModule()) order.push_back(track.GetModule());
    for (const auto& branch : track.GetBranches().tracks) Walk(*branch, order);
    for (const auto& merged : track.GetMerged().tracks) Walk(*merged, order);
}
} // namespace

// Fills in the copy of each entry in the map and wires the copies up, leaving the originals in
// place for the caller to remove.
void EncapsulateTo(iGroup& interface, ModuleMap& modules, Engine::Group& target)
{
    Engine::Group& from = interface.GetGroup();
    // All clones must exist before the first wire is made: a null from copyOf is how the loops
    // below recognise a module outside the selection.
    for (auto& [module, copy] : modules)
    {
        copy = CloneForMoveOrCopy(target.GetTopNetwork(), static_cast<Engine::Module&>(*module), true);
        target.AddModule(*copy);
    }
    const auto copyOf = [&](const CoreModule& module) -> Engine::Module*
    {
        for (auto& [selected, copy] : modules)
            if (selected.Get() == &module) return copy.Get();
        return nullptr;
    };
    interface.Refresh();
    // The new group's pins are created in the order of the tracks, not in that of the selection.
    std::vector<Engine::Module*> order;
    Walk(interface.GetRootTrack(), order);
    PinMap inputs, outputs;
    std::set<const CoreModule*> handled;
    for (Engine::Module* module : order)
    {
        Engine::Module* copy = copyOf(*module);
        // Skips unselected modules and any repeat of a module in the track order.
        if (!copy || !handled.insert(module).second) continue;
        u32 d = 0;
        for (Pin& input : module->GetInputs())
        {
            // The counter moves on for unconnected inputs too, so that it stays in step with the
            // original's pins.
            Pin* own = PinAt(*copy, false, d++);
            Pin* source = input.GetSource();
            if (!source) continue;
            // Both ends are selected, so the wire stays inside. It is made here, from the
            // receiving side, and the output loop skips it.
            if (Engine::Module* feeding = copyOf(source->GetModule()))
            {
                Join(target, PinAt(*feeding, true, PositionOf(*source)), own);
                continue;
            }
            // One group input per outside source: two selected modules fed by the same pin share
            // it.
            Pin*& entry = inputs[source];
            if (!entry)
            {
                entry = &target.AddInput(source->GetStreamClass().record);
                Join(from, source, entry);
            }
            Join(target, entry, own);
        }
        u32 k = 0;
        for (Pin& output : module->GetOutputs())
        {
            Pin* own = PinAt(*copy, true, k++);
            // A copied list, so joining a destination elsewhere cannot disturb the loop.
            const PinList destinations = CollectDestinations(output);
            for (u32 i = destinations.GetSize(); i-- > 0;)
            {
                Pin* destination = destinations[i];
                if (copyOf(destination->GetModule())) continue;
                // One group output per module output, made only when a destination outside turns
                // up; further ones hang on the same pin.
                Pin*& entry = outputs[&output];
                if (!entry)
                {
                    entry = &target.AddOutput(destination->GetStreamClass().record);
                    Join(target, own, entry);
                }
                Join(from, entry, destination);
            }
        }
    }
}

Strova::Reference<Engine::Group, false> Encapsulate(iGroup& interface)
{
    ModuleMap modules;
    return Encapsulate(interface, modules);
}

Strova::Reference<Engine::Group, false> Encapsulate(iGroup& interface, ModuleMap& modules)
{
    iGroup::Transaction step(interface, Strova::ArrayViewOfType<const wchar_t>(L"Encapsulate"));
    Engine::Group& group = interface.GetGroup();
    Strova::Reference<Engine::Group, false> made(
        new (*Strova::Detail::kStandardAllocator) Engine::Group(group.GetTopNetwork(), 0, 0, 0, 0, Engine::kVeskClass));
    AddModule<false>(interface, *made);
    modules.clear();
    for (const auto& item : interface.GetSelection())
        modules.emplace_back(static_cast<Zove::Module*>(static_cast<Engine::Module*>(item.GetObject())), nullptr);
    EncapsulateTo(interface, modules, *made);
    // Comes last, because the wiring above is read from the originals' pins.
    for (auto& [module, copy] : modules)
        if (module->IsKindOf(Engine::Module::kObjectType)) group.RemoveModule(static_cast<Engine::Module&>(*module));
    interface.SetFocus(*made);
    Zove::ConnectConsole(*made);
    return made;
}
} // namespace Detail

void Encapsulate(iGroup& interface) { Detail::Encapsulate(interface); }

// Notes all wires as pairs of pins first, then moves the modules, then joins the pairs. With S
// feeding the group, A inside it and the group feeding T and U, the pairs are S to A, A to T and A
// to U. The pairs hold pin addresses, so the modules' pins have to survive the move.
void Expand(iGroup& interface, Engine::Group& child)
{
    Engine::Group& group = interface.GetGroup();
    const Held keepChild(&child);
    iGroup::Transaction step(interface, Strova::ArrayViewOfType<const wchar_t>(L"Expand"));
    const Detail::PinList inputs = Detail::GetPins(child, true);
    const Detail::PinList outputs = Detail::GetPins(child, false);
    // Listed beforehand, since removing modules from the child would break the chain being
    // followed.
    std::vector<Held> modules;
    for (CoreModule* c = child.GetFirst(); c; c = c->GetNext()) modules.emplace_back(&AsZove(*c));
    std::vector<std::pair<Pin*, Pin*>> pairs;
    for (const Held& module : modules)
    {
        for (Pin& input : module->GetInputs())
        {
            Pin* source = input.GetSource();
            if (!source) continue;
            // A source that is not a pin of the group is an inside wire and is kept as it is. A
            // group input is replaced by whatever feeds it, and the wire is dropped when nothing
            // does.
            if (!IsPinOf(inputs, source))
                pairs.emplace_back(source, &input);
            else if (source->GetSource())
                pairs.emplace_back(source->GetSource(), &input);
        }
        for (Pin& output : module->GetOutputs())
            for (Pin* destination : output.GetDestinations())
                if (IsPinOf(outputs, destination))
                    for (Pin* outside : destination->GetDestinations()) pairs.emplace_back(&output, outside);
    }
    for (const Held& module : modules)
    {
        if (!module->IsKindOf(Engine::Module::kObjectType)) continue;
        auto& moved = static_cast<Engine::Module&>(*module);
        // The state is written while the module is still in the child and read back between its
        // removal and its arrival in the parent, so that removal cannot lose what was encoded.
        Strova::Array<Strova::u8> state;
        {
            Strova::Data::Encoder encoder(state);
            moved.Encode(encoder);
        }
        child.RemoveModule(moved);
        {
            Strova::Data::Decoder decoder(state.GetView());
            moved.Decode(decoder);
        }
        group.AddModule(moved);
        MarkNew(moved);
        interface.Select(moved);
    }
    // Joined only when all the modules have moved, as a pair may link two of them.
    for (const auto& [source, destination] : pairs) group.AddDestination(*source, *destination);
    group.RemoveModule(child);
}

void Duplicate(iGroup& interface)
{
    Zove::Network& network = interface.GetGroup().GetTopNetwork();
    Engine::Group& group = interface.GetGroup();
    Zove::Transaction step(network, Strova::ArrayViewOfType<const wchar_t>(L"Duplicate"));
    const u32 selected = interface.GetSize();
    if (selected == 1)
    {
        // A single module needs no group; without a focus nothing happens.
        if (Engine::Module* focus = interface.GetFocus())
        {
            Copy(*focus);
            Paste(interface);
        }
        return;
    }
    if (selected == 0) return;
    // Every wire of a selected module. A wire that leaves the selection and comes back into it
    // would close a loop through the new group, so the encapsulation drops it; the copies that
    // return to the originals' places get it back.
    struct End
    {
        // A module and a pin position rather than a pin address, because the clones that replace
        // the selected modules have pins of their own.
        Zove::Module* module;
        bool output;
        u32 index;
    };
    std::vector<std::pair<End, End>> wires;
    {
        std::set<const CoreModule*> chosen;
        for (const auto& item : interface.GetSelection()) chosen.insert(static_cast<Engine::Module*>(item.GetObject()));
        const auto end = [](Pin& pin) { return End{&AsZove(pin.GetModule()), !pin.IsInput(), Detail::PositionOf(pin)}; };
        for (const CoreModule* module : chosen)
        {
            for (Pin& input : module->GetInputs())
                if (Pin* source = input.GetSource()) wires.emplace_back(end(*source), end(input));
            // Wires between two chosen modules were already noted from their inputs, so only those
            // leaving the selection are added.
            for (Pin& output : module->GetOutputs())
                for (Pin* destination : output.GetDestinations())
                    if (!chosen.count(&destination->GetModule())) wires.emplace_back(end(output), end(*destination));
        }
    }
    Detail::ModuleMap modules;
    const Strova::Reference<Engine::Group, false> original = Detail::Encapsulate(interface, modules);
    // Encoded before `original` is expanded, which empties it.
    Strova::Array<Strova::u8> blob;
    {
        Strova::Data::Encoder encoder(blob);
        original->Encode(encoder);
    }
    const Strova::Reference<Engine::Group, false> copy(
        new (*Strova::Detail::kStandardAllocator) Engine::Group(network, 0, 0, 0, 0, Engine::kVeskClass));
    {
        Strova::Data::Decoder decoder(blob.GetView());
        copy->Decode(decoder);
    }
    Add(interface, *copy, !ShiftHeld());
    Expand(interface, *original);
    // Finds an end after the exchange: a selected module is replaced by its clone, and one outside
    // the selection stands for itself.
    const auto at = [&](const End& end) -> Pin*
    {
        Zove::Module* module = end.module;
        for (const auto& [selected, placed] : modules)
            if (selected.Get() == module) module = placed.Get();
        return Detail::PinAt(*module, end.output, end.index);
    };
    for (const auto& [from, to] : wires)
    {
        Pin* source = at(from);
        Pin* destination = at(to);
        // Only inputs still without a source are joined, so wires that came through are left
        // alone. With A and C selected and a wire from A over B to C, the encapsulation can keep
        // only one of the two wires, and the other is restored here.
        if (source && destination && !destination->GetSource()) Detail::Join(group, source, destination);
    }
    Expand(interface, *copy);
}

// Answering uses the marker up: a second call for the same module returns false unless it was
// marked again.
bool CheckIsNew(Engine::Module& module)
{
    const Strova::Address address(Strova::Data::Detail::TypeIndexOf<NewMarker>(), kNew);
    Strova::Object* found = nullptr;
    module.OnQueryObject(address, found);
    if (!found) return false;
    module.OnRemoveObject(address);
    return true;
}
} // namespace Tessaline
