#pragma once
#include "strova/system/base/atomic.h"
#include "engine/players/event_player.h"

namespace Tessaline::Engine
{
namespace PlayerDetail
{
using Strova::u16;
using Strova::u32;
using Strova::u8;
using Strova::Detail::Heap;
} // namespace PlayerDetail

class EventPlayer::Private
{
public:
    // The general entry of the live ring that PlayNote and ReleaseNote specialise.
    static void QueueEvent(EventPlayer& player, const Zove::ControlEvent& event) { player.Queue(event); }
    // The audio thread reads the index while the main thread sets it.
    static void SetCurrentIndex(EventPlayer& player, Strova::u32 index)
    {
        Strova::System::AtomicStore(player.m_current, static_cast<Strova::u8>(index), Strova::System::kRelaxed);
    }
    template <bool kLive, bool kRecording, bool kThru, bool kSong> static void OnProcess(iComponent::ProcessInfo& info);
    static iComponent::ProcessFunction GetRoutine(Strova::u8 flags);
    static Strova::u32 GetLiveRead(const EventPlayer& player) { return Strova::System::AtomicLoad(player.m_liveRead, Strova::System::kAcquire); }
    static Strova::u32 GetHangingCount(const EventPlayer& player) { return player.m_hangingCount; }
    static Strova::u32 GetSamplesPerTick(const EventPlayer& player) { return player.m_samplesPerTick; }
};
} // namespace Tessaline::Engine
