/*
 * Takes modules and pins out of a group while keeping the signal path joined. Disconnect collects
 * what the module is wired to, lets Bypass join what matches by stream class, removes or unwires
 * the module, and hands the unmatched pins to TidyUp. TidyUp drops such pins through RemovePin and
 * calls Disconnect for neighbours left without a use, so one removal can spread along the graph.
 * Modules are held meanwhile, because a nested removal may take out one that is still listed.
 */
#include "app/interface/removal.h"

#include "app/interface/edit_private.h"
#include "app/interface/graph_queries.h"
#include "engine/groups/key_split.h"
#include "engine/groups/processor.h"
#include "strova/system/osx/keys.h"

#include <map>

namespace Tessaline
{
using namespace EditPrivate;

namespace
{
// Retained modules by identity, each held once.
using ModuleSet = std::map<const CoreModule*, Held>;

bool IsGroup(const CoreModule& module) { return module.IsKindOf(Engine::Group::kObjectType); }

const Strova::ObjectClass* ClassOf(const Pin& pin) { return pin.GetStreamClass().record; }

// The position among the pins of the same direction, which is the number layers and channels are
// removed by. A pin that is not in the list gives the list's size.
u32 IndexOf(const Pin& pin)
{
    const Pin::PinList& list = pin.IsInput() ? pin.GetModule().GetInputs() : pin.GetModule().GetOutputs();
    u32 index = 0;
    for (const Pin& other : list)
    {
        if (&other == &pin) break;
        ++index;
    }
    return index;
}

void Connect(Engine::Group& group, Pin& source, const Detail::PinList& destinations)
{
    for (Pin* destination : destinations) group.AddDestination(source, *destination);
}

// Joins the module's inputs to its outputs; what could not be joined stays in the lists.
void Bypass(Engine::Group& group, Detail::PinList& sources, Strova::Array<Detail::PinList>& groups)
{
    // Equal counts with the same class at every index join input i to output i. A group's class is
    // read from its first pin, so no list in groups may be empty.
    bool byPosition = sources.GetSize() != 0 && sources.GetSize() == groups.GetSize();
    for (u32 i = 0; byPosition && i < sources.GetSize(); ++i)
        byPosition = ClassOf(*sources[i]) == ClassOf(*groups[i][0]);
    if (byPosition)
    {
        for (u32 i = sources.GetSize(); i-- > 0;) Connect(group, *sources[i], groups[i]);
        sources.Clear();
        groups.Clear();
        return;
    }
    // Matched pins stay in sources, so one source can serve several outputs of its class, while
    // free keeps those never used. With an event and a stereo source and one stereo group, the
    // stereo source takes the group and the event source is left over for TidyUp.
    Detail::PinList free = sources;
    for (u32 g = groups.GetSize(); g-- > 0;)
    {
        Pin* match = nullptr;
        for (u32 s = sources.GetSize(); s-- > 0 && !match;)
            if (ClassOf(*sources[s]) == ClassOf(*groups[g][0])) match = sources[s];
        if (!match) continue;
        Connect(group, *match, groups[g]);
        groups.Remove(g);
        // Searches the whole list, since a pin feeding two inputs is listed twice and both entries
        // must go.
        for (u32 f = free.GetSize(); f-- > 0;)
            if (free[f] == match) free.Remove(f);
    }
    sources = free;
}

// The removed module's focus passes to its parent track's module, else its focused child's,
// else its focused merger's.
void MoveFocusAway(iGroup& group, Zove::Module& module)
{
    // Runs while the module is still in the group and can have a track. The refresh comes first
    // because Bypass has just rewired the group.
    group.Refresh();
    iTrack* track = group.GetTrack(module);
    if (!track) return;
    Engine::Module* next = nullptr;
    for (iTrack* candidate : {track->GetParent(), track->GetFocusedChild(), track->GetFocusedMerger()})
        if (candidate && candidate->GetModule())
        {
            next = candidate->GetModule();
            break;
        }
    if (next) group.SetFocus(*next);
}

void TidyUp(iGroup& interface, Detail::PinList& sources, Strova::Array<Detail::PinList>& groups)
{
    Engine::Group& group = interface.GetGroup();
    ModuleSet upstream, downstream;
    // A source feeding two inputs is listed twice; a pin removed once is not looked at again.
    Detail::PinList seen;
    for (u32 i = sources.GetSize(); i-- > 0;)
    {
        Pin& source = *sources[i];
        bool again = false;
        for (Pin* s : seen) again = again || s == &source;
        if (again) continue;
        seen.Push(&source);
        CoreModule& owner = source.GetModule();
        // Seen from inside, the group's own input pin is a source just as a child's output is.
        const bool groupInput = &owner == static_cast<CoreModule*>(&group) && source.IsInput();
        if (!groupInput && !(IsChild(group, owner) && !source.IsInput())) continue;
        upstream.emplace(&owner, Held(&AsZove(owner)));
        // A source that still feeds something else stays, and groups keep their pins even when
        // these fall idle.
        if (!source.GetDestinations().GetSize() && !IsGroup(owner)) RemovePin(interface, source);
    }
    for (u32 g = groups.GetSize(); g-- > 0;)
        for (u32 d = groups[g].GetSize(); d-- > 0;)
        {
            Pin& destination = *groups[g][d];
            CoreModule& owner = destination.GetModule();
            const bool groupOutput = &owner == static_cast<CoreModule*>(&group) && !destination.IsInput();
            if (!groupOutput && !(IsChild(group, owner) && destination.IsInput())) continue;
            downstream.emplace(&owner, Held(&AsZove(owner)));
            if (!IsGroup(owner)) RemovePin(interface, destination);
        }
    for (auto& [key, module] : upstream)
    {
        // An earlier round of this loop may have taken the module out already, so membership is
        // checked again.
        if (!IsChild(group, *module) || !Detail::IsHanging(*module)) continue;
        Disconnect(interface, *module, true, !ShiftHeld());
    }
    for (auto& [key, module] : downstream)
    {
        if (!IsChild(group, *module)) continue;
        // A merger with one channel sums nothing. When one of two instruments on a two-channel
        // mixer is removed, its channel goes above, one input remains, and Disconnect joins the
        // other instrument straight to what the mixer fed.
        const bool merger = IsAudioMerger(*module) && module->GetInputs().GetCount() == 1 &&
                            module->GetOutputs().GetCount() == 1;
        if (Detail::IsFloating(*module) || merger) Disconnect(interface, *module, true, !ShiftHeld());
    }
}
} // namespace

void Disconnect(iGroup& interface, Zove::Module& module, bool remove, bool tidyUp)
{
    // Keeps the module alive after RemoveModule, until the call returns.
    Held hold(&module);
    iGroup::Transaction step(interface, StepName(remove ? L"Remove " : L"Disconnect ", module));
    Engine::Group& group = interface.GetGroup();
    // Both lists are taken before any wire changes, since Bypass and the removal alter what the
    // pins report.
    Detail::PinList sources = Detail::CollectSources(module);
    Strova::Array<Detail::PinList> groups = Detail::CollectDestinations(module);
    Bypass(group, sources, groups);
    if (remove)
    {
        if (interface.GetFocus() == static_cast<Strova::Object*>(&module)) MoveFocusAway(interface, module);
        if (module.IsKindOf(Engine::Module::kObjectType)) group.RemoveModule(static_cast<Engine::Module&>(module));
    }
    else
    {
        for (Pin& input : module.GetInputs())
            if (input.GetSource()) group.RemoveSource(input);
        // Destinations that Bypass joined to a new source have left this output, so only the
        // unmatched ones are cut here.
        for (Pin& output : module.GetOutputs())
            if (output.GetDestinations().GetSize()) group.RemoveDestinations(output);
    }
    if (tidyUp) TidyUp(interface, sources, groups);
}

void RemoveSelection(iGroup& interface, bool tidyUp)
{
    if (interface.GetSize() < 2)
    {
        // Without a focused module nothing happens and no step is opened.
        if (Engine::Module* focus = interface.GetFocus()) Disconnect(interface, *focus, true, tidyUp);
        return;
    }
    iGroup::Transaction step(interface, Strova::ArrayViewOfType<const wchar_t>(L"Remove Selection"));
    // Held for the whole call: a tidy-up may already have removed a later one.
    const Strova::Array<Strova::Reference<Strova::Object>> selected(interface.GetSelection());
    for (const auto& item : selected) Disconnect(interface, static_cast<Engine::Module&>(*item.GetObject()), true, tidyUp);
}

bool CanRemovePin(const Engine::Group&, const Pin& pin)
{
    const CoreModule& owner = pin.GetModule();
    if (IsGroup(owner)) return true;
    const auto& module = static_cast<const Zove::Module&>(owner);
    if (IsEventSplitter(module)) return !pin.IsInput() && owner.GetOutputs().GetCount() > 1;
    if (IsAudioMerger(module)) return pin.IsInput() && owner.GetInputs().GetCount() > 1;
    return false;
}

void RemovePin(iGroup& interface, Pin& pin)
{
    iGroup::Transaction step(interface, Strova::ArrayViewOfType<const wchar_t>(L"Remove Pin"));
    if (!CanRemovePin(interface.GetGroup(), pin)) return;
    CoreModule& owner = pin.GetModule();
    // Read while the pin is still in its list, as the removals below go by number.
    const u32 index = IndexOf(pin);
    if (IsGroup(owner))
    {
        auto& child = static_cast<Engine::Group&>(AsZove(owner));
        CoreModule* parent = owner.GetParent();
        if (parent && IsGroup(*parent))
        {
            auto& outer = static_cast<Engine::Group&>(AsZove(*parent));
            if (pin.IsInput())
            {
                // A pin of a nested group is wired on both sides: an input has its source in the
                // outer group and its destinations inside the child. Each group cuts its own side
                // before the pin goes.
                outer.RemoveSource(pin);
                child.RemoveDestinations(pin);
            }
            else
            {
                child.RemoveSource(pin);
                outer.RemoveDestinations(pin);
            }
        }
        if (pin.IsInput())
            child.RemoveInput(index);
        else
            child.RemoveOutput(index);
        return;
    }
    // The class identifier says what the owner is; a module that only carries the identifier
    // (a placeholder keeping a stored class) has no layers or channels to remove.
    Engine::Group& group = interface.GetGroup();
    if (IsEventSplitter(AsZove(owner)))
    {
        auto* split = dynamic_cast<Engine::KeySplit*>(&AsZove(owner));
        if (!split) return;
        // The pin's wires go first, so that ChangePinsKeepingWires finds none of them to keep for
        // a layer that is about to disappear.
        group.RemoveDestinations(pin);
        ChangePinsKeepingWires(*split, [&] { split->RemoveLayer(index); });
        return;
    }
    auto* merger = dynamic_cast<Engine::AudioMerger*>(&AsZove(owner));
    if (!merger) return;
    group.RemoveSource(pin);
    ChangePinsKeepingWires(*merger, [&] { merger->RemoveChannel(index); });
}
} // namespace Tessaline
