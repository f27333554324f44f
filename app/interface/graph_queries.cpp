/*
 * Answers graph questions by following pins: an input has at most one source, an output has a list
 * of destinations, and each pin leads back to its module. The recursive walks in the unnamed
 * namespace hand a Path down through their calls, and Enter marks a module there for as long as
 * the walk is below it, which is what ends loops. The public functions start those walks with an
 * empty Path. The insert checks work differently: they ask whether a module would land inside
 * itself, judged on the module GetActualModule finds, and whether it has pins of the right stream
 * class.
 */
#include "app/interface/graph_queries.h"

#include "zove/event_stream.h"
#include "zove/network.h"
#include "zove/stream.h"

#include <set>
#include <vector>

namespace Tessaline
{
using Strova::u32;
using Pin = Zove::Core::Pin;
using CoreModule = Zove::Core::Module;

namespace Detail
{
u32 g_iterate_level = 0;
}

namespace
{
// The modules on a walk's current path: a loop from an older file is not entered again.
using Path = std::set<const CoreModule*>;

// Marks a module as being on the current path for one scope. Callers must test `entered` and turn
// back when it is false. Since the mark goes away with the scope, a module reached over two
// parallel branches is entered once for each of them; only a return to a module still being walked
// is refused.
struct Enter
{
    Enter(Path& path, const CoreModule& module) : path(path), module(&module), entered(path.insert(&module).second) {}
    ~Enter()
    {
        // Only the guard that added the module takes it out. A refused guard would otherwise
        // unmark a module that an outer call is still below.
        if (entered) path.erase(module);
    }
    Path& path;
    const CoreModule* module;
    bool entered;
};

bool IsChild(const Engine::Group& group, const CoreModule& module)
{
    // Direct children only: a module nested in a child group does not count, and neither does the
    // group itself, which is how walks stop at the group's own output pins.
    return module.GetParent() == static_cast<const CoreModule*>(&group);
}

// The module is the given one or a group holding it at any depth: a group moved there would
// end up inside itself.
bool Encloses(const Zove::Module& outer, const CoreModule& module)
{
    // The climb starts at the module itself, so a module encloses itself too.
    for (const CoreModule* at = &module; at; at = at->GetParent())
        if (at == static_cast<const CoreModule*>(&outer)) return true;
    return false;
}

// Stream classes are compared by the address of this record, so a related but different class does
// not match.
const Strova::ObjectClass* ClassOf(const Pin& pin) { return pin.GetStreamClass().record; }

bool IsConnected(const Pin& pin) { return pin.IsInput() ? pin.GetSource() != nullptr : pin.GetDestinations().GetSize() != 0; }

// An unchecked downcast: the caller must know that the module is a Zove::Module.
Zove::Module& AsZove(CoreModule& module) { return static_cast<Zove::Module&>(module); }

constexpr Strova::Key kMixerClass{"Mixer"};
constexpr Strova::Key kXFadeClass{"XFade"};
constexpr Strova::Key kKeySplitClass{"KeySplit"};

// Counts the pins of one class on one side. With connectedOnly it gives the pins in use, without
// it the pins on offer; CanReplace compares the two.
u32 Count(const CoreModule& module, bool output, const Strova::ObjectClass* streamClass, bool connectedOnly)
{
    u32 count = 0;
    for (const Pin& pin : output ? module.GetOutputs() : module.GetInputs())
        if (ClassOf(pin) == streamClass && (!connectedOnly || IsConnected(pin))) ++count;
    return count;
}

const Strova::ObjectClass& Event() { return Zove::EventStream::kObjectType; }
const Strova::ObjectClass& Stereo() { return Zove::StereoStream::kObjectType; }

// Depth first along the outputs. A group's output pins belong to the group as a module, so a
// destination whose module is the group means the signal arrives. A loop only fails its own
// branch, and the other destinations are still tried.
bool Active(const Engine::Group& group, const CoreModule& module, Path& path)
{
    Enter enter(path, module);
    if (!enter.entered) return false;
    for (const Pin& output : module.GetOutputs())
        for (const Pin* destination : output.GetDestinations())
        {
            const CoreModule& owner = destination->GetModule();
            if (&owner == static_cast<const CoreModule*>(&group)) return true;
            if (Active(group, owner, path)) return true;
        }
    return false;
}

void Visit(const Engine::Group& group, CoreModule& module, const Strova::FnOfType<bool(Zove::Module&)>& function, Path& path)
{
    if (!IsChild(group, module)) return;
    Enter enter(path, module);
    if (!enter.entered) return;
    // A false answer prunes what lies below this module but does not end the visit: its siblings
    // are still reached.
    if (!function(AsZove(module))) return;
    for (Pin& output : module.GetOutputs())
        for (Pin* destination : output.GetDestinations()) Visit(group, destination->GetModule(), function, path);
}

// Reports either the destination pins or the output pins themselves, going on only through outputs
// of the class the walk began with. For a wire from pin P to A and from A's output Q to B,
// starting at depth 0, the destinations mode reports A's input at 0 and B's input at 1; the other
// mode reports P at 0 and Q at 1. The result is true when a callback asked to stop somewhere.
bool WalkPins(const Engine::Group& group, Pin& pin, const Detail::PinCallback& callback, bool destinations, u32& depth,
              Path& path)
{
    bool hit = false;
    const Strova::ObjectClass* streamClass = ClassOf(pin);
    auto below = [&](CoreModule& owner)
    {
        // Checked only before going below a module, so a destination on the group's own output is
        // still reported in the destinations mode.
        if (!IsChild(group, owner)) return;
        Enter enter(path, owner);
        if (!enter.entered) return;
        for (Pin& next : owner.GetOutputs())
            if (ClassOf(next) == streamClass && WalkPins(group, next, callback, destinations, depth, path)) hit = true;
    };
    if (destinations)
    {
        for (Pin* destination : pin.GetDestinations())
        {
            if (callback(*destination) != Detail::kContinue)
            {
                // A stop closes this branch alone; the remaining destinations are still reported.
                hit = true;
                continue;
            }
            // Siblings must see the same depth, so the counter is put back after each descent.
            const u32 saved = depth++;
            below(destination->GetModule());
            depth = saved;
        }
        return hit;
    }
    if (callback(pin) != Detail::kContinue) return true;
    const u32 saved = depth++;
    for (Pin* destination : pin.GetDestinations()) below(destination->GetModule());
    depth = saved;
    return hit;
}

// Calls the callback on a module before those fed by it, with depth one higher per step. kStop
// ends only the branch below that module: the loops carry on with the siblings and just remember
// the hit. The starting module is not tested for being a child of the group, so that is up to the
// caller.
bool WalkModules(const Engine::Group& group, Zove::Module& module, const Detail::ModuleCallback& callback, u32& depth,
                 Path& path)
{
    Enter enter(path, module);
    if (!enter.entered) return false;
    if (callback(module) == Detail::kStop) return true;
    bool hit = false;
    const u32 saved = depth++;
    for (Pin& output : module.GetOutputs())
        for (Pin* destination : output.GetDestinations())
            if (IsChild(group, destination->GetModule()) &&
                WalkModules(group, AsZove(destination->GetModule()), callback, depth, path))
                hit = true;
    depth = saved;
    return hit;
}

// Climbs from a pin towards the sources until it meets an input of the class that has no source or
// is fed straight from the group's inputs. If a group output is fed by a module whose first input
// is taken by a generator without inputs and whose second is free, the first branch yields null
// and the second input is the answer. An output pin of the group with no source is itself the
// answer.
Pin* SearchUp(const Engine::Group& group, Pin& pin, const Strova::ObjectClass& streamClass, Path& path)
{
    if (ClassOf(pin) != &streamClass) return nullptr;
    Pin* source = pin.GetSource();
    if (!source || &source->GetModule() == static_cast<const CoreModule*>(&group)) return &pin;
    CoreModule& owner = source->GetModule();
    Enter enter(path, owner);
    // The module is already being climbed through, so this branch offers nothing new.
    if (!enter.entered) return nullptr;
    for (Pin& input : owner.GetInputs())
        if (Pin* found = SearchUp(group, input, streamClass, path)) return found;
    return nullptr;
}
} // namespace

Pin* FindPin(Zove::Module& module, bool output, const Strova::ObjectClass& streamClass, PinState state)
{
    for (Pin& pin : output ? module.GetOutputs() : module.GetInputs())
    {
        if (ClassOf(pin) != &streamClass) continue;
        if (state == kAny || IsConnected(pin) == (state == kConnected)) return &pin;
    }
    return nullptr;
}

bool IsActive(const Engine::Group& group, const Zove::Module& module)
{
    Path path;
    return Active(group, module, path);
}

bool VisitModules(const Engine::Group& group, const Strova::FnOfType<bool(Zove::Module&)>& function)
{
    Path path;
    // One path serves all the starts, because each Visit leaves it empty again on return. Modules
    // that no group input leads to are not visited.
    for (Pin& input : const_cast<Engine::Group&>(group).GetInputs())
        for (Pin* destination : input.GetDestinations()) Visit(group, destination->GetModule(), function, path);
    return false;
}

bool IsAudioMerger(const Zove::Module& module)
{
    const Strova::Key key = module.OnGetClassID();
    return key == kMixerClass || key == kXFadeClass;
}

bool IsEventSplitter(const Zove::Module& module) { return module.OnGetClassID() == kKeySplitClass; }

iGroup* AquireParentInterface(Zove::Module& module)
{
    CoreModule* parent = module.GetParent();
    // The kind is tested first because the casts below check nothing themselves.
    if (!parent || !parent->IsKindOf(Engine::Group::kObjectType)) return nullptr;
    iStructure* structure = iStructure::Aquire(module.GetTopNetwork());
    if (!structure) return nullptr;
    return &structure->AquireInterface(static_cast<Engine::Group&>(AsZove(*parent)));
}

// Prefers the index stored in the module's metadata and falls back on the track with the focus,
// looking for the output that feeds the focused child.
u32 GetSelectedOutput2(const iGroup& group, Zove::Module& module)
{
    constexpr u32 kNone = 0xFFFFFFFFu;
    if (const Strova::Array<Strova::u8>* dest = QueryBytes(module.GetMetaData(), kDest); dest && dest->GetSize() >= 2)
    {
        // Two bytes, low byte first: 2 and 1 give 2 + 256 = 258. An index beyond the present
        // outputs is ignored, so stored data may outlive a change in the number of outputs.
        const u32 index = u32(dest->GetData()[0]) | u32(dest->GetData()[1]) << 8;
        if (index < module.GetOutputs().GetCount()) return index;
    }
    auto& editable = const_cast<iGroup&>(group);
    // The tracks are refreshed before one is looked up, which is why the constness is cast away.
    editable.Refresh();
    iTrack* track = editable.GetTrack(module);
    iTrack* child = track ? track->GetFocusedChild() : nullptr;
    if (!child || !child->GetModule()) return kNone;
    for (Pin& input : child->GetModule()->GetInputs())
    {
        Pin* source = input.GetSource();
        if (!source || &source->GetModule() != static_cast<CoreModule*>(&module)) continue;
        u32 index = 0;
        for (Pin& output : module.GetOutputs())
        {
            if (&output == source) return index;
            ++index;
        }
    }
    return kNone;
}

bool CanInsertBefore(const Engine::Group&, const Pin& input, Zove::Module& module)
{
    // Identity is judged on the module being moved, while the pins are counted on the one passed
    // in, which may be a clone standing for it.
    const Zove::Module& actual = Detail::GetActualModule(module);
    if (Encloses(actual, input.GetModule())) return false;
    // The module already feeds this input, so the insert would change nothing.
    if (input.GetSource() && &input.GetSource()->GetModule() == &actual) return false;
    return Detail::HasPin(module, true, *ClassOf(input));
}

bool CanInsertAfter(const Engine::Group&, const Pin& output, Zove::Module& module)
{
    const Zove::Module& actual = Detail::GetActualModule(module);
    if (Encloses(actual, output.GetModule())) return false;
    for (const Pin* destination : output.GetDestinations())
        if (&destination->GetModule() == &actual) return false;
    if (!Detail::HasPin(module, false, *ClassOf(output))) return false;
    // An output in use also needs somewhere to send its signal on: a module with a matching input
    // but no matching output fits only after an unconnected output.
    return output.GetDestinations().GetSize() == 0 || Detail::HasPin(module, true, *ClassOf(output));
}

// Before an instrument only event modules are accepted, after it only audio processors; other
// targets set no category. One suitable pin is enough. Before the target only inputs that already
// have a source are tried, while after it unconnected outputs count as well.
bool CanInsert(const Engine::Group& group, Zove::Module& target, Zove::Module& module, bool after)
{
    const ModuleCategory targetCategory = Detail::GetCategoryWired(target);
    const ModuleCategory category = Detail::GetCategoryWired(module);
    if (!after)
    {
        if (targetCategory == kInstrument && category != kEventGenerator && category != kEventProcessor) return false;
        for (Pin& input : target.GetInputs())
            if (input.GetSource() && CanInsertBefore(group, input, module)) return true;
        return false;
    }
    if (targetCategory == kInstrument && category != kAudioProcessor) return false;
    for (Pin& output : target.GetOutputs())
        if (CanInsertAfter(group, output, module)) return true;
    return false;
}

bool CanInsertBetween(const Pin& source, const Pin& destination, Zove::Module& module)
{
    const Zove::Module& actual = Detail::GetActualModule(module);
    if (Encloses(actual, source.GetModule()) || Encloses(actual, destination.GetModule())) return false;
    // The two ends may differ in class: the input has to match the source and the output the
    // destination.
    return Detail::HasPin(module, false, *ClassOf(source)) && Detail::HasPin(module, true, *ClassOf(destination));
}

bool CanAddParallel(Zove::Module& placed, Zove::Module* candidate)
{
    // Asked without a candidate, nothing can be added.
    if (!candidate) return false;
    const ModuleCategory category = Detail::GetCategoryWired(placed);
    // The candidate is judged by its pins rather than by the category it reports itself.
    return (category == kInstrument || category == kAudioProcessor) && Detail::CheckCategory(*candidate, category);
}

// For each stream class of the old module, the replacement needs at least as many pins as the old
// one has connected. An old module with two stereo outputs, one of them connected, can give way to
// a module with a single stereo output. A class listed twice is merely checked twice.
bool CanReplace(Zove::Module& old, Zove::Module& replacement, bool moving)
{
    if (moving && Encloses(Detail::GetActualModule(replacement), old)) return false;
    std::vector<const Strova::ObjectClass*> classes;
    for (const Pin& pin : old.GetInputs()) classes.push_back(ClassOf(pin));
    for (const Pin& pin : old.GetOutputs()) classes.push_back(ClassOf(pin));
    for (const Strova::ObjectClass* streamClass : classes)
    {
        if (Count(replacement, false, streamClass, false) < Count(old, false, streamClass, true)) return false;
        if (Count(replacement, true, streamClass, false) < Count(old, true, streamClass, true)) return false;
    }
    return true;
}

bool CanReplace(ModulePins candidate, ModulePins required)
{
    for (unsigned i = 0; i < 4; ++i)
        if (candidate[i] < required[i]) return false;
    return true;
}

// Pairs each source with a different connected output of the same class. Greedy pairing is enough,
// because outputs of one class are interchangeable here. A stereo effect in a chain passes, but a
// module fed by events that sends out stereo does not, since no event output can take over its
// source.
bool CanRemove(Zove::Module& module)
{
    const Detail::PinList sources = Detail::CollectSources(module);
    if (sources.Empty()) return true;
    std::vector<Pin*> outputs;
    // Outputs without destinations are left out, so reading the first destination below is valid.
    for (Pin& output : module.GetOutputs())
        if (output.GetDestinations().GetSize()) outputs.push_back(&output);
    if (outputs.empty()) return false;
    std::vector<bool> taken(outputs.size(), false);
    for (Pin* source : sources)
    {
        bool found = false;
        for (size_t i = 0; i < outputs.size() && !found; ++i)
            if (!taken[i] && ClassOf(*outputs[i]->GetDestinations()[0]) == ClassOf(*source)) taken[i] = found = true;
        if (!found) return false;
    }
    return true;
}

namespace Detail
{
ModuleCategory GetCategoryWired(Zove::Module& module)
{
    // Stays 0, kUncategorised, if the module does not write the property.
    ModuleCategory category = 0;
    module.OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<ModuleCategoryTag>::value, Strova::Key()), &category);
    return category;
}

bool HasPin(const CoreModule& module, bool output, const Strova::ObjectClass& streamClass)
{
    return Count(module, output, &streamClass, false) != 0;
}

// Tests what the pins allow, so the categories overlap: a module with event input and output
// passes both as event generator and as event processor. An unknown category fits nothing.
bool CheckCategory(const Zove::Module& module, ModuleCategory category)
{
    switch (category)
    {
    case kUncategorised: return true;
    case kEventGenerator: return HasPin(module, true, Event());
    case kEventProcessor: return HasPin(module, false, Event()) && HasPin(module, true, Event());
    case kInstrument: return HasPin(module, false, Event()) && HasPin(module, true, Stereo());
    case kAudioProcessor: return HasPin(module, false, Stereo()) && HasPin(module, true, Stereo());
    default: return false;
    }
}

// Also true for a module without inputs, as IsHanging is for one without outputs.
bool IsFloating(const Zove::Module& module)
{
    for (const Pin& pin : module.GetInputs())
        if (pin.GetSource()) return false;
    return true;
}

bool IsHanging(const Zove::Module& module)
{
    for (const Pin& pin : module.GetOutputs())
        if (pin.GetDestinations().GetSize()) return false;
    return true;
}

PinList GetPins(Zove::Module& module, bool inputs)
{
    PinList pins;
    for (Pin& pin : inputs ? module.GetInputs() : module.GetOutputs()) pins.Push(&pin);
    return pins;
}

PinList CollectSources(Zove::Module& module)
{
    PinList sources;
    for (Pin& pin : module.GetInputs())
        if (pin.GetSource()) sources.Push(pin.GetSource());
    return sources;
}

Strova::Array<PinList> CollectDestinations(Zove::Module& module)
{
    Strova::Array<PinList> groups;
    // Unconnected outputs are skipped, so positions in the result are not output indices: with
    // outputs 0 and 2 connected, the lists stand at 0 and 1.
    for (Pin& pin : module.GetOutputs())
        if (pin.GetDestinations().GetSize()) groups.Push(CollectDestinations(pin));
    return groups;
}

PinList CollectDestinations(const Pin& pin)
{
    PinList destinations;
    for (Pin* destination : pin.GetDestinations()) destinations.Push(destination);
    return destinations;
}

// Looks for a held module under `Move` and falls back on the module itself when there is none or
// the reference is empty.
Zove::Module& GetActualModule(Zove::Module& module)
{
    Strova::Object* found = nullptr;
    module.OnQueryObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<HeldModule>(), kMove), found);
    if (found && found->IsKindOf(HeldModule::kObjectType))
        if (Zove::Module* moved = static_cast<HeldModule*>(found)->GetValue().Get()) return *moved;
    return module;
}

bool CheckGroup(const Engine::Group& group, const Zove::Module& module) { return IsChild(group, module); }

bool IterateDown(const Engine::Group& group, Pin& pin, const PinCallback& callback, bool destinations, u32& depth)
{
    Path path;
    return WalkPins(group, pin, callback, destinations, depth, path);
}

bool IterateDown(const Engine::Group& group, Zove::Module& module, const ModuleCallback& callback, u32& depth)
{
    Path path;
    return WalkModules(group, module, callback, depth, path);
}

// Resets the caller's depth, which the other two overloads take as their starting value. After a
// stop the start in progress is still walked to its end, but no further starts follow.
bool IterateDown(const Engine::Group& group, const ModuleCallback& callback, u32& depth)
{
    depth = 0;
    for (Pin& input : const_cast<Engine::Group&>(group).GetInputs())
        for (Pin* destination : input.GetDestinations())
        {
            CoreModule& owner = destination->GetModule();
            if (!IsChild(group, owner)) continue;
            Path path;
            if (WalkModules(group, AsZove(owner), callback, depth, path)) return true;
        }
    return false;
}

Pin* AquireDestination(const Engine::Group& group, const Strova::ObjectClass& streamClass)
{
    u32 index = 0;
    for (Pin& output : const_cast<Engine::Group&>(group).GetOutputs())
    {
        // Outputs of other classes count towards the limit too: indices 0 and 1 are searched and
        // the third output ends the loop.
        if (index++ == 2) break;
        Path path;
        if (Pin* found = SearchUp(group, output, streamClass, path)) return found;
    }
    return nullptr;
}
} // namespace Detail
} // namespace Tessaline
