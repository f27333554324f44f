/*
 * Finds or places the module that sums a set of instruments. AquireAudioMerger gathers their
 * connected stereo outputs in a Merging, walks downstream for a merger fed by exactly those
 * outputs, and failing that wires a new mixer behind the modules that only the instruments feed.
 * AquireMixer does the simpler job for one module, and PurgeChannels drops inputs without a
 * source. The walks only read the graph; the new wires are made from a map completed beforehand.
 */
#include "app/interface/mergers.h"

#include "app/folders.h"
#include "app/interface/edit_private.h"
#include "app/interface/graph_queries.h"
#include "zove/network.h"
#include "zove/stream.h"
#include "zove/transaction.h"

#include <map>
#include <set>
#include <vector>

namespace Tessaline
{
using namespace EditPrivate;

namespace
{
const Strova::ObjectClass& Stereo() { return Zove::StereoStream::kObjectType; }

using PinSet = std::set<const Pin*>;

// The instruments' stereo outputs that feed something, and the questions asked about them.
struct Merging
{
    const Engine::Group& group;
    PinSet outputs;
    // The same pins as the set, in instrument and pin order. The set sorts by address, so it
    // serves for lookups and this list for loops.
    std::vector<Pin*> ordered;

    Merging(const Engine::Group& group, const ModuleList& instruments) : group(group)
    {
        // An output that feeds nothing is left out. Find asks for every pin in the set, so an
        // unconnected output would keep any merger from matching.
        for (Zove::Module* instrument : instruments)
            for (Pin& output : instrument->GetOutputs())
                if (output.GetStreamClass().record == &Stereo() && output.GetDestinations().GetSize() &&
                    outputs.insert(&output).second)
                    ordered.push_back(&output);
    }

    // Whether everything feeding the module comes from the instruments' outputs.
    bool TracesBack(const CoreModule& module, PinSet* found) const
    {
        std::set<const CoreModule*> tested;
        return TracesBack(module, found, tested);
    }
    // A module met again passed already, or closes a loop from an older file: either way the
    // walk ends there.
    bool TracesBack(const CoreModule& module, PinSet* found, std::set<const CoreModule*>& tested) const
    {
        tested.insert(&module);
        // Stays false when no input is wired, so a generator upstream fails the walk. If A and
        // another instrument C without inputs feed a mixer, and only A is in the set, the call for
        // C returns false and the mixer is rejected.
        bool answer = false;
        for (const Pin& input : module.GetInputs())
        {
            const Pin* source = input.GetSource();
            if (!source) continue;
            answer = true;
            if (outputs.count(source))
            {
                if (found) found->insert(source);
                continue;
            }
            const CoreModule& owner = source->GetModule();
            if (IsChild(group, owner) && !tested.count(&owner) && !TracesBack(owner, found, tested)) return false;
        }
        return answer;
    }

    // Whether a walk down from the pin's module meets one of the pins, each module once.
    bool Reaches(const Pin& destination, const PinSet& pins) const
    {
        std::vector<const CoreModule*> todo{&destination.GetModule()};
        std::set<const CoreModule*> seen;
        while (!todo.empty())
        {
            const CoreModule* module = todo.back();
            todo.pop_back();
            if (!IsChild(group, *module) || !seen.insert(module).second) continue;
            for (const Pin& output : module->GetOutputs())
            {
                if (pins.count(&output)) return true;
                for (const Pin* next : output.GetDestinations()) todo.push_back(&next->GetModule());
            }
        }
        return false;
    }

    // Depth-first walk downstream. A merger that does not match is passed through and the search
    // goes on behind it; the caller's seen set keeps shared paths and loops from being walked
    // twice.
    Engine::AudioMerger* Find(CoreModule& module, std::set<const CoreModule*>& seen) const
    {
        if (!IsChild(group, module) || !seen.insert(&module).second) return nullptr;
        auto& zove = static_cast<Zove::Module&>(module);
        if (IsAudioMerger(zove))
        {
            PinSet found;
            // Tracing back is not enough, as it accepts a part of the outputs: with A and B in the
            // set, a mixer that only A reaches gives {A} and is passed over.
            if (TracesBack(module, &found) && found == outputs)
                if (auto* merger = dynamic_cast<Engine::AudioMerger*>(&zove)) return merger;
        }
        for (Pin& output : module.GetOutputs())
            for (Pin* destination : output.GetDestinations())
                if (Engine::AudioMerger* merger = Find(destination->GetModule(), seen)) return merger;
        return nullptr;
    }

    using Rewiring = std::map<Pin*, Detail::PinList>;
    // Two instrument outputs reaching one module name its destinations once.
    static void Take(Detail::PinList& list, Pin* destination)
    {
        for (Pin* listed : list)
            if (listed == destination) return;
        list.Push(destination);
    }
    // Fills the map with the pins the mixer is to sum and the inputs each one feeds now. Modules
    // fed only by the instruments are walked through. The walk stops at a wire to a pin outside
    // the group's children, or at a module with other feeds, whose own stereo outputs are taken
    // instead.
    void ParseOutput(Pin& pin, Rewiring& map, std::set<const CoreModule*>& seen) const
    {
        for (Pin* destination : Detail::CollectDestinations(pin))
        {
            CoreModule& owner = destination->GetModule();
            if (!IsChild(group, owner))
            {
                if (destination->GetStreamClass().record == &Stereo()) Take(map[&pin], destination);
                continue;
            }
            if (TracesBack(owner, nullptr))
            {
                if (!seen.insert(&owner).second) continue;
                for (Pin& next : owner.GetOutputs()) ParseOutput(next, map, seen);
                continue;
            }
            for (Pin& output : owner.GetOutputs())
                if (output.GetStreamClass().record == &Stereo())
                    for (Pin* d : Detail::CollectDestinations(output)) Take(map[&output], d);
        }
    }
};

// Counts pins, not wires: one output joined to two channels counts once.
u32 DistinctSources(const CoreModule& module)
{
    PinSet sources;
    for (const Pin& input : module.GetInputs())
        if (input.GetSource()) sources.insert(input.GetSource());
    return static_cast<u32>(sources.size());
}
} // namespace

namespace Detail
{
// Nothing reserves the returned pin. Until it is wired, a second call can give the same input, so
// join each channel before asking for the next.
Pin* AquireChannel(Engine::AudioMerger& merger)
{
    for (Pin& input : merger.GetInputs())
        if (!input.GetSource()) return &input;
    return merger.AddChannel();
}

Engine::AudioMerger& AquireAudioMerger(iGroup& interface, const ModuleList& instruments)
{
    Engine::Group& group = interface.GetGroup();
    const Merging merging(group, instruments);
    bool searched = false;
    for (Pin* output : merging.ordered)
    {
        for (Pin* destination : output->GetDestinations())
        {
            std::set<const CoreModule*> seen;
            Engine::AudioMerger* merger = merging.Find(destination->GetModule(), seen);
            if (!merger) continue;
            // Each instrument needs a source of its own here. Two instruments running through one
            // shared effect give 1 distinct source against 2 instruments, so the search ends and a
            // new mixer is placed.
            if (DistinctSources(*merger) == instruments.GetSize()) return *merger;
            searched = true;
            break;
        }
        if (searched) break;
    }
    Engine::Mixer& mixer = Engine::Mixer::Create(group.GetTopNetwork());
    AddModule<false>(interface, mixer);
    Merging::Rewiring map;
    std::set<const CoreModule*> seen;
    for (Pin* output : merging.ordered) merging.ParseOutput(*output, map, seen);
    // A module taken whose output runs on into another one taken is summed there: the mixer
    // behind both would feed its own source.
    PinSet sources;
    // Completed before any entry is erased, so each entry is tested against all pins first taken.
    // If P feeds X and X's output Q is taken too, P's entry goes and P keeps its wire to X.
    for (const auto& entry : map) sources.insert(entry.first);
    for (auto entry = map.begin(); entry != map.end();)
    {
        bool loops = false;
        for (const Pin* destination : entry->second) loops = loops || merging.Reaches(*destination, sources);
        entry = loops ? map.erase(entry) : std::next(entry);
    }
    // With nothing to rewire, the mixer goes in front of the stereo pin FindPin gives, if there is
    // one.
    if (map.empty())
    {
        if (Pin* first = FindPin(group, true, Stereo(), kAny)) InsertBefore(interface, *first, mixer);
        return mixer;
    }
    Pin& sum = *mixer.GetOutputs().GetFirst();
    for (auto& [source, destinations] : map)
    {
        if (Pin* channel = AquireChannel(mixer)) group.AddDestination(*source, *channel);
        for (Pin* destination : destinations) group.AddDestination(sum, *destination);
    }
    return mixer;
}
} // namespace Detail

Engine::Mixer& AquireMixer(iGroup& interface, Zove::Module& module)
{
    Strova::Array<wchar_t> name(L"Add Mixer to ");
    name.Push(Tessaline::GetLabel(module, Strova::ArrayViewOfType<const wchar_t>()).GetView());
    iGroup::Transaction step(interface, name);
    std::vector<Pin*> outputs;
    for (Pin& output : module.GetOutputs())
        if (output.GetStreamClass().record == &Stereo()) outputs.push_back(&output);
    const u32 count = static_cast<u32>(outputs.size());
    Engine::Mixer& mixer = Engine::Mixer::Create(module.GetTopNetwork());
    // AddChannel gives null at the limit, which ends the loop with fewer channels than outputs.
    while (mixer.GetNumChannels() < count && mixer.AddChannel()) {}
    // The module must already sit in a group: its parent is dereferenced and cast without a test.
    auto& parent = static_cast<Engine::Group&>(static_cast<Zove::Module&>(*module.GetParent()));
    parent.AddModule(mixer);
    const Detail::PinList channels = Detail::GetPins(mixer, true);
    Pin& sum = *mixer.GetOutputs().GetFirst();
    for (u32 i = 0; i < count && i < channels.GetSize(); ++i)
    {
        // The destinations move to the sum before the output joins its channel. In the other order
        // the channel would be among the collected destinations, and the mixer would feed itself.
        for (Pin* destination : Detail::CollectDestinations(*outputs[i])) parent.AddDestination(sum, *destination);
        parent.AddDestination(*outputs[i], *channels[i]);
    }
    return mixer;
}

void PurgeChannels(Engine::AudioMerger& merger)
{
    Zove::Transaction step(merger, Strova::ArrayViewOfType<const wchar_t>(L"Purge Channels"));
    const Detail::PinList inputs = Detail::GetPins(merger, true);
    ChangePinsKeepingWires(merger, [&]
    {
        // Going down keeps the lower indices valid. With channels 1 and 2 of 0 to 3 empty, 2 goes
        // and then 1; going up, removing 1 would shift the wired channel 3 to index 2, and it
        // would be removed next.
        for (u32 i = inputs.GetSize(); i-- > 0;)
            if (!inputs[i]->GetSource()) merger.RemoveChannel(i);
    });
}
} // namespace Tessaline
