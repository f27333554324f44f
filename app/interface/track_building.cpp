// Turning a group's module graph into its track tree: one track per module a source reaches,
// merge points moved under the nearest common ancestor of their feeders, sibling lists
// ordered for the views, and the focus list rewritten along the focused path.
#include "app/interface/structure.h"
#include "app/interface/structure_private.h"

#include "strova/file/stream.h"

#include <set>
#include <unordered_map>

namespace Tessaline
{
using Strova::u32;

// Calls of the merge shuffle within one merge resolution; the bound keeps graphs with many
// parallel paths from being walked without end.
u32 gFbBlockHack = 0;

namespace
{
// The counter is raised before it is compared, so 1024 calls do their work and later ones return
// at once. Running into the bound does not count as a failure: merges keep the place they have by
// then.
constexpr u32 kShuffleBound = 1024;

using Strova::Detail::Heap;
using MergeMap = std::map<iTrack*, std::vector<iTrack*>>;
// Tracks on the walk's current path: a loop from an older file stops where it closes.
using Path = std::set<const void*>;

// Keeps a place on the path for as long as the call that made the mark. entered is false when the
// place was on the path already, which means a loop has closed. Reaching the same place again by
// another path, after the first call has ended, is allowed.
struct PathMark
{
    PathMark(Path& path, const void* place) : path(path), place(place), entered(path.insert(place).second) {}
    ~PathMark()
    {
        // Only the mark that added the place may take it off. An inner mark doing so would open
        // the loop again for the outer walk.
        if (entered) path.erase(place);
    }
    Path& path;
    const void* place;
    bool entered;
};

// True for direct children only. The group is not its own child, so walks that reach its own pins
// stop there.
bool IsChild(const Engine::Group& group, const Zove::Core::Module& module)
{
    return module.GetParent() == static_cast<const Zove::Core::Module*>(&group);
}

// A connection from the group's own input counts too, so false means that nothing at all feeds the
// module.
bool HasConnectedInput(const Zove::Core::Module& module)
{
    for (const Zove::Core::Pin& pin : module.GetInputs())
        if (pin.GetSource()) return true;
    return false;
}

bool HasConnectedOutput(const Zove::Core::Module& module)
{
    for (const Zove::Core::Pin& pin : module.GetOutputs())
        if (pin.GetDestinations().GetSize()) return true;
    return false;
}

// Null for a module without a track, such as the group itself or one not reached yet. Build relies
// on this to tell the first meeting from a later one.
iTrack* TrackOf(iGroup::TrackMap& tracks, const Zove::Core::Module& module)
{
    const auto found = tracks.find(static_cast<const Zove::Module*>(&module));
    return found == tracks.end() ? nullptr : found->second;
}

// The modules seen by the source walk, spread over 32 buckets by unique ID.
class ModuleMap
{
public:
    // True when the module was already there; marks it otherwise.
    bool Visit(const Engine::Module& module)
    {
        // The low five bits choose the bucket: IDs 5 and 37 both land in bucket 5. The pointer
        // therefore decides, not the bucket.
        auto& bucket = m_buckets[module.GetUID() & 31];
        for (const Engine::Module* seen : bucket)
            if (seen == &module) return true;
        bucket.push_back(&module);
        ++m_count;
        return false;
    }

private:
    std::vector<const Engine::Module*> m_buckets[32];
    u32 m_count = 0;
};

// Null for modules of another kind; the test has to come before the downcast.
Engine::Module* AsModule(Zove::Core::Module& module)
{
    return module.IsKindOf(Engine::Module::kObjectType) ? static_cast<Engine::Module*>(static_cast<Zove::Module*>(&module))
                                                        : nullptr;
}

// Climbs to whatever feeds the module and adds those that nothing feeds. In a closed loop, with A
// feeding B and B feeding A, both are fed, so neither becomes a source.
void CollectFrom(Engine::Group& group, Zove::Core::Module& module, ModuleMap& visited, Strova::Array<Engine::Module*>& sources)
{
    Engine::Module* engine = AsModule(module);
    // Visit stands last because it also marks the module; one outside the group must not be
    // marked. Marking before the climb is what ends a loop.
    if (!engine || !IsChild(group, module) || visited.Visit(*engine)) return;
    bool fed = false;
    for (Zove::Core::Pin& pin : module.GetInputs())
        if (Zove::Core::Pin* source = pin.GetSource())
        {
            // Set even when the feeder lies outside the group: a module behind a group input is no
            // source here, since GetSources has added it already.
            fed = true;
            CollectFrom(group, source->GetModule(), visited, sources);
        }
    if (!fed) sources.Push(engine);
}

// The state of one rebuild. Build fills the tracks and merges, ResolveMergers gives the merges
// their place, and the sort passes order the siblings, which needs the final containers.
struct Builder
{
    iGroup& group;
    Engine::Group& owner;
    iGroup::TrackMap& tracks;
    MergeMap merges;
    std::vector<iTrack*> generators;
    std::vector<iTrack*> deadEnds;

    void Build(iTrack& track, Engine::Module& module)
    {
        // Entered before the outputs are followed, so that a loop leading back here finds the
        // track and does not build it again.
        tracks[&module] = &track;
        for (Zove::Core::Pin& pin : module.GetOutputs())
            for (Zove::Core::Pin* destination : pin.GetDestinations())
            {
                Zove::Core::Module& next = destination->GetModule();
                if (iTrack* seen = TrackOf(tracks, next))
                {
                    iTrack::Private::SetMerge(*seen);
                    // The index alone creates the entry, with no feeders yet, and changes nothing
                    // on a further meeting. ResolveMergers fills it once all tracks exist.
                    merges[seen];
                    continue;
                }
                Engine::Module* engine = AsModule(next);
                if (!engine || !IsChild(owner, next)) continue;
                Strova::Reference<iTrack> child(new (Heap()) iTrack(group, engine));
                // Appended before Build goes on, so the parent chain above each track is complete
                // while its own outputs are followed.
                track.GetBranches().Append(*child);
                Build(*child, *engine);
            }
    }

    // Both searches start at the tracks themselves, so the result can be one of them: for a track
    // and its own descendant it is the upper one, and for the same track twice it is that track.
    // Null means they share no tree.
    static iTrack* FindCommonParent(iTrack& a, iTrack& b)
    {
        for (iTrack* x = &a; x; x = x->GetParent())
            for (iTrack* y = &b; y; y = y->GetParent())
                if (x == y) return x;
        return nullptr;
    }

    // Follows the outputs below a merge and lifts each later merge it meets to the level above
    // their common track, so that a merge stands outside the one feeding it. Ordinary tracks on
    // the way are only walked through.
    void ShuffleDown(iTrack& merge, bool& failed, Path& path)
    {
        if (++gFbBlockHack > kShuffleBound) return;
        PathMark mark(path, &merge);
        if (!mark.entered) return;
        for (Zove::Core::Pin& pin : merge.GetModule()->GetOutputs())
            for (Zove::Core::Pin* destination : pin.GetDestinations())
            {
                iTrack* next = TrackOf(tracks, destination->GetModule());
                if (!next) continue;
                if (!next->IsMerge() || LiesInside(*next, merge.GetMerged()))
                {
                    ShuffleDown(*next, failed, path);
                    continue;
                }
                iTrack* common = FindCommonParent(merge, *next);
                iTrack* parent = common ? common->GetParent() : nullptr;
                // The next merge already stands at the level it needs, so only what lies below it
                // remains to be walked.
                if (parent && LiesInside(*next, parent->GetMerged()))
                {
                    ShuffleDown(*next, failed, path);
                    continue;
                }
                iTrack* target = parent;
                if (!target)
                {
                    // The merge lies above the root: a new root goes above the old one.
                    Strova::Reference<iTrack> root(new (Heap()) iTrack(group, nullptr));
                    // The old root has to be read and appended before SetRoot puts the new one in
                    // its place.
                    root->GetBranches().Append(group.GetRootTrack());
                    iGroup::Private::SetRoot(group, *root);
                    target = root.Get();
                }
                // Hanging a track under its own descendant would close a ring of parents, so the
                // move is left out and the failure noted, while the walk goes on below.
                if (IsAncestor(*next, *target))
                    failed = true;
                else
                    target->GetMerged().Append(*next);
                ShuffleDown(*next, failed, path);
            }
    }

    bool ResolveMergers()
    {
        gFbBlockHack = 0;
        if (merges.empty()) return true;
        // Feeders are gathered after the whole graph is built, since a feeder may get its track
        // later than the merge. Sources without a track, such as the group's own inputs, are left
        // out.
        for (auto& [merge, feeders] : merges)
            for (Zove::Core::Pin& pin : merge->GetModule()->GetInputs())
                if (Zove::Core::Pin* source = pin.GetSource())
                    if (iTrack* feeder = TrackOf(tracks, source->GetModule())) feeders.push_back(feeder);
        bool failed = false;
        for (auto& [merge, feeders] : merges)
        {
            if (feeders.empty()) continue;
            iTrack* common = feeders.front();
            // Folds the feeders pairwise. E1 and E2 under S give S, and a third feeder beside S
            // would lead on to the track above both.
            for (size_t i = 1; i < feeders.size() && common; ++i) common = FindCommonParent(*common, *feeders[i]);
            if (!common || IsAncestor(*merge, *common))
                failed = true;
            else
                common->GetMerged().Append(*merge);
        }
        // The shuffle runs only when all merges found a place. The caller skips the sort passes on
        // false.
        if (failed) return false;
        bool shuffleFailed = false;
        for (auto& entry : merges)
        {
            Path path;
            ShuffleDown(*entry.first, shuffleFailed, path);
        }
        return !shuffleFailed;
    }

    // The ordering passes meet a track again over every further path to it (a stack of
    // parallel paths has exponentially many). What a visit does depends only on the graph: a
    // revisit of the upward pass moves the same tracks to the end again, in the same order, and
    // a revisit of the downward pass finds its tracks placed and lists the same dead ends. So
    // each track's visit is kept and replayed, with the same result.
    using Sequence = std::vector<iTrack*>;

    // Drops all but the last occurrence of each track: a track's final place follows its last move.
    void KeepLast(Sequence& sequence)
    {
        // A new generation makes all former stamps stale, so the map need not be cleared. It is
        // raised before use, so the 0 of a new entry never matches.
        ++m_generation;
        Sequence kept;
        kept.reserve(sequence.size());
        // Going backward meets the last occurrence first: X, W, X keeps the final X, then W, and
        // the reversed copy below gives W, X.
        for (auto it = sequence.rbegin(); it != sequence.rend(); ++it)
        {
            u32& stamp = m_stamps[*it];
            if (stamp == m_generation) continue;
            stamp = m_generation;
            kept.push_back(*it);
        }
        sequence.assign(kept.rbegin(), kept.rend());
    }

    // Places everything that feeds the track first and the track itself last, so that among
    // siblings a feeder comes to stand before what it feeds. Returns the moves made, in order.
    const Sequence& SortUpFrom(iTrack& track, Path& path)
    {
        static const Sequence kNone;
        if (const auto found = upward.find(&track); found != upward.end())
        {
            for (iTrack* moved : found->second)
            {
                iTrack::Private::SetPlaced(*moved);
                iTrack::Private::MoveToEnd(*moved);
            }
            return found->second;
        }
        PathMark mark(path, &track);
        // The loop has closed on a track whose visit is still running; that outer visit will place
        // it.
        if (!mark.entered) return kNone;
        Sequence moves;
        if (Engine::Module* module = track.GetModule())
        {
            for (Zove::Core::Pin& pin : module->GetInputs())
            {
                const Sequence& above = SortUp(pin, path);
                moves.insert(moves.end(), above.begin(), above.end());
            }
        }
        else if (iTrack* parent = track.GetParent())
        {
            const Sequence& above = SortUpFrom(*parent, path);
            moves.insert(moves.end(), above.begin(), above.end());
        }
        iTrack::Private::SetPlaced(track);
        iTrack::Private::MoveToEnd(track);
        moves.push_back(&track);
        KeepLast(moves);
        // The returned reference names a map entry, which later insertions into a std::map leave
        // where it is.
        return upward[&track] = std::move(moves);
    }

    // A pin without a source, or one fed by the group's own input, has no track above it and ends
    // the climb.
    const Sequence& SortUp(Zove::Core::Pin& pin, Path& path)
    {
        static const Sequence kNone;
        Zove::Core::Pin* source = pin.GetSource();
        if (!source) return kNone;
        if (iTrack* track = TrackOf(tracks, source->GetModule())) return SortUpFrom(*track, path);
        return kNone;
    }

    // The dead ends a visit lists, in order.
    const Sequence& SortDownFrom(iTrack& track, Zove::Core::Module& owner, Path& path)
    {
        static const Sequence kNone;
        if (const auto found = downward.find(&track); found != downward.end())
        {
            // A replay has to list the dead ends again as a full visit would, because their later
            // moves follow this order.
            deadEnds.insert(deadEnds.end(), found->second.begin(), found->second.end());
            return found->second;
        }
        PathMark mark(path, &track);
        if (!mark.entered) return kNone;
        Sequence listed;
        // An output wired to the group's output counts as connected, so a dead end is a track that
        // leads nowhere at all.
        if (!HasConnectedOutput(owner))
        {
            deadEnds.push_back(&track);
            listed.push_back(&track);
        }
        if (Engine::Module* module = track.GetModule())
            for (Zove::Core::Pin& output : module->GetOutputs())
            {
                const Sequence below = SortDown(output, path);
                listed.insert(listed.end(), below.begin(), below.end());
            }
        // Tracks placed by the upward pass keep their order. Only those that no group output leads
        // up to are moved here, after everything below them has been visited.
        if (!track.IsPlaced())
        {
            iTrack::Private::SetPlaced(track);
            iTrack::Private::MoveToEnd(track);
        }
        KeepLast(listed);
        return downward[&track] = std::move(listed);
    }

    // Returns a value because the list is joined from several destinations. Destinations without a
    // track, such as the group's outputs, are passed over.
    Sequence SortDown(Zove::Core::Pin& pin, Path& path)
    {
        Sequence listed;
        for (Zove::Core::Pin* destination : pin.GetDestinations())
            if (iTrack* track = TrackOf(tracks, destination->GetModule()))
            {
                const Sequence& below = SortDownFrom(*track, destination->GetModule(), path);
                listed.insert(listed.end(), below.begin(), below.end());
            }
        return listed;
    }

    // Both maps hold results that are valid only while the graph and the containers stay as they
    // are, so they live no longer than the builder.
    std::map<const iTrack*, Sequence> upward;
    std::map<const iTrack*, Sequence> downward;
    std::unordered_map<const iTrack*, u32> m_stamps;
    u32 m_generation = 0;
};
} // namespace

// Modules fed by the group's inputs come first, in pin order, then those that nothing feeds, in
// child order. This is the order in which the root gets its branches.
Strova::Array<Engine::Module*> iGroup::Private::GetSources(Engine::Group& group)
{
    Strova::Array<Engine::Module*> sources;
    ModuleMap visited;
    for (Zove::Core::Pin& input : group.GetInputs())
        for (Zove::Core::Pin* destination : input.GetDestinations())
        {
            Zove::Core::Module& owner = destination->GetModule();
            Engine::Module* engine = AsModule(owner);
            // An input wired straight to an output of the group has the group itself as owner and
            // is skipped. visited is shared with the second pass, so a module is added once at
            // most.
            if (&owner == static_cast<Zove::Core::Module*>(&group) || !engine || visited.Visit(*engine)) continue;
            sources.Push(engine);
        }
    for (Zove::Core::Module* child = group.GetFirst(); child; child = child->GetNext())
        CollectFrom(group, *child, visited, sources);
    return sources;
}

void iGroup::Private::Rebuild(iGroup& group)
{
    // Cleared first, so that no entry goes on naming a track of the old tree.
    group.m_tracks.clear();
    group.m_root = new (Heap()) iTrack(group, nullptr);
    // The values go by the order of the members in Builder; a member added or moved there has to
    // be matched here.
    Builder builder{group, *group.m_group, group.m_tracks, {}, {}, {}, {}, {}, {}, 0};
    for (Engine::Module* source : GetSources(*group.m_group))
    {
        // A source may have been built on the way down from an earlier one. If two group inputs
        // feed X and W, and X also feeds W, W already has its track when its turn comes.
        if (group.GetTrack(*source)) continue;
        Strova::Reference<iTrack> track(new (Heap()) iTrack(group, source));
        group.m_root->GetBranches().Append(*track);
        builder.Build(*track, *source);
        if (!HasConnectedInput(*source)) builder.generators.push_back(track.Get());
    }
    if (builder.ResolveMergers())
    {
        Path path;
        // Up before down: the downward pass moves only tracks that are still unplaced, so the
        // order leading to the group's outputs has to be settled first.
        for (Zove::Core::Pin& output : group.m_group->GetOutputs()) builder.SortUp(output, path);
        for (Zove::Core::Pin& input : group.m_group->GetInputs()) builder.SortDown(input, path);
    }
    // Dead ends go behind their other siblings, and the generators below go behind those. Swapping
    // the two loops would change the order of the views.
    for (iTrack* track : builder.deadEnds)
    {
        iTrack::Private::SetPlaced(*track);
        iTrack::Private::MoveToEnd(*track);
    }
    for (iTrack* track : builder.generators)
    {
        iTrack::Private::SetPlaced(*track);
        iTrack::Private::MoveToEnd(*track);
    }
    // Comes last because it reads the containers, which are final only now.
    ResolveFocus(group);
}

// Walks from the focused track to the root and puts each track in the list in place of its
// siblings. Without a focus, or with one that has no track, the list stays as it is.
void iGroup::Private::ResolveFocus(iGroup& group)
{
    Engine::Module* focus = group.GetFocus();
    iTrack* track = focus ? group.GetTrack(*focus) : nullptr;
    while (track)
    {
        iTrack::Container* container = track->GetContainer();
        if (container)
            for (const auto& sibling : container->tracks) RemoveFromFocusList(group, sibling->GetUID());
        // A track in a container was taken out just above and is added again here. The test
        // matters for the root, which has no container: its 0 must not be listed twice.
        if (!InFocusList(group, track->GetUID())) group.m_focusList.Push(track->GetUID());
        if (!container || !container->owner) break;
        track = container->owner;
        // A stored destination outranks the focus list when the focused child is asked for, so it
        // has to go from every module above the focus. The focused module keeps its own.
        if (Engine::Module* module = track->GetModule())
            module->GetMetaData().OnRemoveObject(
                Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::File::ByteArray>(), kDest));
    }
}

// Rebuilds when the structure changed, resolves just the focus for other pending flags, and
// otherwise leaves all tracks untouched, so pointers to them stay good.
void iGroup::Refresh()
{
    const u32 flags = m_pending;
    // Cleared before the work starts, so that flags raised during it stay for the next refresh.
    m_pending = 0;
    // Inside an edit the notifications wait for its end, but a tree read meanwhile (where a
    // removed module's focus goes) must not name modules that are gone already.
    const u32 count = m_childCounter->GetChangeCount();
    if ((flags & kStructureChanged) || count != m_builtCount)
    {
        // Recorded before the rebuild, so a Refresh reached from inside it does not see the same
        // change and start over.
        m_builtCount = count;
        Private::Rebuild(*this);
    }
    else if (flags)
        Private::ResolveFocus(*this);
}
} // namespace Tessaline
