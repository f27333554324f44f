#pragma once
#include "engine/players/event_player.h"
#include "engine/tests/support.h"
#include "engine/players/event_player_private.h"

#include <vector>

namespace PlayerTest
{
using Tessaline::Engine::EventPlayer;

// A player in a patch at 44100 Hz and 384 ticks per beat, with its block routine driven by hand.
struct Rig
{
    Rig();
    ~Rig();

    // The routine and data the next connection would get.
    void Refresh();
    // Runs one block with these input events (clock events and others, in time order).
    void Run(Strova::u32 frames, const std::vector<Zove::ClockEvent>& clocks,
             const std::vector<Zove::ControlEvent>& others = {});
    // A clock event of tempo 2 beats per second at an offset.
    static Zove::ClockEvent Clock(Strova::u16 offset, Strova::u32 word) { return Zove::ClockEvent(offset, 2.0f, word); }

    EngineTest::Patch patch;
    EventPlayer* player;
    Tessaline::Engine::iComponent::ProcessFunction process = nullptr;
    Strova::Reference<Strova::Object> data;
    Strova::Reference<Zove::EventStream, false> input;
    Strova::Reference<Zove::EventStream, false> output;
    // What the last block produced.
    std::vector<Zove::ControlEvent> events;
    // Heap allocations the routine made in the last block.
    Strova::u64 allocations = 0;
};

// One note per call, at the time with length and velocity.
EventPlayer::Event Note(Strova::u8 note, Strova::u32 time, Strova::u32 length, float value = 1.0f);
} // namespace PlayerTest
