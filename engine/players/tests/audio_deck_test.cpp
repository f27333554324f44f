#include "../../tests/support.h"
#include "engine/players/audio_deck_private.h"
#include "engine/players/sample_info.h"
#include "testing/allocation_guard.h"
#include "zove/network.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using Strova::u32;
using Tessaline::Engine::AudioDeck;
using Tessaline::Engine::AudioPlayer;
using Tessaline::Engine::DrennPlayer;

namespace
{
Strova::Reference<DSP::Sample, false> Tone(double seconds, float tempo = 0.0f, float rate = 44100.0f)
{
    const u32 frames = static_cast<u32>(seconds * rate);
    Strova::Reference<DSP::Sample, false> sample(
        new (EngineTest::Heap()) DSP::Sample(Strova::Array<wchar_t>(L"tone"), rate, 2, frames));
    for (u32 i = 0; i < frames; ++i)
        sample->GetChannel(0)[i] = sample->GetChannel(1)[i] = float(i % 100) / 100.0f;
    Tessaline::Lirrow::GetSampleInfo(*sample).tempo = tempo;
    return sample;
}

struct Rig
{
    Rig()
    {
        library = DSP::AquireLibrary(*patch.pool, &DSP::Sample::Create);
        Zove::Transaction edit(*patch.network);
        ext = new (EngineTest::Heap()) Zove::ExtIn(*patch.network);
        ext->Attach(patch.network->GetRoot().GetOwnAccess());
        ext->playing = 1;
        deck = AudioDeck::Create(*patch.network);
        deck->Attach(patch.network->GetRoot().GetOwnAccess());
        deck->OnSetVariable(Zove::kSampleRate, DSP::Integral32(44100.0f));
        deck->OnSetVariable(Zove::kPPQ, DSP::Integral32(384u));
        out.OnSetVariable(Zove::kBufferSize, DSP::Integral32(256u));
    }
    // The patterns hold samples of the library: the network goes first.
    ~Rig()
    {
        processor = Strova::Reference<Strova::Object>();
        patch.network = nullptr;
        library = Strova::Reference<Strova::Object>();
    }

    AudioDeck::Processor& Refresh()
    {
        deck->GetComponent().OnRefresh(process, processor);
        return deck->GetProcessor();
    }
    void Run(u32 frames, const std::vector<Zove::ClockEvent>& clocks)
    {
        in.OnClear();
        for (const auto& clock : clocks)
            in.Insert(clock);
        Zove::Core::Stream* ins[1] = {&in};
        Zove::Core::Stream* outs[1] = {&out};
        Tessaline::Engine::iComponent::ProcessInfo info{deck, ins, 1, outs, 1, frames, &deck->GetComponent(), process,
                                                       processor.Get()};
        Testing::AllocationGuard guard;
        process(info);
        allocations = guard.GetCount();
    }
    u32 Sounding(u32 frames) const
    {
        u32 n = 0;
        for (u32 i = 0; i < frames; ++i)
            n += out.left[i] != 0.0f;
        return n;
    }

    EngineTest::Patch patch;
    Strova::Reference<Strova::Object> library;
    Zove::ExtIn* ext;
    AudioDeck* deck;
    Tessaline::Engine::iComponent::ProcessFunction process = nullptr;
    Strova::Reference<Strova::Object> processor;
    Zove::EventStream in;
    Zove::StereoStream out;
    Strova::u64 allocations = 0;
};
} // namespace

TEST(AudioDeck, SamplesChooseTheirModeAndLength)
{
    Rig rig;
    struct Case
    {
        float tempo;
        bool stretched;
    } modes[] = {{119.9f, false}, {120.1f, false}, {119.7f, true}, {120.3f, true}};
    for (const Case& c : modes)
    {
        auto sample = Tone(0.1, c.tempo);
        Tessaline::Engine::SetSample(*rig.deck, *sample);
        EXPECT_EQ(rig.deck->GetPattern(0).GetMode() == AudioDeck::kDrenn, c.stretched) << c.tempo;
    }
    struct Length
    {
        double seconds;
        double beats;
    } lengths[] = {{4.2, 16}, {3.995, 8}, {2.005, 4}, {0.5, 4}};
    for (const Length& c : lengths)
    {
        auto sample = Tone(c.seconds, 120.0f);
        Tessaline::Engine::SetSample(*rig.deck, *sample);
        EXPECT_EQ(rig.deck->GetPattern(0).GetLength(), c.beats) << c.seconds;
    }
    rig.patch.network->Undo();
    EXPECT_EQ(rig.deck->GetPattern(0).GetLength(), 4.0) << "each sample is one undoable step";

    AudioDeck::PatternRef pattern = AudioDeck::Pattern::Create(*rig.deck);
    pattern->SetContent(*Tone(0.01));
    pattern->SetRegion(10, 0);
    EXPECT_EQ(Strova::Get<1>(pattern->GetRegion()), 1u);
    pattern->SetRegion(u32(-5), 100);
    EXPECT_EQ(Strova::Get<0>(pattern->GetRegion()), 0u);
    pattern->SetRegion(1000, 100);
    EXPECT_EQ(Strova::Get<0>(pattern->GetRegion()), 341u);
    pattern->SetLength(7.9);
    AudioDeck::EditRecord record = rig.deck->BeginPatternEdit(0);
    rig.deck->SetPattern(record, *pattern);
    record = AudioDeck::EditRecord();
    EXPECT_EQ(rig.deck->GetLength(0), 2688u);
}

TEST(AudioDeck, ListEditsUndoAndTheChunkRoundTrips)
{
    Rig rig;
    AudioDeck& deck = *rig.deck;
    deck.RemovePattern(0);
    EXPECT_EQ(deck.GetNumPattern(), 1u);
    rig.patch.network->Undo();
    EXPECT_EQ(deck.GetNumPattern(), 1u);
    deck.Add();
    deck.Add();
    deck.EnableSongMode(true);
    deck.SetCurrent(2);

    Strova::Array<Strova::u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    EXPECT_EQ(deck.GetComponent().OnEncode(encoder), 2);
    Rig other;
    Strova::Data::Decoder decoder(bytes.GetView());
    other.deck->GetComponent().OnDecode(2, decoder, false);
    EXPECT_EQ(other.deck->GetNumPattern(), 3u);
    EXPECT_TRUE(other.deck->SongModeEnabled());
    EXPECT_EQ(other.deck->GetCurrent(), 2u);
    // An older chunk has neither field: both keep their values.
    Strova::Array<Strova::u8> older(bytes.GetView().Sub(3, bytes.GetSize() - 3));
    other.deck->EnableSongMode(false);
    Strova::Data::Decoder old(older.GetView());
    other.deck->GetComponent().OnDecode(1, old, false);
    EXPECT_EQ(other.deck->GetNumPattern(), 3u);
    EXPECT_FALSE(other.deck->SongModeEnabled());
    EXPECT_EQ(other.deck->GetCurrent(), 2u);
    // No patterns at all still leaves one to play.
    const Strova::u8 none[] = {0, 0, 0, 0, 0};
    Strova::Data::Decoder empty(none, 5);
    other.deck->GetComponent().OnDecode(2, empty, false);
    EXPECT_EQ(other.deck->GetNumPattern(), 1u);
}

TEST(AudioDeckPlayback, GainPanAndSilenceAfterTheClock)
{
    Rig rig;
    Tessaline::Engine::SetSample(*rig.deck, *Tone(2.0, 120.0f));
    rig.Refresh();
    struct Case
    {
        float gain, linear;
    } gains[] = {{0.75f, 1.0001f}, {0.63f, 0.6986f}, {1.0f, 1.9956f}};
    for (const Case& c : gains)
    {
        Zove::SetReal(rig.deck->GetParameters(), 1, c.gain);
        rig.Run(64, {});
        EXPECT_NEAR(AudioDeck::Private::GetLinearGain(*rig.deck), c.linear, 2e-4) << c.gain;
    }
    rig.Run(256, {Zove::ClockEvent(0, 2.0f, 0)});
    EXPECT_EQ(AudioDeck::Private::GetSamplesPerTick(*rig.deck), 58u);
    EXPECT_EQ(rig.allocations, 0u) << "the routine allocates nothing";
    EXPECT_EQ(rig.Sounding(256), 57u) << "58 frames from the clock, the first of them the silent frame 0";
    rig.Run(256, {});
    EXPECT_EQ(rig.Sounding(256), 0u);

    auto& player = static_cast<AudioPlayer&>(*rig.deck->GetProcessor().players[0]);
    player.SetMix(1.0f, 1.0f);
    EXPECT_FLOAT_EQ(player.mixLeft, 0.0f);
    EXPECT_FLOAT_EQ(player.mixRight, 4.0f / 3.0f);
    player.SetMix(1.0f, 0.0f);
    EXPECT_FLOAT_EQ(player.mixLeft, 1.0f);

    rig.ext->playing = 0;
    rig.Run(256, {Zove::ClockEvent(0, 2.0f, 1)});
    EXPECT_EQ(rig.Sounding(256), 0u) << "the transport is stopped";
    rig.ext->playing = 1;
    rig.deck->Play(false);
    rig.Run(256, {Zove::ClockEvent(0, 2.0f, 2)});
    EXPECT_EQ(rig.Sounding(256), 0u) << "Play is off";
}

TEST(AudioDeckPlayback, PlainPlayersJumpOnlyWhenTheyDrift)
{
    Rig rig;
    Tessaline::Engine::SetSample(*rig.deck, *Tone(2.0, 120.0f));
    rig.Refresh();
    rig.Run(256, {Zove::ClockEvent(0, 2.0f, 0)});
    auto& player = static_cast<AudioPlayer&>(*rig.deck->GetProcessor().players[0]);
    // 57.42 frames a tick: 20 frames away stays, 40 frames away moves with a crossfade.
    const double per = 44100.0 / 768.0;
    const u32 head = player.active;
    player.SetSongPosition(static_cast<u32>(std::round((player.GetPosition() + 20) / per)));
    EXPECT_EQ(player.active, head);
    player.SetSongPosition(static_cast<u32>(std::round((player.GetPosition() + 200) / per)));
    EXPECT_NE(player.active, head);
    EXPECT_FLOAT_EQ(player.heads[player.active].step, player.fade40);
    // Back to the start: the new head at full gain from its first frame.
    player.SetSongPosition(0);
    EXPECT_FLOAT_EQ(player.heads[player.active].step, 1.0f);
    float left[4], right[4];
    player.Render(1, left, right);
    EXPECT_FLOAT_EQ(player.heads[player.active].gain, 1.0f);

    // A region at the very start and end of a short sample reads silence beyond it.
    AudioDeck::PatternRef tiny = AudioDeck::Pattern::Create(*rig.deck);
    tiny->SetContent(*Tone(4.0 / 44100.0));
    AudioPlayer edge(44100.0f, 384, *tiny);
    edge.SetTempo(2.0);
    float l[64], r[64];
    edge.Render(64, l, r);
    for (float v : l)
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_FLOAT_EQ(l[63], 0.03f) << "holds the last frame";
}

TEST(AudioDeckPlayback, SongModeAndSyncedStretch)
{
    Rig rig;
    AudioDeck& deck = *rig.deck;
    deck.Add();
    // 8 beats at 100 BPM, under a 120 BPM song, as a synced time-stretched pattern.
    auto loop = Tone(4.8, 100.0f);
    deck.SetCurrent(1);
    Tessaline::Engine::SetSample(deck, *loop);
    ASSERT_EQ(deck.GetPattern(1).GetMode(), AudioDeck::kDrenn);
    EXPECT_NEAR(deck.GetPattern(1).GetLength(), 8.0, 1e-9);
    deck.EnableSongMode(true);
    AudioDeck::Processor& processor = rig.Refresh();
    rig.Run(256, {Zove::ClockEvent(0, 2.0f, 1u << 24)});
    auto& stretched = static_cast<DrennPlayer&>(*processor.players[1]);
    EXPECT_NEAR(stretched.speed, 1.2, 1e-6);
    EXPECT_EQ(processor.last, processor.players[1].Get());
    rig.Run(256, {Zove::ClockEvent(0, 2.0f, 2u << 24 | 5)});
    EXPECT_EQ(processor.last, processor.players[0].Get()) << "pattern index 2 wraps to 0";
    // A clock tempo of 0 keeps the last one.
    rig.Run(256, {Zove::ClockEvent(0, 0.0f, 1u << 24 | 6)});
    EXPECT_EQ(AudioDeck::Private::GetSamplesPerTick(deck), 58u);
}
