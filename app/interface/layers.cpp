/*
 * Treats the outputs of an event splitter as layers that play instruments, and answers whether
 * layers and wires may be added. Adding and replacing choose the pin and leave placing and audio
 * wiring to the insertion functions; removing disconnects what the layer feeds. The chosen layer
 * is stored in the module's metadata and mirrored in the focused child of its track, so
 * SetSelectedOutput deals with both. CanConnect refuses a wire that would close a loop, and
 * InsertInstrument relies on it before wiring audio.
 */
#include "app/interface/layers.h"

#include "app/interface/edit_private.h"
#include "app/interface/graph_queries.h"
#include "app/interface/insertion.h"
#include "app/interface/removal.h"
#include "engine/groups/key_split.h"
#include "engine/interfaces.h"
#include "strova/system/osx/keys.h"
#include "zove/event_stream.h"

#include <set>

namespace Tessaline
{
using namespace EditPrivate;

namespace
{
// With 15 outputs, all wired, CanAddLayer still allows one more; with 16 it needs one of them to
// be free.
constexpr u32 kMaxLayers = 16;

Pin* OutputAt(Zove::Module& module, u32 index)
{
    for (Pin& output : module.GetOutputs())
        if (index-- == 0) return &output;
    return nullptr;
}

const Engine::Group* ParentGroup(const CoreModule& module)
{
    const CoreModule* parent = module.GetParent();
    if (!parent || !parent->IsKindOf(Engine::Group::kObjectType)) return nullptr;
    return static_cast<const Engine::Group*>(static_cast<const Zove::Module*>(parent));
}

void FocusModule(iGroup& group, Engine::Module& module)
{
    group.SetFocus(module);
    Zove::ConnectConsole(module);
}

// Seen from inside the group: its own inputs give signal and its outputs take it, the reverse of
// its children's pins.
bool IsSource(const Engine::Group& group, const Pin& pin)
{
    const CoreModule& owner = pin.GetModule();
    if (&owner == static_cast<const CoreModule*>(&group)) return pin.IsInput();
    return owner.GetParent() == static_cast<const CoreModule*>(&group) && !pin.IsInput();
}

// Whether the source's module stays out of reach downstream of the destination. Modules found
// clean are not walked again within one question, so diamonds cost one visit each; a loop from
// an older file is not entered twice.
struct Traversal
{
    const CoreModule& source;
    std::set<const CoreModule*> clean;
    std::set<const CoreModule*> path;

    // Say A feeds B and B feeds C. Asking whether C may feed A starts at A, goes on to B and meets
    // C, the source, so the answer is false.
    bool From(const Pin& destination)
    {
        const CoreModule& owner = destination.GetModule();
        if (&owner == &source) return false;
        // A module already on the path is not entered again; the visit under way decides about it.
        if (clean.count(&owner) || !path.insert(&owner).second) return true;
        bool answer = true;
        for (const Pin& output : owner.GetOutputs())
        {
            for (const Pin* next : output.GetDestinations())
                if (!From(*next))
                {
                    answer = false;
                    break;
                }
            if (!answer) break;
        }
        path.erase(&owner);
        if (answer) clean.insert(&owner);
        return answer;
    }
};
} // namespace

bool CanAddLayer(const Zove::Module& split, const Zove::Module* candidate)
{
    if (!candidate || Detail::GetCategoryWired(const_cast<Zove::Module&>(*candidate)) != kInstrument) return false;
    if (!IsEventSplitter(split)) return false;
    for (const Pin& output : split.GetOutputs())
        if (!output.GetDestinations().GetSize()) return true;
    return split.GetOutputs().GetCount() < kMaxLayers;
}

// Takes an unwired output, else a new layer, else the last output, which is then shared. The
// instruments of all layers are passed on, so that the new one is merged with their audio.
void AddLayer(iGroup& interface, Zove::Module& split, Engine::Module& instrument)
{
    iGroup::Transaction step(interface, StepName(L"Add ", instrument));
    Pin* layer = FindPin(split, true, Zove::EventStream::kObjectType, kUnconnected);
    if (!layer)
        if (auto* keySplit = dynamic_cast<Engine::KeySplit*>(&split)) layer = keySplit->AddLayer();
    if (!layer) layer = split.GetOutputs().GetLast();
    if (!layer) return;
    ModuleList instruments;
    if (const Engine::Group* group = ParentGroup(split))
        for (Pin& output : split.GetOutputs()) Detail::CollectInstruments(*group, output, instruments);
    Detail::InsertInstrument(interface, layer, instruments, instrument);
}

// A layer that feeds modules has them disconnected and keeps its output. One that feeds none loses
// the output itself, unless it is the only one. Wires straight to the group's own outputs do not
// count as fed modules.
void RemoveLayer(iGroup& interface, Engine::KeySplit& split, u32 index)
{
    // A layer that does not exist leaves no step behind.
    Pin* layer = OutputAt(split, index);
    if (!layer) return;
    iGroup::Transaction step(interface, Strova::ArrayViewOfType<const wchar_t>(L"Remove Layer"));
    FocusModule(interface, split);
    // Held first: a tidy-up may take a later one away.
    Strova::Array<Held> fed;
    for (Pin* destination : layer->GetDestinations())
        if (&destination->GetModule() != static_cast<const CoreModule*>(ParentGroup(split)))
            fed.Push(Held(&static_cast<Zove::Module&>(destination->GetModule())));
    const bool removed = !fed.Empty();
    for (u32 i = fed.GetSize(); i-- > 0;)
        if (fed[i]->GetParent()) Disconnect(interface, *fed[i], true, !ShiftHeld());
    if (removed) return;
    if (split.GetOutputs().GetCount() >= 2) ChangePinsKeepingWires(split, [&] { split.RemoveLayer(index); });
}

bool CanReplaceLayer(const Zove::Module&, u32, const Zove::Module* candidate)
{
    return candidate && Detail::GetCategoryWired(const_cast<Zove::Module&>(*candidate)) == kInstrument;
}

// If the layer plays instruments, the first gives its place to the new one and the rest are
// disconnected. Null, an index past the outputs or a split outside a group changes nothing.
void ReplaceLayer(iGroup& interface, Zove::Module& split, u32 index, Engine::Module* instrument)
{
    Pin* layer = OutputAt(split, index);
    const Engine::Group* group = ParentGroup(split);
    if (!layer || !instrument || !group) return;
    iGroup::Transaction step(interface, Strova::ArrayViewOfType<const wchar_t>(L"Replace Layer"));
    ModuleList instruments;
    Detail::CollectInstruments(*group, *layer, instruments);
    if (!instruments.Empty())
    {
        Strova::Array<Held> held;
        for (Zove::Module* listed : instruments) held.Push(Held(listed));
        Detail::Replace<true>(interface, *instruments[0], *instrument);
        // Stops short of index 0, which was just replaced: with three instruments it handles 2,
        // then 1.
        for (u32 i = instruments.GetSize(); i-- > 1;)
            if (instruments[i]->GetParent()) Disconnect(interface, *instruments[i], true, !ShiftHeld());
    }
    else
    {
        // Stays at the layer unless the walk meets a module with outputs, behind which the
        // instrument then goes.
        Pin* candidate = layer;
        Detail::IterateDown(
            *group, *layer,
            [&](Pin& destination)
            {
                CoreModule& owner = destination.GetModule();
                if (!owner.GetOutputs().GetCount()) return Detail::kContinue;
                if (!destination.GetDestinations().GetSize())
                {
                    candidate = owner.GetOutputs().GetFirst();
                    return Detail::kStop;
                }
                candidate = owner.GetOutputs().GetLast();
                return Detail::kContinue;
            },
            true, Detail::g_iterate_level);
        InsertAfter(interface, *candidate, *instrument);
    }
    if (split.IsKindOf(Engine::Module::kObjectType))
        SetSelectedOutput(interface, static_cast<Engine::Module&>(split), static_cast<Strova::u16>(index));
}

// The choice is stored even for an index without an output, and the module itself then gets the
// focus. Otherwise its track follows the output's first destination, or loses its focused child if
// there is no destination or that module has no track.
void SetSelectedOutput(iGroup& interface, Engine::Module& module, Strova::u16 index)
{
    AbstractSelection::BulkAction batch(interface);
    // Brought up to date before the choice is stored: the refresh drops `Dest` above a focus
    // that still sits below the module.
    interface.Refresh();
    const u32 wide = index;
    // Lowest byte first: index 258 is stored as 2, 1, 0, 0.
    const Strova::u8 bytes[4] = {Strova::u8(wide), Strova::u8(wide >> 8), Strova::u8(wide >> 16), Strova::u8(wide >> 24)};
    StoreBytes(module.GetMetaData(), kDest, Strova::ArrayViewOfType<const Strova::u8>(bytes, 4));
    Pin* output = OutputAt(module, wide);
    if (!output)
    {
        FocusModule(interface, module);
        return;
    }
    iTrack* track = interface.GetTrack(module);
    if (!track) return;
    if (output->GetDestinations().GetSize())
        if (iTrack* child = interface.GetTrack(static_cast<const Zove::Module&>(output->GetDestinations()[0]->GetModule())))
        {
            track->SetFocusedChild(*child);
            return;
        }
    track->ClearFocusedChild();
}

// The pins may come in either order, but one must be a source and the other a destination within
// the group, both of one stream class.
bool CanConnect(const Engine::Group& group, const Pin& a, const Pin& b)
{
    if (a.GetStreamClass().record != b.GetStreamClass().record) return false;
    const bool aSource = IsSource(group, a), bSource = IsSource(group, b);
    if (aSource == bSource) return false;
    const Pin& source = aSource ? a : b;
    const Pin& destination = aSource ? b : a;
    if (&source.GetModule() == static_cast<const CoreModule*>(&group)) return true;
    Traversal traversal{source.GetModule(), {}, {}};
    return traversal.From(destination);
}
} // namespace Tessaline
