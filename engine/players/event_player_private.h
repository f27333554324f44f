#pragma once
#include "engine/players/event_player.h"

namespace Tessaline::Engine
{
namespace PlayerDetail
{
using Strova::u16;
using Strova::u32;
using Strova::u8;
inline Strova::Detail::Allocator& Heap() { return *Strova::Detail::kStandardAllocator; }
} // namespace PlayerDetail

class EventPlayer::Private
{
public:
    // The general entry of the live ring that PlayNote and ReleaseNote specialise.
    static void QueueEvent(EventPlayer& player, const Zove::ControlEvent& event) { player.Queue(event); }
    // The audio thread reads the index while the main thread sets it.
    static void SetCurrentIndex(EventPlayer& player, Strova::u32 index)
    {
        __atomic_store_n(&player.m_current, static_cast<Strova::u8>(index), __ATOMIC_RELAXED);
    }
    template <bool kLive, bool kRecording, bool kThru, bool kSong> static void OnProcess(iComponent::ProcessInfo& info);
    static iComponent::ProcessFunction GetRoutine(Strova::u8 flags);
    static Strova::u32 GetLiveRead(const EventPlayer& player) { return __atomic_load_n(&player.m_liveRead, __ATOMIC_ACQUIRE); }
    static Strova::u32 GetHangingCount(const EventPlayer& player) { return player.m_hangingCount; }
    static Strova::u32 GetSamplesPerTick(const EventPlayer& player) { return player.m_samplesPerTick; }
};
} // namespace Tessaline::Engine
