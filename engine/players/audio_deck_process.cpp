#include "strova/system/base/atomic.h"
#include "engine/players/audio_deck_private.h"
#include "engine/utilities.h"

#include "dsp/exp2.h"
#include "zove/core_network.h"

#include <cmath>

namespace Tessaline::Engine
{
using Strova::u32;

namespace
{
using Strova::Detail::Heap;
// The cubic 2^x of the mappings: nearest integer, polynomial for the rest.
float CubicExp2(float x)
{
    const float k = std::nearbyint(x);
    const float f = x - k;
    return std::ldexp(((0.056f * f + 0.242f) * f + 0.693f) * f + 1.0f, static_cast<int>(k));
}

// The audio thread may neither allocate nor wait for the log file's lock, so its lines go to
// the debug ring alone, under the network's channel, and only while that channel is live.
void LogFromAudioThread(Strova::ArrayViewOfType<const char> text)
{
    const Strova::Debug::Namespace& channel = Zove::Core::GetLog();
    if (Strova::System::AtomicLoad(channel.output, Strova::System::kAcquire) == Strova::Debug::Library::kFunctions[0]) return;
    Strova::Debug::Library::kFunctions[Strova::Debug::kOutputRing](channel.key, Strova::Debug::kLogMessage, text);
}

// A frame of a lane; outside the sample the lane reads silence.
inline float Frame(const AudioPlayer::Lane& lane, long i)
{
    return i >= 0 && static_cast<unsigned long>(i) < lane.frames ? lane.data[i] : 0.0f;
}

inline float ReadLane(AudioPlayer::Lane& lane)
{
    float x = static_cast<float>(lane.position);
    x = x < lane.lower ? lane.lower : (x > lane.upper ? lane.upper : x);
    const long i = static_cast<long>(x);
    const float f = x - static_cast<float>(i);
    const float y0 = Frame(lane, i - 1), y1 = Frame(lane, i), y2 = Frame(lane, i + 1), y3 = Frame(lane, i + 2);
    const float c1 = (y2 - y0) * 0.5f;
    const float c2 = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
    const float c3 = (y3 - y0) * 0.5f + 1.5f * (y1 - y2);
    lane.position += lane.increment;
    return y1 + f * (c1 + f * (c2 + f * c3));
}
} // namespace

AudioDeck::Player::Player(float, u32 ticks, Pattern& source)
    : pattern(&source), regionStart(Strova::Get<0>(source.GetRegion())),
      regionLength(Strova::Get<1>(source.GetRegion())), tickResolution(ticks), beats(source.GetLength()),
      amplitude(source.GetValue<float>(Strova::Key("Amp"), 1.0f)), pan(source.GetValue<float>(Strova::Key("Pan"), 0.0f))
{
    const double length = std::trunc(beats * tickResolution);
    lengthTicks = length >= 1.0 && length < 4294967295.0 ? static_cast<u32>(length) : 1u;
}

// ---- the plain player ----

AudioPlayer::AudioPlayer(float deckRate, u32 ticks, AudioDeck::Pattern& source) : Player(deckRate, ticks, source)
{
    const DSP::Sample& sample = source.GetContent();
    rateRatio = double(sample.GetSampleRate()) / double(deckRate);
    const float frames40 = std::fmax(1.0f, 0.04f * deckRate - 1.0f);
    multiplier40 = std::pow(0.05f, 1.0f / frames40);
    fade40 = 1.0f / std::fmax(1.0f, 0.04f * deckRate);
    heads[0] = Head{1.0f, multiplier40, true, 0.0f};
    heads[1] = Head{1.0f, multiplier40, false, 0.0f};
    for (u32 c = 0; c < 2; ++c)
    {
        Lane& lane = lanes[c];
        lane.data = sample.GetChannelCount() ? sample.GetChannel(sample.GetChannelCount() > 1 ? c : 0) : nullptr;
        lane.frames = sample.GetChannelCount() ? sample.GetFrameCount() : 0;
        lane.position = regionStart;
        lane.increment = rateRatio;
        lane.lower = static_cast<float>(regionStart);
        lane.upper = static_cast<float>(regionStart + regionLength - 1);
    }
}

void AudioPlayer::SetTempo(double tempo)
{
    framesPerTick = double(pattern->GetContent().GetSampleRate()) / (tempo * tickResolution);
}

void AudioPlayer::SetSongPosition(u32 ticks)
{
    const double target = ticks * framesPerTick;
    const double d = target - m_position;
    if (d >= -32.0 && d < 32.0) return;
    LogFromAudioThread("Audio jump");
    const u32 next = active ^ 1;
    const DSP::Sample& sample = pattern->GetContent();
    for (u32 c = 0; c < 2; ++c)
    {
        Lane& lane = lanes[2 * next + c];
        lane.data = sample.GetChannelCount() ? sample.GetChannel(sample.GetChannelCount() > 1 ? c : 0) : nullptr;
        lane.frames = sample.GetChannelCount() ? sample.GetFrameCount() : 0;
        lane.position = regionStart + target;
        lane.lower = static_cast<float>(regionStart + target);
        lane.upper = static_cast<float>(regionStart + regionLength - 1);
        lane.increment = rateRatio;
    }
    heads[next].fadingIn = true;
    heads[active].fadingIn = false;
    if (target != 0.0)
    {
        heads[next].step = fade40;
        heads[active].multiplier = multiplier40;
    }
    else
    {
        // Back to the start: the new head sounds at once.
        heads[next].step = 1.0f;
        heads[next].multiplier = 0.05f;
    }
    active = next;
    m_position = target;
}

void AudioPlayer::SetMix(float amp, float p)
{
    mixLeft = amp * (3.0f + p) * (1.0f - p) / 3.0f;
    mixRight = amp * (3.0f - p) * (1.0f + p) / 3.0f;
}

void AudioPlayer::Render(u32 n, float* left, float* right)
{
    m_position += n * rateRatio;
    for (u32 i = 0; i < n; ++i)
    {
        for (Head& head : heads)
            head.gain = head.fadingIn ? std::fmin(1.0f, head.gain + head.step) : head.gain * head.multiplier;
        const float l0 = ReadLane(lanes[0]), r0 = ReadLane(lanes[1]);
        const float l1 = ReadLane(lanes[2]), r1 = ReadLane(lanes[3]);
        left[i] = (l0 * heads[0].gain + l1 * heads[1].gain) * mixLeft;
        right[i] = (r0 * heads[0].gain + r1 * heads[1].gain) * mixRight;
    }
}

// ---- the time-stretched player ----

DrennPlayer::DrennPlayer(float deckRate, u32 ticks, AudioDeck::Pattern& source, bool sync)
    : Player(deckRate, ticks, source), player(Drenn::Player::Create(Drenn::Properties())), synced(sync)
{
    player->SetParameter(Strova::Key("SampleRate"), Drenn::kFloat32, &deckRate);
    const Strova::s32 quality = 0;
    player->SetParameter(Strova::Key("Quality"), Drenn::kInt32, &quality);
    player->SetSample(pattern->GetAnalysis(), std::trunc(regionStart), std::trunc(regionLength));
    const float frequency = CubicExp2(source.GetValue<float>(Strova::Key("Pitch"), 0.0f) / 12.0f);
    player->SetParameter(Strova::Key("Frequency"), Drenn::kFloat32, &frequency);
    player->Bind(bindings);
    float hopLength = 256.0f;
    player->OnGetProperty2(Strova::Address(Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<float>::value),
                                           Strova::Key(Strova::u32(0xE72357EE))),
                           &hopLength);
    hop = hopLength;
    SetSpeed(synced ? 1.0 : source.GetValue<double>(Strova::Key("Speed"), 1.0));
}

DrennPlayer::~DrennPlayer()
{
    // An analysis the sample carries for itself goes once nothing else uses it.
    auto& sample = const_cast<DSP::Sample&>(pattern->GetContent());
    const Strova::Address address(Strova::Data::Detail::TypeIndexOf<Drenn::Analysis>(), Strova::Key());
    Strova::Object* found = nullptr;
    sample.OnQueryObject(address, found);
    if (found && found->GetRetainCount() == 1) sample.OnRemoveObject(address);
}

void DrennPlayer::SetSpeed(double value)
{
    speed = value;
    player->SetParameter(Strova::Key("Speed"), Drenn::kFloat64, &speed);
    window = hop * std::fmax(speed, 1.0) + 8.0;
}

void DrennPlayer::SetTempo(double tempo)
{
    if (synced)
    {
        const double patternTempo = BeatsToBpm(pattern->GetContent().GetSampleRate(), regionLength, beats);
        if (patternTempo > 0.0 && std::isfinite(patternTempo)) SetSpeed(tempo / (patternTempo / 60.0));
    }
    framesPerTick = double(pattern->GetContent().GetSampleRate()) * speed / (tempo * tickResolution);
}

void DrennPlayer::SetSongPosition(u32 ticks)
{
    const double target = ticks * framesPerTick;
    const double position = GetPosition();
    const double d = target - position;
    if (d >= -window && d < window) return;
    if (synced)
    {
        // The song has wrapped past the region's end while the player has not.
        const double wrapped = regionLength - position + target;
        if (wrapped >= -window && wrapped < window) return;
    }
    LogFromAudioThread("AudioDeck::SetPosition");
    if (bindings.SetPosition) bindings.SetPosition(*player, target);
}

double DrennPlayer::GetPosition() const { return bindings.GetPosition ? bindings.GetPosition(*player) : 0.0; }

void DrennPlayer::SetMix(float amp, float p)
{
    player->SetParameter(Strova::Key("Amp"), Drenn::kFloat32, &amp);
    player->SetParameter(Strova::Key("Pan"), Drenn::kFloat32, &p);
}

void DrennPlayer::Render(u32 n, float* left, float* right)
{
    if (bindings.RenderStereo && bindings.RenderStereo(*player, n, left, right)) return;
    for (u32 i = 0; i < n; ++i)
        left[i] = right[i] = 0.0f;
}

// ---- the processor ----

AudioDeck::Processor::Processor(AudioDeck& owner) : deck(&owner)
{
    for (const PatternRef& pattern : owner.m_patterns)
    {
        const bool stretched = pattern->GetMode() == kDrenn;
        Player* player;
        if (!stretched)
            player = new (Heap()) AudioPlayer(owner.m_sampleRate, owner.m_tickResolution, *pattern);
        else
            player = new (Heap()) DrennPlayer(owner.m_sampleRate, owner.m_tickResolution, *pattern, pattern->IsSynced());
        players.Push(Strova::Reference<Player, false>(player));
    }
    current = players.Empty() ? nullptr : players[owner.m_current % players.GetSize()].Get();
    process = owner.m_songMode ? &Private::OnProcess<true> : &Private::OnProcess<false>;
}

template <bool kSong> void AudioDeck::Private::OnProcess(iComponent::ProcessInfo& info)
{
    auto& deck = static_cast<AudioDeck&>(*static_cast<Zove::Module*>(info.module));
    auto& processor = *static_cast<Processor*>(info.processor);
    const auto& in = static_cast<const Zove::EventStream&>(*info.inputs[0]);
    auto& out = static_cast<Zove::StereoStream&>(*info.outputs[0]);
    const u32 frames = info.frames;
    const u32 count = processor.players.GetSize();
    auto clear = [&](u32 from)
    {
        for (u32 i = from; i < frames; ++i)
            out.left[i] = out.right[i] = 0.0f;
    };
    if (count == 0) return clear(0);
    auto playerOf = [&](u32 word) -> Player& {
        return kSong ? *processor.players[(word >> 24) % count] : *processor.current;
    };

    Player* start = &playerOf(deck.m_lastPosition);
    if (deck.m_parameters->GetStorage().TakeChanged())
    {
        const float gain = deck.m_parameters->GetStorage().GetValue(1).AsFloat();
        deck.m_linearGain = 0.19349106f * (DSP::FastExp2(3.5f * gain) - 1.0f);
        start->SetMix(deck.m_linearGain * start->amplitude, start->pan);
    }
    const bool transport = deck.m_ext == nullptr || Strova::System::AtomicLoad(deck.m_ext->playing, Strova::System::kRelaxed) != 0;
    if (!transport || Strova::System::AtomicLoad(deck.m_play->bits, Strova::System::kRelaxed) == 0) return clear(0);

    u32 previous = 0;
    Player* player = start;
    for (u32 e = 0; e < in.GetCount(); ++e)
    {
        const Zove::Event& event = in.Get(e);
        if (event.type != Zove::kEventClock || event.length < sizeof(Zove::ClockEvent)) continue;
        const auto& clock = static_cast<const Zove::ClockEvent&>(event);
        u32 offset = clock.time < frames ? clock.time : frames;
        if (offset < previous) offset = previous;
        // A tempo that is not positive and finite would divide: the last one holds.
        const float tempo = clock.tempo > 0.0f && std::isfinite(clock.tempo) ? clock.tempo : deck.m_lastTempo;
        const u32 word = clock.tick;
        const u32 position = word & 0xFFFFFF;
        // A position that does not follow the last one is a locate, a loop's jump back or a start
        // elsewhere: waiting for the next half beat would play on from where the player was.
        const bool jumped = position != ((deck.m_lastPosition + 1) & 0xFFFFFF);
        Player* const next = &playerOf(word);
        // Frames before a change of pattern are the pattern's that played them: the next one
        // starts at its clock, not that many frames ahead of it.
        if (next != processor.last && player == processor.last && offset > previous)
        {
            player->Render(offset - previous, out.left + previous, out.right + previous);
            previous = offset;
        }
        player = next;
        deck.m_lastPosition = word;
        if (player != processor.last)
        {
            processor.last = player;
            player->SetTempo(tempo);
            player->SetSongPosition(position % player->lengthTicks);
            player->SetMix(deck.m_linearGain * player->amplitude, player->pan);
        }
        // The last tempo starts at 1 beat a second with no samples per tick, so a clock at that
        // tempo must still set them, or every block would end silent after its last clock. A new
        // rate or resolution at the same tempo (a host switching rates) counts too.
        if (tempo != deck.m_lastTempo || deck.m_samplesPerTick == 0 || deck.m_sampleRate != deck.m_lastRate ||
            deck.m_tickResolution != deck.m_lastResolution)
        {
            deck.m_lastTempo = tempo;
            deck.m_lastRate = deck.m_sampleRate;
            deck.m_lastResolution = deck.m_tickResolution;
            player->SetTempo(tempo);
            deck.m_samplesPerTick =
                static_cast<u32>(double(deck.m_sampleRate) / (double(deck.m_tickResolution) * tempo)) + 1;
        }
        if (offset > previous) player->Render(offset - previous, out.left + previous, out.right + previous);
        previous = offset;
        // Checked once the frames up to the clock are played: before them the player stands up
        // to a tick behind the clock's position, past the drift window, and a loop in time would
        // crossfade against a copy of itself shifted by that much.
        if (jumped || (deck.m_halfTickResolution && word % deck.m_halfTickResolution == 0))
            player->SetSongPosition(position % player->lengthTicks);
        deck.m_countdown = deck.m_samplesPerTick;
    }
    const u32 rest = frames - previous;
    const u32 n = deck.m_countdown < rest ? deck.m_countdown : rest;
    if (n) player->Render(n, out.left + previous, out.right + previous);
    deck.m_countdown -= n;
    clear(previous + n);
}
} // namespace Tessaline::Engine
