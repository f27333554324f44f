#pragma once
#include "zirv/maps.h"

namespace Zirv
{
// The loop played in time: the loop player (kPhrase false) follows the host's clock position;
// the phrase player runs while a key is held, each key starting the phrase at its slice, with
// kRing letting the sounding slice ring on keys outside the map. With kLoops every start
// silences the sampler first, so looping slices never pile up. Ticks are 1/384 beat, one a
// clock event. The handlers allocate nothing: the 128 note slots are linked in place.
template <bool kPhrase, bool kRing, bool kLoops> class EngineImpl::Player : public AbstractMap
{
public:
    static constexpr u32 kTicksPerBeat = 384;
    // A key whose slice lies nearer than this to the running position does not jump.
    static constexpr u32 kJumpDistance = 48;
    static constexpr u32 kNone = 0xFFFFFFFFu;
    // Slot 127 also carries group auditions.
    static constexpr u32 kAuditionSlot = 127;

    struct Note
    {
        Note* prev = nullptr;
        Note* next = nullptr;
        bool linked = false;
        u32 key = 0;
        float level = 0.0f;
        u32 position = kNone;
    };

    Player(EngineImpl& engine, const SliceMap& slices);

    void OnClock(Sampler::GroupList groups, const Zove::ClockEvent& event) override;
    void OnNoteOn(Sampler::GroupList groups, const Zove::ControlEvent& event) override;
    void OnNoteOff(Sampler::GroupList groups, const Zove::ControlEvent& event) override;
    void OnTriggerGroup(Group& group, const Zove::ControlEvent& event) override;
    void OnReleaseGroup(Group& group, const Zove::ControlEvent& event) override;
    void OnBlock() override;

    bool IsStopped() const { return stopped != 0; }
    // The position the player follows, or all ones while stopped.
    u32 GetPosition() const { return *current; }

    Strova::Sequence<u32, ZoneRef> phrase;
    s32 keyTable[128];
    u8 pendingJump = 0;
    u32 loopTicks = 1;
    float velocity = 1.0f;
    Group* lastGroup = nullptr;
    Note notes[128];
    Note* heldHead = nullptr;
    u32 heldCount = 0;
    u32 stopped = kNone;
    u32 stoppedMarker = kNone;
    const u32* current = &stoppedMarker;
    u32 comparisonPosition = kNone;
    // The external input's transport (null without one) and what it was at the last block: the
    // loop player silences its looping slices on the block the host stops in, as the notice of
    // the stop comes on the UI clock, which some hosts never run.
    const u32* hostPlaying = nullptr;
    u32 wasPlaying = 0;

private:
    void Start(Zone& zone);
    void Stop();
    void ChokeLast();
    // A key without a slice stops the phrase (the sounding slice rings with kRing): true then.
    bool StopWithoutSlice(s32 entry);
    bool Near(u32 tick) const;
    void Jump(const u32& position, Group& group);
    void Link(Note& note);
    void Unlink(Note& note);
    void UnlinkAll();
};
} // namespace Zirv
