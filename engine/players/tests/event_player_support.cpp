/*
 * Drives an EventPlayer's block routine by hand, so that a test can run single blocks and look at
 * what comes out. The constructor sets sample rate and resolution on the network and then on the
 * player, and fetches the routine once; Run feeds it events and collects the result. Run uses the
 * routine and data as last fetched and does not refresh them itself.
 */
#include "event_player_support.h"

#include "testing/allocation_guard.h"
#include "zove/network.h"

namespace PlayerTest
{
using Strova::u32;

Rig::Rig()
{
    patch.network->SetVariable(Zove::kSampleRate, DSP::Integral32(44100.0f));
    patch.network->SetVariable(Zove::kPPQ, DSP::Integral32(384u));
    Zove::Transaction edit(*patch.network);
    player = new (EngineTest::Heap()) EventPlayer(*patch.network);
    player->Attach(patch.network->GetRoot().GetOwnAccess());
    player->OnSetVariable(Zove::kSampleRate, DSP::Integral32(44100.0f));
    player->OnSetVariable(Zove::kPPQ, DSP::Integral32(384u));
    input = new (EngineTest::Heap()) Zove::EventStream();
    output = new (EngineTest::Heap()) Zove::EventStream();
    Refresh();
}

Rig::~Rig() = default;

void Rig::Refresh() { player->GetComponent().OnRefresh(process, data); }

void Rig::Run(u32 frames, const std::vector<Zove::ClockEvent>& clocks, const std::vector<Zove::ControlEvent>& others)
{
    // Events of the last block would otherwise go in again.
    input->OnClear();
    for (const auto& clock : clocks)
        input->Insert(clock);
    for (const auto& other : others)
        input->Insert(other);
    Zove::Core::Stream* ins[1] = {input.Get()};
    Zove::Core::Stream* outs[1] = {output.Get()};
    Tessaline::Engine::iComponent::ProcessInfo info{player, ins, 1, outs, 1, frames, &player->GetComponent(), process, data.Get()};
    {
        // The guard counts the routine alone; filling the vector below allocates too and has to
        // stay outside its scope.
        Testing::AllocationGuard guard;
        process(info);
        allocations = guard.GetCount();
    }
    events.clear();
    for (u32 i = 0; i < output->GetCount(); ++i)
    {
        const Zove::Event& e = output->Get(i);
        if (e.type == Zove::kEventClock) continue;
        events.push_back(static_cast<const Zove::ControlEvent&>(e));
    }
}

EventPlayer::Event Note(Strova::u8 note, u32 time, u32 length, float value)
{
    EventPlayer::Event event;
    event.note = note;
    event.time = time;
    event.length = length;
    event.value = value;
    return event;
}
} // namespace PlayerTest
