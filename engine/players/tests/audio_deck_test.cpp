#include "strova/system/base/atomic.h"
#include "engine/tests/support.h"
#include "engine/players/audio_deck_private.h"
#include "engine/sample_info.h"
#include "quib/analytics.h"
#include "quib/interface_slot.h"
#include "testing/allocation_guard.h"
#include "testing/captured_channel.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"
#include "zove/core_network.h"
#include "zove/network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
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

// A 16-bit mono WAV file of the given frames at 44.1 kHz.
void WriteWav(const Testing::TempFolder& folder, const std::string& name, u32 frames)
{
    std::string bytes;
    auto u32le = [&](u32 v) { for (int i = 0; i < 4; ++i) bytes.push_back(char(v >> (8 * i))); };
    auto u16le = [&](u32 v) { for (int i = 0; i < 2; ++i) bytes.push_back(char(v >> (8 * i))); };
    bytes += "RIFF";
    u32le(36 + 2 * frames);
    bytes += "WAVEfmt ";
    u32le(16);
    u16le(1);
    u16le(1);
    u32le(44100);
    u32le(88200);
    u16le(2);
    u16le(16);
    bytes += "data";
    u32le(2 * frames);
    for (u32 i = 0; i < frames; ++i)
        u16le(i * 16);
    folder.Write(name, bytes);
}

using Record = Strova::Reference<Strova::Data::Dynamic>;
Strova::Address BytesAt(const char* key)
{
    return Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::ObjectOf<Strova::Array<Strova::u8>>>(), Strova::Key(key));
}
void Put(Strova::Data::Dynamic& record, const char* key, const void* data, u32 size)
{
    Strova::Array<Strova::u8> bytes(Strova::ArrayViewOfType<const Strova::u8>(static_cast<const Strova::u8*>(data), size));
    record.OnStoreObject(BytesAt(key), Strova::Reference<Strova::Object>(
                                           new (EngineTest::Heap()) Strova::ObjectOf<Strova::Array<Strova::u8>>(std::move(bytes))));
}
std::vector<Strova::u8> Get(const Strova::Data::Dynamic& record, const char* key)
{
    Strova::Object* found = nullptr;
    record.OnQueryObject(BytesAt(key), found);
    if (!found) return {};
    const auto& bytes = static_cast<Strova::ObjectOf<Strova::Array<Strova::u8>>*>(found)->GetValue();
    return std::vector<Strova::u8>(bytes.GetData(), bytes.GetData() + bytes.GetSize());
}
template <class T> T As(const std::vector<Strova::u8>& bytes, u32 at = 0)
{
    T value{};
    if (bytes.size() >= at + sizeof(T)) std::memcpy(&value, bytes.data() + at, sizeof(T));
    return value;
}
Strova::Address ParametersAt() { return Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::Data::Dynamic>(), Strova::Key("Parameters")); }

// A region record naming a file; a range of length 0 stays out.
Record Region(const std::string& path, u32 trimStart, u32 trimLength, u32 loopStart = 0, u32 loopLength = 0,
              const float* gain = nullptr)
{
    Record record(new (EngineTest::Heap()) Strova::Data::Dynamic());
    std::vector<Strova::u16> units(path.begin(), path.end());
    Put(*record, "SamplePath", units.data(), 2 * u32(units.size()));
    const u32 trim[2] = {trimStart, trimLength}, loop[2] = {loopStart, loopLength};
    if (trimLength) Put(*record, "Trim", trim, 8);
    if (loopLength) Put(*record, "Loop", loop, 8);
    auto* parameters = new (EngineTest::Heap()) Strova::Data::Dynamic();
    record->OnStoreObject(ParametersAt(), Strova::Reference<Strova::Object>(parameters));
    const float pitch = 3.0f, pan = -0.5f;
    Put(*parameters, "Pitch", &pitch, 4);
    Put(*parameters, "Pan", &pan, 4);
    if (gain) Put(*parameters, "Gain", gain, 4);
    return record;
}

std::pair<u32, u32> RegionOf(const AudioDeck::Pattern& pattern)
{
    return {Strova::Get<0>(pattern.GetRegion()), Strova::Get<1>(pattern.GetRegion())};
}

std::pair<u32, u32> Span(u32 start, u32 length) { return {start, length}; }

// The lines the network's channel left in the debug ring since line `from`.
std::vector<std::string> RingLines(u32 from)
{
    std::vector<std::string> lines;
    const u32 count = Strova::System::AtomicLoad(Strova::Debug::Detail::queue->count, Strova::System::kAcquire);
    Strova::Debug::Detail::Item item;
    for (u32 line = from; line != count; ++line)
        if (Strova::Debug::Detail::CopyLine(line, item) && item.key == Zove::Core::GetLog().key.value)
            lines.emplace_back(item.text, item.length);
    return lines;
}
u32 RingCount() { return Strova::System::AtomicLoad(Strova::Debug::Detail::queue->count, Strova::System::kAcquire); }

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

// A deck whose one pattern plays two seconds of a 44.1 kHz file.
struct LoopRig : Rig
{
    LoopRig()
    {
        WriteWav(folder, "loop.wav", 88200);
        deck->SetRegions({Region(folder.Native("loop.wav"), 0, 88200)});
    }
    Testing::TempFolder folder;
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

// A host switching rate or resolution at the same tempo: the frames played after a clock follow
// the new figures, or a 96 kHz deck falls silent for half of every tick. Cases: (variable, value,
// samples per tick after).
TEST(AudioDeckPlayback, SamplesPerTickFollowRateAndResolutionChangesAtTheSameTempo)
{
    struct Case
    {
        Strova::Key key;
        DSP::Integral32 value;
        u32 samplesPerTick;
    };
    const Case cases[] = {
        {Zove::kSampleRate, DSP::Integral32(96000.0f), 126u}, // 96000 / (384 x 2) + 1
        {Zove::kSampleRate, DSP::Integral32(22050.0f), 29u},
        {Zove::kPPQ, DSP::Integral32(96u), 230u}, // 44100 / (96 x 2) + 1
    };
    for (const Case& c : cases)
    {
        Rig rig;
        Tessaline::Engine::SetSample(*rig.deck, *Tone(2.0, 120.0f));
        rig.Refresh();
        rig.Run(256, {Zove::ClockEvent(0, 2.0f, 0)});
        ASSERT_EQ(AudioDeck::Private::GetSamplesPerTick(*rig.deck), 58u);
        rig.deck->OnSetVariable(c.key, c.value);
        rig.Refresh();
        rig.Run(256, {Zove::ClockEvent(0, 2.0f, 1)});
        EXPECT_EQ(AudioDeck::Private::GetSamplesPerTick(*rig.deck), c.samplesPerTick) << c.samplesPerTick;
        u32 last = 0;
        for (u32 i = 0; i < 256; ++i)
            if (rig.out.left[i] != 0.0f) last = i;
        EXPECT_EQ(last + 1, c.samplesPerTick) << "the tone sounds to the end of the tick, then stops";
    }
}

// Clocks in 256-frame blocks as the external input sends them: one per tick, at the frame the
// tick falls on. The deck must sound without a gap; at 1 beat a second, the tempo the deck
// starts from, every block once fell silent after its last clock.
TEST(AudioDeckPlayback, APlainLoopSoundsWithoutGapsAtEveryTempo)
{
    struct Case
    {
        double bps;
        u32 samplesPerTick;
    } cases[] = {{1.0, 115u}, {2.0, 58u}, {0.75, 154u}};
    for (const Case& c : cases)
    {
        Rig rig;
        Tessaline::Engine::SetSample(*rig.deck, *Tone(2.0, 120.0f));
        rig.Refresh();
        const double step = 44100.0 / 384.0 / c.bps;
        double phase = 0.0;
        u32 tick = 0, zeros = 0, longest = 0;
        for (u32 block = 0; block < 200; ++block)
        {
            std::vector<Zove::ClockEvent> clocks;
            for (; phase < 256.0; phase += step)
                clocks.emplace_back(static_cast<Strova::u16>(phase), static_cast<float>(c.bps), tick++);
            phase -= 256.0;
            rig.Run(256, clocks);
            for (u32 i = block == 0 ? 1 : 0; i < 256; ++i)
            {
                zeros = rig.out.left[i] == 0.0f ? zeros + 1 : 0;
                longest = std::max(longest, zeros);
            }
        }
        EXPECT_EQ(AudioDeck::Private::GetSamplesPerTick(*rig.deck), c.samplesPerTick) << c.bps;
        EXPECT_LE(longest, 1u) << c.bps << " beats a second: the tone has single zero frames, never a run";
    }
}

// A loop played at its own tempo never drifts: its player moves (a crossfade against a copy of
// itself a part of a tick away, heard as a dip) only where the song reaches the loop's start.
// The half-beat check compares the position after the frames up to its clock, and in song mode
// the frames before a change of pattern are the old pattern's. Two-second loops of 4 beats
// (plain patterns); cases: (beats a second, deck rate, block frames, song mode: two patterns
// taking turns, one loop each).
TEST(AudioDeckPlayback, ALoopAtItsOwnTempoMovesOnlyAtItsStart)
{
    struct Case
    {
        double bps;
        float rate;
        u32 block;
        bool song;
    } cases[] = {{2.0, 44100.0f, 256u, false},
                 {2.0, 48000.0f, 512u, false},
                 {1.0, 44100.0f, 512u, false},
                 {2.0, 44100.0f, 512u, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.bps << " beats a second, " << c.rate << " Hz, blocks of " << c.block
                                        << (c.song ? ", song mode" : ""));
        Rig rig;
        rig.out.OnSetVariable(Zove::kBufferSize, DSP::Integral32(c.block));
        rig.deck->OnSetVariable(Zove::kSampleRate, DSP::Integral32(c.rate));
        Tessaline::Engine::SetSample(*rig.deck, *Tone(2.0, 120.0f));
        if (c.song)
        {
            rig.deck->Add();
            rig.deck->SetCurrent(1);
            Tessaline::Engine::SetSample(*rig.deck, *Tone(2.0, 120.0f));
            rig.deck->EnableSongMode(true);
        }
        AudioDeck::Processor& processor = rig.Refresh();
        // The external input's clock: one event a tick, at the tick's frame truncated.
        const double step = c.rate / 384.0 / c.bps;
        const u32 loopTicks = 4 * 384;
        double phase = 0.0;
        u32 tick = 0, moves = 0, starts = 0, heads[2] = {0, 0};
        for (u32 block = 0; tick < 6 * loopTicks + 100; ++block)
        {
            std::vector<Zove::ClockEvent> clocks;
            bool start = false;
            for (; phase < c.block; phase += step, ++tick)
            {
                start = start || tick % loopTicks == 0;
                const u32 pattern = c.song ? (tick / loopTicks) % 2 : 0;
                clocks.emplace_back(static_cast<Strova::u16>(phase), static_cast<float>(c.bps), pattern << 24 | tick);
            }
            phase -= c.block;
            rig.Run(c.block, clocks);
            for (u32 k = 0; k < processor.players.GetSize(); ++k)
            {
                const u32 active = static_cast<const AudioPlayer&>(*processor.players[k]).active;
                if (active != heads[k]) (start ? starts : moves) += 1;
                heads[k] = active;
            }
        }
        EXPECT_EQ(moves, 0u) << "moves of a player between the loops' starts";
        EXPECT_GE(starts, 5u) << "the loops started again";
    }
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
    auto live = std::make_unique<Testing::CapturedChannel>(Zove::Core::GetLog());
    const u32 before = RingCount();
    player.SetSongPosition(static_cast<u32>(std::round((player.GetPosition() + 20) / per)));
    EXPECT_EQ(player.active, head);
    EXPECT_TRUE(RingLines(before).empty());
    player.SetSongPosition(static_cast<u32>(std::round((player.GetPosition() + 200) / per)));
    EXPECT_NE(player.active, head);
    EXPECT_EQ(RingLines(before), std::vector<std::string>{"Audio jump"});
    EXPECT_EQ(live->Count("Audio jump"), 0) << "the channel's own routine (and the log file) never sees it";
    live.reset();
    EXPECT_FLOAT_EQ(player.heads[player.active].step, player.fade40);
    // Back to the start: the new head at full gain from its first frame.
    player.SetSongPosition(0);
    EXPECT_FLOAT_EQ(player.heads[player.active].step, 1.0f);
    float left[4], right[4];
    player.Render(1, left, right);
    EXPECT_FLOAT_EQ(player.heads[player.active].gain, 1.0f);

    // A jump inside the block routine logs without allocating; a silenced channel logs nothing.
    const Strova::Debug::OutputRoutine routine = Zove::Core::GetLog().output;
    {
        Testing::CapturedChannel channel(Zove::Core::GetLog());
        const u32 from = RingCount();
        rig.Run(256, {Zove::ClockEvent(0, 2.0f, 192)});
        EXPECT_EQ(rig.allocations, 0u);
        EXPECT_EQ(RingLines(from), std::vector<std::string>{"Audio jump"});
    }
    Zove::Core::GetLog().Bind(Strova::Debug::Library::kFunctions[0]);
    const u32 silenced = RingCount();
    rig.Run(256, {Zove::ClockEvent(0, 2.0f, 0)});
    EXPECT_TRUE(RingLines(silenced).empty());
    Zove::Core::GetLog().Bind(routine);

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

// A song position that does not follow the last one (the host's locate, a loop's jump back, a
// start elsewhere after a stop) brings the player there at its clock, not at the next half beat:
// until then it would play on from where it was. Cases: (first tick, ticks played, blocks
// stopped, tick of the jump), every jump off a half beat.
TEST(AudioDeckPlayback, APlayerFollowsAJumpOfTheSongPositionAtOnce)
{
    struct Case
    {
        u32 from, played, stopped, to;
    } cases[] = {{0, 40, 0, 1000}, {0, 140, 0, 20}, {0, 40, 3, 700}};
    const double per = 44100.0 / 768.0; // frames a tick at 2 beats a second
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "ticks " << c.from << " to " << c.from + c.played << ", " << c.stopped
                                        << " blocks stopped, then " << c.to);
        Rig rig;
        Tessaline::Engine::SetSample(*rig.deck, *Tone(2.0, 120.0f));
        rig.Refresh();
        // The external input's clock from `tick` on, one event a tick at its frame truncated.
        double phase = 0.0;
        u32 tick = c.from;
        auto block = [&]
        {
            std::vector<Zove::ClockEvent> clocks;
            for (; phase < 256.0; phase += per)
                clocks.emplace_back(static_cast<Strova::u16>(phase), 2.0f, tick++);
            phase -= 256.0;
            rig.Run(256, clocks);
        };
        while (tick < c.from + c.played)
            block();
        rig.ext->playing = 0;
        for (u32 i = 0; i < c.stopped; ++i)
            rig.Run(256, {});
        rig.ext->playing = 1;
        tick = c.to;
        phase = 0.0;
        block();
        // The block ends past its last clock by what the countdown lets through.
        const double last = double(tick - 1), after = 256.0 - std::floor((last - c.to) * per);
        const auto& player = static_cast<const AudioPlayer&>(*rig.deck->GetProcessor().players[0]);
        EXPECT_NEAR(player.GetPosition(), last * per + std::min(after, 58.0), 32.0);
    }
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
    Testing::CapturedChannel live(Zove::Core::GetLog());
    const u32 before = RingCount();
    stretched.SetSongPosition(3000);
    EXPECT_EQ(RingLines(before), std::vector<std::string>{"AudioDeck::SetPosition"});
    rig.Run(256, {Zove::ClockEvent(0, 2.0f, 2u << 24 | 5)});
    EXPECT_EQ(processor.last, processor.players[0].Get()) << "pattern index 2 wraps to 0";
    // A clock tempo of 0 keeps the last one.
    rig.Run(256, {Zove::ClockEvent(0, 0.0f, 1u << 24 | 6)});
    EXPECT_EQ(AudioDeck::Private::GetSamplesPerTick(deck), 58u);
}

TEST(AudioDeck, RegionRecordsCarryTheCurrentPatternBothWays)
{
    Testing::TempFolder folder;
    WriteWav(folder, "a.wav", 1000);
    const std::string path = folder.Native("a.wav");
    Rig rig;
    AudioDeck& deck = *rig.deck;
    auto& sampler = *Quib::FindInterface<Tessaline::Engine::iSampler>(deck);
    const float quieter = -6.0206f;
    sampler.SetRegions({Region(path, 100, 200, 0, 0, &quieter)});
    const AudioDeck::Pattern& set = deck.GetPattern(0);
    EXPECT_EQ(std::wstring(set.GetContent().GetName().GetData(), set.GetContent().GetName().GetSize()),
              std::wstring(path.begin(), path.end()));
    EXPECT_EQ(set.GetContent().GetFrameCount(), 1000u);
    EXPECT_EQ(RegionOf(set), Span(100, 200));
    EXPECT_NEAR(set.GetValue<float>(Strova::Key("Amp"), 0.0f), 0.5f, 1e-5);
    EXPECT_EQ(set.GetValue<float>(Strova::Key("Pitch"), 0.0f), 3.0f);
    EXPECT_EQ(set.GetValue<float>(Strova::Key("Pan"), 0.0f), -0.5f);
    EXPECT_EQ(&sampler.GetSample(), &set.GetContent());

    // Out again: path, region as trim and loop, the amplitude in decibels.
    Tessaline::Engine::iSampler::Regions out;
    sampler.GetRegions(out);
    ASSERT_EQ(out.GetSize(), 1u);
    const auto units = Get(*out[0], "SamplePath");
    ASSERT_EQ(units.size(), 2 * path.size());
    for (u32 i = 0; i < path.size(); ++i)
        EXPECT_EQ(As<Strova::u16>(units, 2 * i), Strova::u16(path[i]));
    for (const char* key : {"Trim", "Loop"})
    {
        EXPECT_EQ(As<u32>(Get(*out[0], key), 0), 100u) << key;
        EXPECT_EQ(As<u32>(Get(*out[0], key), 4), 200u) << key;
    }
    Strova::Object* parameters = nullptr;
    out[0]->OnQueryObject(ParametersAt(), parameters);
    ASSERT_NE(parameters, nullptr);
    const auto& p = static_cast<Strova::Data::Dynamic&>(*parameters);
    EXPECT_NEAR(As<float>(Get(p, "Gain")), -6.0206f, 1e-3);
    EXPECT_EQ(As<float>(Get(p, "Pitch")), 3.0f);
    EXPECT_EQ(As<float>(Get(p, "Pan")), -0.5f);

    // The region each record set gives; each is one undoable step.
    struct Case
    {
        const char* what;
        Tessaline::Engine::iSampler::Regions records;
        u32 start, length;
    } cases[] = {
        {"loop over trim", {Region(path, 10, 20, 300, 400)}, 300, 400},
        {"loop without trim", {Region(path, 0, 0, 50, 60)}, 50, 60},
        {"neither: the whole sample", {Region(path, 0, 0)}, 0, 1000},
        {"first trim's start to the last trim's end", {Region(path, 100, 50), Region(path, 900, 5), Region(path, 400, 100)}, 100, 400},
        {"clamped into the sample", {Region(path, 990, 100)}, 900, 100},
    };
    for (const Case& c : cases)
    {
        sampler.SetRegions(c.records);
        EXPECT_EQ(RegionOf(deck.GetPattern(0)), Span(c.start, c.length)) << c.what;
        EXPECT_EQ(deck.GetPattern(0).GetValue<float>(Strova::Key("Amp"), 0.0f), 1.0f) << "no Gain is 0 dB";
        rig.patch.network->Undo();
        EXPECT_EQ(RegionOf(deck.GetPattern(0)), Span(100, 200)) << c.what;
        EXPECT_NEAR(deck.GetPattern(0).GetValue<float>(Strova::Key("Amp"), 0.0f), 0.5f, 1e-5);
    }
    sampler.SetRegions(cases[0].records);
    rig.patch.network->Undo();
    rig.patch.network->Redo();
    EXPECT_EQ(RegionOf(deck.GetPattern(0)), Span(300, 400)) << "redo";

    // A pattern without "Amp" reports 0 dB; no records change nothing.
    deck.SetCurrent(0);
    deck.Add();
    deck.SetCurrent(1);
    out.Clear();
    sampler.GetRegions(out);
    parameters = nullptr;
    out[0]->OnQueryObject(ParametersAt(), parameters);
    ASSERT_NE(parameters, nullptr);
    EXPECT_EQ(As<float>(Get(static_cast<Strova::Data::Dynamic&>(*parameters), "Gain"), 1.0f), 0.0f);
    const AudioDeck::Pattern* unchanged = &deck.GetPattern(1);
    sampler.SetRegions({});
    EXPECT_EQ(&deck.GetPattern(1), unchanged);
}

TEST(AudioDeck, ResourcesAreCollectedAndRelocated)
{
    Testing::TempFolder folder;
    WriteWav(folder, "old.wav", 1000);
    WriteWav(folder, "new.wav", 3000);
    const std::string from = folder.Native("old.wav"), to = folder.Native("new.wav");
    auto wide = [](const std::string& text) { return Strova::Array<wchar_t>(std::wstring(text.begin(), text.end()).c_str()); };
    Rig rig;
    AudioDeck& deck = *rig.deck;
    deck.SetRegions({Region(from, 100, 200)});
    deck.Add();

    Zove::Module::Resources resources;
    deck.CollectResources(resources);
    ASSERT_EQ(resources.GetSize(), 1u) << "the empty pattern names no file";
    ASSERT_NE(resources.SearchValue(wide(from)), nullptr);
    EXPECT_EQ(*resources.SearchValue(wide(from)), Strova::RunTimeTypeIndex<DSP::Sample>::value);

    rig.Refresh();
    AudioDeck::PatternRef held(&deck.GetPattern(0));
    Zove::Module::Relocation map;
    map.Insert(wide(from), wide(to));
    deck.RelocateResources(map);
    const AudioDeck::Pattern& moved = deck.GetPattern(0);
    EXPECT_NE(&moved, held.Get()) << "a copy takes the place of the pattern";
    EXPECT_EQ(held->GetContent().GetFrameCount(), 1000u) << "the old pattern stays as it was";
    EXPECT_EQ(moved.GetContent().GetFrameCount(), 3000u);
    EXPECT_EQ(moved.GetContent().GetName(), wide(to));
    EXPECT_EQ(RegionOf(moved), Span(100, 200));
    EXPECT_EQ(moved.GetValue<float>(Strova::Key("Pitch"), 0.0f), 3.0f);
    EXPECT_EQ(moved.GetLength(), held->GetLength());
    EXPECT_TRUE(deck.GetComponent().rebuild);
}

// The length a plain pattern was given is its own: a session read back and an undo of a later
// edit keep it, where a pattern that never had one still gets the shortest whole bars.
// A pattern's text and sample path beyond the basic plane: surrogate pairs out, one character back,
// so the sample read back is the file on disk.
TEST(AudioDeck, ASamplePathBeyondTheBasicPlaneIsFoundAgain)
{
    Rig rig;
    Testing::TempFolder folder;
    WriteWav(folder, "\xF0\x9F\xA5\x81 loop.wav", 88200);
    const std::wstring path = std::wstring(folder.Path().begin(), folder.Path().end()) + L"/\U0001F941 loop.wav";
    AudioDeck::PatternRef pattern = AudioDeck::Pattern::Create(*rig.deck);
    pattern->text = Strova::Array<wchar_t>(L"\U0001F941");
    pattern->SetContent(DSP::Sample::Retrieve(Strova::Array<wchar_t>(path.c_str())));
    ASSERT_EQ(pattern->GetContent().GetFrameCount(), 88200u);
    Strova::Array<Strova::u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    pattern->Encode(encoder);
    ASSERT_GE(bytes.GetSize(), 8u);
    EXPECT_EQ(std::vector<Strova::u8>(bytes.begin(), bytes.begin() + 8), (std::vector<Strova::u8>{2, 0, 0x3E, 0xD8, 0x41, 0xDD, Strova::u8(path.size() + 1), 0}));

    Rig other;
    Strova::Data::Decoder decoder(bytes.GetView());
    AudioDeck::PatternRef read = AudioDeck::Pattern::Decode(*other.deck, decoder);
    EXPECT_EQ(std::wstring(read->text.GetData(), read->text.GetSize()), L"\U0001F941");
    EXPECT_EQ(std::wstring(read->GetContent().GetName().GetData(), read->GetContent().GetName().GetSize()), path);
    EXPECT_EQ(read->GetContent().GetFrameCount(), 88200u);
}

TEST(AudioDeck, APlainPatternsLengthComesBackFromTheChunkAndTheUndo)
{
    LoopRig rig;
    AudioDeck& deck = *rig.deck;
    ASSERT_EQ(deck.GetPattern(0).GetMode(), AudioDeck::kAudio);
    EXPECT_EQ(deck.GetPattern(0).GetLength(), 4.0) << "two seconds at 120 BPM fill one bar";
    const auto edit = [&deck](auto change) {
        AudioDeck::PatternRef copy = AudioDeck::Pattern::Create(deck.GetPattern(0));
        change(*copy);
        AudioDeck::EditRecord record = deck.BeginPatternEdit(0);
        deck.SetPattern(record, *copy);
    };
    const float pan = deck.GetPattern(0).GetValue<float>(Strova::Key("Pan"), 0.0f);
    edit([](AudioDeck::Pattern& p) { p.SetLength(27.05); });
    edit([pan](AudioDeck::Pattern& p) { p.SetValue<float>(Strova::Key("Pan"), pan + 0.5f); });
    rig.patch.network->Undo();
    EXPECT_EQ(deck.GetPattern(0).GetValue<float>(Strova::Key("Pan"), 0.0f), pan);
    EXPECT_EQ(deck.GetPattern(0).GetLength(), 27.05);

    Strova::Array<Strova::u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    deck.GetComponent().OnEncode(encoder);
    Rig other;
    Strova::Data::Decoder decoder(bytes.GetView());
    other.deck->GetComponent().OnDecode(2, decoder, false);
    EXPECT_EQ(other.deck->GetPattern(0).GetContent().GetFrameCount(), 88200u);
    EXPECT_EQ(other.deck->GetPattern(0).GetLength(), 27.05);
}

// The tempo and loop live on the sample, not in the chunk: an edit that changes only them is
// still a step, its undo and redo put them back and hand the sample to the keeper, and a synced
// stretched pattern gets back the length the tempo gives it.
TEST(AudioDeck, AnEditOfTheSamplesTempoAloneIsAStepThatUndoes)
{
    LoopRig rig;
    AudioDeck& deck = *rig.deck;
    {
        AudioDeck::PatternRef copy = AudioDeck::Pattern::Create(deck.GetPattern(0));
        copy->SetMode(AudioDeck::kDrenn, {});
        AudioDeck::EditRecord record = deck.BeginPatternEdit(0);
        deck.SetPattern(record, *copy);
    }
    const DSP::Sample& sample = deck.GetPattern(0).GetContent();
    Tessaline::Lirrow::SampleInfo& info = Tessaline::Lirrow::GetSampleInfo(sample);
    info.tempo = 120.0f;
    EXPECT_DOUBLE_EQ(deck.GetPattern(0).GetLength(), 4.0);

    static std::vector<const DSP::Sample*> kept;
    kept.clear();
    AudioDeck::keepSampleInfo = [](AudioDeck&, const DSP::Sample& s) { kept.push_back(&s); };
    {
        AudioDeck::EditRecord record = deck.BeginPatternEdit(0);
        info.tempo = 90.0f;
        info.loopStart = 100;
        info.loopLength = 2000;
    }
    EXPECT_DOUBLE_EQ(deck.GetPattern(0).GetLength(), 3.0);
    rig.patch.network->Undo();
    EXPECT_EQ(deck.GetPattern(0).GetMode(), AudioDeck::kDrenn) << "the step before stays";
    EXPECT_FLOAT_EQ(Tessaline::Lirrow::GetSampleInfo(sample).tempo, 120.0f);
    EXPECT_EQ(Tessaline::Lirrow::GetSampleInfo(sample).loopStart, 0);
    EXPECT_EQ(Tessaline::Lirrow::GetSampleInfo(sample).loopLength, 0);
    EXPECT_DOUBLE_EQ(deck.GetPattern(0).GetLength(), 4.0);
    rig.patch.network->Redo();
    EXPECT_FLOAT_EQ(Tessaline::Lirrow::GetSampleInfo(sample).tempo, 90.0f);
    EXPECT_EQ(Tessaline::Lirrow::GetSampleInfo(sample).loopStart, 100);
    EXPECT_EQ(Tessaline::Lirrow::GetSampleInfo(sample).loopLength, 2000);
    EXPECT_DOUBLE_EQ(deck.GetPattern(0).GetLength(), 3.0);
    EXPECT_EQ(kept, (std::vector<const DSP::Sample*>{&sample, &sample}));
    // A step that leaves the sample's record as it was hands nothing on.
    deck.Add();
    rig.patch.network->Undo();
    EXPECT_EQ(kept.size(), 2u);
    AudioDeck::keepSampleInfo = nullptr;
}

TEST(AudioDeckPlayback, StretchedPlayersDropTheSamplesOwnAnalysisWhenLast)
{
    Rig rig;
    auto sample = Tone(0.01, 100.0f);
    Tessaline::Engine::SetSample(*rig.deck, *sample);
    ASSERT_EQ(rig.deck->GetPattern(0).GetMode(), AudioDeck::kDrenn);
    const Strova::Address own(Strova::Data::Detail::TypeIndexOf<Drenn::Analysis>(), Strova::Key());
    Strova::Reference<Strova::Object> kept(new (EngineTest::Heap()) Drenn::NullAnalysis());
    sample->OnStoreObject(own, Strova::Reference<Strova::Object>(kept));
    auto present = [&]
    {
        Strova::Object* found = nullptr;
        sample->OnQueryObject(own, found);
        return found != nullptr;
    };
    rig.Refresh();
    // Each rebuild lets the previous processor's stretched player go.
    rig.deck->SetCurrent(0);
    rig.Refresh();
    EXPECT_TRUE(present()) << "someone else still holds it";
    kept = Strova::Reference<Strova::Object>();
    rig.deck->SetCurrent(0);
    rig.Refresh();
    EXPECT_FALSE(present());
}

// The plain player's frames against a numpy model: the four-point read of each lane on a curved
// signal (held at the region's last frame past it), the two heads' fades and the pan law.
TEST(AudioDeckPlayback, PlainPlayerReadsFadesAndPansAsAModel)
{
    ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
    Rig rig;
    Tessaline::Engine::SetSample(*rig.deck, *Tone(2.0, 120.0f));
    rig.Refresh();
    rig.Run(64, {});
    auto& player = static_cast<AudioPlayer&>(*rig.deck->GetProcessor().players[0]);
    constexpr u32 kLength = 3000, kFrames = 1200;
    std::vector<float> a(kLength), b(kLength);
    for (u32 i = 0; i < kLength; ++i)
    {
        a[i] = float(0.6 * std::sin(0.41 * i) + 0.2 * std::cos(1.3 * i));
        b[i] = float(0.5 * std::sin(0.23 * i + 1.0));
    }
    const double starts[2] = {10.0, 500.3}, steps[2] = {0.77, 2.3};
    for (u32 lane = 0; lane < 4; ++lane)
        player.lanes[lane] = AudioPlayer::Lane{lane % 2 ? b.data() : a.data(), kLength, starts[lane / 2], steps[lane / 2], 1.0f, 2990.0f};
    player.heads[0] = AudioPlayer::Head{0.01f, 0.05f, true, 0.0f};
    player.heads[1] = AudioPlayer::Head{1.0f, 0.995f, false, 1.0f};
    player.SetMix(0.8f, 0.35f);
    std::vector<float> left(kFrames), right(kFrames);
    player.Render(kFrames, left.data(), right.data());

    std::ostringstream in;
    in.precision(9);
    for (u32 i = 0; i < kLength; ++i)
        in << a[i] << ' ' << b[i] << ' ';
    const std::string script = R"(
import sys, numpy as np
f = np.float32
ch = np.array(sys.stdin.read().split(), dtype=np.float64).reshape(-1, 2).T
def frame(c, i): return ch[c][i] if 0 <= i < len(ch[c]) else 0.0
def read(c, pos):
    x = min(max(float(f(pos)), 1.0), 2990.0); i = int(x); t = x - i
    y0, y1, y2, y3 = (frame(c, i + k) for k in (-1, 0, 1, 2))
    c1 = (y2 - y0) / 2; c2 = y0 - 2.5 * y1 + 2 * y2 - y3 / 2; c3 = (y3 - y0) / 2 + 1.5 * (y1 - y2)
    return y1 + t * (c1 + t * (c2 + t * c3))
amp, pan = 0.8, 0.35
ml = amp * (3 + pan) * (1 - pan) / 3; mr = amp * (3 - pan) * (1 + pan) / 3
ga, gb = 0.0, 1.0; pa, pb = 10.0, 500.3
out = []
for n in range(1200):
    ga = min(1.0, ga + 0.01); gb *= 0.995
    out.append((read(0, pa) * ga + read(0, pb) * gb) * ml)
    out.append((read(1, pa) * ga + read(1, pb) * gb) * mr)
    pa += 0.77; pb += 2.3
print(' '.join(repr(v) for v in out))
)";
    const std::vector<double> model = Testing::PythonNumbers(script, in.str());
    ASSERT_EQ(model.size(), 2u * kFrames);
    for (u32 i = 0; i < kFrames; ++i)
    {
        ASSERT_NEAR(left[i], model[2 * i], 2e-5) << i;
        ASSERT_NEAR(right[i], model[2 * i + 1], 2e-5) << i;
    }
}

// Decks are made and dropped on a worker (content preparation) beside the main thread's: the
// one analysis cache they share must be made and let go once, and outlive every deck.
TEST(AudioDeckConcurrent, DecksMadeAndDroppedOnTwoThreadsShareOneCache)
{
    // Over a locked file system, as the program's: both threads' decks read through its pool.
    EngineTest::Patch first(true), second(true);
    const Strova::Reference<Strova::Object> library = DSP::AquireLibrary(*first.pool, &DSP::Sample::Create);
    // What the program holds from its start-up on, before any worker runs.
    const Strova::Reference<Quib::Analytics::Session> session = Quib::Analytics::Session::Aquire();
    std::atomic<int> ready{0};
    auto churn = [&ready](EngineTest::Patch& patch)
    {
        ready.fetch_add(1);
        while (ready.load() < 2)
        {
        }
        for (int i = 0; i < 200; ++i)
        {
            Strova::Reference<AudioDeck, false> deck(AudioDeck::Create(*patch.network));
            deck->GetPattern(0);
        }
    };
    std::thread worker(churn, std::ref(second));
    churn(first);
    worker.join();
    EXPECT_EQ(Tessaline::Engine::AudioDeck::Private::CachedAnalyses(), 0u);
    Rig rig;
    auto sample = Tone(0.01, 100.0f);
    Tessaline::Engine::SetSample(*rig.deck, *sample);
    EXPECT_EQ(rig.deck->GetPattern(0).GetMode(), AudioDeck::kDrenn) << "the cache still works";
}
