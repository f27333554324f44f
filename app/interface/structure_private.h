#pragma once
#include "app/interface/structure.h"

namespace Tessaline
{
class iGroup::Private
{
public:
    // Called by the group's property store (1 reset, 2 decoded, 3 about to be encoded), and
    // with 2 when an interface is made.
    static void OnGroupNotification(iGroup& group, Strova::u32 code);
    static void OnSelfNotification(iGroup& group, Strova::u32 flags);
    static void Revalidate(iGroup& group);
    // Sets the selection's focus inside one batch, raising flag 4 when it changed.
    static void FocusModule(iGroup& group, Engine::Module& module);
    static void Rebuild(iGroup& group);
    static void ResolveFocus(iGroup& group);
    static Strova::Array<Engine::Module*> GetSources(Engine::Group& group);
    static void RemoveFromFocusList(iGroup& group, Strova::u32 uid);
    static bool InFocusList(const iGroup& group, Strova::u32 uid);
    static Strova::Array<Strova::u32>& FocusList(iGroup& group) { return group.m_focusList; }
    static iGroup::TrackMap& Tracks(iGroup& group) { return group.m_tracks; }
    static void SetRoot(iGroup& group, iTrack& root) { group.m_root = &root; }
};

class iTrack::Private
{
public:
    static void SetMerge(iTrack& track) { track.m_merge = 1; }
    static void SetPlaced(iTrack& track) { track.m_placed = 1; }
    // Unlinks the track and appends it again at the end of its container.
    static void MoveToEnd(iTrack& track);
    // The branch (or merged track) that the focus list names, else the first.
    static iTrack* FollowFocusList(const iTrack& track, const Container& container);
};

// Whether some container on the way from the track up to the root is that container.
bool LiesInside(const iTrack& track, const iTrack::Container& container);
// Whether a is b or one of b's ancestors.
bool IsAncestor(const iTrack& a, const iTrack& b);
} // namespace Tessaline
